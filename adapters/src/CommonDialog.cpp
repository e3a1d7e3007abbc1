#include "adapters/CommonDialog.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QScreen>
#include <QSettings>
#include <QTreeView>

#include <algorithm>

namespace encryptor {

namespace {

// "*.txt" becomes "*.[tT][xX][tT]", so that README.TXT shows too.
QString CaseInsensitive(const QString& pattern) {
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

// The dialog's file list with sizes and dates written in the program's language: Qt's file
// system model writes them in the language of the user's locale.
class InProgramLanguage : public QIdentityProxyModel {
  public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files) {
            return QIdentityProxyModel::data(index, role);
        }
        const QModelIndex source = mapToSource(index);
        if (index.column() == kSize && !files->isDir(source)) {
            return QLocale().formattedDataSize(files->size(source));
        }
        if (index.column() == kDate) {
            return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
        }
        return QIdentityProxyModel::data(index, role);
    }

  private:
    // The file system model's columns: name, size, type, date modified.
    static constexpr int kSize = 1;
    static constexpr int kDate = 3;
};

// Widens the list's columns of kind, size and date to what they show, once the dialog has read a
// folder, and the dialog with them as far as the screen allows, so that nothing in them is cut.
void FitColumns(QFileDialog& dialog) {
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    auto* files = dialog.findChild<QFileSystemModel*>();
    if (!view || !files) {
        return;
    }
    QObject::connect(files, &QFileSystemModel::directoryLoaded, &dialog, [&dialog, view] {
        QHeaderView* header = view->header();
        for (int column = 1; column < header->count(); ++column) {
            view->resizeColumnToContents(column);
        }
        const int missing = header->length() - view->viewport()->width();
        if (missing > 0) {
            const QRect screen = dialog.screen() ? dialog.screen()->availableGeometry() : QRect();
            const int width = dialog.width() + missing;
            dialog.resize(screen.isValid() ? std::min(width, screen.width()) : width,
                          dialog.height());
        }
    });
}

}  // namespace

QStringList CommonDialog::NameFilters(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList nameFilters;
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
    // Qt's dialog keeps settings of its own for the user (the folders last visited, its columns'
    // widths); the program keeps none, so the user's settings are looked for where no file can
    // be, and none is read or written.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("/dev/null"));
    QFileDialog dialog(parent_, title);
    // Qt's own dialog, which speaks the program's language; a desktop's dialog would speak the
    // user's. The descriptions already name their patterns; the case-blind globs stay out of
    // sight.
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(nameFilters);
    dialog.setProxyModel(new InProgramLanguage(&dialog));
    if (!InitialFolder().isEmpty()) {
        dialog.setDirectory(InitialFolder());
    }
    FitColumns(dialog);
    if (dialog.exec() != QDialog::Accepted) {
        return {};
    }
    return dialog.selectedFiles().value(0);
}

}  // namespace encryptor
