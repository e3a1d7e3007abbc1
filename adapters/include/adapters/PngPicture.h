// The program's pictures, every one of them a PNG.
#pragma once

#include <QPixmap>

class QString;

namespace encryptor {

// Reads the PNG picture at `path`, a file or one of the program's resources, with Qt's own PNG
// reader alone: left to guess, Qt would load every image-format plugin installed and ask each of
// them first. A null pixmap where the picture cannot be read.
QPixmap PngPicture(const QString& path);

}  // namespace encryptor
