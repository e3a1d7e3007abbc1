// The window's progress bar through one command, with the calls made on a thread of their own as
// the command makes them.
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

using encryptor::CommandProgressBar;
using encryptor::ProgressBar;
using encryptor::ProgressIndicator;

namespace {

// Calls made on the command's thread, to the command's progress and to the indicator the coder
// reaches, then the bar's value once they have arrived.
struct Step {
    std::function<void(CommandProgressBar& progress, ProgressIndicator& coderIndicator)> calls;
    int value;
};

struct Case {
    std::string name;
    std::vector<Step> steps;
};

class CommandProgressBarTest : public ::testing::TestWithParam<Case> {};

TEST_P(CommandProgressBarTest, RisesWithTheCommandAndStaysShownUntilItsEnd) {
    ProgressBar bar;
    // Between commands the coder reaches the bar itself.
    encryptor::BarIndicator betweenCommands(bar);
    const encryptor::ScopedProgressIndicator installed(betweenCommands);
    bar.setValue(700);  // left from an earlier command
    {
        CommandProgressBar progress(bar);
        EXPECT_FALSE(bar.isHidden());
        EXPECT_EQ(bar.value(), 0);
        for (const Step& step : GetParam().steps) {
            const int before = bar.value();
            std::thread([&] { step.calls(progress, encryptor::MainProgressBar()); }).join();
            // Only the bar's own thread changes it.
            EXPECT_EQ(bar.value(), before);
            QCoreApplication::processEvents();
            EXPECT_EQ(bar.value(), step.value);
            EXPECT_FALSE(bar.isHidden());
        }
    }
    EXPECT_TRUE(bar.isHidden());
    // The coder's calls reach the bar itself again.
    encryptor::MainProgressBar().Visible(true);
    EXPECT_FALSE(bar.isHidden());
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CommandProgressBarTest,
    ::testing::Values(
        Case{"StepsAndPieces",
             {
                 {[](auto& p, auto&) { p.Started(1000); }, 0},
                 {[](auto& p, auto&) { p.Moved(100); }, 100},
                 // A piece of 400 bytes is coded: the coder counts from the last step.
                 {[](auto&, auto& coder) {
                      coder.Max(400);
                      coder.Visible(true);
                      coder.Value(200);
                  },
                  300},
                 {[](auto&, auto& coder) {
                      coder.Value(400);
                      coder.Visible(false);
                  },
                  500},
                 {[](auto& p, auto&) { p.Moved(500); }, 500},
                 {[](auto& p, auto& coder) {
                      coder.Max(300);
                      coder.Value(150);
                      p.Moved(900);
                  },
                  900},
                 {[](auto& p, auto&) { p.Moved(1000); }, 1000},
             }},
        Case{"TheCodersRangeWhereTheCommandTellsNoSteps",
             {
                 {[](auto&, auto& coder) {
                      coder.Max(200);
                      coder.Visible(true);
                  },
                  0},
                 {[](auto&, auto& coder) { coder.Value(50); }, 250},
                 {[](auto&, auto& coder) { coder.Value(200); }, 1000},
                 {[](auto&, auto& coder) { coder.Visible(false); }, 1000},
             }},
        Case{"NeverFalls",
             {
                 {[](auto&, auto& coder) {
                      coder.Max(100);
                      coder.Value(80);
                  },
                  800},
                 // A second piece, with no steps to place it.
                 {[](auto&, auto& coder) {
                      coder.Max(100);
                      coder.Value(10);
                  },
                  800},
                 {[](auto& p, auto&) {
                      p.Started(2000);
                      p.Moved(1000);
                  },
                  800},
                 {[](auto&, auto& coder) {
                      coder.Max(1000);
                      coder.Value(500);
                  },
                  800},
                 {[](auto& p, auto&) { p.Moved(1900); }, 950},
             }},
        Case{"AnEmptyCommandIsDoneAtOnce", {{[](auto& p, auto&) { p.Started(0); }, 1000}}}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
