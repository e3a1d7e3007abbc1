// The encrypt and decrypt commands under every failure and every crash the file layer's system
// calls could bring: each call of the table fails in turn, at each of its occurrences; and a power
// cut comes before each call in turn, keeping only what was synced, with the names of each folder
// as they were at any moment since that folder was last synced (a journal may put a name on disk
// with any later sync of anything, or on its own).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "SystemCallHooks.h"
#include "TempFolder.h"
#include "UnprivilegedUser.h"
#include "cipher/dsEncrypt.h"
#include "commands/FileCommands.h"
#include "files/FileSystemObject.h"

using namespace encryptor;
using namespace encryptor::hooks;

namespace {

constexpr std::int16_t kShift = 128;
// Small pieces, so that a command makes many writes.
constexpr std::size_t kPieceSize = 64;

// A command on a fresh folder, and what it should make of the file.
struct Scenario {
    const char* name;
    bool encrypt;
    std::optional<std::string> existingBackup;  // a backup there before the command
    std::string former;
    // Run by another user in a folder that refuses that user new files: the text is written over
    // the file itself.
    bool inPlace = false;
};

std::string Coded(const Scenario& scenario) {
    std::int16_t depth = kShift;
    if (!scenario.encrypt) {
        return dsEncrypt().Decode(scenario.former, depth);
    }
    std::string text;
    for (std::size_t start = 0; start < scenario.former.size();) {
        std::size_t end = scenario.former.find('\n', start);
        const std::size_t next = end == std::string::npos ? scenario.former.size() : end + 1;
        end = end == std::string::npos ? scenario.former.size() : end;
        if (end > start && scenario.former[end - 1] == '\r' && end < scenario.former.size()) {
            --end;
        }
        text += scenario.former.substr(start, end - start) + "\r\n";
        start = next;
    }
    return dsEncrypt().Encode(text, depth);
}

std::string Lines() {
    std::string lines;
    for (int i = 0; i < 40; ++i) {
        lines += "line " + std::to_string(i) + (i % 3 ? "\n" : "\r\n");
    }
    return lines + "last";
}

const std::vector<Scenario>& Scenarios() {
    static const std::vector<Scenario> scenarios{
        {"first encrypt", true, std::nullopt, Lines()},
        {"encrypt with a backup", true, std::string("the backup of long ago\n"), Lines()},
        {"decrypt", false, std::nullopt, Coded({"", true, std::nullopt, Lines()})},
        {"encrypt in place, with a backup", true, std::string("the backup of long ago\n"), Lines(),
         true},
        {"decrypt in place", false, std::nullopt, Coded({"", true, std::nullopt, Lines()}), true},
    };
    return scenarios;
}

// How a command ended.
struct Outcome {
    bool succeeded = false;
    std::optional<FileError> error;
};

// The user's state folder, where a command writing over the file itself keeps a copy of it.
class StateFolder {
  public:
    StateFolder() {
        ::chmod(home_.path().c_str(), 0777);
        const char* saved = std::getenv("XDG_STATE_HOME");
        saved_ = saved ? std::optional<std::string>(saved) : std::nullopt;
        ::setenv("XDG_STATE_HOME", home_.path().c_str(), 1);
    }
    ~StateFolder() {
        saved_ ? ::setenv("XDG_STATE_HOME", saved_->c_str(), 1) : ::unsetenv("XDG_STATE_HOME");
    }
    StateFolder(const StateFolder&) = delete;
    StateFolder& operator=(const StateFolder&) = delete;

    std::string path() const { return home_ / "text-encryptor"; }
    std::set<std::string> Copies() const {
        return std::filesystem::exists(path()) ? TempFolder::NamesIn(path())
                                               : std::set<std::string>{};
    }

  private:
    TempFolder home_;
    std::optional<std::string> saved_;
};

Outcome RunCommand(const Scenario& scenario, const std::string& file) {
    std::optional<UnprivilegedUser> user;
    if (scenario.inPlace) {
        user.emplace();
    }
    FileSystemObject fso;
    dsEncrypt coder;
    FileCommands commands(fso, coder, nullptr, kPieceSize);
    Outcome outcome;
    try {
        if (scenario.encrypt) {
            commands.Encrypt(file, kShift);
        } else {
            commands.Decrypt(file, kShift);
        }
        outcome.succeeded = true;
    } catch (const FileError& error) {
        outcome.error = error;
    }
    return outcome;
}

void Prepare(const Scenario& scenario, const TempFolder& folder) {
    WriteFile(folder / "notes.txt", scenario.former);
    if (scenario.existingBackup) {
        WriteFile(folder / "notes.bak", *scenario.existingBackup);
    }
    if (scenario.inPlace) {
        // The other user's own file, in a folder of root's.
        ::chmod(folder.path().c_str(), 0555);
        ASSERT_EQ(::chown((folder / "notes.txt").c_str(), 65534, 65534), 0);
    }
}

// The scenarios this process can run: writing over the file itself needs another user.
std::vector<Scenario> Runnable() {
    std::vector<Scenario> runnable;
    for (const Scenario& scenario : Scenarios()) {
        if (!scenario.inPlace || ::geteuid() == 0) {
            runnable.push_back(scenario);
        }
    }
    return runnable;
}

// Names of the program's own hidden files, and of another program's save it set aside.
bool IsOurs(const std::string& name) {
    return name.starts_with(".text-encryptor-") || name.ends_with(".other-save");
}

// The calls that write, sync, link, rename, remove, set what a file carries, or read the file:
// their failure is never passed over, but where the layer checks another way (a change of owner
// is looked at afterwards, and so is not listed here). A failure
// of any other call (a look at a file or folder, a lock's release, a close, a hint) may be passed
// over where it changes nothing: the outcome is checked all the same.
bool MustFail(const std::string& call) {
    static const std::set<std::string> calls{
        "openat",    "pread",     "pwrite",     "copy_file_range", "fsync",   "sync_file_range",
        "syncfs",    "linkat",    "renameat2",  "unlinkat",        "mkdirat", "fchmod",
        "ftruncate", "fallocate", "acl_set_fd", "attr_copy_fd"};
    return calls.contains(call);
}

// Counts every call of the table by name; fails the chosen occurrence of one.
class FailingCalls : public Interposer {
  public:
    FailingCalls() = default;
    FailingCalls(std::string call, std::size_t occurrence, int error)
        : call_(std::move(call)), occurrence_(occurrence), error_(error) {}

    bool Fails(const char* call, int) override {
        const std::size_t seen = ++seen_[call];
        if (call == call_ && seen == occurrence_) {
            failed_ = true;
            errno = error_;
            return true;
        }
        return false;
    }

    const std::map<std::string, std::size_t>& seen() const { return seen_; }
    bool failed() const { return failed_; }

  private:
    std::string call_;
    std::size_t occurrence_ = 0;
    int error_ = 0;
    std::map<std::string, std::size_t> seen_;
    bool failed_ = false;
};

TEST(FailureSweep, EveryCallFailingInTurnLeavesTheFileFormerOrNewAndSaysWhichItIs) {
    const StateFolder state;
    for (const Scenario& scenario : Runnable()) {
        std::map<std::string, std::size_t> calls;
        {
            TempFolder folder;
            Prepare(scenario, folder);
            FailingCalls counting;
            const Interposed interposed(counting);
            const Outcome outcome = RunCommand(scenario, folder / "notes.txt");
            ASSERT_TRUE(outcome.succeeded)
                << scenario.name << ": " << (outcome.error ? outcome.error->what() : "");
            calls = counting.seen();
        }
        const std::string coded = Coded(scenario);
        std::size_t checked = 0;
        for (const auto& [call, count] : calls) {
            for (std::size_t occurrence = 1; occurrence <= count; ++occurrence) {
                for (const int error : {EIO, ENOSPC}) {
                    SCOPED_TRACE(std::string(scenario.name) + ": " + call + " #" +
                                 std::to_string(occurrence) + " fails with " +
                                 std::to_string(error));
                    TempFolder folder;
                    Prepare(scenario, folder);
                    FailingCalls failing(call, occurrence, error);
                    Outcome outcome;
                    {
                        const Interposed interposed(failing);
                        outcome = RunCommand(scenario, folder / "notes.txt");
                    }
                    ++checked;
                    const std::string file = ReadFile(folder / "notes.txt");
                    const FileError::Kept kept =
                        outcome.error ? outcome.error->kept() : FileError::Kept::New;
                    const bool replaced = kept == FileError::Kept::New;
                    if (kept == FileError::Kept::Partly) {
                        // Part rewritten: the message names a complete copy of the former text.
                        EXPECT_EQ(outcome.error->operation(), FileError::Operation::Recovery);
                        EXPECT_EQ(ReadFile(outcome.error->path()), scenario.former);
                        std::filesystem::remove(outcome.error->path());
                    } else if (replaced) {
                        EXPECT_EQ(file, coded);
                    } else {
                        // "The file is as it was" is only said when it is.
                        EXPECT_EQ(file, scenario.former);
                    }
                    if (failing.failed() && MustFail(call)) {
                        EXPECT_FALSE(outcome.succeeded) << "the failure was swallowed";
                    }
                    // A copy in the state folder stays only where the message tells of it.
                    for (const std::string& copy : state.Copies()) {
                        EXPECT_TRUE(outcome.error &&
                                    outcome.error->path() == state.path() + "/" + copy)
                            << copy << " was left";
                        EXPECT_EQ(ReadFile(state.path() + "/" + copy), scenario.former);
                        std::filesystem::remove(state.path() + "/" + copy);
                    }
                    const bool backupThere = std::filesystem::exists(folder / "notes.bak");
                    if (scenario.existingBackup) {
                        EXPECT_EQ(ReadFile(folder / "notes.bak"), *scenario.existingBackup);
                    } else if (scenario.encrypt && (outcome.succeeded || replaced)) {
                        ASSERT_TRUE(backupThere);
                        EXPECT_EQ(ReadFile(folder / "notes.bak"), scenario.former);
                    } else if (backupThere) {
                        EXPECT_EQ(ReadFile(folder / "notes.bak"), scenario.former);
                    }
                    for (const std::string& name : folder.Names()) {
                        // Only a hidden name that the message tells of may stay.
                        const bool told = outcome.error && outcome.error->path() == folder / name;
                        EXPECT_TRUE(!IsOurs(name) || told) << name << " was left";
                    }
                }
            }
        }
        std::printf("[ sweep ] %s: %zu injected failures checked, over %zu calls of %zu kinds\n",
                    scenario.name, checked, checked / 2, calls.size());
    }
}

// Runs `read` as root again where a test run by root has the command run as another user, and
// as itself where one user runs all: the recorder reads what it must.
template <typename Read>
auto AsRoot(Read read) {
    const uid_t user = ::geteuid();
    const bool switched = user != 0 && ::getuid() == 0;
    if (switched && ::seteuid(0) != 0) {
        throw std::runtime_error("cannot read as root");
    }
    auto result = read();
    if (switched && ::seteuid(user) != 0) {
        throw std::runtime_error("cannot be the user again");
    }
    return result;
}

// The file system as a sudden power cut would leave it. Files are known by inode: a file's bytes
// are what its last sync put on disk, or may be anything where it was written since; a file never
// synced is empty. Each watched folder's names may be as they were at any moment since its last
// sync (or syncfs): the names after each call that changed them are kept for that.
class PowerCut : public Interposer {
  public:
    // `cutBefore` counts the calls: the cut comes just before that one (0: never).
    // `unsynced` names files (in the first folder) whose bytes were not on disk yet when the
    // command began.
    PowerCut(std::vector<std::string> folders, std::size_t cutBefore,
             const std::vector<std::string>& unsynced)
        : folders_(std::move(folders)), cutBefore_(cutBefore) {
        for (const std::string& folder : folders_) {
            states_[folder] = {Listing(folder, true)};
        }
        for (const std::string& name : unsynced) {
            bytes_[states_.at(folders_.front()).front().at(name)] = std::string();
        }
    }

    bool Fails(const char* call, int fd) override {
        if (cut_) {
            return false;
        }
        if (++calls_ == cutBefore_) {
            cut_ = true;
            return false;
        }
        const std::string name = call;
        struct stat status {};
        if (fd < 0 || ::fstat(fd, &status) != 0) {
            return false;
        }
        if (name == "pwrite" || name == "ftruncate" || name == "fallocate") {
            dirty_.insert(status.st_ino);
        } else if (name == "syncfs") {
            for (const std::string& folder : folders_) {
                states_[folder] = {Listing(folder, true)};
            }
        } else if (name == "fsync" && S_ISDIR(status.st_mode)) {
            for (const std::string& folder : folders_) {
                struct stat watched {};
                if (::stat(folder.c_str(), &watched) == 0 && watched.st_ino == status.st_ino) {
                    states_[folder] = {Listing(folder, false)};
                }
            }
        } else if (name == "fsync" && S_ISREG(status.st_mode)) {
            // What the sync is about to put on disk is what the file holds now. A file the
            // command holds a lease on cannot be opened without breaking it: its bytes are what
            // was written into it.
            if (::fcntl(fd, F_GETLEASE) == F_WRLCK) {
                std::string& bytes = current_[status.st_ino];
                bytes.resize(static_cast<std::size_t>(status.st_size));
                bytes_[status.st_ino] = bytes;
            } else {
                bytes_[status.st_ino] = AsRoot([&] { return ReadFile(FdPath(fd)); });
            }
            dirty_.erase(status.st_ino);
        }
        return false;
    }

    void Done(const char* call, int) override {
        const std::string name = call;
        if (cut_ || (name != "linkat" && name != "renameat2" && name != "unlinkat" &&
                     name != "openat" && name != "mkdirat")) {
            return;
        }
        // The names as they are now may be what is found after the cut.
        for (const std::string& folder : folders_) {
            states_[folder].push_back(Listing(folder, false));
        }
    }

    void Wrote(int fd, off_t at, const void* data, ssize_t written) override {
        struct stat status {};
        if (cut_ || ::fstat(fd, &status) != 0 || at < 0) {
            return;
        }
        std::string& bytes = current_[status.st_ino];
        const auto start = static_cast<std::size_t>(at);
        const auto size = static_cast<std::size_t>(written);
        bytes.resize(std::max(bytes.size(), start + size));
        bytes.replace(start, size, static_cast<const char*>(data), size);
    }

    std::size_t calls() const { return calls_; }

    // Each way the folders may be found after the power is back: each path with its bytes, or
    // nothing where they may be anything.
    using Found = std::map<std::string, std::optional<std::string>>;
    std::vector<Found> Survivors() const {
        std::vector<Found> ways{{}};
        for (const std::string& folder : folders_) {
            std::vector<Found> more;
            for (const Found& way : ways) {
                for (const Names& names : states_.at(folder)) {
                    Found found = way;
                    for (const auto& [name, inode] : names) {
                        const auto bytes = bytes_.find(inode);
                        found[folder + "/" + name] = dirty_.contains(inode) ? std::nullopt
                                                     : bytes == bytes_.end()
                                                         ? std::optional<std::string>("")
                                                         : bytes->second;
                    }
                    more.push_back(found);
                }
            }
            ways = std::move(more);
        }
        return ways;
    }

  private:
    using Names = std::map<std::string, ino_t>;

    static std::string FdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

    // The folder's regular files as they are now; with `withBytes`, their bytes are on disk too.
    Names Listing(const std::string& folder, bool withBytes) {
        return AsRoot([&] {
            Names names;
            DIR* entries = ::opendir(folder.c_str());
            while (const dirent* entry = entries ? ::readdir(entries) : nullptr) {
                struct stat status {};
                const std::string path = folder + "/" + entry->d_name;
                if (::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
                    names[entry->d_name] = status.st_ino;
                    if (withBytes) {
                        bytes_[status.st_ino] = current_[status.st_ino] = ReadFile(path);
                        dirty_.erase(status.st_ino);
                    }
                }
            }
            if (entries) {
                ::closedir(entries);
            }
            return names;
        });
    }

    std::vector<std::string> folders_;
    std::size_t cutBefore_;
    std::size_t calls_ = 0;
    bool cut_ = false;
    std::map<std::string, std::vector<Names>> states_;  // since each folder's last sync
    std::map<ino_t, std::string> bytes_;                // on disk
    std::map<ino_t, std::string> current_;              // as written, where it cannot be read
    std::set<ino_t> dirty_;
};

TEST(CrashSweep, APowerCutAtAnyCallKeepsTheFileFormerOrNewAndTheBackupWhole) {
    const StateFolder state;
    for (const Scenario& scenario : Runnable()) {
        // The file was saved moments before the command: its bytes are not on disk yet.
        for (const bool savedJustBefore : {false, true}) {
            const std::vector<std::string> unsynced = savedJustBefore
                                                          ? std::vector<std::string>{"notes.txt"}
                                                          : std::vector<std::string>{};
            std::size_t calls = 0;
            {
                TempFolder folder;
                Prepare(scenario, folder);
                PowerCut counting({folder.path().string(), state.path()}, 0, unsynced);
                const Interposed interposed(counting);
                const Outcome outcome = RunCommand(scenario, folder / "notes.txt");
                ASSERT_TRUE(outcome.succeeded)
                    << scenario.name << ": " << (outcome.error ? outcome.error->what() : "");
                calls = counting.calls();
            }
            const std::string coded = Coded(scenario);
            std::size_t states = 0;
            // Up to one past the last call: the power cut just after the command.
            for (std::size_t cut = 1; cut <= calls + 1; ++cut) {
                SCOPED_TRACE(std::string(scenario.name) +
                             (savedJustBefore ? ", saved just before" : "") +
                             ": power cut before call " + std::to_string(cut) + " of " +
                             std::to_string(calls));
                TempFolder folder;
                Prepare(scenario, folder);
                PowerCut power({folder.path().string(), state.path()}, cut, unsynced);
                {
                    const Interposed interposed(power);
                    RunCommand(scenario, folder / "notes.txt");
                }
                for (PowerCut::Found found : power.Survivors()) {
                    ++states;
                    const auto take = [&](const std::string& name) {
                        const auto entry = found.extract(folder / name);
                        return entry ? entry.mapped() : std::optional<std::string>();
                    };
                    const std::optional<std::string> file = take("notes.txt");
                    const std::optional<std::string> backup =
                        found.contains(folder / "notes.bak") ? take("notes.bak")
                                                             : std::optional<std::string>("absent");
                    const bool isNew = file == coded;
                    const bool isFormer =
                        file == scenario.former || (savedJustBefore && file == std::string());
                    // Whatever else survived: the program's hidden files, and copies in the
                    // state folder, one of which must hold the former text where the file may not.
                    bool formerKept = false;
                    for (const auto& [path, bytes] : found) {
                        formerKept = formerKept || bytes == scenario.former;
                    }
                    if (!isNew && !isFormer) {
                        EXPECT_TRUE(formerKept) << "neither file nor copy holds the former text";
                    }
                    if (scenario.existingBackup) {
                        EXPECT_EQ(backup, *scenario.existingBackup);
                    } else if (scenario.encrypt && isNew) {
                        EXPECT_EQ(backup, scenario.former) << "the only plain copy is gone";
                    } else if (backup != "absent") {
                        EXPECT_EQ(backup, scenario.former);
                    }
                    // Once the command is done, no copy of the plain text comes back in the state
                    // folder.
                    if (cut == calls + 1) {
                        for (const auto& [path, bytes] : found) {
                            EXPECT_FALSE(path.starts_with(state.path() + "/"))
                                << path << " comes back";
                        }
                    }
                }
                for (const std::string& copy : state.Copies()) {
                    std::filesystem::remove(state.path() + "/" + copy);
                }
            }
            std::printf("[ sweep ] %s%s: %zu crash points checked, %zu states of the disk\n",
                        scenario.name, savedJustBefore ? " (saved just before)" : "", calls + 1,
                        states);
        }
    }
}

}  // namespace
