// The window procedure that makes the background a caption, and the sizes of the ellipses.
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

#include "adapters/Ellipse.h"
#include "adapters/WindowFunctions.h"
#include "window/WindowRgn.h"

using namespace encryptor;

namespace {

struct Message {
    HWND hwnd;
    LONG uMsg, wParam, lParam;
    bool operator==(const Message&) const = default;
};

std::vector<Message> received;

// Stands in for the procedure the window had before; answers something of its own.
LONG Recorder(HWND hwnd, LONG uMsg, LONG wParam, LONG lParam) {
    received.push_back({hwnd, uMsg, wParam, lParam});
    return uMsg ^ wParam ^ 0x5A5A;
}

class WindowProcTest : public ::testing::Test {
  protected:
    void SetUp() override {
        received.clear();
        window.setGeometry(100, 50, 355, 108);
        hwnd = WindowHandle(&window);
        WindowRgn::ShapeToEllipse(hwnd, 5325, 1620, 15, 15);
        SetWindowLongA(hwnd, GWL_WNDPROC, AddressOf(Recorder));
        WindowRgn::Install(hwnd);
    }
    void TearDown() override { WindowRgn::Restore(hwnd); }

    LONG HitTest(int x, int y) {
        return WindowRgn::WindowProc(hwnd, WM_NCHITTEST, 0, MakePointParam(x, y));
    }

    QWidget window;
    HWND hwnd = 0;
};

TEST_F(WindowProcTest, APressOnTheWindowsOwnSurfaceIsAPressOnTheCaption) {
    EXPECT_EQ(HitTest(100 + 177, 50 + 54), HTCAPTION);
    EXPECT_EQ(HitTest(100 + 2, 50 + 54), HTCAPTION);  // near the left end of the ellipse
    // Answered by the default procedure, never by the one replaced.
    EXPECT_TRUE(received.empty());
}

TEST_F(WindowProcTest, OtherHitTestAnswersPassUnchanged) {
    // Inside the rectangle but outside the ellipse, and outside the rectangle.
    for (const QPoint point :
         {QPoint(101, 51), QPoint(100 + 353, 50 + 106), QPoint(99, 100), QPoint(300, 50 + 108)}) {
        EXPECT_EQ(HitTest(point.x(), point.y()), HTNOWHERE) << point.x() << "," << point.y();
    }
    EXPECT_TRUE(received.empty());
}

TEST_F(WindowProcTest, EveryOtherMessageGoesToThePreviousProcedureUnchanged) {
    const std::vector<Message> messages{
        {hwnd, 0x0201, 1, MakePointParam(10, 20)},      // a button press
        {hwnd, 0x0083, 0, 0},                           // the message before the hit test
        {hwnd, 0x0085, -1, -2},                         // the one after it
        {hwnd, WM_NCHITTEST | 0x10000, 0, 0x7FFF7FFF},  // not the hit test, though close
        {hwnd + 1000, 0x0010, 7, 8},                    // a handle it does not know
    };
    for (const Message& m : messages) {
        EXPECT_EQ(WindowRgn::WindowProc(m.hwnd, m.uMsg, m.wParam, m.lParam),
                  m.uMsg ^ m.wParam ^ 0x5A5A);
    }
    EXPECT_EQ(received, messages);
}

TEST_F(WindowProcTest, RestoreGivesTheWindowItsPreviousProcedureBack) {
    EXPECT_EQ(WindowRgn::PrevWndProc, AddressOf(Recorder));
    EXPECT_EQ(SetWindowLongA(hwnd, GWL_WNDPROC, AddressOf(WindowRgn::WindowProc)),
              AddressOf(WindowRgn::WindowProc));
    WindowRgn::Restore(hwnd);
    EXPECT_EQ(SetWindowLongA(hwnd, GWL_WNDPROC, AddressOf(Recorder)), AddressOf(Recorder));
}

struct EllipseCase {
    float widthTwips, heightTwips, twipsPerPixel;
    int width, height;
};

class EllipseSize : public ::testing::TestWithParam<EllipseCase> {};

TEST_P(EllipseSize, RoundsToTheNearestPixelWithTiesToEven) {
    const EllipseCase& c = GetParam();
    QWidget widget;
    WindowRgn::ShapeToEllipse(WindowHandle(&widget), c.widthTwips, c.heightTwips, c.twipsPerPixel,
                              c.twipsPerPixel);
    EXPECT_EQ(widget.mask().boundingRect(), QRect(0, 0, c.width, c.height));
    // An ellipse, not its box: the corners are cut away.
    EXPECT_FALSE(widget.mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(widget.mask().contains(QPoint(c.width / 2, c.height / 2)));
}

INSTANTIATE_TEST_SUITE_P(
    WindowAndButtons, EllipseSize,
    ::testing::Values(EllipseCase{5325, 1620, 15, 355, 108},  // the window at 96 DPI
                      EllipseCase{5325, 1620, 12, 444, 135},  // 443.75 and 135 at 120 DPI
                      EllipseCase{810, 375, 15, 54, 25},      // a button at 96 DPI
                      EllipseCase{810, 375, 12, 68, 31},      // 67.5 goes up to even
                      EllipseCase{390, 378, 12, 32, 32}));    // 32.5 goes down to even

// The region is exactly the pixels whose centres lie inside the ellipse, so that a smooth edge
// drawn along the ellipse meets it everywhere, at any size and place.
TEST(EllipseRegion, HoldsThePixelsWhoseCentresLieInsideTheEllipse) {
    for (const QRect box : {QRect(0, 0, 355, 108), QRect(0, 0, 710, 216), QRect(7, -3, 54, 25),
                            QRect(0, 0, 1, 1), QRect(0, 0, 3, 40)}) {
        const QRegion region = encryptor::EllipseRegion(box);
        const double a = box.width() / 2.0;
        const double b = box.height() / 2.0;
        int wrong = 0;
        for (int y = box.top() - 1; y <= box.bottom() + 1; ++y) {
            for (int x = box.left() - 1; x <= box.right() + 1; ++x) {
                const double dx = (x - box.x() + 0.5 - a) / a;
                const double dy = (y - box.y() + 0.5 - b) / b;
                wrong += region.contains(QPoint(x, y)) != (dx * dx + dy * dy <= 1);
            }
        }
        EXPECT_EQ(wrong, 0) << box.width() << "x" << box.height();
        EXPECT_EQ(region.boundingRect(), box) << box.width() << "x" << box.height();
    }
    EXPECT_TRUE(encryptor::EllipseRegion(QRect(0, 0, 0, 5)).isEmpty());
}

}  // namespace
