#pragma once

#include "collection/CollectionProfile.h"

#include <QList>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class SortRuleRepository;
class SortRuleSetSelectionWidget;

// The settings page "LAN差分回収": the list of collection profiles, a form for
// every field of the selected one, add and remove, and a scan of the selected
// profile. The page edits a copy of the store's list; saveToStore validates
// it (warnings titled "LAN差分回収" stop the dialog's save) and stores it.
class CollectionSettingsWidget : public QWidget
{
    Q_OBJECT
public:
    explicit CollectionSettingsWidget(QWidget *parent = nullptr);

    void loadFromStore();
    // Takes over the form, validates and stores the profiles; false (after
    // its own warning box) when validation or storing fails.
    bool saveToStore();

    // The edited list, the form taken over first.
    QList<CollectionProfile> editedProfiles();
    // Why the list cannot be stored, or empty.
    QString validationError(int *row = nullptr) const;

    QListWidget *profileList() const { return m_list; }
    void selectRow(int row);

public slots:
    void onAddProfile();
    void onRemoveProfile();
    void onScanNow();

protected:
    void changeEvent(QEvent *event) override;

private:
    void buildUi();
    void retranslate();
    void fillPeers();
    void showProfile(int row);
    void storeForm();
    CollectionProfile profileFromForm() const;
    void refreshListNames();
    void updateEnabledStates();
    void warn(const QString &text);
    void chooseLocalFolder();
    void chooseRemoteFolder();

    QList<CollectionProfile> m_profiles;
    int m_row = -1;
    bool m_filling = false;
    SortRuleRepository *m_rules = nullptr;

    QLabel *m_title = nullptr;
    QLabel *m_notice = nullptr;
    QListWidget *m_list = nullptr;
    QPushButton *m_add = nullptr;
    QPushButton *m_remove = nullptr;
    QPushButton *m_scan = nullptr;
    QWidget *m_form = nullptr;
    QList<QLabel *> m_formLabels;
    QLineEdit *m_name = nullptr;
    QCheckBox *m_enabled = nullptr;
    QComboBox *m_peer = nullptr;
    QLineEdit *m_share = nullptr;
    QLineEdit *m_remoteRoot = nullptr;
    QPushButton *m_browseRemote = nullptr;
    QLineEdit *m_localRoot = nullptr;
    QPushButton *m_browseLocal = nullptr;
    QComboBox *m_mode = nullptr;
    QComboBox *m_conflict = nullptr;
    QComboBox *m_existing = nullptr;
    QCheckBox *m_preserve = nullptr;
    QCheckBox *m_sortRules = nullptr;
    SortRuleSetSelectionWidget *m_ruleSets = nullptr;
    QCheckBox *m_checkOnStartup = nullptr;
    QCheckBox *m_autoExecute = nullptr;
    QCheckBox *m_background = nullptr;
    QCheckBox *m_removeRemote = nullptr;
    QCheckBox *m_removeFolders = nullptr;
    QLineEdit *m_include = nullptr;
    QLineEdit *m_exclude = nullptr;
};
