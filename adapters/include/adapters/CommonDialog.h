// The open-file dialog: a title, a filter in the "description|patterns|description|patterns"
// form with patterns separated by ";", the folder it opens in, and the chosen file's name, empty
// when the user cancels. Its list's columns are as wide as what they show.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace encryptor {

class CommonDialog {
  public:
    explicit CommonDialog(QWidget* parent = nullptr) : parent_(parent) {}
    virtual ~CommonDialog() = default;

    void DialogTitle(const QString& title) { title_ = title; }
    void Filter(const QString& filter) { filter_ = filter; }
    // The folder the dialog opens in; empty, the working folder.
    void InitDir(const QString& folder) { initDir_ = folder; }
    // Shows the dialog modally; returns when the user has chosen a file or cancelled.
    void ShowOpen();
    QString FileName() const { return fileName_; }

    // The filter as Qt name filters. Patterns match regardless of case, and "*.*" stands for
    // every file, as users of the filter expect.
    static QStringList NameFilters(const QString& filter);

  protected:
    // Asks the user for a file, starting in InitialFolder(); returns its name, or an empty string
    // when the user cancels.
    virtual QString AskForFile(const QString& title, const QStringList& nameFilters);
    const QString& InitialFolder() const { return initDir_; }

  private:
    QWidget* parent_;
    QString title_;
    QString filter_;
    QString initDir_;
    QString fileName_;
};

}  // namespace encryptor
