// File names between the window, which shows and edits them as text, and the file system, which
// knows them as bytes.
#pragma once

#include <QFile>
#include <QString>

#include <optional>
#include <string>

namespace encryptor {

// The file system's name for a name typed or shown in the window.
inline std::string NativeName(const QString& name) {
    return QFile::encodeName(name).toStdString();
}

// A native name as text to show: bytes that are not UTF-8 show as U+FFFD.
inline QString ShownName(const std::string& name) {
    return QFile::decodeName(QByteArray::fromStdString(name));
}

// The native path of the file that shows as `shown` (as a file dialog gives a name it listed):
// each part of the path that shows a replaced byte is matched against the entries of its folder.
// None where no entry, or more than one, shows so: the name does not tell which file it is.
std::optional<std::string> NameShownAs(const QString& shown);

}  // namespace encryptor
