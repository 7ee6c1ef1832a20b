#pragma once

#include "watch/WatchProfile.h"

#include <QList>
#include <QMessageBox>
#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class SortRuleRepository;
class SortRuleSetSelectionWidget;

// The "自動処理" page of the settings dialog: the watch profiles with their
// folders, filters, saved rule sets and stability times, the global pause
// switch, and the generator of the recorder hook scripts. The page edits a
// working copy of the profile list; nothing reaches the profile store before
// saveToStore, so cancelling the dialog discards every change, added and
// removed profiles included.
class WatchSettingsWidget : public QWidget
{
    Q_OBJECT
public:
    explicit WatchSettingsWidget(QWidget *parent = nullptr);

    // Validates and writes the working copy. False (after a warning) when an
    // enabled profile watches its own destination folder, or when the
    // profile file could not be written; the dialog then stops saving.
    bool saveToStore();
    // Reloads the profiles, the pause flag and the rule sets from the stores.
    void loadFromStore();

    void reloadProfileList();
    void loadProfileToForm(const WatchProfile &profile);
    WatchProfile profileFromForm() const;
    void storeCurrentForm();

    void onAddProfile();
    void onRemoveProfile();
    void onBrowseWatch();
    void onBrowseDestination();
    void onGenerateBatch();
    void onProfileSelected();

    // The working copy and the row the form shows (tests).
    QList<WatchProfile> workingProfiles() const { return m_profiles; }
    int currentIndex() const { return m_currentIndex; }

    // How the page opens a help chapter by its title. The help window
    // belongs to the main window, which installs the opener at start; the
    // page only names the chapter.
    using HelpOpener = std::function<void(QWidget *from, const QString &title)>;
    static void setHelpOpener(HelpOpener opener);

    // Test seams: the message boxes and the file choosers.
    using MessagePresenter = std::function<void(QMessageBox::Icon icon, const QString &title, const QString &text)>;
    using PathChooser = std::function<QString(const QString &title, const QString &start)>;
    void setMessagePresenter(MessagePresenter presenter) { m_present = std::move(presenter); }
    void setDirectoryChooser(PathChooser chooser) { m_chooseDirectory = std::move(chooser); }
    void setSaveFileChooser(PathChooser chooser) { m_chooseSaveFile = std::move(chooser); }

private:
    void buildBasicTab(QTabWidget *tabs);
    void buildStabilityTab(QTabWidget *tabs);
    void buildRecorderTab(QTabWidget *tabs);
    void updateTemplateDescription();
    int currentTemplateId() const;
    void openHelpChapter(int chapter);
    void showMessage(QMessageBox::Icon icon, const QString &title, const QString &text);
    QString chooseDirectory(const QString &title, const QString &start);

    QList<WatchProfile> m_profiles;
    int m_currentIndex = -1;
    bool m_loading = false;
    SortRuleRepository *m_repository = nullptr;

    QCheckBox *m_pausedCheck = nullptr;
    QListWidget *m_profileList = nullptr;
    QPushButton *m_addButton = nullptr;
    QPushButton *m_removeButton = nullptr;
    QTabWidget *m_tabs = nullptr;

    QLineEdit *m_nameEdit = nullptr;
    QCheckBox *m_enabledCheck = nullptr;
    QLineEdit *m_watchFolderEdit = nullptr;
    QPushButton *m_browseWatchButton = nullptr;
    QCheckBox *m_subfoldersCheck = nullptr;
    QLineEdit *m_extensionsEdit = nullptr;
    QPlainTextEdit *m_excludeEdit = nullptr;
    QLineEdit *m_destinationEdit = nullptr;
    QPushButton *m_browseDestinationButton = nullptr;
    SortRuleSetSelectionWidget *m_ruleSets = nullptr;
    QComboBox *m_conflictCombo = nullptr;
    QComboBox *m_modeCombo = nullptr;

    QCheckBox *m_useEventsCheck = nullptr;
    QSpinBox *m_idleSpin = nullptr;
    QSpinBox *m_intervalSpin = nullptr;
    QSpinBox *m_countSpin = nullptr;
    QSpinBox *m_rescanSpin = nullptr;
    QCheckBox *m_processExistingCheck = nullptr;

    QComboBox *m_templateCombo = nullptr;
    QLabel *m_templateDescription = nullptr;
    QPushButton *m_generateButton = nullptr;

    MessagePresenter m_present;
    PathChooser m_chooseDirectory;
    PathChooser m_chooseSaveFile;
};
