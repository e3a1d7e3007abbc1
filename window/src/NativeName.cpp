/*
 * Finds the native bytes of a path that is known only as shown text. The path is built from left
 * to right, and a part holding U+FFFD is looked up in the folder resolved so far, because its
 * original bytes are lost in the text.
 */
#include "window/NativeName.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace encryptor {

namespace {

// The entries of `folder` that show as `shown`.
std::vector<std::string> EntriesShownAs(const std::string& folder, const QString& shown) {
    std::vector<std::string> matches;
    std::error_code error;
    // The error_code forms end the loop on failure instead of throwing; an empty prefix means the
    // current folder.
    for (std::filesystem::directory_iterator entry(folder.empty() ? "." : folder, error), end;
         !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().native();
        if (ShownName(name) == shown) {
            matches.push_back(name);
        }
    }
    return matches;
}

}  // namespace

std::optional<std::string> NameShownAs(const QString& shown) {
    std::string path = shown.startsWith(QLatin1Char('/')) ? "/" : "";
    for (const QString& part : shown.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        std::string native = NativeName(part);
        if (part.contains(QChar::ReplacementCharacter)) {
            const std::vector<std::string> matches = EntriesShownAs(path, part);
            // Names with different undecodable bytes can show alike, so anything but a single
            // match gives no name.
            if (matches.size() != 1) {
                return std::nullopt;
            }
            native = matches.front();
        }
        // No second slash follows the root: "/a//b/" comes out as "/a/b".
        if (!path.empty() && path.back() != '/') {
            path += '/';
        }
        path += native;
    }
    return path;
}

}  // namespace encryptor
