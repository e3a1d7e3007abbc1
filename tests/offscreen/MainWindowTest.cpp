// The main window as loaded: controls in their places, the look of its parts, the keyboard.
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

#include "RecordingMessageBox.h"
#include "adapters/CommonDialog.h"
#include "adapters/ImageButton.h"
#include "adapters/ProgressBar.h"
#include "adapters/Screen.h"
#include "adapters/WindowFunctions.h"
#include "window/Notice.h"
#include "window/frmEncrypt.h"

using namespace encryptor;

namespace {

// Loads a fresh main window for each test and checks it through what Qt reports of it: geometry,
// masks, the accessible tree, the focus chain, key presses and the window procedure. Googletest
// builds a new fixture per test, so a button disabled or a window unloaded in one test does not
// reach the next. Messages the window raises go into a list instead of on the screen.
class MainWindowTest : public ::testing::Test {
  protected:
    // A fatal failure here makes googletest skip the test body, so no test runs on a window that
    // did not load.
    void SetUp() override { ASSERT_TRUE(window.Form_Load()); }

    // The window procedure now on a window.
    static LONG Procedure(QWidget* widget) {
        const HWND hwnd = WindowHandle(widget);
        // The current procedure can be read only as the value a write returns, so 0 is put in and
        // the old value written back at once. Nothing may send the window a message between the
        // two calls.
        const LONG current = SetWindowLongA(hwnd, GWL_WNDPROC, 0);
        SetWindowLongA(hwnd, GWL_WNDPROC, current);
        return current;
    }
    // Asks whichever procedure is installed at the moment, so the answer tells whether the
    // window's own one is in place. The hit test takes screen coordinates, hence mapToGlobal.
    LONG HitTestAtCentre() {
        const QPoint centre = window.mapToGlobal(window.rect().center());
        return CallWindowProcA(Procedure(&window), WindowHandle(&window), WM_NCHITTEST, 0,
                               MakePointParam(centre.x(), centre.y()));
    }

    // Must be declared before the window: the message box handed to the window keeps a reference
    // to this list, and members are destroyed in reverse order, so the list outlives it.
    std::vector<ShownMessage> shown;
    frmEncrypt window{std::make_unique<RecordingMessageBox>(shown), nullptr};
};

// The places of the table, from twips at 15 twips per pixel (the offscreen screen's 96 DPI).
TEST_F(MainWindowTest, EveryControlSitsAtItsPlace) {
    // Every pixel number below rests on this scale, for example 5325 twips / 15 = 355 pixels, so
    // another scale ends the test here.
    ASSERT_EQ(Screen(window).TwipsPerPixelX(), 15.0f);
    EXPECT_EQ(window.size(), QSize(355, 108));
    const std::vector<std::pair<QWidget*, QRect>> places{
        {window.Image1, QRect(-12, -7, 380, 122)},
        {window.Label1, QRect(32, 24, 73, 14)},
        {window.ProgressBar1, QRect(104, 24, 179, 13)},
        {window.TxtFileName, QRect(8, 40, 281, 18)},
        {window.Command1[1], QRect(290, 37, 54, 25)},
        {window.Command1[0], QRect(79, 69, 54, 25)},
        {window.Command1[2], QRect(150, 69, 54, 25)},
        {window.Command1[3], QRect(221, 69, 54, 25)},
    };
    for (const auto& [widget, place] : places) {
        EXPECT_EQ(widget->geometry(), place) << widget->metaObject()->className();
    }
    // The background reaches past every edge and lies behind everything else.
    EXPECT_TRUE(window.Image1->geometry().contains(window.rect()));
    // Qt stacks sibling widgets in the order of the child list, so index 0 is the bottom.
    EXPECT_EQ(window.children().indexOf(window.Image1), 0);
    EXPECT_TRUE(window.Image1->hasScaledContents());
}

TEST_F(MainWindowTest, WindowAndButtonsAreEllipses) {
    // The bounding box touches all four sides while the pixel near the corner is cut away;
    // together they rule out both a plain rectangle and a shape of the wrong size.
    EXPECT_EQ(window.mask().boundingRect(), QRect(0, 0, 355, 108));
    EXPECT_FALSE(window.mask().contains(QPoint(1, 1)));
    for (ImageButton* button : window.Command1) {
        EXPECT_EQ(button->mask().boundingRect(), QRect(0, 0, 54, 25));
        EXPECT_FALSE(button->mask().contains(QPoint(1, 1)));
    }
}

TEST_F(MainWindowTest, StartsFramelessWithAnIconAndAnEmptyNameBox) {
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(window.windowType(), Qt::Window);
    EXPECT_FALSE(window.windowIcon().isNull());
    EXPECT_TRUE(window.TxtFileName->text().isEmpty());
    // focusWidget() names the child that would get the focus, so this holds without the window
    // being active.
    EXPECT_EQ(window.focusWidget(), window.TxtFileName);
    // isHidden() is asked because isVisible() is false for any child of a window not yet shown.
    EXPECT_TRUE(window.ProgressBar1->isHidden());
    for (ImageButton* button : window.Command1) {
        EXPECT_TRUE(button->isEnabled());
    }
}

TEST_F(MainWindowTest, LabelIsDarkBlueOnTheBackgroundAndFitsItsCaption) {
    EXPECT_EQ(window.Label1->text(), QStringLiteral("文本文件名："));
    EXPECT_EQ(window.Label1->palette().color(QPalette::WindowText), QColor(0, 0, 64));
    EXPECT_FALSE(window.Label1->autoFillBackground());
    EXPECT_LE(QFontMetrics(window.Label1->font()).horizontalAdvance(window.Label1->text()),
              window.Label1->width());
    EXPECT_GE(window.Label1->font().pixelSize(), 11);  // and is no smaller than it needs to be
}

TEST_F(MainWindowTest, ButtonsAreNamedByTheirTooltips) {
    // In the order of the Command1 indices, which is not the order on screen: index 1 sits beside
    // the name box, the others in the row below.
    const std::vector<QString> tips{QStringLiteral("加密文件"), QStringLiteral("浏览文件"),
                                    QStringLiteral("解密文件"), QStringLiteral("退出程序")};
    for (std::size_t i = 0; i < tips.size(); ++i) {
        EXPECT_EQ(window.Command1[i]->toolTip(), tips[i]);
        QAccessibleInterface* accessible =
            QAccessible::queryAccessibleInterface(window.Command1[i]);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->text(QAccessible::Name), tips[i]);
        // With no text of its own, the button cannot have taken its accessible name from a
        // caption.
        EXPECT_TRUE(window.Command1[i]->text().isEmpty());
    }
}

TEST_F(MainWindowTest, AssistiveTechnologySeesAFrameOfNamedControls) {
    QAccessibleInterface* frame = QAccessible::queryAccessibleInterface(&window);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->role(), QAccessible::Window);
    EXPECT_EQ(frame->text(QAccessible::Name), QStringLiteral("文本加密器"));

    // The controls, each with its name; the background picture is none of them.
    const std::vector<std::pair<QObject*, QString>> expected{
        {window.Label1, QStringLiteral("文本文件名：")},
        {window.ProgressBar1, QStringLiteral("进度")},
        {window.StatusNotice, QString()},
        {window.TxtFileName, QStringLiteral("文本文件名：")},
        {window.Command1[0], QStringLiteral("加密文件")},
        {window.Command1[1], QStringLiteral("浏览文件")},
        {window.Command1[2], QStringLiteral("解密文件")},
        {window.Command1[3], QStringLiteral("退出程序")},
    };
    // Fatal, because the loop indexes expected by child number and would read past its end if
    // there were more children.
    ASSERT_EQ(frame->childCount(), static_cast<int>(expected.size()));
    for (int i = 0; i < frame->childCount(); ++i) {
        QAccessibleInterface* child = frame->child(i);
        ASSERT_NE(child, nullptr) << i;
        EXPECT_EQ(child->object(), expected[i].first) << i;
        EXPECT_EQ(child->text(QAccessible::Name), expected[i].second) << i;
        EXPECT_EQ(frame->indexOfChild(child), i);
        EXPECT_EQ(child->parent(), frame) << i;
    }
    // The picture is still a child widget of the window, so the accessible list has to leave it
    // out.
    EXPECT_EQ(frame->indexOfChild(QAccessible::queryAccessibleInterface(window.Image1)), -1);
    // On the bare background (above the label) there is no control to find.
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QPoint background = window.mapToGlobal(QPoint(window.width() / 2, 5));
    // The point (177, 5) lies within the ellipse and on the picture, so null means the picture
    // itself was passed over.
    EXPECT_EQ(frame->childAt(background.x(), background.y()), nullptr);
    const QPoint box = window.TxtFileName->mapToGlobal(window.TxtFileName->rect().center());
    ASSERT_NE(frame->childAt(box.x(), box.y()), nullptr);
    EXPECT_EQ(frame->childAt(box.x(), box.y())->object(), window.TxtFileName);
}

TEST_F(MainWindowTest, DisabledEncryptAndDecryptLookEnabled) {
    for (const int index : {0, 2}) {
        ImageButton* button = window.Command1[index];
        const QImage enabled = button->grab().toImage();
        button->setEnabled(false);
        EXPECT_EQ(button->grab().toImage(), enabled) << index;
    }
    // Without its own disabled picture a button does look disabled.
    const QImage enabled = window.Command1[3]->grab().toImage();
    // Shows that the comparison above can fail: the same steps on this button give a different
    // image.
    window.Command1[3]->setEnabled(false);
    EXPECT_NE(window.Command1[3]->grab().toImage(), enabled);
}

TEST_F(MainWindowTest, TabWalksNameBoxBrowseEncryptDecryptExit) {
    std::vector<QWidget*> order{window.TxtFileName};
    // The focus chain is a ring through all the window's widgets, so the walk ends on returning to
    // the name box, and those that Tab does not stop at are filtered out.
    for (QWidget* w = window.TxtFileName->nextInFocusChain(); w != window.TxtFileName;
         w = w->nextInFocusChain()) {
        if (w->focusPolicy() & Qt::TabFocus) {
            order.push_back(w);
        }
    }
    const std::vector<QWidget*> expected{window.TxtFileName, window.Command1[1], window.Command1[0],
                                         window.Command1[2], window.Command1[3]};
    EXPECT_EQ(order, expected);
}

TEST_F(MainWindowTest, SpaceAndEnterPressAFocusedButton) {
    ImageButton* button = window.Command1[0];
    QSignalSpy clicks(button, &QAbstractButton::clicked);
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
        QTest::keyClick(button, key);
        // Space has clicked by the time keyClick returns, so waiting regardless would cost it the
        // full second.
        if (clicks.isEmpty()) {
            clicks.wait(1000);  // Enter shows the press before it clicks
        }
        EXPECT_EQ(clicks.count(), 1) << key;
        clicks.clear();
    }
    // A key that presses the button shows the press at once, even where the click comes later.
    QTest::keyClick(button, Qt::Key_A);
    EXPECT_FALSE(button->isDown());
    EXPECT_TRUE(clicks.isEmpty());
}

TEST_F(MainWindowTest, ExitUnloadsAndGivesBackTheWindowProcedure) {
    window.show();
    EXPECT_EQ(HitTestAtCentre(), HTCAPTION);
    window.Command1[3]->click();
    EXPECT_FALSE(window.isVisible());
    // Unloading hides the window but the fixture still owns it, so its procedure can be asked
    // again.
    EXPECT_EQ(HitTestAtCentre(), HTCLIENT);
    EXPECT_TRUE(shown.empty());
}

}  // namespace
