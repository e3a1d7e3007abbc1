// The encrypt and decrypt commands under every failure and every crash the file layer's system
// calls could bring: each call that writes, syncs, links, renames, removes or sets metadata fails
// in turn, at each of its occurrences; and a power cut comes before each call in turn, keeping
// only what was synced.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "SystemCallHooks.h"
#include "TempFolder.h"
#include "cipher/dsEncrypt.h"
#include "commands/FileCommands.h"
#include "platform/FileSystemObject.h"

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
    };
    return scenarios;
}

// How a command ended.
struct Outcome {
    bool succeeded = false;
    std::optional<FileError> error;
};

Outcome RunCommand(const Scenario& scenario, const std::string& file) {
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
}

// Names of the program's own hidden files, and of another program's save it set aside.
bool IsOurs(const std::string& name) {
    return name.starts_with(".text-encryptor-") || name.ends_with(".other-save");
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
    for (const Scenario& scenario : Scenarios()) {
        std::map<std::string, std::size_t> calls;
        {
            TempFolder folder;
            Prepare(scenario, folder);
            FailingCalls counting;
            const Interposed interposed(counting);
            ASSERT_TRUE(RunCommand(scenario, folder / "notes.txt").succeeded) << scenario.name;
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
                    const bool replaced =
                        outcome.error && outcome.error->kept() == FileError::Kept::New;
                    if (outcome.succeeded || replaced) {
                        EXPECT_EQ(file, coded);
                    } else {
                        // "The file is as it was" is only said when it is.
                        EXPECT_EQ(file, scenario.former);
                    }
                    // A failure the system reported is never passed over, except where the
                    // layer checks another way: a change of owner is looked at afterwards.
                    if (failing.failed() && call != "fchown") {
                        EXPECT_FALSE(outcome.succeeded) << "the failure was swallowed";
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
        std::printf("[ sweep ] %s: %zu injected failures checked\n", scenario.name, checked);
    }
}

// The file system as a sudden power cut would leave it: only what was synced is kept. Files
// are known by inode; the folder's names survive as they were at its last sync.
class PowerCut : public Interposer {
  public:
    // `cutBefore` counts the calls: the cut comes just before that one (0: never).
    // `unsyncedAtStart` names files whose bytes were not on disk yet when the command began.
    PowerCut(std::string folder, std::size_t cutBefore, const std::vector<std::string>& unsynced)
        : folder_(std::move(folder)), cutBefore_(cutBefore) {
        names_ = Listing();
        for (const auto& [name, inode] : names_) {
            bytes_[inode] = ReadFile(folder_ + "/" + name);
        }
        for (const std::string& name : unsynced) {
            bytes_[names_.at(name)] = std::string();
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
        if (name == "fsync" || name == "syncfs") {
            Synced(fd, name == "syncfs");
        }
        return false;
    }

    std::size_t calls() const { return calls_; }

    // What is found after the power is back: each name with its bytes.
    std::map<std::string, std::string> Survivors() const {
        std::map<std::string, std::string> found;
        for (const auto& [name, inode] : names_) {
            const auto bytes = bytes_.find(inode);
            found[name] = bytes == bytes_.end() ? std::string() : bytes->second;
        }
        return found;
    }

  private:
    std::map<std::string, ino_t> Listing() const {
        std::map<std::string, ino_t> listing;
        DIR* entries = ::opendir(folder_.c_str());
        while (const dirent* entry = entries ? ::readdir(entries) : nullptr) {
            struct stat status {};
            const std::string name = entry->d_name;
            if (name != "." && name != ".." &&
                ::lstat((folder_ + "/" + name).c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
                listing[name] = status.st_ino;
            }
        }
        if (entries) {
            ::closedir(entries);
        }
        return listing;
    }

    // Called before the sync itself: what it is about to put on disk is what the file holds now.
    void Synced(int fd, bool everything) {
        struct stat status {};
        if (::fstat(fd, &status) != 0) {
            return;
        }
        if (everything || S_ISDIR(status.st_mode)) {
            names_ = Listing();
        }
        if (everything) {
            for (const auto& [name, inode] : names_) {
                bytes_[inode] = ReadFile(folder_ + "/" + name);
            }
        } else if (S_ISREG(status.st_mode)) {
            bytes_[status.st_ino] = ReadFile("/proc/self/fd/" + std::to_string(fd));
        }
    }

    std::string folder_;
    std::size_t cutBefore_;
    std::size_t calls_ = 0;
    bool cut_ = false;
    std::map<std::string, ino_t> names_;
    std::map<ino_t, std::string> bytes_;
};

TEST(CrashSweep, APowerCutAtAnyCallKeepsTheFileFormerOrNewAndTheBackupWhole) {
    for (const Scenario& scenario : Scenarios()) {
        // The file was saved moments before the command: its bytes are not on disk yet.
        for (const bool savedJustBefore : {false, true}) {
            const std::vector<std::string> unsynced = savedJustBefore
                                                          ? std::vector<std::string>{"notes.txt"}
                                                          : std::vector<std::string>{};
            std::size_t calls = 0;
            {
                TempFolder folder;
                Prepare(scenario, folder);
                PowerCut counting(folder.path().string(), 0, unsynced);
                const Interposed interposed(counting);
                ASSERT_TRUE(RunCommand(scenario, folder / "notes.txt").succeeded) << scenario.name;
                calls = counting.calls();
            }
            const std::string coded = Coded(scenario);
            // Up to one past the last call: the power cut just after the command.
            for (std::size_t cut = 1; cut <= calls + 1; ++cut) {
                SCOPED_TRACE(std::string(scenario.name) +
                             (savedJustBefore ? ", saved just before" : "") +
                             ": power cut before call " + std::to_string(cut) + " of " +
                             std::to_string(calls));
                TempFolder folder;
                Prepare(scenario, folder);
                PowerCut power(folder.path().string(), cut, unsynced);
                {
                    const Interposed interposed(power);
                    RunCommand(scenario, folder / "notes.txt");
                }
                const std::map<std::string, std::string> found = power.Survivors();
                ASSERT_TRUE(found.contains("notes.txt"));
                const std::string& file = found.at("notes.txt");
                const bool isNew = file == coded;
                // A file saved just before may also come back as its unsynced, empty, self.
                EXPECT_TRUE(isNew || file == scenario.former || (savedJustBefore && file.empty()))
                    << "the file holds " << file.size() << " bytes";
                if (scenario.existingBackup) {
                    EXPECT_EQ(found.at("notes.bak"), *scenario.existingBackup);
                } else if (scenario.encrypt && isNew) {
                    ASSERT_TRUE(found.contains("notes.bak")) << "the only plain copy is gone";
                    EXPECT_EQ(found.at("notes.bak"), scenario.former);
                } else if (found.contains("notes.bak")) {
                    EXPECT_EQ(found.at("notes.bak"), scenario.former);
                }
            }
            std::printf("[ sweep ] %s%s: %zu crash points checked\n", scenario.name,
                        savedJustBefore ? " (saved just before)" : "", calls + 1);
        }
    }
}

}  // namespace
