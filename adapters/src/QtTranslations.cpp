#include "adapters/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <utility>

namespace encryptor {

namespace {

// The names of kinds of entries in Qt's file dialog (its type column, where a file's kind comes
// from the system's file types, in the default locale's language), which Qt's Chinese
// translations lack.
class ChineseEntryKinds : public QTranslator {
  public:
    using QTranslator::QTranslator;

    QString translate(const char* context, const char* sourceText, const char* /*disambiguation*/,
                      int /*n*/) const override {
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0) {
            return {};
        }
        static const std::pair<const char*, const char*> kKinds[] = {
            {"Folder", "文件夹"},     {"File Folder", "文件夹"}, {"Drive", "驱动器"},
            {"Shortcut", "快捷方式"}, {"Alias", "替身"},         {"Unknown", "未知"},
        };
        for (const auto& [english, chinese] : kKinds) {
            if (qstrcmp(sourceText, english) == 0) {
                return QString::fromUtf8(chinese);
            }
        }
        return {};
    }
    bool isEmpty() const override { return false; }
};

}  // namespace

void UseChineseQtTexts(QCoreApplication& app) {
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    QLocale::setDefault(chinese);
    auto* translator = new QTranslator(&app);
    if (translator->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
    }
    QCoreApplication::installTranslator(new ChineseEntryKinds(&app));
}

}  // namespace encryptor
