#pragma once

#include "update/UpdateReleaseInfo.h"

#include <QDialog>

class QPlainTextEdit;
class QPushButton;
class QWidget;

// Guides a manual update: opens the release page or the downloads in the
// browser (https addresses only) and lists the steps for this build.
class ManualUpdateDialog : public QDialog
{
    Q_OBJECT
public:
    ManualUpdateDialog(const UpdateReleaseInfo &release, QWidget *parent = nullptr);

    QPushButton *releasePageButton() const { return m_releasePage; }
    QPushButton *launcherButton() const { return m_launcher; }
    QPushButton *advancedButton() const { return m_advancedToggle; }
    QPushButton *closeButton() const { return m_close; }
    QPushButton *zipButton() const { return m_zip; }
    QPushButton *folderButton() const { return m_folder; }
    QPushButton *copyStepsButton() const { return m_copySteps; }
    QWidget *advancedSection() const { return m_advanced; }
    QPlainTextEdit *stepsEditor() const { return m_steps; }

    // Opens the address in the browser only when its scheme is https;
    // anything else gets a warning and opens nothing.
    void openHttps(const QUrl &url);

private:
    QPushButton *m_releasePage = nullptr;
    QPushButton *m_launcher = nullptr;
    QPushButton *m_advancedToggle = nullptr;
    QPushButton *m_close = nullptr;
    QWidget *m_advanced = nullptr;
    QPlainTextEdit *m_steps = nullptr;
    QPushButton *m_zip = nullptr;
    QPushButton *m_folder = nullptr;
    QPushButton *m_copySteps = nullptr;
};
