#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
struct SettingsFormValues;

// "一般": restoring the last session, hidden files and the language.
class GeneralSettingsPage : public QWidget
{
    Q_OBJECT
public:
    explicit GeneralSettingsPage(QWidget *parent = nullptr);

    void load();
    void fill(SettingsFormValues &values) const;

    QCheckBox *restoreCheck() const { return m_restore; }
    QCheckBox *hiddenFilesCheck() const { return m_hiddenFiles; }
    QComboBox *languageCombo() const { return m_language; }

private:
    QCheckBox *m_restore = nullptr;
    QCheckBox *m_hiddenFiles = nullptr;
    QComboBox *m_language = nullptr;
};
