#pragma once

#include "settings/SettingsAccessors.h"
#include "settings/SettingsFormValues.h"

#include <QDialog>

#include <functional>

class AppearanceSettingsPage;
class ArchiveSettingsWidget;
class CloudStorageSettingsWidget;
class CollectionSettingsWidget;
class DisplaySettingsPage;
class FileOperationSettingsPage;
class GeneralSettingsPage;
class MarqueeSettingsSection;
class NetworkSettingsWidget;
class PanelSettingsPage;
class QDialogButtonBox;
class QListWidget;
class QStackedWidget;
class ShortcutSettingsWidget;
class TransferSettingsPage;
class UpdateSettingsWidget;
class WatchSettingsWidget;

// The program's one settings window: thirteen categories on the left, their
// pages on the right, OK, Apply and Cancel below. OK and Apply store every
// page in one sequence; Cancel stores nothing but undoes the live icon-size
// preview. The opener re-reads the settings on settingsApplied() and once
// more when the dialog returns Accepted.
class SettingsDialog : public QDialog, public SettingsAccessors
{
    Q_OBJECT
public:
    explicit SettingsDialog(QWidget *parent = nullptr);
    ~SettingsDialog() override;

    void selectCategory(const QString &label);
    bool saveAllSettings();
    bool cloudStoragePageReady();
    void updateCategoryListWidth();

    // The values that the last successful save stored, and whether Apply has
    // stored anything during this run of the dialog.
    const SettingsFormValues &lastSavedValues() const { return m_lastSaved; }
    bool wasApplied() const { return m_applied; }
    // The values the pages show now.
    SettingsFormValues formValues() const;

    // Test seams: how a restart starts the new process, and how a warning is
    // shown (a modal box by default).
    using ProcessStarter = std::function<bool(const QString &program, const QStringList &arguments)>;
    using WarningPresenter = std::function<void(const QString &title, const QString &text)>;
    void setProcessStarter(ProcessStarter starter) { m_startProcess = std::move(starter); }
    void setWarningPresenter(WarningPresenter presenter) { m_warn = std::move(presenter); }

    // The dialog's parts, for the opener and tests.
    QListWidget *categoryList() const { return m_categoryList; }
    QStackedWidget *pageStack() const { return m_pages; }
    QDialogButtonBox *buttonBox() const { return m_buttons; }
    GeneralSettingsPage *generalPage() const { return m_general; }
    AppearanceSettingsPage *appearancePage() const { return m_appearance; }
    PanelSettingsPage *panelPage() const { return m_panel; }
    DisplaySettingsPage *displayPage() const { return m_display; }
    MarqueeSettingsSection *marqueeSection() const;
    FileOperationSettingsPage *fileOperationPage() const { return m_fileOperation; }
    TransferSettingsPage *transferPage() const { return m_transfer; }
    ShortcutSettingsWidget *shortcutPage() const { return m_shortcuts; }
    CloudStorageSettingsWidget *cloudStoragePage() const { return m_cloud; }

public slots:
    void accept() override;
    void reject() override;
    void restartApplication();
    void apply();

signals:
    void settingsApplied();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void addPage(QWidget *page);
    QWidget *wrapSettingsPage(QWidget *page);
    QSize referenceSize() const;

    QListWidget *m_categoryList = nullptr;
    QStackedWidget *m_pages = nullptr;
    QDialogButtonBox *m_buttons = nullptr;

    GeneralSettingsPage *m_general = nullptr;
    AppearanceSettingsPage *m_appearance = nullptr;
    PanelSettingsPage *m_panel = nullptr;
    DisplaySettingsPage *m_display = nullptr;
    FileOperationSettingsPage *m_fileOperation = nullptr;
    TransferSettingsPage *m_transfer = nullptr;

    ShortcutSettingsWidget *m_shortcuts = nullptr;
    ArchiveSettingsWidget *m_archive = nullptr;
    NetworkSettingsWidget *m_network = nullptr;
    CollectionSettingsWidget *m_collection = nullptr;
    WatchSettingsWidget *m_watch = nullptr;
    CloudStorageSettingsWidget *m_cloud = nullptr;
    UpdateSettingsWidget *m_update = nullptr;

    SettingsFormValues m_lastSaved;
    bool m_applied = false;
    ProcessStarter m_startProcess;
    WarningPresenter m_warn;
};
