// The window's progress bar through one command, with the calls made on a thread of their own as
// the command and its coder make them.
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "adapters/ProgressBar.h"
#include "cipher/ProgressIndicator.h"
#include "window/BarIndicator.h"
#include "window/CommandProgressBar.h"
#include "window/Texts.h"

using encryptor::CommandProgressBar;
using encryptor::CommandSteps;
using encryptor::ProgressBar;
using encryptor::ProgressIndicator;

namespace {

// Calls made on the command's thread, to the command's steps and to the indicator the coder
// reaches, then what the window shows once they have arrived: the bar's value, or what the window
// says the command waits for (the bar hidden).
struct Step {
    std::function<void(CommandSteps& steps, ProgressIndicator& coder)> calls;
    int value;          // -1 where the bar is hidden
    QString said = "";  // what the window says meanwhile
};

struct Case {
    std::string name;
    std::vector<Step> steps;
};

class CommandProgressBarTest : public ::testing::TestWithParam<Case> {};

TEST_P(CommandProgressBarTest, ShowsTheCodingOnTheBarAndSaysWhatTheOtherStepsWaitFor) {
    ProgressBar bar;
    // Between commands the coder reaches the bar itself.
    encryptor::BarIndicator betweenCommands(bar);
    const encryptor::ScopedProgressIndicator installed(betweenCommands);
    bar.setValue(700);  // left from an earlier command
    QString said;
    {
        CommandProgressBar progress(
            bar, [&](const QString& text) { said = text; }, [] { return false; });
        EXPECT_FALSE(bar.isHidden());
        EXPECT_EQ(bar.value(), 0);
        for (const Step& step : GetParam().steps) {
            const int before = bar.value();
            const bool hidden = bar.isHidden();
            std::thread([&] { step.calls(progress, encryptor::MainProgressBar()); }).join();
            // Only the bar's own thread changes it.
            EXPECT_EQ(bar.value(), before);
            EXPECT_EQ(bar.isHidden(), hidden);
            QCoreApplication::processEvents();
            EXPECT_EQ(bar.isHidden() ? -1 : bar.value(), step.value);
            EXPECT_EQ(said, step.said);
        }
    }
    EXPECT_TRUE(bar.isHidden());
    // The coder's calls reach the bar itself again.
    encryptor::MainProgressBar().Visible(true);
    EXPECT_FALSE(bar.isHidden());
}

using StepKind = CommandSteps::Step;
namespace texts = encryptor::texts;

INSTANTIATE_TEST_SUITE_P(
    Commands, CommandProgressBarTest,
    ::testing::Values(Case{"TheCoderRunsTheBarOverTheWholeText",
                           {
                               {[](auto&, auto& coder) {
                                    coder.Max(400);
                                    coder.Visible(true);
                                },
                                0},
                               {[](auto&, auto& coder) { coder.Value(100); }, 250},
                               {[](auto&, auto& coder) { coder.Value(400); }, 1000},
                               {[](auto&, auto& coder) { coder.Visible(false); }, -1},
                               {[](auto& steps, auto&) { steps.Began(StepKind::Saving); }, -1,
                                texts::kSaving},
                           }},
                      Case{"ACopiedBackupIsSaidThenTheCodingShows",
                           {
                               {[](auto& steps, auto&) { steps.Began(StepKind::CopyingBackup); },
                                -1, texts::kCopyingBackup},
                               {[](auto&, auto& coder) {
                                    coder.Max(200);
                                    coder.Visible(true);
                                    coder.Value(50);
                                },
                                250},
                           }},
                      Case{"AnEmptyTextShowsNothingMoving",
                           {
                               {[](auto&, auto& coder) {
                                    coder.Max(0);
                                    coder.Visible(true);
                                },
                                0},
                               {[](auto&, auto& coder) { coder.Visible(false); }, -1},
                           }}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// Once the user has asked the command to stop, the window says so itself: the bar shows no more.
TEST(CommandProgressBar, ShowsNothingOnceTheCommandIsBeingStopped) {
    ProgressBar bar;
    QString said;
    bool stopping = false;
    CommandProgressBar progress(
        bar, [&](const QString& text) { said = text; }, [&] { return stopping; });
    progress.Max(100);
    progress.Value(10);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar.value(), 100);
    stopping = true;
    bar.hide();
    std::thread([&] {
        progress.Value(90);
        progress.Visible(true);
        progress.Began(StepKind::Saving);
    }).join();
    QCoreApplication::processEvents();
    EXPECT_TRUE(bar.isHidden());
    EXPECT_EQ(bar.value(), 100);
    EXPECT_EQ(said, QString());
}

}  // namespace
