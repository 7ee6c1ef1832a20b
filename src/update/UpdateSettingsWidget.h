#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

// The update page of the settings dialog: the running version, the four
// update options, the last successful check and a manual check. Reads the
// options when built and writes them only when asked (saveToStore), or right
// before a manual check.
class UpdateSettingsWidget : public QWidget
{
    Q_OBJECT
public:
    explicit UpdateSettingsWidget(QWidget *parent = nullptr);

    void saveToStore();
    void reloadLastCheck();
    // Whether a manual check can run at all. Without a release checker the
    // button is off and the note says why.
    void setCheckNowAvailable(bool available);

    QCheckBox *checkOnStartupBox() const { return m_checkOnStartup; }
    QComboBox *intervalCombo() const { return m_interval; }
    QComboBox *actionCombo() const { return m_action; }
    QCheckBox *prereleaseBox() const { return m_prerelease; }
    QLabel *lastCheckLabel() const { return m_lastCheck; }
    QLabel *noteLabel() const { return m_note; }
    QPushButton *checkNowButton() const { return m_checkNow; }

signals:
    void checkNowRequested();

private:
    void onCheckNow();

    QCheckBox *m_checkOnStartup = nullptr;
    QComboBox *m_interval = nullptr;
    QComboBox *m_action = nullptr;
    QCheckBox *m_prerelease = nullptr;
    QLabel *m_lastCheck = nullptr;
    QLabel *m_note = nullptr;
    QPushButton *m_checkNow = nullptr;
};
