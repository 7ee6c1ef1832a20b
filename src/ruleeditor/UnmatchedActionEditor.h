#pragma once

#include "sortrules/SortRuleEnums.h"

#include <QString>
#include <QWidget>

class QLineEdit;
class QRadioButton;

// The set-wide choice for files no pattern matches: leave them, put them in
// the destination root, collect them in a folder, or stop with an error. The
// four cards map onto the set's three stored fields; the planner reads the
// same three fields with the same meanings.
class UnmatchedActionEditor : public QWidget
{
    Q_OBJECT

public:
    explicit UnmatchedActionEditor(QWidget *parent = nullptr);

    void setAction(bool useGlobalUnmatchedFolder, UnmatchedFileAction action, const QString &folderName);
    bool useGlobalUnmatchedFolder() const { return m_useGlobal; }
    UnmatchedFileAction unmatchedAction() const { return m_action; }
    QString defaultUnmatchedSubfolder() const;

    QRadioButton *leaveButton() const { return m_leave; }
    QRadioButton *rootButton() const { return m_root; }
    QRadioButton *folderButton() const { return m_folder; }
    QRadioButton *abortButton() const { return m_abort; }
    QLineEdit *folderEdit() const { return m_folderEdit; }
    QWidget *folderRow() const { return m_folderRow; }

signals:
    void actionChanged();

private slots:
    void onActionToggled();

private:
    QRadioButton *m_leave = nullptr;
    QRadioButton *m_root = nullptr;
    QRadioButton *m_folder = nullptr;
    QRadioButton *m_abort = nullptr;
    QLineEdit *m_folderEdit = nullptr;
    QWidget *m_folderRow = nullptr;
    bool m_useGlobal = false;
    UnmatchedFileAction m_action = UnmatchedFileAction::SendToDefaultFolder;
    QString m_folderName;
    bool m_updating = false;
};
