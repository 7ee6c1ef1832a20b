#include "tools/FolderManualDistributeDialog.h"

#include "app/DialogSizeHelper.h"
#include "platform/NativePath.h"
#include "platform/PathText.h"
#include "tools/FolderMergeUtils.h"
#include "transfer/engine/TransferCommon.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
constexpr int kManualDistributePathRole = Qt::UserRole + 1;
const QColor kManualDistributeNeutral(0xf5, 0xf5, 0xf5);

QString manualDistributeShown(const QString &path)
{
    return NativePath::displayText(QDir::toNativeSeparators(path));
}
} // namespace

QColor pastelColorForIndex(int index)
{
    static const QList<QColor> palette{QColor(0xd2, 0xe6, 0xff), QColor(0xd6, 0xf5, 0xd6), QColor(0xff, 0xe8, 0xcc),
                                       QColor(0xf5, 0xd6, 0xf5), QColor(0xff, 0xe4, 0xe1), QColor(0xe0, 0xf0, 0xff),
                                       QColor(0xec, 0xe6, 0xff), QColor(0xff, 0xf4, 0xcc)};
    if (index < 0)
        return kManualDistributeNeutral;
    return palette.at(index % palette.size());
}

FolderManualDistributeDialog::FolderManualDistributeDialog(const QString &rootPath, const QStringList &groupFolders,
                                                           QWidget *parent)
    : QDialog(parent)
    , m_rootPath(QDir::cleanPath(rootPath))
    , m_groupFolders(groupFolders)
{
    setObjectName(QStringLiteral("FolderManualDistributeDialog"));
    setWindowTitle(tr("手動サブフォルダ振り分け"));
    buildUi();
    rebuildDestinations();
    rebuildFileTable();
    DialogSizeHelper::applyRestoredOrDefault(this, QSize(1080, 700), QSize(640, 420));
}

void FolderManualDistributeDialog::buildUi()
{
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(10);

    m_header = new QLabel(this);
    m_header->setObjectName(QStringLiteral("DistributeHeader"));
    m_header->setWordWrap(true);
    layout->addWidget(m_header);
    m_help = new QLabel(tr("各ファイルの「移動先サブフォルダ」で割り当てを選びます。 選択肢には統合先と重複グループ内のすべてのサブフォルダ名が表示されます。 上のカードは割り当て先ごとの件数、プレビュータブでは「このファイル → このサブフォルダ」を確認できます。"),
                        this);
    m_help->setWordWrap(true);
    layout->addWidget(m_help);

    // Many destinations make a row of cards wider than the window: it scrolls.
    auto *cardsScroll = new QScrollArea(this);
    cardsScroll->setObjectName(QStringLiteral("DistributeSummaryScroll"));
    cardsScroll->setFrameShape(QFrame::NoFrame);
    cardsScroll->setWidgetResizable(true);
    cardsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_summaryFrame = new QFrame;
    m_summaryFrame->setObjectName(QStringLiteral("DistributeSummaryFrame"));
    m_summaryFrame->setFrameShape(QFrame::StyledPanel);
    m_summaryLayout = new QHBoxLayout(m_summaryFrame);
    m_summaryLayout->setContentsMargins(10, 10, 10, 10);
    m_summaryLayout->setSpacing(8);
    cardsScroll->setWidget(m_summaryFrame);
    layout->addWidget(cardsScroll);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("DistributeStatus"));
    m_status->setWordWrap(true);
    layout->addWidget(m_status);

    auto *filterRow = new QHBoxLayout;
    filterRow->addWidget(new QLabel(tr("表示フィルタ:"), this));
    m_filter = new QComboBox(this);
    m_filter->setObjectName(QStringLiteral("DistributeFilter"));
    m_filter->addItems({tr("すべてのファイル"), tr("移動予定のみ"), tr("移動先未変更のみ")});
    filterRow->addWidget(m_filter);
    filterRow->addSpacing(16);
    filterRow->addWidget(new QLabel(tr("選択行へ一括設定:"), this));
    m_bulk = new QComboBox(this);
    m_bulk->setObjectName(QStringLiteral("DistributeBulk"));
    m_bulk->setMinimumWidth(220);
    filterRow->addWidget(m_bulk);
    m_bulkButton = new QPushButton(tr("一括適用"), this);
    filterRow->addWidget(m_bulkButton);
    filterRow->addStretch();
    layout->addLayout(filterRow);

    m_tabs = new QTabWidget(this);
    m_table = new QTableWidget(0, 3, m_tabs);
    m_table->setObjectName(QStringLiteral("DistributeFileTable"));
    m_table->setHorizontalHeaderLabels({tr("ファイル名"), tr("現在の場所"), tr("移動先サブフォルダ")});
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setAlternatingRowColors(false);
    m_table->verticalHeader()->setVisible(false);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    m_table->setSortingEnabled(false);
    m_tabs->addTab(m_table, tr("ファイル一覧"));
    m_previewScroll = new QScrollArea(m_tabs);
    m_previewScroll->setWidgetResizable(true);
    m_previewContainer = new QWidget;
    m_previewContainer->setObjectName(QStringLiteral("DistributePreview"));
    m_previewLayout = new QVBoxLayout(m_previewContainer);
    m_previewLayout->setContentsMargins(8, 8, 8, 8);
    m_previewLayout->setSpacing(12);
    m_previewScroll->setWidget(m_previewContainer);
    m_tabs->addTab(m_previewScroll, tr("割り当てプレビュー"));
    layout->addWidget(m_tabs, 1);

    auto *buttons = new QHBoxLayout;
    m_autoButton = new QPushButton(tr("自動振り分け（直下のみ）"), this);
    m_applyButton = new QPushButton(tr("割り当てを実行"), this);
    m_applyButton->setObjectName(QStringLiteral("PrimaryButton"));
    m_reloadButton = new QPushButton(tr("一覧を更新"), this);
    auto *close = new QPushButton(tr("閉じる"), this);
    buttons->addWidget(m_autoButton);
    buttons->addWidget(m_applyButton);
    buttons->addWidget(m_reloadButton);
    buttons->addStretch();
    buttons->addWidget(close);
    layout->addLayout(buttons);

    setStyleSheet(QStringLiteral(
        "QFrame#DistributeSummaryFrame { background: #fafafa; border: 1px solid #d8d8d8; border-radius: 6px; }"
        "QPushButton#SummaryCardButton { text-align: left; padding: 10px 12px; border-radius: 6px; "
        "border: 1px solid #c8c8c8; background: #ffffff; min-width: 150px; }"
        "QPushButton#SummaryCardButton:checked { border: 2px solid #2f7fd1; }"
        "QPushButton#PrimaryButton { background: #2f7fd1; color: #ffffff; border: none; border-radius: 4px; "
        "padding: 6px 14px; font-weight: 600; }"));

    connect(m_filter, &QComboBox::currentIndexChanged, this, &FolderManualDistributeDialog::onFilterChanged);
    connect(m_bulkButton, &QPushButton::clicked, this, &FolderManualDistributeDialog::onBulkAssignToSelection);
    connect(m_applyButton, &QPushButton::clicked, this, &FolderManualDistributeDialog::onApplyAssignments);
    connect(m_autoButton, &QPushButton::clicked, this, &FolderManualDistributeDialog::onAutoDistribute);
    connect(m_reloadButton, &QPushButton::clicked, this, &FolderManualDistributeDialog::onReload);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

void FolderManualDistributeDialog::rebuildDestinations()
{
    m_destinations.clear();
    m_destinations.append({m_rootPath, tr("フォルダ直下"), pastelColorForIndex(0)});
    QStringList folders = m_groupFolders;
    if (!folders.contains(m_rootPath))
        folders.prepend(m_rootPath);
    for (const QString &name : collectUniqueSubfolderNamesForRoots(folders)) {
        const int index = int(m_destinations.size());
        m_destinations.append({PathText::childPath(m_rootPath, name), name, pastelColorForIndex(index)});
    }
    m_bulk->clear();
    for (const FolderDistributeDestination &d : std::as_const(m_destinations))
        m_bulk->addItem(NativePath::displayText(d.label), d.path);
    rebuildSummaryCards();
}

void FolderManualDistributeDialog::rebuildSummaryCards()
{
    while (QLayoutItem *item = m_summaryLayout->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    for (int i = 0; i < m_destinations.size(); ++i) {
        const FolderDistributeDestination &d = m_destinations.at(i);
        auto *card = new QPushButton(m_summaryFrame);
        card->setObjectName(QStringLiteral("SummaryCardButton"));
        card->setCheckable(true);
        card->setChecked(i == m_selectedCard);
        card->setStyleSheet(QStringLiteral("QPushButton#SummaryCardButton { background: %1; }").arg(d.color.name()));
        card->setText(tr("%1\n0 件").arg(NativePath::displayText(d.label)));
        connect(card, &QPushButton::clicked, this, [this, i] { onSummaryCardClicked(i); });
        m_summaryLayout->addWidget(card);
    }
    m_summaryLayout->addStretch();
    if (auto *scroll = qobject_cast<QScrollArea *>(m_summaryFrame->parentWidget()->parentWidget())) {
        m_summaryFrame->adjustSize();
        scroll->setFixedHeight(m_summaryFrame->sizeHint().height() + scroll->horizontalScrollBar()->sizeHint().height());
    }
}

void FolderManualDistributeDialog::rebuildFileTable()
{
    m_header->setText(tr("統合先: %1").arg(manualDistributeShown(m_rootPath)));
    const QStringList files = collectAllFilePathsUnderFolder(m_rootPath);
    m_table->clearContents();
    m_table->setRowCount(int(files.size()));
    for (int row = 0; row < files.size(); ++row) {
        const QString &file = files.at(row);
        const int index = destinationIndexForFile(file);
        auto *name = new QTableWidgetItem(NativePath::displayText(PathText::fileName(file)));
        name->setData(kManualDistributePathRole, file);
        name->setToolTip(manualDistributeShown(file));
        name->setFlags(name->flags() & ~Qt::ItemIsEditable);
        auto *where = new QTableWidgetItem(currentParentLabel(file));
        where->setFlags(where->flags() & ~Qt::ItemIsEditable);
        m_table->setItem(row, 0, name);
        m_table->setItem(row, 1, where);
        auto *choice = new QComboBox(m_table);
        choice->setMinimumWidth(220);
        for (const FolderDistributeDestination &d : std::as_const(m_destinations))
            choice->addItem(NativePath::displayText(d.label), d.path);
        choice->setCurrentIndex(index);
        m_table->setCellWidget(row, 2, choice);
        connect(choice, &QComboBox::currentIndexChanged, this, &FolderManualDistributeDialog::onDestinationChanged);
        colourRow(row, index);
    }
    onFilterChanged(m_filter->currentIndex());
    updateStatusSummary();
}

void FolderManualDistributeDialog::colourRow(int row, int index)
{
    const QColor colour = colorForDestination(index);
    for (int column : {0, 1}) {
        if (QTableWidgetItem *item = m_table->item(row, column))
            item->setBackground(colour);
    }
}

bool FolderManualDistributeDialog::rowMoves(int row) const
{
    const QTableWidgetItem *item = m_table->item(row, 0);
    if (!item)
        return false;
    const QString destination = destinationPathForRow(row);
    return QDir::cleanPath(destination) != currentParentPath(item->data(kManualDistributePathRole).toString());
}

void FolderManualDistributeDialog::onFilterChanged(int mode)
{
    for (int row = 0; row < m_table->rowCount(); ++row) {
        const int index = destinationIndexForPath(destinationPathForRow(row));
        const bool cardOk = m_selectedCard < 0 || index == m_selectedCard;
        bool modeOk = true;
        if (mode == 1)
            modeOk = rowMoves(row);
        else if (mode == 2)
            modeOk = !rowMoves(row);
        m_table->setRowHidden(row, !(cardOk && modeOk));
    }
}

void FolderManualDistributeDialog::onSummaryCardClicked(int index)
{
    m_selectedCard = index == m_selectedCard ? -1 : index;
    for (int i = 0; i < m_summaryLayout->count(); ++i) {
        if (auto *card = qobject_cast<QPushButton *>(m_summaryLayout->itemAt(i)->widget()))
            card->setChecked(i == m_selectedCard);
    }
    onFilterChanged(m_filter->currentIndex());
}

void FolderManualDistributeDialog::updateStatusSummary()
{
    int moving = 0;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        if (rowMoves(row))
            ++moving;
    }
    m_status->setText(tr("全 %1 件 / 移動予定 %2 件").arg(m_table->rowCount()).arg(moving));
    for (int k = 0; k < m_destinations.size() && k < m_summaryLayout->count(); ++k) {
        auto *card = qobject_cast<QPushButton *>(m_summaryLayout->itemAt(k)->widget());
        if (!card)
            continue;
        card->setText(tr("%1\n移動予定 %2 件 / 割り当て %3 件")
                          .arg(NativePath::displayText(m_destinations.at(k).label),
                               QString::number(rowsForDestinationIndex(k, true).size()),
                               QString::number(rowsForDestinationIndex(k, false).size())));
    }
    rebuildPreviewPanels();
}

void FolderManualDistributeDialog::rebuildPreviewPanels()
{
    if (!m_previewLayout)
        return;
    while (QLayoutItem *item = m_previewLayout->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    for (int k = 0; k < m_destinations.size(); ++k) {
        const QList<int> rows = rowsForDestinationIndex(k, false);
        if (rows.isEmpty())
            continue;
        const FolderDistributeDestination &d = m_destinations.at(k);
        auto *box = new QGroupBox(NativePath::displayText(d.label), m_previewContainer);
        box->setStyleSheet(
            QStringLiteral("QGroupBox { background: %1; border-radius: 6px; padding-top: 18px; }").arg(d.color.name()));
        auto *boxLayout = new QVBoxLayout(box);
        for (int row : rows) {
            const QString file = m_table->item(row, 0)->data(kManualDistributePathRole).toString();
            const QString name = m_table->item(row, 0)->text();
            auto *line = new QLabel(box);
            line->setWordWrap(true);
            if (rowMoves(row)) {
                line->setText(tr("• %1   %2 → %3")
                                  .arg(name, currentParentLabel(file), displayPathForFolder(destinationPathForRow(row))));
                line->setStyleSheet(QStringLiteral("font-weight: 600;"));
            } else {
                line->setText(tr("• %1   （%2 に配置済み）").arg(name, currentParentLabel(file)));
            }
            boxLayout->addWidget(line);
        }
        m_previewLayout->addWidget(box);
    }
    m_previewLayout->addStretch();
}

void FolderManualDistributeDialog::onDestinationChanged()
{
    auto *source = qobject_cast<QComboBox *>(sender());
    for (int row = 0; row < m_table->rowCount(); ++row) {
        if (source && m_table->cellWidget(row, 2) == source) {
            colourRow(row, source->currentIndex());
            break;
        }
    }
    updateStatusSummary();
}

void FolderManualDistributeDialog::onBulkAssignToSelection()
{
    const QList<QTableWidgetSelectionRange> ranges = m_table->selectedRanges();
    if (ranges.isEmpty()) {
        QMessageBox::information(this, tr("一括設定"), tr("ファイル行を選択してください。"));
        return;
    }
    const int index = m_bulk->currentIndex();
    QSet<int> rows;
    for (const QTableWidgetSelectionRange &range : ranges) {
        for (int row = range.topRow(); row <= range.bottomRow(); ++row)
            rows.insert(row);
    }
    for (int row : std::as_const(rows))
        setDestinationForRow(row, index);
    updateStatusSummary();
}

void FolderManualDistributeDialog::onApplyAssignments()
{
    int moved = 0;
    QStringList errors;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        if (!rowMoves(row))
            continue;
        const QString file = m_table->item(row, 0)->data(kManualDistributePathRole).toString();
        QString error;
        if (moveFileIntoFolder(file, destinationPathForRow(row), &error))
            ++moved;
        else
            errors << NativePath::displayText(error);
    }
    rebuildDestinations();
    rebuildFileTable();
    const QString title = tr("手動振り分け");
    if (!errors.isEmpty()) {
        QMessageBox::warning(this, title,
                             tr("%1 件を移動しました。\n一部のファイルを移動できませんでした。\n\n%2")
                                 .arg(moved)
                                 .arg(errors.mid(0, 5).join(QLatin1Char('\n'))));
    } else if (moved > 0) {
        QMessageBox::information(this, title, tr("%1 件のファイルを移動しました。").arg(moved));
    } else {
        QMessageBox::information(this, title, tr("移動対象の変更はありません。"));
    }
}

void FolderManualDistributeDialog::onAutoDistribute()
{
    QStringList unmatched;
    const int moved = autoDistributeRootFilesToSubfolders(m_rootPath, &unmatched);
    const QString title = tr("自動振り分け");
    if (moved < 0) {
        QMessageBox::critical(this, title, tr("自動振り分けに失敗しました。"));
        return;
    }
    rebuildDestinations();
    rebuildFileTable();
    if (!unmatched.isEmpty()) {
        QMessageBox::information(
            this, title,
            tr("%1 件を自動振り分けしました。\n%2 件は一致するサブフォルダがなく残っています。一覧で移動先を選んでください。")
                .arg(moved)
                .arg(unmatched.size()));
    } else {
        QMessageBox::information(this, title, tr("%1 件のファイルを振り分けました。").arg(moved));
    }
}

void FolderManualDistributeDialog::onReload()
{
    m_selectedCard = -1;
    rebuildDestinations();
    rebuildFileTable();
}

void FolderManualDistributeDialog::closeEvent(QCloseEvent *event)
{
    DialogSizeHelper::saveSize("FolderManualDistributeDialog", size());
    QDialog::closeEvent(event);
}

QString FolderManualDistributeDialog::destinationPathForRow(int row) const
{
    if (row < 0 || row >= m_table->rowCount())
        return QString();
    auto *choice = qobject_cast<QComboBox *>(m_table->cellWidget(row, 2));
    return choice ? choice->currentData().toString() : QString();
}

int FolderManualDistributeDialog::destinationIndexForPath(const QString &path) const
{
    const QString cleaned = QDir::cleanPath(path);
    for (int i = 0; i < m_destinations.size(); ++i) {
        if (QDir::cleanPath(m_destinations.at(i).path) == cleaned)
            return i;
    }
    const QString last = PathText::fileName(cleaned);
    for (int i = 1; i < m_destinations.size(); ++i) {
        if (m_destinations.at(i).label.compare(last, Qt::CaseInsensitive) == 0)
            return i;
    }
    return 0;
}

int FolderManualDistributeDialog::destinationIndexForFile(const QString &filePath) const
{
    QString path = currentParentPath(filePath);
    while (!path.isEmpty()) {
        if (QDir::cleanPath(path) == m_rootPath)
            return 0;
        const int index = destinationIndexForPath(path);
        if (index != 0)
            return index;
        if (path == QLatin1String("/"))
            break;
        path = PathText::parentPath(path);
    }
    return 0;
}

QString FolderManualDistributeDialog::displayPathForFolder(const QString &folder) const
{
    const QString cleaned = QDir::cleanPath(folder);
    if (cleaned == m_rootPath)
        return tr("フォルダ直下");
    const QString prefix = m_rootPath.endsWith(QLatin1Char('/')) ? m_rootPath : m_rootPath + QLatin1Char('/');
    const QString relative = cleaned.startsWith(prefix) ? cleaned.mid(prefix.size()) : QString();
    return manualDistributeShown(relative.isEmpty() ? cleaned : relative);
}

QList<int> FolderManualDistributeDialog::rowsForDestinationIndex(int index, bool onlyMoving) const
{
    QList<int> rows;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        if (destinationIndexForPath(destinationPathForRow(row)) != index)
            continue;
        if (!onlyMoving || rowMoves(row))
            rows << row;
    }
    return rows;
}

QString FolderManualDistributeDialog::currentParentPath(const QString &filePath) const
{
    return QDir::cleanPath(PathText::parentPath(TransferCommon::absoluteClean(filePath)));
}

QString FolderManualDistributeDialog::currentParentLabel(const QString &filePath) const
{
    return displayPathForFolder(currentParentPath(filePath));
}

QColor FolderManualDistributeDialog::colorForDestination(int index) const
{
    return index >= 0 && index < m_destinations.size() ? m_destinations.at(index).color : kManualDistributeNeutral;
}

void FolderManualDistributeDialog::setDestinationForRow(int row, int index)
{
    if (row < 0 || row >= m_table->rowCount() || index < 0 || index >= m_destinations.size())
        return;
    if (auto *choice = qobject_cast<QComboBox *>(m_table->cellWidget(row, 2)))
        choice->setCurrentIndex(index);
}

QString FolderManualDistributeDialog::displayPathForFile(const QString &filePath) const
{
    const QString prefix = m_rootPath.endsWith(QLatin1Char('/')) ? m_rootPath : m_rootPath + QLatin1Char('/');
    const QString relative = filePath.startsWith(prefix) ? filePath.mid(prefix.size()) : QString();
    return manualDistributeShown(relative.isEmpty() ? filePath : relative);
}
