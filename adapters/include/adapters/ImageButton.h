// A button that shows a picture instead of a caption.
//
// The picture is drawn centred and clipped by the button; a button given a region by the window
// system is drawn within the region's outline, with a smooth edge. A
// disabled button shows its disabled picture when one is set, otherwise a greyed picture. The
// tooltip doubles as the accessible name, so that a screen reader can name the button; Space,
// Enter and Return press it when it has the focus.
#pragma once

#include <QAbstractButton>
#include <QPixmap>

class QPainter;

namespace encryptor {

class ImageButton : public QAbstractButton {
  public:
    explicit ImageButton(QWidget* parent = nullptr);

    void SetPicture(const QPixmap& picture);
    const QPixmap& picture() const { return picture_; }
    void SetDisabledPicture(const QPixmap& picture);

    void SetToolTipText(const QString& text);

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QPixmap ShownPicture() const;
    // The picture and the focus mark.
    void PaintFace(QPainter& painter) const;

    QPixmap picture_;
    QPixmap disabledPicture_;
};

}  // namespace encryptor
