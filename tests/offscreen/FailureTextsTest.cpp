// What the window says of a failure: each step by its own words, and every other error by what it
// truly is.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

#include "files/FileSystemObject.h"
#include "window/BusyWindow.h"
#include "window/FailureTexts.h"

using encryptor::DescribeFailure;
using encryptor::FileError;
using Operation = encryptor::FileError::Operation;

namespace {

struct Case {
    std::string name;
    // Makes the exception when the test runs: stored by value as std::exception it would be
    // sliced, and a unique_ptr in its place would make Case impossible to copy into the parameter
    // list.
    std::function<std::unique_ptr<std::exception>()> error;
    QString says;
    // A text of another failure that must not be shown for this one.
    QString notSays;
};

class FailureTextsTest : public ::testing::TestWithParam<Case> {};

TEST_P(FailureTextsTest, NamesTheFailureAsWhatItIs) {
    // DescribeFailure gets a std::exception reference and has to find the real type itself. The
    // temporary pointer keeps the exception alive until the call returns.
    const QString text = DescribeFailure(*GetParam().error());
    // Looks for fragments only, so the wording around them may change; a failure prints the whole
    // text.
    EXPECT_TRUE(text.contains(GetParam().says)) << text.toStdString();
    EXPECT_FALSE(text.contains(GetParam().notSays)) << text.toStdString();
}

// The last two cases swap their wanted and barred words, so one text serving both would fail. The
// link case bars the quoted path only where a full stop follows it directly.
INSTANTIATE_TEST_SUITE_P(
    Failures, FailureTextsTest,
    ::testing::Values(
        Case{"ALinkIsNotACopy",
             [] { return std::make_unique<FileError>(Operation::Link, "/d/a.bak", EEXIST); },
             QStringLiteral("不能为原文件建立这个名字"), QStringLiteral("“/d/a.bak”。")},
        Case{"AFolderThatKeepsEveryNameIsNotASave",
             [] { return std::make_unique<FileError>(Operation::FolderKeepsNames, "/d/a", EPERM); },
             QStringLiteral("不允许移走"), QStringLiteral("无法保存")},
        Case{"AnUnknownStepIsNotTheBackup",
             [] { return std::make_unique<FileError>(static_cast<Operation>(1000), "/d/a", EIO); },
             QStringLiteral("“/d/a”"), QStringLiteral("备份")},
        Case{"NoThreadForTheCommand",
             [] {
                 // This is the error std::thread reports when the system cannot start another
                 // thread.
                 return std::make_unique<encryptor::WorkNotStarted>(
                     std::make_error_code(std::errc::resource_unavailable_try_again), "");
             },
             QStringLiteral("线程"), QStringLiteral("程序内部出错")},
        Case{"AnythingElseIsAnErrorOfTheProgramsOwn",
             [] { return std::make_unique<std::logic_error>("stream not open"); },
             QStringLiteral("程序内部出错"), QStringLiteral("线程")}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
