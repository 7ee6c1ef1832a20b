#include "search/FolderDuplicateSearchWindow.h"

#include "app/AppSettingsStore.h"
#include "app/DialogSizeHelper.h"
#include "app/FlowLayout.h"
#include "app/MessageBoxHelper.h"
#include "platform/NativeDirectoryReader.h"
#include "platform/NativeFileStatus.h"
#include "platform/NativeFileUrl.h"
#include "platform/NativePath.h"
#include "platform/PathKey.h"
#include "search/DirEntry.h"
#include "search/FolderDuplicateSearchService.h"
#include "search/SearchTrash.h"
#include "search/ToolWindowKeyGuard.h"
#include "tools/FolderManualDistributeDialog.h"
#include "tools/FolderMergeUtils.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QThread>
#include <QVBoxLayout>

namespace {
constexpr int kFolderGroupIndexRole = Qt::UserRole + 1;
constexpr int kFolderPathRole = Qt::UserRole + 2;

QString shown(const QString &path)
{
    return NativePath::displayText(QDir::toNativeSeparators(path));
}
} // namespace

FolderDuplicateSearchWindow::FolderDuplicateSearchWindow(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("FolderDuplicateSearchWindow"));
    buildUi();
    retranslateUi();
    applyStyle();
    DialogSizeHelper::applyRestoredOrDefault(this, QSize(1200, 800), QSize(640, 420));
    new ToolWindowKeyGuard(this);

    m_thread = new QThread(this);
    m_service = new FolderDuplicateSearchService;
    m_service->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_service, &QObject::deleteLater);
    connect(this, &FolderDuplicateSearchWindow::searchRequested, m_service, &FolderDuplicateSearchService::search);
    qRegisterMetaType<SearchCriteria>("SearchCriteria");
    qRegisterMetaType<FolderDuplicateGroup>("FolderDuplicateGroup");
    qRegisterMetaType<QList<FolderDuplicateGroup>>("QVector<FolderDuplicateGroup>");
    qRegisterMetaType<FolderDuplicateSearchStats>("FolderDuplicateSearchStats");
    connect(this, &FolderDuplicateSearchWindow::searchRunningChanged, m_stopButton, &QPushButton::setEnabled);
    connect(m_service, &FolderDuplicateSearchService::started, this, &FolderDuplicateSearchWindow::onSearchStarted);
    connect(m_service, &FolderDuplicateSearchService::resultBatch, this, &FolderDuplicateSearchWindow::onResultBatch);
    connect(m_service, &FolderDuplicateSearchService::progress, this, &FolderDuplicateSearchWindow::onSearchProgress);
    connect(m_service, &FolderDuplicateSearchService::errorOccurred, this, &FolderDuplicateSearchWindow::onSearchError);
    connect(m_service, &FolderDuplicateSearchService::finished, this, &FolderDuplicateSearchWindow::onSearchFinished);
    m_thread->start(QThread::InheritPriority);
}

FolderDuplicateSearchWindow::~FolderDuplicateSearchWindow()
{
    if (m_service)
        m_service->requestStop();
    m_thread->quit();
    m_thread->wait();
}

void FolderDuplicateSearchWindow::buildUi()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 12, 12, 12);
    outer->setSpacing(10);

    auto *top = new QHBoxLayout;
    top->setSpacing(10);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("FolderDupTitle"));
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("FolderDupStatus"));
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("FolderDupProgress"));
    m_progress->setTextVisible(false);
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    m_progress->setMaximumWidth(220);
    m_stopButton = new QPushButton(this);
    m_stopButton->setObjectName(QStringLiteral("FolderDupDangerButton"));
    m_stopButton->setEnabled(false);
    // The status has a row of its own, so its long texts fit the narrowest window.
    top->addWidget(m_title);
    top->addWidget(m_progress);
    top->addStretch();
    top->addWidget(m_stopButton);
    outer->addLayout(top);
    outer->addWidget(m_status);

    m_criteria = new QLabel(this);
    m_criteria->setObjectName(QStringLiteral("FolderDupCriteria"));
    m_criteria->setWordWrap(true);
    outer->addWidget(m_criteria);

    auto *splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("FolderDupSplitter"));
    splitter->setChildrenCollapsible(false);
    m_groupList = new QListWidget(splitter);
    m_groupList->setObjectName(QStringLiteral("FolderDupGroupList"));
    m_groupList->setSelectionMode(QAbstractItemView::SingleSelection);

    auto *detail = new QWidget(splitter);
    auto *detailLayout = new QVBoxLayout(detail);
    detailLayout->setContentsMargins(8, 8, 8, 8);
    detailLayout->setSpacing(8);
    m_detailTitle = new QLabel(detail);
    m_detailTitle->setObjectName(QStringLiteral("FolderDupDetailTitle"));
    m_detailMeta = new QLabel(detail);
    m_detailMeta->setObjectName(QStringLiteral("FolderDupDetailMeta"));
    m_detailMeta->setWordWrap(true);
    m_folderBox = new QGroupBox(detail);
    auto *folderLayout = new QVBoxLayout(m_folderBox);
    m_folderList = new QListWidget(m_folderBox);
    m_folderList->setObjectName(QStringLiteral("FolderDupFolderList"));
    m_folderList->setSelectionMode(QAbstractItemView::SingleSelection);
    folderLayout->addWidget(m_folderList);
    m_layoutBox = new QGroupBox(detail);
    auto *layoutLayout = new QVBoxLayout(m_layoutBox);
    m_keepStructure = new QRadioButton(m_layoutBox);
    m_keepStructure->setChecked(true);
    m_flatten = new QRadioButton(m_layoutBox);
    m_distribute = new QRadioButton(m_layoutBox);
    layoutLayout->addWidget(m_keepStructure);
    layoutLayout->addWidget(m_flatten);
    layoutLayout->addWidget(m_distribute);

    // The row wraps rather than cut a button's text (the trash button's
    // count makes it wider) in a narrow window.
    auto *row1 = new FlowLayout(0, 6, 6);
    m_mergeButton = new QPushButton(detail);
    m_mergeButton->setObjectName(QStringLiteral("FolderDupPrimaryButton"));
    m_deleteButton = new QPushButton(detail);
    m_deleteButton->setObjectName(QStringLiteral("FolderDupDeleteButton"));
    m_explorerButton = new QPushButton(detail);
    m_newPanelButton = new QPushButton(detail);
    row1->addWidget(m_mergeButton);
    row1->addWidget(m_deleteButton);
    row1->addWidget(m_explorerButton);
    row1->addWidget(m_newPanelButton);
    auto *row2 = new QHBoxLayout;
    m_countButton = new QPushButton(detail);
    m_subfolderButton = new QPushButton(detail);
    m_manualButton = new QPushButton(detail);
    row2->addWidget(m_countButton);
    row2->addWidget(m_subfolderButton);
    row2->addWidget(m_manualButton);
    row2->addStretch();

    detailLayout->addWidget(m_detailTitle);
    detailLayout->addWidget(m_detailMeta);
    detailLayout->addWidget(m_folderBox, 1);
    detailLayout->addWidget(m_layoutBox);
    detailLayout->addLayout(row1);
    detailLayout->addLayout(row2);

    splitter->addWidget(m_groupList);
    splitter->addWidget(detail);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({340, 860});
    outer->addWidget(splitter, 1);

    connect(m_groupList, &QListWidget::itemSelectionChanged, this, &FolderDuplicateSearchWindow::onGroupSelectionChanged);
    // The view may make a row current by itself (without selecting it): the
    // detail pane must always show the current group.
    connect(m_groupList, &QListWidget::currentRowChanged, this, [this] {
        if (currentGroupIndex() != m_detailGroupIndex)
            onGroupSelectionChanged();
    });
    connect(m_folderList, &QListWidget::itemChanged, this, &FolderDuplicateSearchWindow::onFolderItemChanged);
    connect(m_folderList, &QListWidget::itemSelectionChanged, this, [this] {
        // Rows of the sub-folder listing never become the keep folder.
        if (m_updating || m_subfolderListing)
            return;
        if (QListWidgetItem *item = m_folderList->currentItem())
            setKeepFolder(item->data(kFolderPathRole).toString());
    });
    connect(m_stopButton, &QPushButton::clicked, this, &FolderDuplicateSearchWindow::onStopSearch);
    connect(m_mergeButton, &QPushButton::clicked, this, &FolderDuplicateSearchWindow::onExecuteMerge);
    connect(m_deleteButton, &QPushButton::clicked, this, &FolderDuplicateSearchWindow::onDeleteSelectedFolders);
    connect(m_explorerButton, &QPushButton::clicked, this, &FolderDuplicateSearchWindow::onOpenInExplorer);
    connect(m_newPanelButton, &QPushButton::clicked, this, &FolderDuplicateSearchWindow::onOpenInNewPanel);
    connect(m_countButton, &QPushButton::clicked, this, &FolderDuplicateSearchWindow::onCountFiles);
    connect(m_subfolderButton, &QPushButton::clicked, this, &FolderDuplicateSearchWindow::onShowSubfolders);
    connect(m_manualButton, &QPushButton::clicked, this, &FolderDuplicateSearchWindow::onManualDistribute);
    setDetailEnabled(false);
}

void FolderDuplicateSearchWindow::retranslateUi()
{
    setWindowTitle(tr("フォルダ重複検索 - Pelmora"));
    m_title->setText(tr("フォルダ重複検索"));
    if (m_idle)
        m_status->setText(tr("待機中"));
    m_stopButton->setText(tr("停止"));
    m_folderBox->setTitle(tr("フォルダ（残す候補を1つ選ぶと他が削除候補になります）"));
    m_layoutBox->setTitle(tr("統合後のレイアウト"));
    m_keepStructure->setText(tr("サブフォルダ構造を維持する"));
    m_flatten->setText(tr("すべてのファイルをフォルダ直下に"));
    m_distribute->setText(tr("サブフォルダに振り分ける（統合後に手動振り分け画面を開く）"));
    m_mergeButton->setText(tr("フォルダ統合を実行"));
    updateDeleteButtonText();
    m_explorerButton->setText(tr("ファイルマネージャーで開く"));
    m_newPanelButton->setText(tr("新しいパネルで開く"));
    m_countButton->setText(tr("ファイル数を表示"));
    m_subfolderButton->setText(tr("サブフォルダを表示"));
    m_manualButton->setText(tr("手動振り分け..."));
    const int row = m_groupList->currentRow();
    if (!m_groups.isEmpty()) {
        rebuildGroupList();
        if (row >= 0)
            m_groupList->setCurrentRow(row);
    }
    updateDetailPane();
}

void FolderDuplicateSearchWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange && m_title)
        retranslateUi();
    QWidget::changeEvent(event);
}

void FolderDuplicateSearchWindow::applyStyle()
{
    setStyleSheet(QStringLiteral(
        "QWidget#FolderDuplicateSearchWindow{background:#f3f3f3;color:#222222;}"
        "QLabel#FolderDupTitle{color:#2a3340;font-size:16px;font-weight:700;}"
        "QLabel#FolderDupStatus{color:#1c6db5;font-weight:600;}"
        "QLabel#FolderDupCriteria{color:#555555;}"
        "QProgressBar#FolderDupProgress{background:#ececec;border:1px solid #d0d0d0;border-radius:4px;height:8px;}"
        "QProgressBar#FolderDupProgress::chunk{background:#62a8ff;border-radius:4px;}"
        "QListWidget#FolderDupGroupList,QListWidget#FolderDupFolderList{background:#ffffff;"
        "border:1px solid #d0d0d0;border-radius:4px;}"
        "QListWidget#FolderDupGroupList::item:selected,QListWidget#FolderDupFolderList::item:selected{"
        "background:#b8e0ff;color:#111111;}"
        "QPushButton#FolderDupPrimaryButton{background:#2f7fd1;color:#ffffff;border:none;border-radius:4px;"
        "padding:6px 14px;font-weight:600;}"
        "QPushButton#FolderDupPrimaryButton:hover{background:#256bb3;}"
        "QPushButton#FolderDupDeleteButton,QPushButton#FolderDupDangerButton{background:#d9534f;color:#ffffff;"
        "border:none;border-radius:4px;padding:6px 14px;font-weight:600;}"
        "QPushButton#FolderDupDeleteButton:hover,QPushButton#FolderDupDangerButton:hover{background:#c9302c;}"
        // Coloured buttons would look usable while disabled.
        "QPushButton#FolderDupPrimaryButton:disabled,QPushButton#FolderDupDeleteButton:disabled,"
        "QPushButton#FolderDupDangerButton:disabled{background:#d6d6d6;color:#8a8a8a;}"));
}

void FolderDuplicateSearchWindow::setSearchRunning(bool running)
{
    m_searchRunning = running;
    emit searchRunningChanged(running);
}

void FolderDuplicateSearchWindow::setDetailEnabled(bool enabled)
{
    m_folderList->setEnabled(enabled);
    for (QPushButton *b : {m_deleteButton, m_explorerButton, m_newPanelButton, m_countButton, m_subfolderButton})
        b->setEnabled(enabled);
    for (QWidget *w : std::initializer_list<QWidget *>{m_keepStructure, m_flatten, m_distribute, m_mergeButton,
                                                        m_manualButton})
        w->setEnabled(enabled);
}

void FolderDuplicateSearchWindow::startSearch(const SearchCriteria &criteria)
{
    if (m_searchRunning || !m_service)
        return;
    m_idle = false;
    m_groups.clear();
    m_keepFolderPath.clear();
    rebuildGroupList();
    updateDetailPane();
    QStringList roots;
    for (const QString &r : criteria.roots)
        roots << NativePath::displayText(r);
    m_criteria->setText(tr("検索場所: %1 / 対象: %2")
                            .arg(roots.join(QStringLiteral("; ")), folderDuplicateTargetModeLabel(criteria.folderTargetMode)));
    setSearchRunning(true);
    m_status->setText(tr("検索中..."));
    m_progress->setRange(0, 0);
    emit logMessage(tr("フォルダ重複検索を開始しました。"));
    emit searchRequested(criteria);
}

void FolderDuplicateSearchWindow::requestStop()
{
    if (m_service)
        m_service->requestStop();
    m_status->setText(tr("停止しています..."));
}

void FolderDuplicateSearchWindow::onStopSearch()
{
    requestStop();
}

void FolderDuplicateSearchWindow::onSearchStarted()
{
    m_status->setText(tr("走査中..."));
}

void FolderDuplicateSearchWindow::onSearchProgress(const QString &, int scannedFolderCount, int duplicateGroupCount)
{
    m_status->setText(tr("走査: %n フォルダ / 重複グループ: %1", nullptr, scannedFolderCount).arg(duplicateGroupCount));
}

void FolderDuplicateSearchWindow::onSearchError(const QString &message)
{
    emit logMessage(QStringLiteral("[ERROR] %1").arg(message));
    m_status->setText(message);
}

QString FolderDuplicateSearchWindow::groupRowText(const FolderDuplicateGroup &group) const
{
    QString names = group.folderNames.join(QStringLiteral(" / "));
    if (names.isEmpty())
        names = group.displayName;
    // A group has two folders or more; the places may be one.
    return tr("%1  [%2件 / %n箇所]  %3", nullptr, group.locationCount)
        .arg(NativePath::displayText(names), QString::number(group.folderCount), group.statusText);
}

void FolderDuplicateSearchWindow::addGroupRow(const FolderDuplicateGroup &group, int index)
{
    auto *item = new QListWidgetItem(groupRowText(group));
    item->setData(kFolderGroupIndexRole, index);
    item->setToolTip(shown(group.keepCandidatePath));
    m_groupList->addItem(item);
}

void FolderDuplicateSearchWindow::onResultBatch(const QList<FolderDuplicateGroup> &groups)
{
    const int before = static_cast<int>(m_groups.size());
    const QSignalBlocker blocker(m_groupList);
    for (int i = 0; i < groups.size(); ++i) {
        m_groups.append(groups.at(i));
        addGroupRow(groups.at(i), before + i);
    }
}

void FolderDuplicateSearchWindow::onSearchFinished(const FolderDuplicateSearchStats &stats, bool stopped)
{
    setSearchRunning(false);
    m_progress->setRange(0, 1);
    m_progress->setValue(1);
    const int total = stats.exactGroupCount + stats.fuzzyGroupCount;
    m_status->setText(tr("%1   表示対象: %2 / 重複グループ: %3（完全一致 %4 / あいまい %5）")
                          .arg(stopped ? tr("停止") : tr("完了"))
                          .arg(stats.candidateFolderCount)
                          .arg(total)
                          .arg(stats.exactGroupCount)
                          .arg(stats.fuzzyGroupCount));
    emit logMessage(stopped ? tr("フォルダ重複検索がキャンセルされました。") : tr("フォルダ重複検索完了"));
    emit logMessage(tr("走査フォルダ数: %1").arg(stats.scannedFolderCount));
    emit logMessage(tr("完全一致グループ数: %1").arg(stats.exactGroupCount));
    emit logMessage(tr("あいまい候補グループ数: %1").arg(stats.fuzzyGroupCount));
    emit searchCompleted(total, stopped);
    if (m_groupList->count() > 0 && !m_groupList->currentItem())
        m_groupList->setCurrentRow(0);
    else if (currentGroupIndex() != m_detailGroupIndex)
        updateDetailPane();
}

void FolderDuplicateSearchWindow::rebuildGroupList()
{
    const QSignalBlocker blocker(m_groupList);
    m_groupList->clear();
    for (int i = 0; i < m_groups.size(); ++i)
        addGroupRow(m_groups.at(i), i);
}

int FolderDuplicateSearchWindow::currentGroupIndex() const
{
    QListWidgetItem *item = m_groupList->currentItem();
    if (!item)
        return -1;
    bool ok = false;
    const int index = item->data(kFolderGroupIndexRole).toInt(&ok);
    return ok && index >= 0 && index < m_groups.size() ? index : -1;
}

void FolderDuplicateSearchWindow::onGroupSelectionChanged()
{
    updateDetailPane();
}

void FolderDuplicateSearchWindow::updateDetailPane()
{
    m_subfolderListing = false;
    const int index = currentGroupIndex();
    m_detailGroupIndex = index;
    if (index < 0) {
        m_detailTitle->setText(tr("グループを選択してください"));
        m_detailMeta->clear();
        m_updating = true;
        m_folderList->clear();
        m_updating = false;
        m_keepFolderPath.clear();
        setDetailEnabled(false);
        updateDeleteButtonText();
        return;
    }
    setDetailEnabled(true);
    const FolderDuplicateGroup &group = m_groups.at(index);
    QString names = group.folderNames.join(QStringLiteral(" / "));
    if (names.isEmpty())
        names = group.displayName;
    m_detailTitle->setText(tr("詳細: %1").arg(NativePath::displayText(names)));
    QString meta = tr("状態: %1 / 正規化名: %2 / フォルダ数: %3")
                       .arg(group.statusText, NativePath::displayText(group.key),
                            QString::number(group.folderPaths.size()));
    if (group.matchKind == 1)
        meta += QLatin1Char('\n') + tr("※ あいまい一致グループです。統合・削除前に内容を確認してください。");
    m_detailMeta->setText(meta);

    m_updating = true;
    m_folderList->clear();
    m_keepFolderPath.clear();
    for (const QString &path : group.folderPaths) {
        auto *item = new QListWidgetItem(shown(path));
        item->setData(kFolderPathRole, path);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        m_folderList->addItem(item);
    }
    m_updating = false;
    setKeepFolder(group.keepCandidatePath.isEmpty() ? group.folderPaths.value(0) : group.keepCandidatePath);
    if (m_folderList->count() > 0)
        m_folderList->setCurrentRow(0);
    m_mergeButton->setEnabled(group.folderPaths.size() > 1);
}

void FolderDuplicateSearchWindow::setKeepFolder(const QString &path)
{
    if (path.isEmpty())
        return;
    m_keepFolderPath = path;
    // Folders of an exact group hold the same programme: all but the kept
    // one are offered for deletion. A fuzzy group may join different
    // programmes with similar names, so nothing there is ticked for the user;
    // the ticks the user set stay when another folder becomes the kept one.
    const bool tickOthers = !currentGroupIsFuzzy();
    m_updating = true;
    for (int i = 0; i < m_folderList->count(); ++i) {
        QListWidgetItem *item = m_folderList->item(i);
        const QString rowPath = item->data(kFolderPathRole).toString();
        if (rowPath == path) {
            item->setCheckState(Qt::Unchecked);
            item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
            item->setText(tr("★ 残す: %1").arg(shown(rowPath)));
        } else {
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            if (tickOthers)
                item->setCheckState(Qt::Checked);
            item->setText(shown(rowPath));
        }
    }
    m_updating = false;
    updateDeleteButtonText();
}

bool FolderDuplicateSearchWindow::currentGroupIsFuzzy() const
{
    const int index = currentGroupIndex();
    return index >= 0 && m_groups.at(index).matchKind == 1;
}

void FolderDuplicateSearchWindow::updateDeleteButtonText()
{
    // The button says how many folders one click sends to the trash.
    if (currentGroupIndex() < 0 || m_subfolderListing)
        m_deleteButton->setText(tr("削除候補をゴミ箱へ"));
    else
        m_deleteButton->setText(tr("削除候補をゴミ箱へ（%n件）", nullptr, int(deleteCandidatePaths().size())));
}

QStringList FolderDuplicateSearchWindow::deleteCandidatePaths() const
{
    QStringList result;
    if (m_subfolderListing)
        return result;
    for (int i = 0; i < m_folderList->count(); ++i) {
        const QListWidgetItem *item = m_folderList->item(i);
        const QString path = item->data(kFolderPathRole).toString();
        if (item->checkState() == Qt::Checked && path != m_keepFolderPath)
            result << path;
    }
    return result;
}

void FolderDuplicateSearchWindow::onFolderItemChanged(QListWidgetItem *item)
{
    if (m_updating || !item || m_subfolderListing)
        return;
    const QString path = item->data(kFolderPathRole).toString();
    if (path == m_keepFolderPath) {
        if (item->checkState() != Qt::Unchecked) {
            m_updating = true;
            item->setCheckState(Qt::Unchecked);
            m_updating = false;
        }
        return;
    }
    updateDeleteButtonText();
    if (item->checkState() != Qt::Unchecked)
        return;
    // In a fuzzy group no candidate at all is the starting state, not a
    // reason to move the kept folder.
    if (deleteCandidatePaths().isEmpty() && !currentGroupIsFuzzy()) {
        setKeepFolder(path);
        m_updating = true;
        m_folderList->setCurrentItem(item);
        m_updating = false;
    }
}

void FolderDuplicateSearchWindow::onExecuteMerge()
{
    const int index = currentGroupIndex();
    if (index < 0)
        return;
    const QString target = m_keepFolderPath;
    const QStringList sources = deleteCandidatePaths();
    if (target.isEmpty() || sources.isEmpty()) {
        QMessageBox::warning(this, tr("フォルダ統合"), tr("残すフォルダと削除候補を選んでください。"));
        return;
    }
    // As for deleting: a candidate that holds the kept folder or lies inside
    // it (a fuzzy group may list both) is refused before anything moves.
    {
        QStringList refused;
        for (const QString &c : sources) {
            if (PathKey::isSameOrInside(c, target) || PathKey::isSameOrInside(target, c))
                refused << shown(c);
        }
        if (!refused.isEmpty()) {
            QMessageBox::warning(this, tr("フォルダ統合"),
                                 tr("残すフォルダを含む、または残すフォルダの中にあるフォルダは統合できません。\n\n%1")
                                     .arg(refused.join(QLatin1Char('\n'))));
            return;
        }
    }
    FolderMergeLayoutMode mode = FolderMergeLayoutMode::FlattenToTarget;
    QString label = tr("フォルダ直下に配置");
    if (m_distribute->isChecked()) {
        mode = FolderMergeLayoutMode::DistributeToSubfolders;
        label = tr("サブフォルダに手動振り分け");
    } else if (m_keepStructure->isChecked()) {
        mode = FolderMergeLayoutMode::KeepStructure;
        label = tr("サブフォルダ構造を維持する");
    }
    // Shown as the system writes paths: a backslash is a character of a
    // name here, never a separator.
    QStringList listed;
    for (const QString &source : sources)
        listed << shown(source);
    if (MessageBoxHelper::question(this, tr("フォルダ統合の確認"),
                                   tr("統合先:\n%1\n\n統合元（削除候補）:\n%2\n\nレイアウト: %3\n\n実行しますか？")
                                       .arg(shown(target), listed.join(QLatin1Char('\n')), label),
                                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;

    const auto fail = [this](const QString &error) {
        QMessageBox::critical(this, tr("フォルダ統合"), NativePath::displayText(error));
        emit logMessage(tr("[ERROR] フォルダ統合失敗: %1").arg(NativePath::displayText(error)));
    };
    QString error;
    if (!mergeSourceFoldersIntoTarget(target, sources, &error)) {
        fail(error);
        return;
    }
    const FolderDuplicateGroup before = m_groups.at(index);
    if (mode == FolderMergeLayoutMode::DistributeToSubfolders) {
        FolderManualDistributeDialog dialog(target, before.folderPaths, this);
        dialog.exec();
    } else if (mode == FolderMergeLayoutMode::FlattenToTarget) {
        if (!mergeDuplicateFoldersIntoTarget(target, {}, FolderMergeLayoutMode::FlattenToTarget, &error)) {
            fail(error);
            return;
        }
    }
    emit logMessage(tr("フォルダ統合完了: %1").arg(shown(target)));

    const int row = m_groupList->currentRow();
    FolderDuplicateGroup merged = before;
    merged.folderPaths = {target};
    merged.folderCount = 1;
    merged.locationCount = 1;
    merged.keepCandidatePath = target;
    if (index < m_groups.size())
        m_groups[index] = merged;
    rebuildGroupList();
    m_groupList->setCurrentRow(row);
    updateDetailPane();
}

void FolderDuplicateSearchWindow::onManualDistribute()
{
    if (m_keepFolderPath.isEmpty()) {
        QMessageBox::warning(this, tr("手動振り分け"), tr("残すフォルダを選んでください。"));
        return;
    }
    const int index = currentGroupIndex();
    FolderManualDistributeDialog dialog(m_keepFolderPath, index >= 0 ? m_groups.at(index).folderPaths : QStringList(),
                                        this);
    dialog.exec();
}

void FolderDuplicateSearchWindow::onDeleteSelectedFolders()
{
    const QStringList candidates = deleteCandidatePaths();
    if (candidates.isEmpty()) {
        QMessageBox::warning(this, tr("フォルダ削除"), tr("削除候補のフォルダを選んでください。"));
        return;
    }
    // Without a folder to keep, every folder of the group could go.
    if (m_keepFolderPath.isEmpty()) {
        QMessageBox::warning(this, tr("フォルダ削除"), tr("残すフォルダを選んでください。"));
        return;
    }
    // The kept folder must survive: no candidate may be it, lie inside it or
    // hold it (a fuzzy group may list a folder and its own sub-folder).
    {
        QStringList refused;
        for (const QString &c : candidates) {
            if (PathKey::isSameOrInside(c, m_keepFolderPath) || PathKey::isSameOrInside(m_keepFolderPath, c))
                refused << shown(c);
        }
        if (!refused.isEmpty()) {
            QMessageBox::warning(this, tr("フォルダ削除"),
                                 tr("残すフォルダを含む、または残すフォルダの中にあるフォルダは削除できません。\n\n%1")
                                     .arg(refused.join(QLatin1Char('\n'))));
            return;
        }
    }
    QStringList listed;
    for (const QString &c : candidates)
        listed << shown(c);
    if (MessageBoxHelper::question(this, tr("フォルダ削除の確認"),
                                   tr("次のフォルダをゴミ箱へ移動しますか？\n\n%1").arg(listed.join(QLatin1Char('\n'))),
                                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;

    QList<QString> failures;
    const int moved = moveFoldersToTrash(candidates, &failures);
    emit logMessage(tr("フォルダ削除: %1 件をゴミ箱へ移動").arg(moved));
    if (!failures.isEmpty()) {
        QStringList shownFailures;
        for (const QString &f : failures)
            shownFailures << shown(f);
        QMessageBox::warning(this, tr("フォルダ削除"),
                             tr("一部のフォルダをゴミ箱へ移動できませんでした。\n\n%1")
                                 .arg(shownFailures.join(QLatin1Char('\n'))));
    }

    const int index = currentGroupIndex();
    if (index < 0)
        return;
    const int row = m_groupList->currentRow();
    FolderDuplicateGroup copy = m_groups.at(index);
    for (const QString &c : candidates)
        copy.folderPaths.removeAll(c);
    copy.folderCount = static_cast<int>(copy.folderPaths.size());
    copy.locationCount = copy.folderCount;
    if (!copy.folderPaths.isEmpty()) {
        if (!copy.folderPaths.contains(m_keepFolderPath))
            m_keepFolderPath.clear();
        if (!copy.folderPaths.contains(copy.keepCandidatePath))
            copy.keepCandidatePath = copy.folderPaths.first();
        m_groups[index] = copy;
        rebuildGroupList();
        m_groupList->setCurrentRow(row);
        updateDetailPane();
    } else {
        m_groups.removeAt(index);
        rebuildGroupList();
        const int rows = m_groupList->count();
        if (rows > 0)
            m_groupList->setCurrentRow(std::min(row, rows - 1));
        updateDetailPane();
    }
}

void FolderDuplicateSearchWindow::onOpenInExplorer()
{
    if (!m_keepFolderPath.isEmpty())
        QDesktopServices::openUrl(NativeFileUrl::fromPath(m_keepFolderPath));
}

void FolderDuplicateSearchWindow::onOpenInNewPanel()
{
    if (!m_keepFolderPath.isEmpty())
        emit openInNewPanelRequested(m_keepFolderPath);
}

void FolderDuplicateSearchWindow::onCountFiles()
{
    if (currentGroupIndex() < 0)
        return;
    m_updating = true;
    for (int i = 0; i < m_folderList->count(); ++i) {
        QListWidgetItem *item = m_folderList->item(i);
        const QString path = item->data(kFolderPathRole).toString();
        item->setText(tr("%1%2  （ファイル %n 件）", nullptr, countFilesRecursively(path))
                          .arg(path == m_keepFolderPath && !m_subfolderListing ? tr("★ 残す: ") : QString(), shown(path)));
    }
    m_updating = false;
}

void FolderDuplicateSearchWindow::onShowSubfolders()
{
    const int index = currentGroupIndex();
    if (index < 0)
        return;
    m_updating = true;
    m_subfolderListing = true;
    m_folderList->clear();
    for (const QString &folder : m_groups.at(index).folderPaths) {
        auto *top = new QListWidgetItem(shown(folder));
        top->setData(kFolderPathRole, folder);
        top->setFlags(top->flags() & ~Qt::ItemIsUserCheckable);
        m_folderList->addItem(top);
        QList<DirEntry> stack{DirEntry{folder, 0}};
        while (!stack.isEmpty()) {
            const DirEntry current = stack.takeFirst();
            NativeDirectoryReader reader(current.path);
            NativeDirectoryReader::Entry entry;
            QList<DirEntry> children;
            while (reader.next(entry)) {
                if (entry.kind != NativeDirectoryReader::Kind::Directory || entry.name.startsWith('.'))
                    continue;
                const QString path = current.path + QLatin1Char('/') + NativePath::decode(entry.name);
                auto *item = new QListWidgetItem(QStringLiteral("  └ ") + shown(path));
                item->setData(kFolderPathRole, path);
                item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
                m_folderList->addItem(item);
                children.append(DirEntry{path, current.depth + 1});
            }
            stack = children + stack;
        }
    }
    m_updating = false;
    updateDeleteButtonText();
}

int FolderDuplicateSearchWindow::countFilesRecursively(const QString &folder)
{
    int count = 0;
    QList<QString> stack{folder};
    bool first = true;
    while (!stack.isEmpty()) {
        const QString current = stack.takeLast();
        NativeDirectoryReader reader(current, first);
        first = false;
        NativeDirectoryReader::Entry entry;
        while (reader.next(entry)) {
            if (entry.kind == NativeDirectoryReader::Kind::Directory)
                stack.append(current + QLatin1Char('/') + NativePath::decode(entry.name));
            else
                ++count; // files, links (not followed) and other entries
        }
    }
    return count;
}

int FolderDuplicateSearchWindow::moveFoldersToTrash(const QList<QString> &paths, QList<QString> *failures)
{
    int moved = 0;
    for (const QString &path : paths) {
        if (!NativeFileStatus::exists(path))
            continue;
        if (SearchTrash::moveToTrash(path))
            ++moved;
        else if (failures)
            failures->append(path);
    }
    return moved;
}

void FolderDuplicateSearchWindow::closeEvent(QCloseEvent *event)
{
    AppSettingsStore::setValue(DialogSizeHelper::windowSizeKey("FolderDuplicateSearchWindow"), size());
    AppSettingsStore::save();
    QWidget::closeEvent(event);
}
