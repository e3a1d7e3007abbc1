/*
 * Sizes the window and places its controls by converting the layout's twips to pixels through a
 * Screen made for that window. The controls must exist beforehand, since their pointers are used
 * without a check.
 */
#include "FormLayout.h"

#include <QLabel>
#include <QLineEdit>

#include <cstddef>

#include "adapters/ImageButton.h"
#include "adapters/ProgressBar.h"
#include "adapters/Screen.h"
#include "window/Notice.h"
#include "window/frmEncrypt.h"

namespace encryptor {

namespace {

void Place(QWidget* widget, const Screen& screen, const TwipsRect& r) {
    widget->setGeometry(screen.FromTwips(r.left, r.top, r.width, r.height));
}

}  // namespace

void LayOutInTwips(frmEncrypt& form) {
    const Screen screen(form);
    form.setFixedSize(screen.FromTwips(0, 0, layout::kWindow.width, layout::kWindow.height).size());
    // The picture reaches past all four edges: from -180 with width 5700 it ends at 5520, beyond
    // the window's 5325.
    Place(form.Image1, screen, layout::kImage1);
    Place(form.Label1, screen, layout::kLabel1);
    Place(form.ProgressBar1, screen, layout::kProgressBar1);
    Place(form.StatusNotice, screen, layout::kNotice);
    Place(form.TxtFileName, screen, layout::kTxtFileName);
    // A button's index is also its row in the table, so both must keep the same order.
    for (std::size_t index = 0; index < layout::kCommand1.size(); ++index) {
        Place(form.Command1[index], screen, layout::kCommand1[index]);
    }
    // The background lies beneath every control, whenever it was made.
    form.Image1->lower();
}

}  // namespace encryptor
