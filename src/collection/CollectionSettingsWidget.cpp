#include "collection/CollectionSettingsWidget.h"

#include "app/SafeFileDialog.h"
#include "collection/CollectionProfileStore.h"
#include "collection/CollectionService.h"
#include "transfer/LanPathSafety.h"
#include "lan/protocol/PeerRegistry.h"
#include "lan/ui/RemoteFolderPickerDialog.h"
#include "sortrules/SortRuleRepository.h"
#include "sortrules/SortRuleSetSelectionWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// "ts, mp4 .m2ts" → {"ts", "mp4", ".m2ts"}: commas, semicolons and blanks
// separate entries.
QStringList collectionSettingsSplit(const QString &text, bool blanksSeparate)
{
    QString unified = text;
    unified.replace(QLatin1Char(';'), QLatin1Char(','));
    if (blanksSeparate)
        unified.replace(QLatin1Char(' '), QLatin1Char(','));
    QStringList out;
    for (const QString &part : unified.split(QLatin1Char(','))) {
        const QString trimmed = part.trimmed();
        if (!trimmed.isEmpty())
            out.append(trimmed);
    }
    return out;
}

} // namespace

CollectionSettingsWidget::CollectionSettingsWidget(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("CollectionSettingsWidget"));
    m_rules = new SortRuleRepository(this);
    m_rules->load();
    buildUi();
    retranslate();
    showProfile(-1);
}

void CollectionSettingsWidget::buildUi()
{
    auto *outer = new QVBoxLayout(this);
    m_title = new QLabel(this);
    m_title->setProperty("role", QStringLiteral("title"));
    m_notice = new QLabel(this);
    m_notice->setWordWrap(true);
    m_notice->setProperty("role", QStringLiteral("secondary"));
    outer->addWidget(m_title);
    outer->addWidget(m_notice);

    auto *body = new QHBoxLayout();
    auto *left = new QVBoxLayout();
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("CollectionProfileList"));
    m_list->setMinimumWidth(160);
    left->addWidget(m_list, 1);
    auto *listButtons = new QHBoxLayout();
    m_add = new QPushButton(this);
    m_add->setObjectName(QStringLiteral("CollectionAddProfile"));
    m_remove = new QPushButton(this);
    m_remove->setObjectName(QStringLiteral("CollectionRemoveProfile"));
    listButtons->addWidget(m_add);
    listButtons->addWidget(m_remove);
    left->addLayout(listButtons);
    m_scan = new QPushButton(this);
    m_scan->setObjectName(QStringLiteral("CollectionScanNow"));
    left->addWidget(m_scan);
    body->addLayout(left, 1);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_form = new QWidget(scroll);
    auto *form = new QFormLayout(m_form);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    auto row = [this, form](QWidget *field) {
        auto *label = new QLabel(m_form);
        m_formLabels.append(label);
        form->addRow(label, field);
    };
    m_name = new QLineEdit(m_form);
    m_name->setObjectName(QStringLiteral("CollectionName"));
    row(m_name);
    m_enabled = new QCheckBox(m_form);
    m_enabled->setObjectName(QStringLiteral("CollectionEnabled"));
    row(m_enabled);
    m_peer = new QComboBox(m_form);
    m_peer->setObjectName(QStringLiteral("CollectionPeer"));
    m_peer->setEditable(true);
    row(m_peer);
    m_share = new QLineEdit(m_form);
    m_share->setObjectName(QStringLiteral("CollectionShare"));
    row(m_share);
    auto *remoteBox = new QWidget(m_form);
    auto *remoteLayout = new QHBoxLayout(remoteBox);
    remoteLayout->setContentsMargins(0, 0, 0, 0);
    m_remoteRoot = new QLineEdit(remoteBox);
    m_remoteRoot->setObjectName(QStringLiteral("CollectionRemoteRoot"));
    m_browseRemote = new QPushButton(remoteBox);
    m_browseRemote->setObjectName(QStringLiteral("CollectionBrowseRemote"));
    remoteLayout->addWidget(m_remoteRoot, 1);
    remoteLayout->addWidget(m_browseRemote);
    row(remoteBox);
    auto *localBox = new QWidget(m_form);
    auto *localLayout = new QHBoxLayout(localBox);
    localLayout->setContentsMargins(0, 0, 0, 0);
    m_localRoot = new QLineEdit(localBox);
    m_localRoot->setObjectName(QStringLiteral("CollectionLocalRoot"));
    m_browseLocal = new QPushButton(localBox);
    localLayout->addWidget(m_localRoot, 1);
    localLayout->addWidget(m_browseLocal);
    row(localBox);
    m_mode = new QComboBox(m_form);
    m_mode->setObjectName(QStringLiteral("CollectionMode"));
    row(m_mode);
    m_conflict = new QComboBox(m_form);
    m_conflict->setObjectName(QStringLiteral("CollectionConflict"));
    row(m_conflict);
    m_existing = new QComboBox(m_form);
    m_existing->setObjectName(QStringLiteral("CollectionExisting"));
    row(m_existing);
    m_preserve = new QCheckBox(m_form);
    m_preserve->setObjectName(QStringLiteral("CollectionPreserve"));
    row(m_preserve);
    m_sortRules = new QCheckBox(m_form);
    m_sortRules->setObjectName(QStringLiteral("CollectionSortRules"));
    row(m_sortRules);
    m_ruleSets = new SortRuleSetSelectionWidget(m_form);
    m_ruleSets->setObjectName(QStringLiteral("CollectionRuleSets"));
    m_ruleSets->setRepository(m_rules);
    row(m_ruleSets);
    m_checkOnStartup = new QCheckBox(m_form);
    m_checkOnStartup->setObjectName(QStringLiteral("CollectionCheckOnStartup"));
    row(m_checkOnStartup);
    m_autoExecute = new QCheckBox(m_form);
    m_autoExecute->setObjectName(QStringLiteral("CollectionAutoExecute"));
    row(m_autoExecute);
    m_background = new QCheckBox(m_form);
    m_background->setObjectName(QStringLiteral("CollectionBackground"));
    row(m_background);
    m_removeRemote = new QCheckBox(m_form);
    m_removeRemote->setObjectName(QStringLiteral("CollectionRemoveRemote"));
    row(m_removeRemote);
    m_removeFolders = new QCheckBox(m_form);
    m_removeFolders->setObjectName(QStringLiteral("CollectionRemoveFolders"));
    row(m_removeFolders);
    m_include = new QLineEdit(m_form);
    m_include->setObjectName(QStringLiteral("CollectionInclude"));
    row(m_include);
    m_exclude = new QLineEdit(m_form);
    m_exclude->setObjectName(QStringLiteral("CollectionExclude"));
    row(m_exclude);
    scroll->setWidget(m_form);
    body->addWidget(scroll, 3);
    outer->addLayout(body, 1);

    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        if (m_filling)
            return;
        storeForm();
        showProfile(row);
    });
    connect(m_add, &QPushButton::clicked, this, &CollectionSettingsWidget::onAddProfile);
    connect(m_remove, &QPushButton::clicked, this, &CollectionSettingsWidget::onRemoveProfile);
    connect(m_scan, &QPushButton::clicked, this, &CollectionSettingsWidget::onScanNow);
    connect(m_browseLocal, &QPushButton::clicked, this, &CollectionSettingsWidget::chooseLocalFolder);
    connect(m_browseRemote, &QPushButton::clicked, this, &CollectionSettingsWidget::chooseRemoteFolder);
    connect(m_name, &QLineEdit::textEdited, this, [this] {
        storeForm();
        refreshListNames();
    });
    for (QCheckBox *box : {m_sortRules, m_removeRemote, m_checkOnStartup})
        connect(box, &QCheckBox::toggled, this, &CollectionSettingsWidget::updateEnabledStates);
    connect(m_mode, &QComboBox::currentIndexChanged, this, &CollectionSettingsWidget::updateEnabledStates);
}

void CollectionSettingsWidget::retranslate()
{
    m_title->setText(tr("LAN差分回収"));
    m_notice->setText(tr("相手PCの共有フォルダにだけあるファイルを、このPCの保存先へ取り込みます。"));
    m_add->setText(tr("追加"));
    m_remove->setText(tr("削除"));
    m_scan->setText(tr("今すぐスキャン"));
    m_browseLocal->setText(tr("参照..."));
    m_browseRemote->setText(tr("選択..."));
    const QStringList labels = {tr("名前"),
                                tr("起動時チェック"),
                                tr("相手PC"),
                                tr("共有フォルダID"),
                                tr("相手PCのフォルダ"),
                                tr("このPCの保存先"),
                                tr("動作"),
                                tr("同名ファイル"),
                                tr("既存ファイルの判定"),
                                tr("フォルダ構成"),
                                tr("振り分け"),
                                tr("振り分け条件"),
                                tr("起動時"),
                                tr("自動実行"),
                                tr("進捗表示"),
                                tr("移動時"),
                                tr("空フォルダ"),
                                tr("対象の拡張子"),
                                tr("除外パターン")};
    for (int i = 0; i < m_formLabels.size() && i < labels.size(); ++i)
        m_formLabels.at(i)->setText(labels.at(i));
    m_enabled->setText(tr("有効にする"));
    m_preserve->setText(tr("相手PCのフォルダ構成を保つ"));
    m_sortRules->setText(tr("振り分け条件で保存先を決める"));
    m_checkOnStartup->setText(tr("起動時に差分を確認する"));
    m_autoExecute->setText(tr("起動時の確認で確認なしに実行する"));
    m_background->setText(tr("バックグラウンドで実行する"));
    m_removeRemote->setText(tr("確認済みのファイルを相手PCから削除する"));
    m_removeFolders->setText(tr("空になった相手PCのフォルダを削除する"));
    m_include->setPlaceholderText(tr("例: ts, m2ts（空欄ですべて）"));
    m_exclude->setPlaceholderText(tr("例: *.tmp, Thumbs.db"));
    m_share->setPlaceholderText(tr("相手PCの共有フォルダのID"));
    m_remoteRoot->setPlaceholderText(tr("空欄で共有フォルダ全体"));
    const bool filling = m_filling;
    m_filling = true;
    const int mode = m_mode->currentIndex();
    const int conflict = m_conflict->currentIndex();
    const int existing = m_existing->currentIndex();
    m_mode->clear();
    for (int value = 0; value <= 2; ++value)
        m_mode->addItem(collectionModeLabel(CollectionMode(value)), value);
    m_conflict->clear();
    m_conflict->addItem(tr("スキップ"), int(TransferConflictPolicy::Skip));
    m_conflict->addItem(tr("自動で名前を変更"), int(TransferConflictPolicy::AutoRename));
    m_conflict->addItem(tr("上書き"), int(TransferConflictPolicy::Overwrite));
    m_existing->clear();
    m_existing->addItem(tr("サイズと更新日時"), 0);
    m_existing->addItem(tr("日時が違えば確認が必要"), 1);
    m_mode->setCurrentIndex(std::max(0, mode));
    m_conflict->setCurrentIndex(std::max(0, conflict));
    m_existing->setCurrentIndex(std::max(0, existing));
    m_filling = filling;
    fillPeers();
}

void CollectionSettingsWidget::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void CollectionSettingsWidget::fillPeers()
{
    const QString current = m_peer->currentData().toString().isEmpty() ? m_peer->currentText()
                                                                         : m_peer->currentData().toString();
    const bool filling = m_filling;
    m_filling = true;
    m_peer->clear();
    for (const LanPeerInfo &peer : PeerRegistry::instance()->peers()) {
        const QString name = peer.displayName.trimmed().isEmpty() ? peer.deviceId : peer.displayName.trimmed();
        m_peer->addItem(name, peer.deviceId);
    }
    const int at = m_peer->findData(current);
    if (at >= 0)
        m_peer->setCurrentIndex(at);
    else
        m_peer->setEditText(current);
    m_filling = filling;
}

void CollectionSettingsWidget::loadFromStore()
{
    CollectionProfileStore *store = CollectionProfileStore::instance();
    const bool ok = store->load();
    m_profiles = store->profiles();
    m_rules->load();
    m_ruleSets->reload();
    fillPeers();
    m_filling = true;
    m_list->clear();
    for (const CollectionProfile &profile : std::as_const(m_profiles))
        m_list->addItem(profile.name);
    m_filling = false;
    m_row = -1;
    if (!m_profiles.isEmpty())
        m_list->setCurrentRow(0);
    showProfile(m_profiles.isEmpty() ? -1 : 0);
    if (!ok)
        m_notice->setText(tr("回収設定のファイルを読み込めませんでした。"));
}

void CollectionSettingsWidget::selectRow(int row)
{
    m_list->setCurrentRow(row);
}

void CollectionSettingsWidget::showProfile(int row)
{
    m_row = (row >= 0 && row < m_profiles.size()) ? row : -1;
    m_form->setEnabled(m_row >= 0);
    m_remove->setEnabled(m_row >= 0);
    m_scan->setEnabled(m_row >= 0);
    const CollectionProfile profile = m_row >= 0 ? m_profiles.at(m_row) : CollectionProfile();
    m_filling = true;
    m_name->setText(profile.name);
    m_enabled->setChecked(profile.enabled);
    const int peerAt = m_peer->findData(profile.peerDeviceId);
    if (peerAt >= 0)
        m_peer->setCurrentIndex(peerAt);
    else
        m_peer->setEditText(profile.peerDeviceId);
    m_share->setText(profile.shareId);
    m_remoteRoot->setText(profile.remoteRelativeRoot);
    m_localRoot->setText(profile.localDestinationRoot);
    m_mode->setCurrentIndex(std::max(0, m_mode->findData(int(profile.mode))));
    m_conflict->setCurrentIndex(std::max(0, m_conflict->findData(int(profile.conflictPolicy))));
    m_existing->setCurrentIndex(std::max(0, m_existing->findData(int(profile.existingCheckMode))));
    m_preserve->setChecked(profile.preserveRelativeFolders);
    m_sortRules->setChecked(profile.applySortRules);
    m_ruleSets->setSelectedIds(profile.selectedRuleSetIds);
    m_checkOnStartup->setChecked(profile.checkOnStartup);
    m_autoExecute->setChecked(profile.autoExecuteOnStartup);
    m_background->setChecked(profile.runInBackground);
    m_removeRemote->setChecked(profile.removeRemoteAfterVerifiedTransfer);
    m_removeFolders->setChecked(profile.removeEmptySourceFolders);
    m_include->setText(profile.includeExtensions.join(QStringLiteral(", ")));
    m_exclude->setText(profile.excludePatterns.join(QStringLiteral(", ")));
    m_filling = false;
    updateEnabledStates();
}

void CollectionSettingsWidget::updateEnabledStates()
{
    m_ruleSets->setEnabled(m_sortRules->isChecked());
    m_autoExecute->setEnabled(m_checkOnStartup->isChecked());
    const bool move = m_mode->currentData().toInt() == int(CollectionMode::Move);
    m_removeRemote->setEnabled(move);
    m_removeFolders->setEnabled(move && m_removeRemote->isChecked());
}

CollectionProfile CollectionSettingsWidget::profileFromForm() const
{
    CollectionProfile profile = CollectionProfileStore::makeDefaultProfile();
    if (m_row >= 0) {
        // The times and the identity are not on the form.
        const CollectionProfile &held = m_profiles.at(m_row);
        profile.id = held.id;
        profile.lastSuccessfulScan = held.lastSuccessfulScan;
        profile.lastSuccessfulRun = held.lastSuccessfulRun;
    }
    profile.name = m_name->text().trimmed();
    profile.enabled = m_enabled->isChecked();
    const int peerAt = m_peer->findText(m_peer->currentText());
    profile.peerDeviceId = peerAt >= 0 ? m_peer->itemData(peerAt).toString() : m_peer->currentText().trimmed();
    profile.shareId = m_share->text().trimmed();
    profile.remoteRelativeRoot = m_remoteRoot->text().trimmed();
    profile.localDestinationRoot = QDir::fromNativeSeparators(m_localRoot->text().trimmed());
    profile.mode = CollectionMode(m_mode->currentData().toInt());
    profile.conflictPolicy = TransferConflictPolicy(m_conflict->currentData().toInt());
    profile.existingCheckMode = CollectionExistingCheckMode(m_existing->currentData().toInt());
    profile.preserveRelativeFolders = m_preserve->isChecked();
    profile.applySortRules = m_sortRules->isChecked();
    profile.selectedRuleSetIds = m_ruleSets->selectedRuleSetIds();
    profile.checkOnStartup = m_checkOnStartup->isChecked();
    profile.autoExecuteOnStartup = m_autoExecute->isChecked();
    profile.runInBackground = m_background->isChecked();
    profile.removeRemoteAfterVerifiedTransfer = m_removeRemote->isChecked();
    profile.removeEmptySourceFolders = m_removeFolders->isChecked();
    profile.includeExtensions = collectionSettingsSplit(m_include->text(), true);
    const QStringList exclude = collectionSettingsSplit(m_exclude->text(), false);
    if (!exclude.isEmpty())
        profile.excludePatterns = exclude;
    return profile;
}

void CollectionSettingsWidget::storeForm()
{
    if (m_filling || m_row < 0 || m_row >= m_profiles.size())
        return;
    m_profiles[m_row] = profileFromForm();
}

void CollectionSettingsWidget::refreshListNames()
{
    for (int i = 0; i < m_profiles.size() && i < m_list->count(); ++i) {
        const QString name = m_profiles.at(i).name.trimmed();
        m_list->item(i)->setText(name.isEmpty() ? tr("（名前なし）") : name);
    }
}

QList<CollectionProfile> CollectionSettingsWidget::editedProfiles()
{
    storeForm();
    return m_profiles;
}

QString CollectionSettingsWidget::validationError(int *rowOut) const
{
    for (int row = 0; row < m_profiles.size(); ++row) {
        const CollectionProfile &p = m_profiles.at(row);
        if (rowOut)
            *rowOut = row;
        const QString label = p.name.trimmed().isEmpty() ? tr("（名前なし）") : p.name.trimmed();
        if (p.name.trimmed().isEmpty())
            return tr("回収設定の名前を入力してください。");
        const bool any = !p.peerDeviceId.trimmed().isEmpty() || !p.shareId.trimmed().isEmpty()
                         || !p.localDestinationRoot.trimmed().isEmpty();
        if ((p.enabled || any) && !p.isConfigured())
            return tr("「%1」: 相手PC・共有フォルダID・このPCの保存先をすべて指定してください。").arg(label);
        const QString local = p.localDestinationRoot.trimmed();
        if (!local.isEmpty() && (!local.startsWith(QLatin1Char('/')) || QDir::cleanPath(local) == QLatin1String("/")))
            return tr("「%1」: このPCの保存先はフォルダの絶対パスで指定してください（ルートは不可）。").arg(label);
        const QString remote = p.remoteRelativeRoot.trimmed();
        QString reason;
        if (!remote.isEmpty()
            && (remote.contains(QLatin1Char('\\')) || remote.contains(QLatin1Char(':'))
                || !LanPathSafety::isSafeRelativePath(LanPathSafety::toProtocolPath(remote), &reason)
                || LanPathSafety::toProtocolPath(remote).split(QLatin1Char('/')).contains(QStringLiteral("."))))
            return tr("「%1」: 相手PCのフォルダに使えない形式が含まれています。").arg(label);
        if (p.applySortRules && p.selectedRuleSetIds.isEmpty())
            return tr("「%1」: 振り分け条件を1つ以上選んでください。").arg(label);
    }
    if (rowOut)
        *rowOut = -1;
    return QString();
}

void CollectionSettingsWidget::warn(const QString &text)
{
    QMessageBox::warning(this, tr("LAN差分回収"), text);
}

bool CollectionSettingsWidget::saveToStore()
{
    storeForm();
    int row = -1;
    const QString error = validationError(&row);
    if (!error.isEmpty()) {
        if (row >= 0 && row != m_row)
            m_list->setCurrentRow(row);
        warn(error);
        return false;
    }
    if (!CollectionProfileStore::instance()->setProfiles(m_profiles)) {
        warn(tr("回収設定を保存できませんでした。"));
        return false;
    }
    return true;
}

void CollectionSettingsWidget::onAddProfile()
{
    storeForm();
    CollectionProfile profile = CollectionProfileStore::makeDefaultProfile();
    m_profiles.append(profile);
    m_filling = true;
    m_list->addItem(profile.name);
    m_filling = false;
    m_row = -1;
    m_list->setCurrentRow(int(m_profiles.size()) - 1);
    showProfile(int(m_profiles.size()) - 1);
}

void CollectionSettingsWidget::onRemoveProfile()
{
    if (m_row < 0 || m_row >= m_profiles.size())
        return;
    const int row = m_row;
    m_profiles.removeAt(row);
    m_filling = true;
    delete m_list->takeItem(row);
    m_filling = false;
    m_row = -1;
    const int next = std::min(row, int(m_profiles.size()) - 1);
    if (next >= 0)
        m_list->setCurrentRow(next);
    showProfile(next);
}

void CollectionSettingsWidget::onScanNow()
{
    storeForm();
    if (m_row < 0)
        return;
    const QString id = m_profiles.at(m_row).id;
    if (!saveToStore())
        return;
    if (!CollectionProfileStore::instance()->profileById(id).isConfigured()) {
        warn(tr("相手PC・共有フォルダID・このPCの保存先を指定してからスキャンしてください。"));
        return;
    }
    if (!CollectionService::instance()->startScan(id, false))
        warn(tr("スキャンを開始できませんでした（別の回収を実行中の可能性があります）。"));
}

void CollectionSettingsWidget::chooseLocalFolder()
{
    const QString folder = SafeFileDialog::getExistingDirectory(this, tr("このPCの保存先"), m_localRoot->text());
    if (!folder.isEmpty()) {
        m_localRoot->setText(QDir::fromNativeSeparators(folder));
        storeForm();
    }
}

// The source folder comes from the peer's own listing: its share and the
// folder below it, through the remote folder picker (read-only shares are
// fine for a source).
void CollectionSettingsWidget::chooseRemoteFolder()
{
    storeForm();
    if (m_row < 0)
        return;
    const CollectionProfile profile = m_profiles.at(m_row);
    if (profile.peerDeviceId.trimmed().isEmpty()) {
        warn(tr("先に相手PCを選んでください。"));
        return;
    }
    QString shareId;
    QString relativePath;
    if (!RemoteFolderPickerDialog::pick(this, profile.peerDeviceId.trimmed(), profile.shareId.trimmed(),
                                        profile.remoteRelativeRoot.trimmed(), false, &shareId, &relativePath,
                                        RemoteFolderPickerPurpose::CollectionSource))
        return;
    m_share->setText(shareId);
    m_remoteRoot->setText(relativePath);
    storeForm();
}
