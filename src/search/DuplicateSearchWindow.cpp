#include "search/DuplicateSearchWindow.h"

#include "app/UiLanguage.h"
#include "app/AppSettingsStore.h"
#include "app/DialogSizeHelper.h"
#include "app/MessageBoxHelper.h"
#include "panels/FileOpenGuard.h"
#include "platform/NativeFileStatus.h"
#include "platform/NativeFileUrl.h"
#include "platform/NativePath.h"
#include "search/DuplicateFileCard.h"
#include "search/DuplicateFileScanner.h"
#include "search/SearchTrash.h"
#include "search/ToolWindowKeyGuard.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QSplitter>
#include <QThread>
#include <QVBoxLayout>

namespace {
constexpr int kGroupIndexRole = Qt::UserRole + 1;
}

DuplicateSearchWindow::DuplicateSearchWindow(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("DuplicateSearchWindow"));
    buildUi();
    retranslateUi();
    applyStyle();
    DialogSizeHelper::applyRestoredOrDefault(this, QSize(1200, 800), QSize(640, 420));
    new ToolWindowKeyGuard(this);

    m_thread = new QThread(this);
    m_scanner = new DuplicateFileScanner;
    m_scanner->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_scanner, &QObject::deleteLater);
    connect(this, &DuplicateSearchWindow::scanRequested, m_scanner, &DuplicateFileScanner::scan);
    connect(m_scanner, &DuplicateFileScanner::started, this, &DuplicateSearchWindow::onScanStarted);
    connect(m_scanner, &DuplicateFileScanner::progress, this, &DuplicateSearchWindow::onScanProgress);
    connect(m_scanner, &DuplicateFileScanner::groupsReady, this, &DuplicateSearchWindow::onGroupsReady);
    connect(m_scanner, &DuplicateFileScanner::finished, this, &DuplicateSearchWindow::onScanFinished);
    connect(m_scanner, &DuplicateFileScanner::errorOccurred, this, &DuplicateSearchWindow::onScanError);
    m_thread->start(QThread::InheritPriority);
}

DuplicateSearchWindow::~DuplicateSearchWindow()
{
    if (m_scanner)
        m_scanner->requestStop();
    m_thread->quit();
    m_thread->wait();
}

QString DuplicateSearchWindow::humanReadableSize(qint64 bytes)
{
    if (bytes < 0)
        return QStringLiteral("-");
    return UiLanguage::dataSize(bytes);
}

void DuplicateSearchWindow::buildUi()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 12, 12, 12);
    outer->setSpacing(10);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("DupTitle"));
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("DupStatus"));
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("DupProgress"));
    m_progress->setTextVisible(false);
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    m_progress->setMaximumWidth(220);
    m_candidateSummary = new QLabel(this);
    m_candidateSummary->setObjectName(QStringLiteral("DupCandidateSummary"));
    m_candidateSummary->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_stopButton = new QPushButton(this);
    m_stopButton->setObjectName(QStringLiteral("DupDangerButton"));
    m_stopButton->setEnabled(false);
    m_deleteButton = new QPushButton(this);
    m_deleteButton->setObjectName(QStringLiteral("DupDeleteButton"));
    m_deleteButton->setEnabled(false);
    // Two rows, so the long status and summary texts fit the narrowest window.
    header->addWidget(m_title);
    header->addWidget(m_progress);
    header->addStretch();
    header->addWidget(m_stopButton);
    header->addWidget(m_deleteButton);
    outer->addLayout(header);
    auto *statusRow = new QHBoxLayout;
    statusRow->setSpacing(10);
    statusRow->addWidget(m_status, 1);
    statusRow->addWidget(m_candidateSummary);
    outer->addLayout(statusRow);

    auto *splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("DupSplitter"));
    splitter->setChildrenCollapsible(false);
    m_groupList = new QListWidget(splitter);
    m_groupList->setObjectName(QStringLiteral("DupGroupList"));
    m_groupList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_groupList->setUniformItemSizes(false);
    m_cardScroll = new QScrollArea(splitter);
    m_cardScroll->setObjectName(QStringLiteral("DupCardScroll"));
    m_cardScroll->setWidgetResizable(true);
    m_cardScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_cardScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_cardContainer = new QWidget;
    m_cardContainer->setObjectName(QStringLiteral("DupCardContainer"));
    m_cardLayout = new QHBoxLayout(m_cardContainer);
    m_cardLayout->setContentsMargins(14, 14, 14, 14);
    m_cardLayout->setSpacing(14);
    m_cardLayout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The cards never squeeze: the area scrolls instead.
    m_cardLayout->setSizeConstraint(QLayout::SetMinimumSize);
    m_cardScroll->setWidget(m_cardContainer);
    splitter->addWidget(m_groupList);
    splitter->addWidget(m_cardScroll);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({320, 880});
    outer->addWidget(splitter, 1);

    connect(m_groupList, &QListWidget::itemSelectionChanged, this, &DuplicateSearchWindow::onGroupSelectionChanged);
    connect(m_stopButton, &QPushButton::clicked, this, &DuplicateSearchWindow::onStopScan);
    connect(m_deleteButton, &QPushButton::clicked, this, &DuplicateSearchWindow::onMoveCandidatesToTrash);
}

void DuplicateSearchWindow::retranslateUi()
{
    setWindowTitle(tr("重複ファイル検索 - Pelmora"));
    m_title->setText(tr("重複ファイル検索"));
    if (!m_scanRunning && m_progress->value() == 0)
        m_status->setText(tr("待機中"));
    else if (m_finishedShown)
        showFinishedStatus();
    // The group rows are words of the UI language around the numbers.
    for (int row = 0; row < m_groupList->count(); ++row) {
        QListWidgetItem *item = m_groupList->item(row);
        bool ok = false;
        const int index = item->data(kGroupIndexRole).toInt(&ok);
        if (ok && index >= 0 && index < m_groups.size())
            item->setText(groupItemText(index));
    }
    m_stopButton->setText(tr("停止"));
    m_deleteButton->setText(tr("削除候補をゴミ箱へ移動"));
    updateCandidateSummary();
}

void DuplicateSearchWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
    QWidget::changeEvent(event);
}

void DuplicateSearchWindow::applyStyle()
{
    setStyleSheet(QStringLiteral(
        "QWidget#DuplicateSearchWindow{background:#f3f3f3;color:#222222;}"
        "QLabel#DupTitle{color:#2a3340;font-size:16px;font-weight:700;letter-spacing:1px;}"
        "QLabel#DupStatus{color:#1c6db5;font-weight:600;}"
        "QLabel#DupCandidateSummary{color:#b5454f;font-weight:600;}"
        "QProgressBar#DupProgress{background:#ececec;border:1px solid #d0d0d0;border-radius:4px;height:8px;}"
        "QProgressBar#DupProgress::chunk{background:#62a8ff;border-radius:4px;}"
        "QSplitter::handle{background:#e2e6ea;}"
        "QListWidget#DupGroupList{background:#ffffff;color:#303030;border:1px solid #d0d0d0;border-radius:8px;"
        "outline:0;padding:4px;}"
        "QListWidget#DupGroupList::item{padding:8px 10px;border-radius:6px;margin:2px 0;}"
        "QListWidget#DupGroupList::item:selected{background:#cde7ff;color:#102a3c;}"
        "QListWidget#DupGroupList::item:hover{background:#eef4fb;}"
        "QScrollArea#DupCardScroll{background:#ebedf0;border:1px solid #d0d0d0;border-radius:8px;}"
        "QWidget#DupCardContainer{background:#ebedf0;}"
        "QPushButton{background:#f0f0f0;color:#303030;border:1px solid #c8c8c8;border-radius:6px;"
        "padding:6px 14px;min-height:24px;}"
        "QPushButton:hover{background:#e8f1ff;border-color:#9cc8ff;}"
        "QPushButton:pressed{background:#d6e7ff;}"
        "QPushButton:disabled{color:#a8a8a8;background:#efefef;border-color:#dddddd;}"
        "QPushButton#DupDeleteButton{background:#fbeaea;color:#b5454f;border:1px solid #e3b4b8;font-weight:700;}"
        "QPushButton#DupDeleteButton:hover{background:#f7d9da;border-color:#e08b92;}"
        "QPushButton#DupDangerButton{background:#fbeaea;color:#b5454f;border:1px solid #e3b4b8;}"
        "QPushButton#DupDangerButton:hover{background:#f7d9da;border-color:#e08b92;}"
        "QPushButton#DupDeleteButton:disabled,QPushButton#DupDangerButton:disabled{color:#a8a8a8;"
        "background:#efefef;border-color:#dddddd;}"));
}

void DuplicateSearchWindow::startScan(const DuplicateScanCriteria &criteria)
{
    if (m_scanRunning)
        return;
    m_groups.clear();
    m_deleteCandidates.clear();
    m_groupList->clear();
    rebuildCards();
    updateCandidateSummary();
    emit scanRequested(criteria);
}

void DuplicateSearchWindow::setScanRunning(bool running)
{
    m_scanRunning = running;
    m_stopButton->setEnabled(running);
    if (running) {
        m_progress->setRange(0, 0);
    } else {
        m_progress->setRange(0, 1);
        m_progress->setValue(1);
    }
}

void DuplicateSearchWindow::onScanStarted()
{
    setScanRunning(true);
    m_finishedShown = false;
    m_status->setText(tr("検索中..."));
}

void DuplicateSearchWindow::onScanProgress(const QString &message, int current, int total)
{
    if (total > 0)
        m_status->setText(tr("%1 (%2 / %3)").arg(message, QString::number(current), QString::number(total)));
    else if (current >= 1)
        m_status->setText(tr("%1 (%n 件)", nullptr, current).arg(message));
    else
        m_status->setText(message);
}

void DuplicateSearchWindow::onScanError(const QString &message)
{
    m_status->setText(message);
}

void DuplicateSearchWindow::onStopScan()
{
    if (m_scanner)
        m_scanner->requestStop();
    m_status->setText(tr("停止しています..."));
}

void DuplicateSearchWindow::onGroupsReady(const QList<DuplicateGroup> &groups)
{
    m_groups = groups;
    rebuildGroupList();
}

void DuplicateSearchWindow::onScanFinished(int groupCount, bool stopped)
{
    setScanRunning(false);
    m_finishedShown = true;
    m_finishedStopped = stopped;
    m_finishedGroupCount = groupCount;
    showFinishedStatus();
}

void DuplicateSearchWindow::showFinishedStatus()
{
    qint64 reclaimable = 0;
    for (const DuplicateGroup &g : std::as_const(m_groups))
        reclaimable += g.reclaimableBytes();
    m_status->setText(tr("%1   重複グループ: %2組   削減可能: %3")
                          .arg(m_finishedStopped ? tr("停止") : tr("完了"))
                          .arg(m_finishedGroupCount)
                          .arg(humanReadableSize(reclaimable)));
}

void DuplicateSearchWindow::rebuildGroupList()
{
    const QSignalBlocker blocker(m_groupList);
    m_groupList->clear();
    for (int i = 0; i < m_groups.size(); ++i) {
        auto *item = new QListWidgetItem(groupItemText(i));
        item->setData(kGroupIndexRole, i);
        m_groupList->addItem(item);
    }
    if (m_groupList->count() > 0)
        m_groupList->setCurrentRow(0);
    rebuildCards();
}

QString DuplicateSearchWindow::groupItemText(int index) const
{
    const DuplicateGroup &g = m_groups.at(index);
    const qint64 count = g.files.size();
    return tr("Group %1 (%2 files)\n合計 %3 / 削減可能 %4")
        .arg(index + 1, 3, 10, QLatin1Char('0'))
        .arg(count)
        .arg(humanReadableSize(g.size * count))
        .arg(humanReadableSize(g.reclaimableBytes()));
}

void DuplicateSearchWindow::onGroupSelectionChanged()
{
    rebuildCards();
}

void DuplicateSearchWindow::rebuildCards()
{
    while (QLayoutItem *item = m_cardLayout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    QListWidgetItem *current = m_groupList->currentItem();
    if (!current)
        return;
    bool ok = false;
    const int index = current->data(kGroupIndexRole).toInt(&ok);
    if (!ok || index < 0 || index >= m_groups.size())
        return;
    for (const DuplicateFileEntry &file : m_groups.at(index).files) {
        auto *card = new DuplicateFileCard(file, m_cardContainer);
        card->setDeleteCandidate(m_deleteCandidates.contains(file.absoluteFilePath));
        connect(card, &DuplicateFileCard::deleteCandidateToggled, this, &DuplicateSearchWindow::onDeleteCandidateToggled);
        connect(card, &DuplicateFileCard::openRequested, this, &DuplicateSearchWindow::openPath);
        connect(card, &DuplicateFileCard::openParentRequested, this, &DuplicateSearchWindow::openParentFolder);
        connect(card, &DuplicateFileCard::openInNewPanelRequested, this, &DuplicateSearchWindow::openInNewPanelRequested);
        connect(card, &DuplicateFileCard::copyPathRequested, this, &DuplicateSearchWindow::copyPathToClipboard);
        m_cardLayout->addWidget(card, 0, Qt::AlignTop);
        card->show();
    }
    m_cardLayout->addStretch();
}

void DuplicateSearchWindow::onDeleteCandidateToggled(const QString &filePath, bool candidate)
{
    if (candidate)
        m_deleteCandidates.insert(filePath, NativeFileStatus::regularFileSize(filePath));
    else
        m_deleteCandidates.remove(filePath);
    updateCandidateSummary();
}

void DuplicateSearchWindow::updateCandidateSummary()
{
    qint64 total = 0;
    for (auto it = m_deleteCandidates.cbegin(); it != m_deleteCandidates.cend(); ++it)
        total += it.value();
    m_candidateSummary->setText(
        tr("削除候補: %nファイル / %1", nullptr, int(m_deleteCandidates.size())).arg(humanReadableSize(total)));
    m_deleteButton->setEnabled(!m_deleteCandidates.isEmpty());
}

void DuplicateSearchWindow::onMoveCandidatesToTrash()
{
    if (m_deleteCandidates.isEmpty())
        return;
    qint64 total = 0;
    for (auto it = m_deleteCandidates.cbegin(); it != m_deleteCandidates.cend(); ++it)
        total += it.value();
    // Counts go in as %n, so a language's table can give the form for one.
    QString text = tr("%nファイル\n%1\n\nをゴミ箱へ移動しますか？", nullptr, int(m_deleteCandidates.size()))
                       .arg(humanReadableSize(total));
    // Say so plainly when no copy of a group would stay outside the trash.
    int groupsWithoutCopy = 0;
    for (const DuplicateGroup &g : std::as_const(m_groups)) {
        bool keepsOne = false;
        for (const DuplicateFileEntry &f : g.files) {
            if (!m_deleteCandidates.contains(f.absoluteFilePath) && NativeFileStatus::exists(f.absoluteFilePath)) {
                keepsOne = true;
                break;
            }
        }
        if (!keepsOne)
            ++groupsWithoutCopy;
    }
    if (groupsWithoutCopy > 0)
        text += tr("\n\n※ %n組のグループでは、すべてのファイルが削除候補です（残るコピーはありません）。", nullptr,
                   groupsWithoutCopy);
    if (MessageBoxHelper::question(this, tr("ゴミ箱へ移動"), text, QMessageBox::Yes | QMessageBox::No,
                                   QMessageBox::No)
        != QMessageBox::Yes)
        return;

    QStringList failed;
    const QStringList paths = m_deleteCandidates.keys();
    for (const QString &path : paths) {
        if (SearchTrash::moveToTrash(path))
            m_deleteCandidates.remove(path);
        else
            failed << NativePath::displayText(QDir::toNativeSeparators(path));
    }

    for (qsizetype g = m_groups.size() - 1; g >= 0; --g) {
        QList<DuplicateFileEntry> &files = m_groups[g].files;
        for (qsizetype f = files.size() - 1; f >= 0; --f) {
            if (!NativeFileStatus::exists(files.at(f).absoluteFilePath))
                files.removeAt(f);
        }
        if (files.size() < 2)
            m_groups.removeAt(g);
    }
    // A candidate whose file is gone can no longer be shown or unmarked.
    for (const QString &path : paths) {
        if (m_deleteCandidates.contains(path) && !NativeFileStatus::exists(path))
            m_deleteCandidates.remove(path);
    }
    rebuildGroupList();
    updateCandidateSummary();
    // The finished line counts the groups still listed, not those found.
    if (m_finishedShown) {
        m_finishedGroupCount = int(m_groups.size());
        showFinishedStatus();
    }

    if (!failed.isEmpty())
        QMessageBox::warning(this, tr("移動エラー"),
                             tr("一部のファイルをゴミ箱へ移動できませんでした。\n\n%1")
                                 .arg(failed.mid(0, 5).join(QLatin1Char('\n'))));
}

void DuplicateSearchWindow::openPath(const QString &path)
{
    // Opened as the file panel opens files: a desktop launcher is never run.
    if (!FileOpenGuard::mayOpen(path) || !QDesktopServices::openUrl(NativeFileUrl::fromPath(path)))
        QMessageBox::warning(this, tr("エラー"),
                             tr("ファイルを開けませんでした: %1")
                                 .arg(NativePath::displayText(QDir::toNativeSeparators(path))));
}

void DuplicateSearchWindow::openParentFolder(const QString &path)
{
    emit openParentInPanelRequested(path);
}

void DuplicateSearchWindow::copyPathToClipboard(const QString &path)
{
    QApplication::clipboard()->setText(NativePath::displayText(QDir::toNativeSeparators(path)));
}

void DuplicateSearchWindow::closeEvent(QCloseEvent *event)
{
    AppSettingsStore::setValue(DialogSizeHelper::windowSizeKey("DuplicateSearchWindow"), size());
    AppSettingsStore::save();
    QWidget::closeEvent(event);
}
