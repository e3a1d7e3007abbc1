/*
 * Names the format and turns detection off, so neither suffix nor contents picks another decoder.
 */
#include "adapters/PngPicture.h"

#include <QImageReader>
#include <QString>

namespace encryptor {

QPixmap PngPicture(const QString& path) {
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

}  // namespace encryptor
