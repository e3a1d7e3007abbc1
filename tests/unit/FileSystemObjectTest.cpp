#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "SystemCallHooks.h"
#include "TempFolder.h"
#include "UnprivilegedUser.h"
#include "files/Cancelled.h"
#include "files/FileSystemObject.h"

using namespace encryptor;

namespace {

std::string EveryByte(std::size_t repeats) {
    std::string bytes;
    for (std::size_t r = 0; r < repeats; ++r) {
        for (int code = 0; code < 256; ++code) {
            bytes += static_cast<char>(code);
        }
    }
    return bytes;
}

void ExpectFileError(const std::function<void()>& step, FileError::Operation operation, int error) {
    try {
        step();
        ADD_FAILURE() << "no FileError";
    } catch (const FileError& e) {
        EXPECT_EQ(e.operation(), operation);
        EXPECT_EQ(e.error(), error) << e.what();
    }
}

TEST(FileExists, IsTrueOnlyForRegularFilesThroughLinks) {
    TempFolder folder;
    WriteFile(folder / "plain.txt", "x");
    ASSERT_EQ(::symlink((folder / "plain.txt").c_str(), (folder / "link").c_str()), 0);
    ASSERT_EQ(::symlink((folder / "missing").c_str(), (folder / "dangling").c_str()), 0);
    ::mkdir((folder / "folder").c_str(), 0755);
    ::mkfifo((folder / "pipe").c_str(), 0644);

    const FileSystemObject fso;
    const std::pair<std::string, bool> cases[] = {
        {folder / "plain.txt", true}, {folder / "link", true},
        {folder / "dangling", false}, {folder / "folder", false},
        {folder / "pipe", false},     {"/dev/null", false},
        {folder / "missing", false},  {"", false},
    };
    for (const auto& [name, exists] : cases) {
        EXPECT_EQ(fso.FileExists(name), exists) << name;
    }
}

TEST(TextStream, ReadAllGivesEveryByteThatFollows) {
    TempFolder folder;
    const std::string bytes = EveryByte(40000);  // about 10 MiB, beyond one read
    WriteFile(folder / "bytes", "first\n" + bytes);
    const FileSystemObject fso;
    const auto stream = fso.OpenTextFile(folder / "bytes", IOMode::ForReading);
    std::string first;
    stream->Read(first, 6);
    EXPECT_EQ(first, "first\n");
    EXPECT_EQ(stream->ReadAll(), bytes);
    stream->Read(first, 1);
    EXPECT_EQ(first, "");
}

TEST(TextStream, ARewriteChangesTheFileOnlyAtClose) {
    TempFolder folder;
    const std::string file = folder / "notes.txt";
    WriteFile(file, "former");
    ::chmod(file.c_str(), 0640);

    const FileSystemObject fso;
    const auto stream = fso.OpenTextFile(file, IOMode::ForWriting);
    stream->Write("new ");
    stream->Write(EveryByte(3));
    EXPECT_EQ(ReadFile(file), "former");
    EXPECT_EQ(folder.Names(), (std::set<std::string>{"notes.txt"}));
    stream->Close();

    EXPECT_EQ(ReadFile(file), "new " + EveryByte(3));
    EXPECT_EQ(PermissionBits(file), 0640u);
    EXPECT_EQ(folder.Names(), (std::set<std::string>{"notes.txt"}));
}

TEST(TextStream, ARewriteDroppedBeforeCloseLeavesNoTrace) {
    TempFolder folder;
    const std::string file = folder / "notes.txt";
    WriteFile(file, "former");
    {
        const FileSystemObject fso;
        const auto stream = fso.OpenTextFile(file, IOMode::ForWriting);
        stream->Write("half of the new text");
    }
    EXPECT_EQ(ReadFile(file), "former");
    EXPECT_EQ(folder.Names(), (std::set<std::string>{"notes.txt"}));
}

TEST(TextStream, ARewriteThroughASymbolicLinkRewritesItsTarget) {
    TempFolder folder;
    ::mkdir((folder / "real").c_str(), 0755);
    WriteFile(folder / "real/notes.txt", "former");
    ASSERT_EQ(::symlink("real/notes.txt", (folder / "link.txt").c_str()), 0);

    const FileSystemObject fso;
    const auto stream = fso.OpenTextFile(folder / "link.txt", IOMode::ForWriting);
    stream->Write("rewritten");
    stream->Close();

    struct stat status {};
    ASSERT_EQ(::lstat((folder / "link.txt").c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_EQ(ReadFile(folder / "real/notes.txt"), "rewritten");
    EXPECT_EQ(folder.Names(), (std::set<std::string>{"link.txt", "real"}));
}

TEST(TextStream, OpeningSomethingOtherThanAnExistingFileFails) {
    TempFolder folder;
    ::mkdir((folder / "folder").c_str(), 0755);
    ::mkfifo((folder / "pipe").c_str(), 0644);
    const FileSystemObject fso;
    for (const IOMode mode : {IOMode::ForReading, IOMode::ForWriting}) {
        ExpectFileError([&] { fso.OpenTextFile(folder / "missing", mode); },
                        FileError::Operation::Open, ENOENT);
        ExpectFileError([&] { fso.OpenTextFile(folder / "folder", mode); },
                        FileError::Operation::Open, EISDIR);
    }
    // A pipe with no writer would block a plain open; this one fails at once.
    ExpectFileError([&] { fso.OpenTextFile(folder / "pipe", IOMode::ForReading); },
                    FileError::Operation::Open, EINVAL);
    EXPECT_EQ(folder.Names(), (std::set<std::string>{"folder", "pipe"}));
}

// Anyone who may read a folder may lock it: a rewrite waits a few seconds for it at most, and a
// stop request ends the wait at once.
TEST(TextStream, ARewriteOfAFileInAFolderLockedByAnotherFailsInTimeOrWhenStopped) {
    const TempFolder folder;
    const std::string file = folder / "notes.txt";
    WriteFile(file, "text\n");
    const int held = ::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_SH), 0);
    const FileSystemObject fso(std::chrono::milliseconds(200));
    const auto rewrite = [&](std::stop_token stop = {}) {
        return fso.OpenTextFile(file, IOMode::ForWriting, std::move(stop));
    };
    ExpectFileError([&] { rewrite(); }, FileError::Operation::Busy, EWOULDBLOCK);

    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(rewrite(stop.get_token()), Cancelled);
    // Requested while it waits: as the lock is found taken.
    struct StopWhenLocked : hooks::Interposer {
        std::stop_source stop;
        bool Fails(const char* call, int) override {
            if (std::string(call) == "flock") {
                stop.request_stop();
            }
            return false;
        }
    } user;
    {
        const hooks::Interposed interposed(user);
        EXPECT_THROW(rewrite(user.stop.get_token()), Cancelled);
    }
    ASSERT_EQ(::close(held), 0);
    EXPECT_NE(rewrite(), nullptr);
}

TEST(CopyFile, CopiesBytesAndPermissionBits) {
    TempFolder folder;
    WriteFile(folder / "notes.txt", EveryByte(5000));
    ::chmod((folder / "notes.txt").c_str(), 0604);

    FileSystemObject().CopyFile(folder / "notes.txt", folder / "notes.bak");

    EXPECT_EQ(ReadFile(folder / "notes.bak"), EveryByte(5000));
    EXPECT_EQ(PermissionBits(folder / "notes.bak"), 0604u);
    EXPECT_EQ(folder.Names(), (std::set<std::string>{"notes.txt", "notes.bak"}));
}

TEST(CopyFile, NeverReplacesAnything) {
    TempFolder folder;
    WriteFile(folder / "notes.txt", "new");
    WriteFile(folder / "notes.bak", "older backup");
    ASSERT_EQ(::symlink((folder / "elsewhere").c_str(), (folder / "dangling.bak").c_str()), 0);
    const FileSystemObject fso;

    ExpectFileError([&] { fso.CopyFile(folder / "notes.txt", folder / "notes.bak"); },
                    FileError::Operation::Copy, EEXIST);
    ExpectFileError([&] { fso.CopyFile(folder / "notes.txt", folder / "dangling.bak"); },
                    FileError::Operation::Copy, EEXIST);

    EXPECT_EQ(ReadFile(folder / "notes.bak"), "older backup");
    EXPECT_EQ(folder.Names(), (std::set<std::string>{"notes.txt", "notes.bak", "dangling.bak"}));
}

TEST(CopyFile, RefusesASourceThatIsNotARegularFile) {
    TempFolder folder;
    ::mkfifo((folder / "pipe").c_str(), 0644);
    ExpectFileError([&] { FileSystemObject().CopyFile(folder / "pipe", folder / "pipe.bak"); },
                    FileError::Operation::Open, EINVAL);
    EXPECT_EQ(folder.Names(), (std::set<std::string>{"pipe"}));
}

TEST(Permissions, AFolderThatRefusesNewFilesIsRewrittenInPlace) {
    TempFolder folder;
    ::chmod(folder.path().c_str(), 0755);
    const std::string file = folder / "notes.txt";
    WriteFile(file, "a longer former text");
    ::chmod(file.c_str(), 0666);
    ::chmod(folder.path().c_str(), 0555);

    {
        UnprivilegedUser user;
        const FileSystemObject fso;
        ExpectFileError([&] { fso.CopyFile(file, folder / "notes.bak"); },
                        FileError::Operation::Copy, EACCES);
        const auto stream = fso.OpenTextFile(file, IOMode::ForWriting);
        stream->Write("short");
        stream->Close();
    }
    EXPECT_EQ(ReadFile(file), "short");
    EXPECT_EQ(folder.Names(), (std::set<std::string>{"notes.txt"}));
}

TEST(Permissions, FilesTheUserMayNotReadOrWriteFailToOpen) {
    TempFolder folder;
    ::chmod(folder.path().c_str(), 0777);
    WriteFile(folder / "locked.txt", "secret");
    ::chmod((folder / "locked.txt").c_str(), 0);
    WriteFile(folder / "readonly.txt", "kept");
    ::chmod((folder / "readonly.txt").c_str(), 0444);

    UnprivilegedUser user;
    const FileSystemObject fso;
    ExpectFileError([&] { fso.OpenTextFile(folder / "locked.txt", IOMode::ForReading); },
                    FileError::Operation::Open, EACCES);
    ExpectFileError([&] { fso.OpenTextFile(folder / "readonly.txt", IOMode::ForWriting); },
                    FileError::Operation::Open, EACCES);
    EXPECT_EQ(folder.Names(), (std::set<std::string>{"locked.txt", "readonly.txt"}));
}

// A file system of the kind that lacks a feature the file layer uses where it can, mounted for one
// test and unmounted after it. Mounting needs root; without it the test skips.
class ScratchMount {
  public:
    // `mount` is a shell command that mounts at $MOUNT; $IMAGE names a file it may use.
    explicit ScratchMount(const std::string& mount) {
        ::mkdir(path().c_str(), 0755);
        ::mkdir((folder_ / "beneath").c_str(), 0755);
        const std::string command = "MOUNT='" + path() + "' IMAGE='" + folder_ / "image" +
                                    "' BENEATH='" + folder_ / "beneath" + "' sh -c '" + mount +
                                    "' >/dev/null 2>&1";
        mounted_ = ::geteuid() == 0 && std::system(command.c_str()) == 0;
    }
    ~ScratchMount() {
        if (mounted_ && ::umount(path().c_str()) != 0) {
            ::umount2(path().c_str(), MNT_DETACH);
        }
    }
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;

    bool mounted() const { return mounted_; }
    std::string path() const { return folder_ / "mount"; }
    std::string operator/(const std::string& name) const { return path() + "/" + name; }

  private:
    TempFolder folder_;
    bool mounted_ = false;
};

// Polls `done` until it answers true, for a minute at most (long, for a loaded machine): a wait
// for an event no one reports. Answers whether it came.
bool PolledUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// What the file layer does on any file system: a backup that is whole and never replaces
// anything, a rewrite that changes the file only at Close and leaves no trace when dropped, and
// a file saved meanwhile by another program left as that program saved it.
void ExpectEveryStepWorksIn(const std::string& folder) {
    const FileSystemObject fso;
    const std::string file = folder + "/notes.txt";
    WriteFile(file, EveryByte(3000));
    fso.CopyFile(file, folder + "/notes.bak");
    EXPECT_EQ(ReadFile(folder + "/notes.bak"), EveryByte(3000));
    ExpectFileError([&] { fso.CopyFile(file, folder + "/notes.bak"); }, FileError::Operation::Copy,
                    EEXIST);

    {
        const auto dropped = fso.OpenTextFile(file, IOMode::ForWriting);
        dropped->Write("never seen");
    }
    const auto stream = fso.OpenTextFile(file, IOMode::ForWriting);
    stream->Write("rewritten");
    EXPECT_EQ(ReadFile(file), EveryByte(3000));
    stream->Close();
    EXPECT_EQ(ReadFile(file), "rewritten");

    {
        const auto late = fso.OpenTextFile(file, IOMode::ForWriting);
        late->Write("too late");
        WriteFile(folder + "/saved", "saved meanwhile");
        ASSERT_EQ(::rename((folder + "/saved").c_str(), file.c_str()), 0);
        ExpectFileError([&] { late->Close(); }, FileError::Operation::Changed, ESTALE);
    }
    EXPECT_EQ(ReadFile(file), "saved meanwhile");
    // A FUSE file system keeps a replaced file that is still open under a hidden name; the
    // former file is closed on a detached thread of the file layer's, which tells no one when
    // it is done, and the hidden name goes when the FUSE daemon has seen the close.
    const std::set<std::string> expected{"notes.txt", "notes.bak"};
    EXPECT_TRUE(PolledUntil([&] { return TempFolder::NamesIn(folder) == expected; }))
        << "the hidden name of the former file stays";
    EXPECT_EQ(TempFolder::NamesIn(folder), expected);
}

TEST(Fallbacks, EveryStepWorksWhereTheFileSystemLacksAFeature) {
    const std::pair<const char*, const char*> cases[] = {
        {"FUSE (bindfs): no unnamed files, no exchange of names", "bindfs \"$BENEATH\" \"$MOUNT\""},
        {"vfat: no hard links, no permission bits, no unnamed files",
         "truncate -s 16M \"$IMAGE\" && mkfs.vfat \"$IMAGE\" && "
         "mount -o loop \"$IMAGE\" \"$MOUNT\""},
        // The same lacks, through FUSE, where the kernel has no vfat.
        {"exFAT (FUSE): no hard links, no permission bits, no unnamed files",
         "truncate -s 16M \"$IMAGE\" && mkfs.exfat \"$IMAGE\" && "
         "mount -t exfat-fuse -o loop \"$IMAGE\" \"$MOUNT\""},
    };
    int mounted = 0;
    for (const auto& [what, mount] : cases) {
        SCOPED_TRACE(what);
        const ScratchMount scratch(mount);
        if (!scratch.mounted()) {
            std::printf("cannot mount (needs root, bindfs, dosfstools, exfat-fuse): %s\n", what);
            continue;
        }
        ++mounted;
        ExpectEveryStepWorksIn(scratch.path());
    }
    if (mounted == 0) {
        GTEST_SKIP() << "nothing could be mounted";
    }
}

// Where /proc is not mounted, an unnamed file is given its name through its descriptor
// (AT_EMPTY_PATH, which needs CAP_DAC_READ_SEARCH): in a process with a mount namespace of its
// own, whose /proc is an empty tmpfs. Answers 0 when the steps gave the right files, 1 for wrong
// files, 2 where there is no mount namespace, 3 when a step failed.
int RewriteWithoutProc() {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("none", "/proc", "tmpfs", 0, nullptr) != 0) {
        return 2;
    }
    try {
        const TempFolder folder;
        const FileSystemObject fso;
        WriteFile(folder / "notes.txt", "former");
        fso.CopyFile(folder / "notes.txt", folder / "notes.bak");
        const auto stream = fso.OpenTextFile(folder / "notes.txt", IOMode::ForWriting);
        stream->Write("rewritten");
        stream->Close();
        const bool right = ReadFile(folder / "notes.bak") == "former" &&
                           ReadFile(folder / "notes.txt") == "rewritten" &&
                           folder.Names() == std::set<std::string>{"notes.txt", "notes.bak"};
        return right ? 0 : 1;
    } catch (...) {
        return 3;
    }
}

TEST(Fallbacks, WithoutProcAnUnnamedFileIsNamedThroughItsDescriptor) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to hide /proc";
    }
    // The steps run in a new process started afresh from this program (not a fork of it, which
    // may have threads of the file layer's running): gtest's threadsafe death test style.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    int code = -1;
    EXPECT_EXIT(
        ::_exit(RewriteWithoutProc()),
        [&code](int status) {
            code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return WIFEXITED(status);
        },
        "");
    if (code == 2) {
        GTEST_SKIP() << "no mount namespace here";
    }
    EXPECT_EQ(code, 0) << "1: wrong files, 3: a step failed";
}

// The kernel copies within one file system; across two it refuses, and the bytes go through the
// process.
TEST(Fallbacks, ACopyToAnotherFileSystemIsReadAndWritten) {
    TempFolder folder;
    const ScratchMount other("mount -t tmpfs -o size=8m none \"$MOUNT\"");
    if (!other.mounted()) {
        GTEST_SKIP() << "needs root to mount a tmpfs";
    }
    WriteFile(folder / "notes.txt", EveryByte(20000));
    ::chmod((folder / "notes.txt").c_str(), 0604);
    FileSystemObject().CopyFile(folder / "notes.txt", other / "notes.bak");
    EXPECT_EQ(ReadFile(other / "notes.bak"), EveryByte(20000));
    EXPECT_EQ(PermissionBits(other / "notes.bak"), 0604u);
    EXPECT_EQ(TempFolder::NamesIn(other.path()), (std::set<std::string>{"notes.bak"}));
}

}  // namespace

namespace {

// The open files of this process that are `path`'s and have lost their last name.
int FormerFilesHeldIn(const std::string& path) {
    int held = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        held += !error && target.starts_with(path + "/") && target.ends_with(" (deleted)");
    }
    return held;
}

std::uint64_t Used(const std::string& path) {
    struct statvfs room {};
    ::statvfs(path.c_str(), &room);
    return (room.f_blocks - room.f_bfree) * room.f_frsize;
}

// A large former file's blocks take long to free, at its last close: the rewrite lets go of it at
// once, and its blocks are freed all the same, though this process waits for none of it.
TEST(TextStream, ALargeFormerFileIsLetGoAtOnceAndItsRoomFreedAllTheSame) {
    const ScratchMount disk("mount -t tmpfs -o size=300m none \"$MOUNT\"");
    if (!disk.mounted()) {
        GTEST_SKIP() << "needs root to mount a tmpfs";
    }
    const std::string file = disk / "notes.txt";
    WriteFile(file, std::string(std::size_t{100} << 20, 'x'));
    const std::uint64_t before = Used(disk.path());
    const FileSystemObject fso;
    const auto stream = fso.OpenTextFile(file, IOMode::ForWriting);
    stream->Write("short");
    stream->Close();
    EXPECT_EQ(FormerFilesHeldIn(disk.path()), 0);
    EXPECT_TRUE(PolledUntil([&] { return Used(disk.path()) + (std::uint64_t{90} << 20) < before; }))
        << "the former file's room is not freed";
    EXPECT_EQ(ReadFile(file), "short");
}

}  // namespace
