// startup-bench [-n ROUNDS] [--no-bus] [--settle MS] [PROGRAM...]
//
// How long programs take to put their window on the screen: from the fork that starts one to the
// window's first MapNotify on the root window, and to its first frame, the first drawing inside
// the mapped window as the X server's DAMAGE extension reports it. Every program runs on one
// virtual X server of the benchmark's own (Xvfb, no window manager), ROUNDS times (default 11):
// the programs take turns within each round, each round starting with the next program, after
// one round that is not counted, which fills the system's caches. Each run gets a runtime folder
// of its own, so that a copy of the program open elsewhere stops none of them, and the address of
// a private session bus that the benchmark starts, as a desktop session has one; --no-bus leaves
// the address out. A run is ended by SIGTERM SETTLE milliseconds (default 500) after its first
// frame; its peak memory is the largest resident set the kernel reports for it.
//
// Without PROGRAM, the programs are the bare label this benchmark builds (bare-label) and the
// program built beside it. Reports each program's median, minimum and maximum of each measure and
// its medians against the first program's. Exits 1 when a program shows no window in time.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

// Long, for a loaded machine: a window that takes this long is no measure but a failure.
constexpr auto kShowTimeout = std::chrono::seconds(30);

std::string Basename(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// A program started with its output silenced, and the moment just before its fork.
struct Started {
    pid_t pid;
    Clock::time_point forked;
};

Started Start(const std::vector<std::string>& command, const std::vector<std::string>& env,
              int keepFd = -1) {
    std::vector<char*> argv;
    for (const std::string& word : command) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : env) {
        envp.push_back(const_cast<char*>(entry.c_str()));
    }
    envp.push_back(nullptr);
    const Clock::time_point forked = Clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("fork: " + std::string(std::strerror(errno)));
    }
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
        }
        if (keepFd >= 0) {
            ::fcntl(keepFd, F_SETFD, 0);
        }
        ::execvpe(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    return {pid, forked};
}

// The benchmark's environment with `changes` (NAME=VALUE, or NAME alone to leave it out).
std::vector<std::string> Environment(const std::vector<std::string>& changes) {
    std::vector<std::string> env;
    const auto name = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string current(*entry);
        if (std::none_of(changes.begin(), changes.end(),
                         [&](const std::string& c) { return name(c) == name(current); })) {
            env.push_back(current);
        }
    }
    for (const std::string& change : changes) {
        if (change.find('=') != std::string::npos) {
            env.push_back(change);
        }
    }
    return env;
}

// Starts a helper that writes one line to a file descriptor it is handed (`{fd}` in its command)
// and answers that line.
std::string StartAndReadLine(std::vector<std::string> command, pid_t& pid) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));
    }
    for (std::string& word : command) {
        if (const auto at = word.find("{fd}"); at != std::string::npos) {
            word.replace(at, 4, std::to_string(ends[1]));
        }
    }
    pid = Start(command, Environment({}), ends[1]).pid;
    // The child holds its own copy of the write end; this one only keeps the read from ending.
    ::close(ends[1]);
    std::string line;
    char c;
    while (::read(ends[0], &c, 1) == 1 && c != '\n') {
        line += c;
    }
    // Only read from: closing it can lose nothing.
    ::close(ends[0]);
    if (line.empty()) {
        throw std::runtime_error(command[0] + " did not start");
    }
    return line;
}

void EndAndReap(pid_t pid) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

// A helper process of the benchmark's, ended with it.
class Helper {
  public:
    Helper(std::vector<std::string> command) : line_(StartAndReadLine(std::move(command), pid_)) {}
    ~Helper() { EndAndReap(pid_); }
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

    // What it wrote when it had started.
    const std::string& Line() const { return line_; }

  private:
    pid_t pid_ = -1;
    std::string line_;
};

// A folder of the benchmark's own under /tmp, removed with it.
class WorkFolder {
  public:
    WorkFolder() {
        char name[] = "/tmp/text-encryptor-startup-bench-XXXXXX";
        if (::mkdtemp(name) == nullptr) {
            throw std::runtime_error("mkdtemp: " + std::string(std::strerror(errno)));
        }
        path_ = name;
    }
    ~WorkFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    const std::string& Path() const { return path_; }

    // A new folder inside, of this user's alone, as a runtime folder is.
    std::string NewPrivateFolder() {
        const std::string folder = path_ + "/runtime-" + std::to_string(++made_);
        if (::mkdir(folder.c_str(), 0700) != 0) {
            throw std::runtime_error("mkdir " + folder + ": " + std::strerror(errno));
        }
        return folder;
    }

  private:
    std::string path_;
    int made_ = 0;
};

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool Meets(const xcb_rectangle_t& r) const {
        return r.x < x + width && x < r.x + r.width && r.y < y + height && y < r.y + r.height;
    }
};

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// The root window of an X server as the benchmark watches it: top-level windows made, moved,
// mapped and destroyed, and every drawing on the screen.
class ScreenWatch {
  public:
    explicit ScreenWatch(const std::string& display)
        : connection_(xcb_connect(display.c_str(), nullptr)) {
        if (xcb_connection_has_error(connection_)) {
            throw std::runtime_error("cannot connect to the X server " + display);
        }
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const xcb_query_extension_reply_t* damage =
            xcb_get_extension_data(connection_, &xcb_damage_id);
        if (damage == nullptr || !damage->present) {
            throw std::runtime_error("the X server has no DAMAGE extension");
        }
        damageNotify_ = damage->first_event + XCB_DAMAGE_NOTIFY;
        const Reply<xcb_damage_query_version_reply_t> version(
            xcb_damage_query_version_reply(connection_, xcb_damage_query_version(connection_, 1, 1),
                                           nullptr),
            &std::free);
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_damage_create(connection_, xcb_generate_id(connection_), root_,
                          XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
        Drain();
    }
    ~ScreenWatch() { xcb_disconnect(connection_); }
    ScreenWatch(const ScreenWatch&) = delete;
    ScreenWatch& operator=(const ScreenWatch&) = delete;

    // Forgets every event the server has sent so far.
    void Drain() {
        Reply<xcb_get_input_focus_reply_t>(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr),
            &std::free);
        while (Reply<xcb_generic_event_t> event{xcb_poll_for_event(connection_), &std::free}) {
            Track(*event);
        }
    }

    // The first top-level window mapped from now on, and when its MapNotify came.
    std::optional<std::pair<xcb_window_t, Clock::time_point>> WaitForMap(Clock::time_point until) {
        std::optional<std::pair<xcb_window_t, Clock::time_point>> mapped;
        Wait(until, [&](const xcb_generic_event_t& event, Clock::time_point at) {
            if ((event.response_type & 0x7f) == XCB_MAP_NOTIFY) {
                const auto& map = reinterpret_cast<const xcb_map_notify_event_t&>(event);
                if (map.event == root_ && !map.override_redirect) {
                    mapped.emplace(map.window, at);
                }
            }
            return mapped.has_value();
        });
        return mapped;
    }

    // When something was first drawn inside `window`, which is mapped.
    std::optional<Clock::time_point> WaitForDrawing(xcb_window_t window, Clock::time_point until) {
        std::optional<Clock::time_point> drawn;
        Wait(until, [&](const xcb_generic_event_t& event, Clock::time_point at) {
            if ((event.response_type & 0x7f) == damageNotify_) {
                const auto& damage = reinterpret_cast<const xcb_damage_notify_event_t&>(event);
                if (places_[window].Meets(damage.area)) {
                    drawn = at;
                }
            }
            return drawn.has_value();
        });
        return drawn;
    }

    // Whether `window` was destroyed before `until`.
    bool WaitForDestroy(xcb_window_t window, Clock::time_point until) {
        if (!places_.contains(window)) {
            return true;
        }
        return Wait(until, [&](const xcb_generic_event_t&, Clock::time_point) {
            return !places_.contains(window);
        });
    }

    // Lets events pass until `until`.
    void Pass(Clock::time_point until) {
        Wait(until, [](const xcb_generic_event_t&, Clock::time_point) { return false; });
    }

  private:
    // Feeds each event, with when it came, to `done` until it answers true (then answers true) or
    // until `until` (then false).
    template <typename Done>
    bool Wait(Clock::time_point until, Done done) {
        pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
        for (;;) {
            while (Reply<xcb_generic_event_t> event{xcb_poll_for_event(connection_), &std::free}) {
                const Clock::time_point at = Clock::now();
                Track(*event);
                if (done(*event, at)) {
                    return true;
                }
            }
            if (xcb_connection_has_error(connection_)) {
                throw std::runtime_error("lost the X server");
            }
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
            if (left.count() <= 0) {
                return false;
            }
            ::poll(&fd, 1, static_cast<int>(left.count()));
        }
    }

    // Where each top-level window lies, from the notices the root window gets.
    void Track(const xcb_generic_event_t& event) {
        switch (event.response_type & 0x7f) {
            case XCB_CREATE_NOTIFY: {
                const auto& create = reinterpret_cast<const xcb_create_notify_event_t&>(event);
                places_[create.window] = {create.x, create.y, create.width, create.height};
                break;
            }
            case XCB_CONFIGURE_NOTIFY: {
                const auto& configure =
                    reinterpret_cast<const xcb_configure_notify_event_t&>(event);
                places_[configure.window] = {configure.x, configure.y, configure.width,
                                             configure.height};
                break;
            }
            case XCB_DESTROY_NOTIFY:
                places_.erase(reinterpret_cast<const xcb_destroy_notify_event_t&>(event).window);
                break;
            default:
                break;
        }
    }

    xcb_connection_t* connection_;
    xcb_window_t root_;
    std::uint8_t damageNotify_;
    std::map<xcb_window_t, Rect> places_;
};

struct Sample {
    double map = 0, frame = 0, peakMiB = 0;
};

struct Options {
    int rounds = 11;
    bool bus = true;
    int settleMs = 500;
    std::vector<std::string> programs;
};

class StartupBench {
  public:
    StartupBench(const Options& options) : options_(options) {}

    int Run() {
        const Helper server({"Xvfb", "-displayfd", "{fd}", "-nolisten", "tcp", "-noreset",
                             "-screen", "0", "1024x768x24"});
        display_ = ":" + server.Line();
        std::unique_ptr<Helper> bus;
        if (options_.bus) {
            bus = std::make_unique<Helper>(std::vector<std::string>{
                "dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address={fd}",
                "--address=unix:dir=" + work_.Path()});
            busAddress_ = bus->Line();
        }
        ScreenWatch watch(display_);
        const std::size_t count = options_.programs.size();
        std::vector<std::vector<Sample>> samples(count);
        for (int round = 0; round <= options_.rounds; ++round) {
            for (std::size_t turn = 0; turn < count; ++turn) {
                const std::size_t program = (static_cast<std::size_t>(round) + turn) % count;
                const std::optional<Sample> sample = RunOnce(watch, options_.programs[program]);
                if (!sample) {
                    std::fprintf(stderr, "startup-bench: %s showed no window within %lld s\n",
                                 options_.programs[program].c_str(),
                                 static_cast<long long>(kShowTimeout.count()));
                    return 1;
                }
                // The first round fills the caches and is not counted.
                if (round > 0) {
                    samples[program].push_back(*sample);
                }
            }
        }
        Report(samples);
        return 0;
    }

  private:
    std::optional<Sample> RunOnce(ScreenWatch& watch, const std::string& program) {
        std::vector<std::string> changes{"DISPLAY=" + display_, "QT_QPA_PLATFORM=xcb",
                                         "WAYLAND_DISPLAY",
                                         "XDG_RUNTIME_DIR=" + work_.NewPrivateFolder()};
        changes.push_back(options_.bus ? "DBUS_SESSION_BUS_ADDRESS=" + busAddress_
                                       : "DBUS_SESSION_BUS_ADDRESS");
        const std::vector<std::string> env = Environment(changes);
        watch.Drain();
        const Started started = Start({program}, env);
        const auto deadline = started.forked + kShowTimeout;
        const auto mapped = watch.WaitForMap(deadline);
        const auto drawn = mapped ? watch.WaitForDrawing(mapped->first, deadline) : std::nullopt;
        if (drawn) {
            watch.Pass(*drawn + std::chrono::milliseconds(options_.settleMs));
        }
        ::kill(started.pid, SIGTERM);
        rusage usage{};
        ::wait4(started.pid, nullptr, 0, &usage);
        if (mapped) {
            watch.WaitForDestroy(mapped->first, Clock::now() + kShowTimeout);
        }
        if (!drawn) {
            return std::nullopt;
        }
        return Sample{Milliseconds(mapped->second - started.forked).count(),
                      Milliseconds(*drawn - started.forked).count(),
                      static_cast<double>(usage.ru_maxrss) / 1024.0};
    }

    struct Spread {
        double median, least, most;
    };

    static Spread Of(std::vector<double> values) {
        std::sort(values.begin(), values.end());
        const std::size_t n = values.size();
        const double median =
            n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
        return {median, values.front(), values.back()};
    }

    static Spread Of(const std::vector<Sample>& samples, double Sample::*measure) {
        std::vector<double> values;
        for (const Sample& sample : samples) {
            values.push_back(sample.*measure);
        }
        return Of(values);
    }

    void Report(const std::vector<std::vector<Sample>>& samples) const {
        std::printf("%d rounds, Xvfb without a window manager, %s\n", options_.rounds,
                    options_.bus ? "a private session bus" : "no session bus");
        std::printf("%-24s %-24s %-24s %s\n", "program", "map ms", "first frame ms", "peak MiB");
        const auto cell = [](const Spread& s) {
            char text[64];
            std::snprintf(text, sizeof text, "%.1f (%.1f-%.1f)", s.median, s.least, s.most);
            return std::string(text);
        };
        for (std::size_t i = 0; i < samples.size(); ++i) {
            std::printf("%-24s %-24s %-24s %s\n", Basename(options_.programs[i]).c_str(),
                        cell(Of(samples[i], &Sample::map)).c_str(),
                        cell(Of(samples[i], &Sample::frame)).c_str(),
                        cell(Of(samples[i], &Sample::peakMiB)).c_str());
        }
        const Spread baseMap = Of(samples[0], &Sample::map);
        const Spread baseFrame = Of(samples[0], &Sample::frame);
        for (std::size_t i = 1; i < samples.size(); ++i) {
            std::printf("%s / %s: map %.2f, first frame %.2f\n",
                        Basename(options_.programs[i]).c_str(),
                        Basename(options_.programs[0]).c_str(),
                        Of(samples[i], &Sample::map).median / baseMap.median,
                        Of(samples[i], &Sample::frame).median / baseFrame.median);
        }
    }

    Options options_;
    WorkFolder work_;
    std::string display_;
    std::string busAddress_;
};

[[noreturn]] void Usage() {
    std::fprintf(stderr,
                 "usage: startup-bench [-n ROUNDS] [--no-bus] [--settle MS] [PROGRAM...]\n");
    std::exit(2);
}

}  // namespace

int main(int argc, char* argv[]) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if ((word == "-n" || word == "--settle") && i + 1 < argc) {
            const int value = std::atoi(argv[++i]);
            if (value < (word == "-n" ? 1 : 0)) {
                Usage();
            }
            (word == "-n" ? options.rounds : options.settleMs) = value;
        } else if (word == "--no-bus") {
            options.bus = false;
        } else if (!word.empty() && word[0] == '-') {
            Usage();
        } else {
            options.programs.push_back(word);
        }
    }
    if (options.programs.empty()) {
        options.programs = {BARE_LABEL, TEXT_ENCRYPTOR};
    }
    try {
        return StartupBench(options).Run();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "startup-bench: %s\n", error.what());
        return 1;
    }
}
