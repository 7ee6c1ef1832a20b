#pragma once

#include "update/UpdateDialogChoice.h"
#include "update/UpdateReleaseInfo.h"

#include <QDialog>

class QPushButton;

// Presents a found release and asks what to do with it; the caller runs it
// with exec and reads `choice`.
class UpdateDialog : public QDialog
{
    Q_OBJECT
public:
    UpdateDialog(const UpdateReleaseInfo &release, const QString &currentVersion, bool autoUpdateAllowed,
                 QWidget *parent = nullptr);

    int choice() const { return m_choice; }

    QPushButton *autoButton() const { return m_auto; }
    QPushButton *manualButton() const { return m_manual; }
    QPushButton *laterButton() const { return m_later; }
    QPushButton *skipButton() const { return m_skip; }

private:
    void choose(UpdateDialogChoice choice, bool accepted);

    int m_choice = int(UpdateDialogChoice::None);
    QPushButton *m_auto = nullptr;
    QPushButton *m_manual = nullptr;
    QPushButton *m_later = nullptr;
    QPushButton *m_skip = nullptr;
};
