#pragma once

#include <QFileDialog>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

// Qt's file dialog looks at every folder it is given or remembers (the start
// folder, the last folder, the "Look in" history, the sidebar places) on the
// thread that shows it, and waits there for as long as a share holding one
// of them does not answer. Every file dialog of the program opens through
// here: each such folder on a share is asked on that share's own thread
// first, with the window's short wait; a start folder that does not answer
// is replaced by the home folder and the dialog says so, and remembered
// places that do not answer are withheld from the dialog (the sidebar's are
// put back once it closes). GUI thread only.
class SafeFileDialog
{
public:
    // Resolves the start place for `wanted`: a folder, or a file (the save
    // name or a file to pick) whose folder starts the dialog; empty or a bare
    // file name starts where the last dialog ended. A save dialog keeps the
    // suggested name wherever it starts.
    explicit SafeFileDialog(const QString &wanted, bool saving = false);
    ~SafeFileDialog();
    SafeFileDialog(const SafeFileDialog &) = delete;
    SafeFileDialog &operator=(const SafeFileDialog &) = delete;

    // The folder to start in, and the start path with the file name kept.
    QString startFolder() const { return m_folder; }
    QString startPath() const;
    // Empty unless the wanted folder did not answer.
    QString notice() const { return m_notice; }
    // Puts the notice in the dialog: a line under the widgets of Qt's own
    // dialog, or its title when the platform shows the dialog.
    void showNotice(QFileDialog *dialog) const;
    // Runs the dialog and remembers where it ended.
    int exec(QFileDialog *dialog) const;

    static QString getOpenFileName(QWidget *parent, const QString &caption, const QString &wanted,
                                   const QString &filter = QString(), QString *selectedFilter = nullptr,
                                   QFileDialog::Options options = {});
    static QString getSaveFileName(QWidget *parent, const QString &caption, const QString &wanted,
                                   const QString &filter = QString(), QString *selectedFilter = nullptr,
                                   QFileDialog::Options options = {});
    static QString getExistingDirectory(QWidget *parent, const QString &caption, const QString &wanted,
                                        QFileDialog::Options options = QFileDialog::ShowDirsOnly);

private:
    static QString run(QFileDialog::FileMode mode, QFileDialog::AcceptMode accept, QWidget *parent,
                       const QString &caption, const QString &wanted, const QString &filter, QString *selectedFilter,
                       QFileDialog::Options options);
    void resolveStart(const QString &wanted, bool saving);
    void withholdRememberedPlaces();

    QString m_folder;
    QString m_fileName;
    QString m_notice;
    // Sidebar places withheld from this dialog, with their rows.
    QList<QPair<int, QUrl>> m_withheldShortcuts;
};
