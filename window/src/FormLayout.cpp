#include "FormLayout.h"

#include <QLabel>
#include <QLineEdit>

#include <array>
#include <cstddef>

#include "adapters/ImageButton.h"
#include "adapters/ProgressBar.h"
#include "adapters/Screen.h"
#include "window/Notice.h"
#include "window/frmEncrypt.h"

namespace encryptor {

namespace {

// Places in twips: left, top, width, height.
struct TwipsRect {
    int left, top, width, height;
};
constexpr int kClientWidth = 5325;
constexpr int kClientHeight = 1620;
constexpr TwipsRect kImage1{-180, -105, 5700, 1825};
constexpr TwipsRect kLabel1{480, 360, 1095, 210};
constexpr TwipsRect kProgressBar1{1560, 360, 2680, 195};
constexpr TwipsRect kTxtFileName{120, 600, 4215, 270};
constexpr std::array<TwipsRect, 4> kCommand1{{
    {1192, 1035, 810, 375},  // encrypt
    {4350, 548, 810, 375},   // browse
    {2257, 1035, 810, 375},  // decrypt
    {3322, 1035, 810, 375},  // exit
}};

void Place(QWidget* widget, const Screen& screen, const TwipsRect& r) {
    widget->setGeometry(screen.FromTwips(r.left, r.top, r.width, r.height));
}

}  // namespace

void LayOutInTwips(frmEncrypt& form) {
    const Screen screen(form);
    form.setFixedSize(screen.FromTwips(0, 0, kClientWidth, kClientHeight).size());
    Place(form.Image1, screen, kImage1);
    Place(form.Label1, screen, kLabel1);
    Place(form.ProgressBar1, screen, kProgressBar1);
    // The notice takes the progress bar's place once a command has ended.
    Place(form.StatusNotice, screen, kProgressBar1);
    Place(form.TxtFileName, screen, kTxtFileName);
    for (std::size_t index = 0; index < kCommand1.size(); ++index) {
        Place(form.Command1[index], screen, kCommand1[index]);
    }
    // The background lies beneath every control, whenever it was made.
    form.Image1->lower();
}

}  // namespace encryptor
