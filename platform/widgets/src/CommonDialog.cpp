/*
 * Asks for a file to open through Qt's dialog, after turning a filter string of descriptions and
 * patterns separated by bars into Qt's name filters. ShowOpen passes these to AskForFile and keeps
 * the answer in fileName_, which is empty after a cancelled dialog.
 */
#include "platform/CommonDialog.h"

#include <QFileDialog>

namespace {

// "*.txt" becomes "*.[tT][xX][tT]", so that README.TXT shows too.
QString CaseInsensitive(const QString& pattern) {
    // As a Qt glob this would demand a dot and hide names such as README.
    if (pattern == QLatin1String("*.*")) {
        return QStringLiteral("*");
    }
    QString result;
    for (const QChar c : pattern) {
        if (c.isLetter() && c.toLower() != c.toUpper()) {
            result += QLatin1Char('[') + c.toLower() + c.toUpper() + QLatin1Char(']');
        } else {
            result += c;
        }
    }
    return result;
}

}  // namespace

QStringList CommonDialog::NameFilters(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList nameFilters;
    // Takes the parts in pairs and ignores a description left without patterns: "Text|*.txt;*.md"
    // gives "Text (*.[tT][xX][tT] *.[mM][dD])".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (const QString& pattern : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            patterns << CaseInsensitive(pattern.trimmed());
        }
        nameFilters << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                           QLatin1Char(')');
    }
    return nameFilters;
}

void CommonDialog::ShowOpen() {
    fileName_ = AskForFile(title_, NameFilters(filter_));
}

QString CommonDialog::AskForFile(const QString& title, const QStringList& nameFilters) {
    // The descriptions already name their patterns; the case-blind globs stay out of sight.
    return QFileDialog::getOpenFileName(parent_, title, QString(), nameFilters.join(";;"), nullptr,
                                        QFileDialog::HideNameFilterDetails);
}
