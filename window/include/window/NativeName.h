// File names between the window, which shows and edits them as text, and the file system, which
// knows them as bytes.
#pragma once

#include <QFile>
#include <QString>

#include <string>

namespace encryptor {

// The file system's name for a name typed or shown in the window.
inline std::string NativeName(const QString& name) {
    return QFile::encodeName(name).toStdString();
}

// A native name as text to show.
inline QString ShownName(const std::string& name) {
    return QFile::decodeName(QByteArray::fromStdString(name));
}

}  // namespace encryptor
