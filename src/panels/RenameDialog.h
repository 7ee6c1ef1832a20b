#pragma once

#include "panels/EntryCommand.h"

#include <QDialog>
#include <QString>

#include <memory>

class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;
class QTimer;

// The small modal dialog in which the user names a file or folder: the new
// name of an entry, or the name of a new folder or empty file. The base name
// is edited while an extension is set aside, so renaming never changes an
// extension. On disk it creates or renames through FilePanelFileOperations
// and shows their error inside the dialog; the name-only uses (a folder on a
// LAN peer) only ask for the name. In a folder on a share the command waits
// for the share off the window while the dialog says so: it is done once
// the share answers, however slowly; the user may cancel meanwhile, and it
// fails with the usual message only when the share does not answer. A
// command cancelled or failed before its change was sent changes nothing,
// then or later. Once the change has been sent the dialog says so; a
// Cancel then undoes it when the share answers, as far as that is safe, and
// the dialog tells what came of it (undone, or left as it is and why). A
// second Cancel closes the dialog, and an entry left as it is is then told
// in a message box over the main window. When the share stops answering
// once the change was sent, the dialog promises to tell what comes of it,
// and does, open or closed; the panel meanwhile says its share does not
// answer.
class RenameDialog : public QDialog
{
    Q_OBJECT
public:
    enum Mode { Rename = 0, NewFolder = 1, NewFile = 2 };

    explicit RenameDialog(Mode mode, QWidget *parent = nullptr);
    // A command still waiting for its share is withdrawn: the user never
    // heard that it was done.
    ~RenameDialog() override;

    void initializeRename(const QString &path);
    // The kind as the panel listed it, so the entry itself is not asked.
    void initializeRename(const QString &path, bool isDirectory);
    void initializeRenameName(const QString &name, bool isDirectory);
    void initializeNewFolder(const QString &folderPath);
    void initializeNewFile(const QString &folderPath);

    // The value handed back on acceptance (a path on disk, else a name).
    QString resultText() const { return m_result; }

    // Each returns true only when the user accepted; a null out pointer is allowed.
    static bool renamePath(const QString &path, QWidget *parent, QString *newPath);
    static bool renamePath(const QString &path, bool isDirectory, QWidget *parent, QString *newPath);
    static bool createFolderIn(const QString &folderPath, QWidget *parent, QString *createdPath);
    static bool createFileIn(const QString &folderPath, QWidget *parent, QString *createdPath);
    static bool promptRenameName(const QString &currentName, bool isDirectory, QWidget *parent, QString *newName);
    static bool promptNewFolderName(QWidget *parent, QString *name);
    static bool promptNewFileName(QWidget *parent, QString *name);

    // Base and extension (without its dot); no extension when the only dot
    // is the first character or the name ends with a dot.
    static void splitBaseNameAndExtension(const QString &name, QString *base, QString *extension);
    static QString invalidNameCharacters();

    // While a command waits for its share; cancelling withdraws it.
    bool isWaitingForShare() const { return m_running != nullptr; }
    // While the change a command sent is on its way: Cancel no longer keeps
    // it from being made, only undoes it afterwards.
    bool isChangeSent() const { return m_running && m_running->wasSent(); }
    // Whether the change under way can be undone after a Cancel.
    bool isChangeUndoable() const { return m_running && m_running->sentUndoable(); }
    // Whether the call under way tries a way the share may refuse without
    // changing anything: the dialog does not say the change was sent.
    bool isChangeTrying() const { return m_running && m_running->sentTrying(); }

    // What the dialog says when a change withdrawn while under way was not
    // undone: the entry by its name and what it is called now.
    static QString keptText(const EntryCommand::Result &result);

signals:
    // A command failed because its share is gone or does not answer: the
    // panel that shows the folder can tell so at once.
    void shareTrouble();

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void setupUi();
    void fillNameForRename();
    bool validateInput(QString *error) const;
    QString failureText() const;
    QString outcomeText(EntryCommand::Outcome outcome) const;
    // The folder to make the entry in, or the entry to rename.
    QString commandPath() const;
    bool commandOnShare() const;
    void startOnShare(const QString &fullName);
    void finishOnShare(const std::shared_ptr<EntryCommand> &command, const EntryCommand::Result &result);
    void setWaiting(bool waiting);
    // Follows the running command: once its change is sent, the dialog says
    // so.
    void followSent();
    // Tells what came of a change withdrawn while under way.
    void showWithdrawnResult(const EntryCommand::Result &result);
    // The heading of a rename names what the entry is called now.
    void showCurrentNames(const EntryCommand::Result &result);
    EntryCommand::Kind commandKind() const;
    // Hands a command's news that the share is gone or silent to the panel
    // it was started from.
    static void tellShareTroubleTo(RenameDialog *dialog, QWidget *panel);
    // The panel reads its folder again, as F5 would.
    static void refreshPanel(QWidget *panel);
    // Grows the dialog when a longer text needs more lines.
    void fitHeight();
    QString buildFullName() const;
    bool tryAccept();
    void showError(const QString &text);
    void clearError();
    void applyInitialFocus();
    void applyContentBasedSize();
    void setPresentation(const QString &title, bool showCurrentName, const QString &prompt,
                         const QString &acceptText);

    Mode m_mode;
    QString m_oldPath;
    QString m_parentFolder;
    QString m_result;
    QString m_oldName;
    QString m_extension;
    bool m_isDirectory = false;
    bool m_wholeName = true;
    bool m_nameOnly = false;
    int m_selectionLength = 0;

    QLabel *m_currentCaption = nullptr;
    QLabel *m_currentNameLabel = nullptr;
    QLabel *m_promptLabel = nullptr;
    QLineEdit *m_nameEdit = nullptr;
    QLabel *m_errorLabel = nullptr;
    QLabel *m_waitLabel = nullptr;
    QLabel *m_resultLabel = nullptr;
    std::shared_ptr<EntryCommand> m_running; // the command waiting for its share
    bool m_cancelAsked = false; // withdrawn once the change was sent: its undo is awaited
    bool m_closedEarly = false; // closed while that undo was awaited
    bool m_userCancelled = false; // withdrawn by the user's Cancel, not by a silent share
    QString m_sentName; // the name the command on the share gives
    // The dialog promised to tell what comes of the change, whatever it is
    // (the share stopped answering once it was sent); shared with the
    // command's answer, which may come after the dialog is gone.
    std::shared_ptr<bool> m_promised = std::make_shared<bool>(false);
    QTimer *m_sentWatch = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
    QPushButton *m_acceptButton = nullptr;
};
