#include "watch/WatchSettingsWidget.h"

#include "app/SafeFileDialog.h"
#include "settings/SettingsAccessors.h"
#include "sortrules/SortRuleRepository.h"
#include "sortrules/SortRuleSetSelectionWidget.h"
#include "watch/WatchBatchTemplates.h"
#include "watch/WatchHelpTopics.h"
#include "watch/WatchPathSafety.h"
#include "watch/WatchProfileStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

WatchSettingsWidget::HelpOpener &watchSettingsHelpOpener()
{
    static WatchSettingsWidget::HelpOpener opener;
    return opener;
}

constexpr int kWatchSettingsFolderWatchOnly = int(WatchBatchTemplate::FolderWatchOnly);

QString watchSettingsConflictData(TransferConflictPolicy policy)
{
    switch (policy) {
    case TransferConflictPolicy::AutoRename: return QStringLiteral("autoRename");
    case TransferConflictPolicy::Overwrite: return QStringLiteral("overwrite");
    default: return QStringLiteral("skip");
    }
}

TransferConflictPolicy watchSettingsConflictFromData(const QString &data)
{
    const QString id = data.trimmed().toLower();
    if (id == QLatin1String("autorename") || id == QLatin1String("auto_rename") || id == QLatin1String("auto-rename")
        || id == QLatin1String("rename"))
        return TransferConflictPolicy::AutoRename;
    if (id == QLatin1String("overwrite"))
        return TransferConflictPolicy::Overwrite;
    return TransferConflictPolicy::Skip;
}

void watchSettingsSelectData(QComboBox *combo, const QString &data)
{
    const int index = combo->findData(data);
    combo->setCurrentIndex(index >= 0 ? index : 0);
}

QLabel *watchSettingsNote(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setProperty("role", QStringLiteral("secondary"));
    return label;
}

} // namespace

void WatchSettingsWidget::setHelpOpener(HelpOpener opener)
{
    watchSettingsHelpOpener() = std::move(opener);
}

WatchSettingsWidget::WatchSettingsWidget(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("WatchSettingsWidget"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_repository = new SortRuleRepository(this);
    m_repository->load();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    m_pausedCheck = new QCheckBox(tr("自動処理を一時停止する"), this);
    m_pausedCheck->setObjectName(QStringLiteral("WatchPausedCheck"));
    layout->addWidget(m_pausedCheck);

    auto *listRow = new QHBoxLayout();
    m_profileList = new QListWidget(this);
    m_profileList->setObjectName(QStringLiteral("WatchProfileList"));
    m_profileList->setMaximumHeight(120);
    m_profileList->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    listRow->addWidget(m_profileList, 1);
    auto *buttons = new QVBoxLayout();
    m_addButton = new QPushButton(tr("追加"), this);
    m_addButton->setObjectName(QStringLiteral("WatchAddProfileButton"));
    m_removeButton = new QPushButton(tr("削除"), this);
    m_removeButton->setObjectName(QStringLiteral("WatchRemoveProfileButton"));
    buttons->addWidget(m_addButton);
    buttons->addWidget(m_removeButton);
    buttons->addStretch(1);
    listRow->addLayout(buttons);
    layout->addLayout(listRow);

    layout->addWidget(watchSettingsNote(
        tr("設定の適用／OK 後、有効なプロファイルはすぐに通常スキャンされます。既存ファイルをまとめて対象にする操作は「自動振り分け：録画整理」状態ウィンドウから実行してください。"),
        this));

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("WatchSettingsTabs"));
    m_tabs->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    buildBasicTab(m_tabs);
    buildStabilityTab(m_tabs);
    buildRecorderTab(m_tabs);
    layout->addWidget(m_tabs, 1);

    connect(m_profileList, &QListWidget::currentRowChanged, this, [this](int) { onProfileSelected(); });
    connect(m_templateCombo, &QComboBox::currentIndexChanged, this, [this](int) { updateTemplateDescription(); });
    connect(m_addButton, &QPushButton::clicked, this, &WatchSettingsWidget::onAddProfile);
    connect(m_removeButton, &QPushButton::clicked, this, &WatchSettingsWidget::onRemoveProfile);
    connect(m_browseWatchButton, &QPushButton::clicked, this, &WatchSettingsWidget::onBrowseWatch);
    connect(m_browseDestinationButton, &QPushButton::clicked, this, &WatchSettingsWidget::onBrowseDestination);
    connect(m_generateButton, &QPushButton::clicked, this, &WatchSettingsWidget::onGenerateBatch);

    updateTemplateDescription();
    loadFromStore();
}

void WatchSettingsWidget::buildBasicTab(QTabWidget *tabs)
{
    auto *page = new QWidget(tabs);
    page->setObjectName(QStringLiteral("WatchBasicTab"));
    auto *form = new QFormLayout(page);

    m_nameEdit = new QLineEdit(page);
    m_nameEdit->setObjectName(QStringLiteral("WatchProfileNameEdit"));
    form->addRow(tr("プロファイル名"), m_nameEdit);

    m_enabledCheck = new QCheckBox(tr("このプロファイルを有効にする"), page);
    m_enabledCheck->setObjectName(QStringLiteral("WatchEnabledCheck"));
    form->addRow(m_enabledCheck);

    auto *watchRow = new QHBoxLayout();
    m_watchFolderEdit = new QLineEdit(page);
    m_watchFolderEdit->setObjectName(QStringLiteral("WatchFolderEdit"));
    m_browseWatchButton = new QPushButton(tr("参照..."), page);
    m_browseWatchButton->setObjectName(QStringLiteral("WatchBrowseWatchButton"));
    watchRow->addWidget(m_watchFolderEdit, 1);
    watchRow->addWidget(m_browseWatchButton);
    form->addRow(tr("監視元フォルダ"), watchRow);

    m_subfoldersCheck = new QCheckBox(tr("サブフォルダを含む"), page);
    m_subfoldersCheck->setObjectName(QStringLiteral("WatchSubfoldersCheck"));
    form->addRow(m_subfoldersCheck);

    m_extensionsEdit = new QLineEdit(page);
    m_extensionsEdit->setObjectName(QStringLiteral("WatchExtensionsEdit"));
    m_extensionsEdit->setPlaceholderText(QStringLiteral("ts, m2ts, mp4, mkv"));
    form->addRow(tr("対象拡張子"), m_extensionsEdit);

    m_excludeEdit = new QPlainTextEdit(page);
    m_excludeEdit->setObjectName(QStringLiteral("WatchExcludeEdit"));
    m_excludeEdit->setPlaceholderText(QStringLiteral("*.tmp\n*.partial\n*.pelmora-partial*"));
    m_excludeEdit->setMaximumHeight(70);
    m_excludeEdit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    form->addRow(tr("除外ファイル名"), m_excludeEdit);

    auto *destinationRow = new QHBoxLayout();
    m_destinationEdit = new QLineEdit(page);
    m_destinationEdit->setObjectName(QStringLiteral("WatchDestinationEdit"));
    m_browseDestinationButton = new QPushButton(tr("参照..."), page);
    m_browseDestinationButton->setObjectName(QStringLiteral("WatchBrowseDestinationButton"));
    destinationRow->addWidget(m_destinationEdit, 1);
    destinationRow->addWidget(m_browseDestinationButton);
    form->addRow(tr("振り分け先フォルダ"), destinationRow);

    m_ruleSets = new SortRuleSetSelectionWidget(page);
    m_ruleSets->setObjectName(QStringLiteral("WatchRuleSetSelection"));
    m_ruleSets->setRepository(m_repository);
    form->addRow(tr("保存済みルールセット"), m_ruleSets);

    m_conflictCombo = new QComboBox(page);
    m_conflictCombo->setObjectName(QStringLiteral("WatchConflictCombo"));
    m_conflictCombo->addItem(tr("転送しない"), QStringLiteral("skip"));
    m_conflictCombo->addItem(tr("名前を変更して転送"), QStringLiteral("autoRename"));
    m_conflictCombo->addItem(tr("上書き"), QStringLiteral("overwrite"));
    form->addRow(tr("同名ファイル"), m_conflictCombo);

    m_modeCombo = new QComboBox(page);
    m_modeCombo->setObjectName(QStringLiteral("WatchModeCombo"));
    for (WatchExecutionMode mode : {WatchExecutionMode::Preview, WatchExecutionMode::CopyTest, WatchExecutionMode::Move})
        m_modeCombo->addItem(watchExecutionModeLabel(mode), watchExecutionModeId(mode));
    form->addRow(tr("処理方法"), m_modeCombo);

    tabs->addTab(page, tr("基本設定"));
}

void WatchSettingsWidget::buildStabilityTab(QTabWidget *tabs)
{
    auto *page = new QWidget(tabs);
    page->setObjectName(QStringLiteral("WatchStabilityTab"));
    auto *form = new QFormLayout(page);

    m_useEventsCheck = new QCheckBox(tr("録画ソフト・外部コマンドの終了通知を利用する"), page);
    m_useEventsCheck->setObjectName(QStringLiteral("WatchUseEventsCheck"));
    form->addRow(m_useEventsCheck);

    const auto spin = [page](const char *name, int minimum, int maximum, const QString &suffix) {
        auto *box = new QSpinBox(page);
        box->setObjectName(QString::fromLatin1(name));
        box->setRange(minimum, maximum);
        box->setSuffix(suffix);
        return box;
    };
    m_idleSpin = spin("WatchIdleSpin", 0, 3600, tr(" 秒"));
    form->addRow(tr("最終更新からの安定時間"), m_idleSpin);
    m_intervalSpin = spin("WatchIntervalSpin", 5, 600, tr(" 秒"));
    form->addRow(tr("サイズ確認の間隔"), m_intervalSpin);
    m_countSpin = spin("WatchCountSpin", 1, 20, QString());
    form->addRow(tr("一致回数"), m_countSpin);
    m_rescanSpin = spin("WatchRescanSpin", 15, 3600, tr(" 秒"));
    form->addRow(tr("定期再スキャン間隔"), m_rescanSpin);

    m_processExistingCheck = new QCheckBox(tr("初回導入時に既存ファイルも処理する"), page);
    m_processExistingCheck->setObjectName(QStringLiteral("WatchProcessExistingCheck"));
    form->addRow(m_processExistingCheck);

    form->addRow(watchSettingsNote(
        tr("初期導入時は「プレビューのみ」を推奨します。サイズが一定でも録画終了とは断定しません。監視元と振り分け先が同じ、または親子関係の場合は振り分け先を監視対象から除外します。終了通知が無くても、フォルダ監視と定期再スキャンと安定判定だけで動作します。"),
        page));

    tabs->addTab(page, tr("監視・安定判定"));
}

void WatchSettingsWidget::buildRecorderTab(QTabWidget *tabs)
{
    auto *page = new QWidget(tabs);
    page->setObjectName(QStringLiteral("WatchRecorderTab"));
    auto *pageLayout = new QVBoxLayout(page);
    auto *group = new QGroupBox(tr("録画ソフト連携バッチ"), page);
    auto *layout = new QVBoxLayout(group);

    m_templateCombo = new QComboBox(group);
    m_templateCombo->setObjectName(QStringLiteral("WatchTemplateCombo"));
    for (const WatchBatchTemplateInfo &info : watchBatchTemplates())
        m_templateCombo->addItem(info.name, int(info.id));
    layout->addWidget(m_templateCombo);

    m_templateDescription = watchSettingsNote(QString(), group);
    m_templateDescription->setObjectName(QStringLiteral("WatchTemplateDescription"));
    layout->addWidget(m_templateDescription);

    auto *helpRow = new QHBoxLayout();
    const struct
    {
        const char *name;
        const char *text;
        int chapter; // -1: the chapter of the chosen template
    } helps[] = {{"WatchHelpSetupButton", QT_TR_NOOP("設定方法"), int(WatchHelpChapter::FirstSetup)},
                 {"WatchHelpBatchButton", QT_TR_NOOP("バッチの使い方"), int(WatchHelpChapter::SavingBatches)},
                 {"WatchHelpRecorderButton", QT_TR_NOOP("このソフトの説明"), -1}};
    for (const auto &help : helps) {
        auto *button = new QPushButton(tr(help.text), group);
        button->setObjectName(QString::fromLatin1(help.name));
        const int chapter = help.chapter;
        connect(button, &QPushButton::clicked, this, [this, chapter]() {
            openHelpChapter(chapter >= 0 ? chapter : int(watchHelpChapterForBatchTemplate(currentTemplateId())));
        });
        helpRow->addWidget(button);
    }
    helpRow->addStretch(1);
    layout->addLayout(helpRow);

    m_generateButton = new QPushButton(tr("通知バッチを生成..."), group);
    m_generateButton->setObjectName(QStringLiteral("WatchGenerateBatchButton"));
    auto *generateRow = new QHBoxLayout();
    generateRow->addWidget(m_generateButton);
    generateRow->addStretch(1);
    layout->addLayout(generateRow);

    layout->addWidget(watchSettingsNote(
        tr("生成したバッチの保存先は利用者が選びます。録画ソフトの設定ファイルは書き換えません。TVRock は「設定 → プロセス」へ登録し、EDCB は利用中の版が参照する場所へ保存してください。"),
        group));

    pageLayout->addWidget(group);
    pageLayout->addStretch(1);
    tabs->addTab(page, tr("録画ソフト連携"));
}

void WatchSettingsWidget::loadFromStore()
{
    WatchProfileStore *store = WatchProfileStore::instance();
    store->load();
    m_profiles = store->profiles();
    m_pausedCheck->setChecked(store->isPaused());
    m_repository->reload();
    m_ruleSets->reload();
    reloadProfileList();
}

void WatchSettingsWidget::reloadProfileList()
{
    m_loading = true;
    const int remembered = m_profileList->currentRow();
    m_profileList->clear();
    for (const WatchProfile &profile : std::as_const(m_profiles))
        m_profileList->addItem(QStringLiteral("%1 (%2)").arg(profile.name, profile.enabled ? tr("有効") : tr("無効")));
    m_loading = false;
    if (m_profiles.isEmpty()) {
        m_currentIndex = -1;
        return;
    }
    const int row = qBound(0, remembered, int(m_profiles.size()) - 1);
    // The list may already stand on that row; the handler then stays quiet,
    // so the form is loaded here in every case.
    m_profileList->setCurrentRow(row);
    m_currentIndex = row;
    loadProfileToForm(m_profiles.at(row));
}

void WatchSettingsWidget::onProfileSelected()
{
    if (m_loading)
        return;
    storeCurrentForm();
    m_currentIndex = m_profileList->currentRow();
    if (m_currentIndex >= 0 && m_currentIndex < m_profiles.size())
        loadProfileToForm(m_profiles.at(m_currentIndex));
}

void WatchSettingsWidget::loadProfileToForm(const WatchProfile &profile)
{
    m_loading = true;
    m_nameEdit->setText(profile.name);
    m_enabledCheck->setChecked(profile.enabled);
    m_watchFolderEdit->setText(QDir::toNativeSeparators(profile.watchFolder));
    m_subfoldersCheck->setChecked(profile.includeSubfolders);
    m_extensionsEdit->setText(profile.extensions.join(QStringLiteral(", ")));
    m_excludeEdit->setPlainText(profile.excludeNameGlobs.join(QLatin1Char('\n')));
    m_destinationEdit->setText(QDir::toNativeSeparators(profile.destinationFolder));
    m_ruleSets->setSelectedIds(profile.ruleSetIds);
    watchSettingsSelectData(m_conflictCombo, watchSettingsConflictData(profile.conflictPolicy));
    watchSettingsSelectData(m_modeCombo, watchExecutionModeId(profile.executionMode));
    m_useEventsCheck->setChecked(profile.useRecordingEvents);
    // The spin boxes clamp stored values into their ranges.
    m_idleSpin->setValue(profile.stableIdleSeconds);
    m_intervalSpin->setValue(profile.stableSampleIntervalSeconds);
    m_countSpin->setValue(profile.stableSampleCount);
    m_rescanSpin->setValue(profile.rescanIntervalSeconds);
    m_processExistingCheck->setChecked(profile.processExistingOnStart);
    m_loading = false;
}

WatchProfile WatchSettingsWidget::profileFromForm() const
{
    WatchProfile profile = (m_currentIndex >= 0 && m_currentIndex < m_profiles.size())
                               ? m_profiles.at(m_currentIndex)
                               : WatchProfileStore::makeDefaultProfile();
    const QString name = m_nameEdit->text().trimmed();
    profile.name = name.isEmpty() ? QStringLiteral("録画整理") : name;
    profile.enabled = m_enabledCheck->isChecked();
    profile.watchFolder = QDir::fromNativeSeparators(m_watchFolderEdit->text().trimmed());
    profile.includeSubfolders = m_subfoldersCheck->isChecked();
    profile.extensions.clear();
    for (const QString &piece : m_extensionsEdit->text().split(QLatin1Char(','), Qt::SkipEmptyParts))
        profile.extensions.append(piece.trimmed());
    profile.excludeNameGlobs.clear();
    for (const QString &line : m_excludeEdit->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        profile.excludeNameGlobs.append(line.trimmed());
    profile.destinationFolder = QDir::fromNativeSeparators(m_destinationEdit->text().trimmed());
    profile.ruleSetIds = m_ruleSets->selectedRuleSetIds();
    profile.conflictPolicy = watchSettingsConflictFromData(m_conflictCombo->currentData().toString());
    profile.executionMode = watchExecutionModeFromId(m_modeCombo->currentData().toString());
    profile.useRecordingEvents = m_useEventsCheck->isChecked();
    profile.stableIdleSeconds = m_idleSpin->value();
    profile.stableSampleIntervalSeconds = m_intervalSpin->value();
    profile.stableSampleCount = m_countSpin->value();
    profile.rescanIntervalSeconds = m_rescanSpin->value();
    profile.processExistingOnStart = m_processExistingCheck->isChecked();
    return profile;
}

void WatchSettingsWidget::storeCurrentForm()
{
    if (m_currentIndex >= 0 && m_currentIndex < m_profiles.size())
        m_profiles[m_currentIndex] = profileFromForm();
}

void WatchSettingsWidget::onAddProfile()
{
    storeCurrentForm();
    m_profiles.append(WatchProfileStore::makeDefaultProfile());
    reloadProfileList();
    m_profileList->setCurrentRow(int(m_profiles.size()) - 1);
}

void WatchSettingsWidget::onRemoveProfile()
{
    if (m_currentIndex < 0 || m_currentIndex >= m_profiles.size())
        return;
    m_profiles.removeAt(m_currentIndex);
    if (m_profiles.isEmpty())
        m_profiles.append(WatchProfileStore::makeDefaultProfile());
    // The form still shows the removed profile: it must not be written back.
    m_currentIndex = -1;
    reloadProfileList();
}

QString WatchSettingsWidget::chooseDirectory(const QString &title, const QString &start)
{
    if (m_chooseDirectory)
        return m_chooseDirectory(title, start);
    return SafeFileDialog::getExistingDirectory(this, title, start, QFileDialog::ShowDirsOnly);
}

void WatchSettingsWidget::onBrowseWatch()
{
    const QString chosen = chooseDirectory(tr("監視元フォルダ"), m_watchFolderEdit->text());
    if (!chosen.isEmpty())
        m_watchFolderEdit->setText(QDir::toNativeSeparators(chosen));
}

void WatchSettingsWidget::onBrowseDestination()
{
    const QString chosen = chooseDirectory(tr("振り分け先フォルダ"), m_destinationEdit->text());
    if (!chosen.isEmpty())
        m_destinationEdit->setText(QDir::toNativeSeparators(chosen));
}

int WatchSettingsWidget::currentTemplateId() const
{
    return m_templateCombo->currentData().toInt();
}

void WatchSettingsWidget::updateTemplateDescription()
{
    const int id = currentTemplateId();
    for (const WatchBatchTemplateInfo &info : watchBatchTemplates()) {
        if (int(info.id) == id) {
            m_templateDescription->setText(info.description);
            return;
        }
    }
}

void WatchSettingsWidget::openHelpChapter(int chapter)
{
    const bool english = SettingsAccessors::loadLanguage() == QLatin1String("en");
    const QString title = watchHelpTopicTitle(WatchHelpChapter(chapter), english);
    if (const HelpOpener &opener = watchSettingsHelpOpener())
        opener(this, title);
}

void WatchSettingsWidget::showMessage(QMessageBox::Icon icon, const QString &title, const QString &text)
{
    if (m_present) {
        m_present(icon, title, text);
        return;
    }
    QMessageBox box(icon, title, text, QMessageBox::Ok, this);
    box.exec();
}

void WatchSettingsWidget::onGenerateBatch()
{
    const int id = currentTemplateId();
    WatchBatchTemplateInfo chosen;
    bool known = false;
    for (const WatchBatchTemplateInfo &info : watchBatchTemplates()) {
        if (int(info.id) == id) {
            chosen = info;
            known = true;
            break;
        }
    }
    const QString title = tr("自動処理");
    if (!known || id == kWatchSettingsFolderWatchOnly || chosen.fileName.isEmpty()) {
        showMessage(QMessageBox::Information, title,
                    tr("フォルダ監視のみで動作します。バッチは不要です。\nフォルダ変更監視・定期再スキャン・安定判定だけで候補登録します。"));
        return;
    }
    const QString dialogTitle = tr("通知バッチを保存");
    const QString target = m_chooseSaveFile ? m_chooseSaveFile(dialogTitle, chosen.fileName)
                                            : SafeFileDialog::getSaveFileName(this, dialogTitle, chosen.fileName);
    if (target.isEmpty())
        return;
    const QString text = watchBatchContents(chosen.id, QCoreApplication::applicationFilePath());
    if (watchWriteBatchFile(target, text))
        showMessage(QMessageBox::Information, title,
                    tr("バッチを保存しました。\n録画ソフトの設定から、このファイルを指定してください。"));
    else
        showMessage(QMessageBox::Warning, title, tr("バッチを保存できませんでした。"));
}

bool WatchSettingsWidget::saveToStore()
{
    storeCurrentForm();
    const QString title = tr("自動処理");
    for (const WatchProfile &profile : std::as_const(m_profiles)) {
        if (profile.enabled && watchPathsAreSame(profile.watchFolder, profile.destinationFolder)) {
            showMessage(QMessageBox::Warning, title, tr("監視元と振り分け先が同じプロファイルは有効にできません。"));
            return false;
        }
    }
    WatchProfileStore *store = WatchProfileStore::instance();
    const bool pausedWritten = store->setPaused(m_pausedCheck->isChecked());
    const bool profilesWritten = store->setProfiles(m_profiles);
    if (!pausedWritten || !profilesWritten) {
        // A full disk or a read-only data folder: the old file stays, and the
        // dialog must not report the settings as saved.
        showMessage(QMessageBox::Warning, title, tr("自動処理の設定を保存できませんでした。"));
        return false;
    }
    return true;
}
