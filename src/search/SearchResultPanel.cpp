#include "search/SearchResultPanel.h"

#include "app/UiLanguage.h"
#include "app/FlowLayout.h"
#include "app/ThemeManager.h"
#include "platform/NativePath.h"
#include "platform/NativeStat.h"
#include "platform/PathText.h"

#include <QButtonGroup>
#include <QDir>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSet>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// Below this many shown rows every batch goes into the views at once.
constexpr int kSearchResultImmediateRows = 5000;
constexpr int kSearchResultFlushIntervalMs = 250;

// The folder that holds a hit, by text: "/" for an entry directly below the root.
QString searchResultFolderOf(const QString &absolutePath)
{
    return PathText::parentPath(absolutePath);
}
} // namespace

SearchResultPanel::SearchResultPanel(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("SearchResultPanel"));
    m_flushTimer = new QTimer(this);
    m_flushTimer->setSingleShot(true);
    m_flushTimer->setInterval(kSearchResultFlushIntervalMs);
    connect(m_flushTimer, &QTimer::timeout, this, &SearchResultPanel::flushPendingRows);
    buildUi();
    ThemeManager::instance()->applyWidgetStyleSheet(this, QStringLiteral("search_result"));
    connect(ThemeManager::instance(), &ThemeManager::themeChanged, this,
            [this] { ThemeManager::instance()->applyWidgetStyleSheet(this, QStringLiteral("search_result")); });
    updateSummary();
}

void SearchResultPanel::buildUi()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(6);

    // The header wraps when the panel stands narrow beside the file panels.
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("ResultHeader"));
    auto *headerLayout = new FlowLayout(header, 0, 8, 6);
    m_title = new QLabel(header);
    m_title->setObjectName(QStringLiteral("ResultTitle"));
    m_status = new QLabel(header);
    m_status->setObjectName(QStringLiteral("ResultStatus"));
    m_count = new QLabel(header);
    m_count->setObjectName(QStringLiteral("ResultCount"));
    m_treeButton = new QPushButton(header);
    m_listButton = new QPushButton(header);
    auto *viewGroup = new QButtonGroup(this);
    viewGroup->setExclusive(true);
    for (QPushButton *button : {m_treeButton, m_listButton}) {
        button->setObjectName(QStringLiteral("ViewModeButton"));
        button->setCheckable(true);
        viewGroup->addButton(button);
    }
    m_treeButton->setChecked(true);
    m_exportButton = new QPushButton(header);
    m_mergeCandidatesButton = new QPushButton(header);
    m_mergeCandidatesButton->setEnabled(false);
    m_clearButton = new QPushButton(header);
    m_clearButton->setObjectName(QStringLiteral("DangerButton"));
    m_filter = new QLineEdit(header);
    m_filter->setClearButtonEnabled(true);
    m_filter->setMaximumWidth(220);
    m_filter->setMinimumWidth(160);
    m_closeButton = new QPushButton(header);
    m_closeButton->setObjectName(QStringLiteral("DangerButton"));
    for (QWidget *w : std::initializer_list<QWidget *>{m_title, m_status, m_count, m_treeButton, m_listButton,
                                                       m_exportButton, m_mergeCandidatesButton, m_clearButton,
                                                       m_filter, m_closeButton})
        headerLayout->addWidget(w);
    layout->addWidget(header);

    m_locationsSummary = new QLabel(this);
    m_locationsSummary->setObjectName(QStringLiteral("ResultSummary"));
    m_locationsSummary->setWordWrap(true);
    m_criteriaSummary = new QLabel(this);
    m_criteriaSummary->setObjectName(QStringLiteral("ResultSummary"));
    m_criteriaSummary->setWordWrap(true);
    layout->addWidget(m_locationsSummary);
    layout->addWidget(m_criteriaSummary);

    m_stack = new QStackedWidget(this);
    m_tree = new QTreeWidget(m_stack);
    m_tree->setObjectName(QStringLiteral("SearchResultsTree"));
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_tree->setUniformRowHeights(true);
    m_tree->setSortingEnabled(false);
    m_table = new QTableWidget(m_stack);
    m_table->setObjectName(QStringLiteral("SearchResultsTable"));
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setAlternatingRowColors(true);
    m_table->verticalHeader()->hide();
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    m_table->setWordWrap(false);
    m_table->setSortingEnabled(false);
    m_stack->addWidget(m_tree);
    m_stack->addWidget(m_table);
    m_stack->setCurrentIndex(0);
    layout->addWidget(m_stack, 1);

    applyFileSearchViewLayout();
    m_tree->setColumnWidth(0, 420);
    m_tree->setColumnWidth(1, 100);
    m_tree->header()->setStretchLastSection(true);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    const int widths[] = {200, 320, 90, 70, 150};
    for (int i = 0; i < 5; ++i)
        m_table->setColumnWidth(i, widths[i]);
    m_table->horizontalHeader()->setStretchLastSection(true);

    connect(m_table, &QTableWidget::cellDoubleClicked, this, &SearchResultPanel::onResultDoubleClicked);
    connect(m_table, &QTableWidget::customContextMenuRequested, this, &SearchResultPanel::onContextMenu);
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, &SearchResultPanel::onTreeItemDoubleClicked);
    connect(m_tree, &QTreeWidget::customContextMenuRequested, this, &SearchResultPanel::onTreeContextMenu);
    connect(m_treeButton, &QPushButton::toggled, this, &SearchResultPanel::setTreeViewActive);
    connect(m_filter, &QLineEdit::textChanged, this, &SearchResultPanel::onFilterChanged);
    connect(m_exportButton, &QPushButton::clicked, this, &SearchResultPanel::onExportResults);
    connect(m_clearButton, &QPushButton::clicked, this, &SearchResultPanel::onClearClicked);
    connect(m_closeButton, &QPushButton::clicked, this, &SearchResultPanel::closeRequested);

    retranslateUi();
}

void SearchResultPanel::retranslateUi()
{
    m_title->setText(tr("検索結果"));
    m_treeButton->setText(tr("ツリー"));
    m_listButton->setText(tr("リスト"));
    m_exportButton->setText(tr("結果をエクスポート"));
    m_mergeCandidatesButton->setText(tr("統合候補として表示"));
    m_mergeCandidatesButton->setToolTip(tr("選択した重複グループの統合先を選ぶ画面を開きます（実行は未実装）"));
    m_clearButton->setText(tr("結果をクリア"));
    m_filter->setPlaceholderText(tr("結果内を検索..."));
    m_closeButton->setText(tr("✕ 閉じる"));
    m_closeButton->setToolTip(tr("検索結果パネルを閉じる"));
    m_tree->setHeaderLabels({tr("名前"), tr("サイズ"), tr("更新日時")});
    m_table->setHorizontalHeaderLabels({tr("ファイル名"), tr("パス"), tr("サイズ"), tr("拡張子"), tr("更新日時")});
    if (m_rootItem)
        m_rootItem->setText(0, tr("検索結果"));
    updateSummary();
    if (!m_count->text().isEmpty())
        updateResultCount();
}

void SearchResultPanel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
    QWidget::changeEvent(event);
}

void SearchResultPanel::applyFileSearchViewLayout()
{
    m_treeButton->setEnabled(true);
    m_tree->setColumnCount(3);
    m_table->setColumnCount(5);
    m_tree->setHeaderLabels({tr("名前"), tr("サイズ"), tr("更新日時")});
    m_table->setHorizontalHeaderLabels({tr("ファイル名"), tr("パス"), tr("サイズ"), tr("拡張子"), tr("更新日時")});
}

void SearchResultPanel::setTreeViewActive(bool tree)
{
    m_stack->setCurrentIndex(tree ? 0 : 1);
}

bool SearchResultPanel::isTreeViewActive() const
{
    return m_stack->currentIndex() == 0;
}

int SearchResultPanel::heightForRows(int rows) const
{
    int height = 0;
    const auto *box = qobject_cast<const QVBoxLayout *>(layout());
    if (box) {
        const QMargins margins = box->contentsMargins();
        height += margins.top() + margins.bottom();
        for (int i = 0; i < box->count(); ++i) {
            QWidget *part = box->itemAt(i)->widget();
            if (!part || part == m_stack || part->isHidden())
                continue;
            const int w = qMax(width() - margins.left() - margins.right(), 1);
            height += (part->hasHeightForWidth() ? part->heightForWidth(w) : part->sizeHint().height())
                      + box->spacing();
        }
    }
    // Uniform rows: a tree row is its text and the item's padding; the
    // table's rows are the default section height.
    const int treeRow = m_tree->fontMetrics().height() + 8;
    const int tableRow = m_table->verticalHeader()->defaultSectionSize();
    const int row = qMax(treeRow, tableRow);
    const int viewHeader = qMax(m_tree->header()->sizeHint().height(), m_table->horizontalHeader()->sizeHint().height());
    height += viewHeader + rows * row + 2 * qMax(m_tree->frameWidth(), m_table->frameWidth()) + 4;
    return height;
}

QString SearchResultPanel::sizeText(const SearchResult &hit)
{
    if (hit.isDir || hit.size < 0)
        return QStringLiteral("-");
    return UiLanguage::dataSize(hit.size);
}

QString SearchResultPanel::timeText(const SearchResult &hit)
{
    return hit.modified.toString(QStringLiteral("yyyy/MM/dd HH:mm"));
}

bool SearchResultPanel::passesFilter(const SearchResult &hit) const
{
    if (m_filterText.isEmpty())
        return true;
    return hit.fileName.contains(m_filterText, Qt::CaseInsensitive)
           || hit.nativePath.contains(m_filterText, Qt::CaseInsensitive);
}

QList<SearchResult> SearchResultPanel::shownResults() const
{
    QList<SearchResult> shown;
    for (const SearchResult &hit : m_results) {
        if (passesFilter(hit))
            shown.append(hit);
    }
    return shown;
}

QTreeWidgetItem *SearchResultPanel::ensureFolderItem(const QString &folderPath)
{
    if (!m_tree)
        return nullptr;
    if (!m_rootItem) {
        m_rootItem = new QTreeWidgetItem(m_tree);
        m_rootItem->setText(0, tr("検索結果"));
        m_rootItem->setExpanded(true);
    }
    const QString p = QDir::cleanPath(folderPath);
    if (p.isEmpty())
        return m_rootItem;
    if (QTreeWidgetItem *known = m_folderMap.value(p))
        return known;
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    QString name;
    QTreeWidgetItem *parent = nullptr;
    if (slash < 1) {
        name = p;
        parent = m_rootItem;
    } else {
        name = p.mid(slash + 1);
        parent = ensureFolderItem(p.left(slash));
        if (!parent)
            parent = m_rootItem;
    }
    auto *node = new QTreeWidgetItem(parent);
    node->setText(0, NativePath::displayText(name.isEmpty() ? p : name));
    node->setData(0, Qt::UserRole + 1, p);
    node->setData(0, Qt::UserRole + 2, false);
    node->setData(0, Qt::UserRole + 3, true);
    node->setExpanded(true);
    m_folderMap.insert(p, node);
    return node;
}

void SearchResultPanel::addResultToTree(const SearchResult &hit)
{
    QTreeWidgetItem *parent = ensureFolderItem(searchResultFolderOf(hit.absoluteFilePath));
    if (!parent)
        return;
    auto *item = new QTreeWidgetItem(parent);
    item->setText(0, NativePath::displayText(hit.fileName));
    item->setText(1, sizeText(hit));
    item->setText(2, timeText(hit));
    item->setToolTip(0, NativePath::displayText(hit.nativePath));
    item->setData(0, Qt::UserRole + 1, hit.absoluteFilePath);
    item->setData(0, Qt::UserRole + 2, true);
    item->setData(0, Qt::UserRole + 3, hit.isDir);
}

void SearchResultPanel::addRows(const QList<const SearchResult *> &hits)
{
    if (hits.isEmpty())
        return;
    int row = m_table->rowCount();
    m_table->setRowCount(row + int(hits.size()));
    for (const SearchResult *hit : hits) {
        const QString shownPath = NativePath::displayText(hit->nativePath);
        auto *name = new QTableWidgetItem(NativePath::displayText(hit->fileName));
        name->setData(Qt::UserRole + 1, hit->absoluteFilePath);
        name->setToolTip(shownPath);
        auto *path = new QTableWidgetItem(shownPath);
        path->setToolTip(shownPath);
        m_table->setItem(row, 0, name);
        m_table->setItem(row, 1, path);
        m_table->setItem(row, 2, new QTableWidgetItem(sizeText(*hit)));
        m_table->setItem(row, 3, new QTableWidgetItem(hit->isDir ? tr("フォルダ") : hit->extension));
        m_table->setItem(row, 4, new QTableWidgetItem(timeText(*hit)));
        addResultToTree(*hit);
        ++row;
        ++m_shownCount;
    }
}

void SearchResultPanel::clearTree()
{
    m_tree->clear();
    m_folderMap.clear();
    m_rootItem = nullptr;
}

void SearchResultPanel::rebuildTable()
{
    m_table->setUpdatesEnabled(false);
    m_tree->setUpdatesEnabled(false);
    m_table->setRowCount(0);
    clearTree();
    m_shownCount = 0;
    QList<const SearchResult *> shown;
    shown.reserve(m_results.size());
    for (const SearchResult &hit : std::as_const(m_results)) {
        if (passesFilter(hit))
            shown.append(&hit);
    }
    addRows(shown);
    m_appliedCount = m_results.size();
    m_flushTimer->stop();
    m_lastFlush.restart();
    m_table->setUpdatesEnabled(true);
    m_tree->setUpdatesEnabled(true);
    updateResultCount();
}

void SearchResultPanel::onFilterChanged(const QString &text)
{
    m_filterText = text.trimmed();
    rebuildTable();
}

void SearchResultPanel::beginResults(const SearchCriteria &criteria)
{
    applyFileSearchViewLayout();
    m_criteria = criteria;
    m_results.clear();
    m_appliedCount = 0;
    m_flushTimer->stop();
    m_lastFlush.invalidate();
    m_elapsedMs = 0;
    m_runState = 1;
    m_hitCount = 0;
    m_shownCount = 0;
    m_table->setRowCount(0);
    clearTree();
    updateSummary();
    updateResultCount();
}

void SearchResultPanel::appendResults(const QList<SearchResult> &results)
{
    if (results.isEmpty())
        return;
    m_results.append(results);
    if (m_shownCount < kSearchResultImmediateRows || !m_lastFlush.isValid()
        || m_lastFlush.elapsed() >= kSearchResultFlushIntervalMs)
        flushPendingRows();
    else if (!m_flushTimer->isActive())
        m_flushTimer->start();
}

void SearchResultPanel::flushPendingRows()
{
    m_flushTimer->stop();
    if (m_appliedCount >= m_results.size())
        return;
    m_table->setUpdatesEnabled(false);
    m_tree->setUpdatesEnabled(false);
    QList<const SearchResult *> shown;
    shown.reserve(m_results.size() - m_appliedCount);
    for (qsizetype i = m_appliedCount; i < m_results.size(); ++i) {
        if (passesFilter(m_results.at(i)))
            shown.append(&m_results.at(i));
    }
    addRows(shown);
    m_appliedCount = m_results.size();
    m_table->setUpdatesEnabled(true);
    m_tree->setUpdatesEnabled(true);
    updateResultCount();
    m_lastFlush.restart();
}

void SearchResultPanel::setProgressPath(const QString &, int hitCount)
{
    m_hitCount = hitCount;
    if (m_runState == 1)
        updateSummary();
}

void SearchResultPanel::finishResults(int hitCount, bool stopped, long long elapsedMs)
{
    flushPendingRows();
    m_hitCount = hitCount;
    m_elapsedMs = elapsedMs;
    m_runState = stopped ? 3 : 2;
    updateSummary();
    updateResultCount();
}

void SearchResultPanel::clearResults()
{
    m_results.clear();
    m_appliedCount = 0;
    m_flushTimer->stop();
    m_lastFlush.invalidate();
    m_criteria = SearchCriteria();
    m_shownCount = 0;
    m_elapsedMs = 0;
    m_runState = 0;
    m_hitCount = 0;
    m_table->setRowCount(0);
    clearTree();
    applyFileSearchViewLayout();
    updateSummary();
    updateResultCount();
}

void SearchResultPanel::onClearClicked()
{
    clearResults();
}

void SearchResultPanel::relocateResults(const QHash<QString, QString> &oldToNew)
{
    if (oldToNew.isEmpty() || m_results.isEmpty())
        return;
    bool changed = false;
    for (SearchResult &hit : m_results) {
        const auto it = oldToNew.constFind(hit.absoluteFilePath);
        if (it == oldToNew.constEnd())
            continue;
        // By text and a byte-exact status: a new name that is not valid
        // UTF-8 keeps naming the same entry.
        const QString target = QDir::cleanPath(it.value());
        const NativeStat stat = NativeStat::query(target, NativeStat::Type);
        hit.absoluteFilePath = target;
        hit.nativePath = QDir::toNativeSeparators(target);
        hit.fileName = PathText::fileName(target);
        const qsizetype dot = hit.fileName.lastIndexOf(QLatin1Char('.'));
        hit.extension = dot >= 0 ? hit.fileName.mid(dot + 1) : QString();
        hit.isDir = stat.ok && stat.directory;
        if (hit.isDir)
            hit.extension.clear();
        changed = true;
    }
    if (changed)
        rebuildTable();
}

void SearchResultPanel::removeResults(const QList<QString> &paths)
{
    if (paths.isEmpty() || m_results.isEmpty())
        return;
    const QSet<QString> gone(paths.begin(), paths.end());
    QList<SearchResult> kept;
    kept.reserve(m_results.size());
    for (const SearchResult &hit : std::as_const(m_results)) {
        if (!gone.contains(hit.absoluteFilePath))
            kept.append(hit);
    }
    if (kept.size() == m_results.size())
        return;
    m_results = kept;
    m_hitCount = int(m_results.size());
    rebuildTable();
    updateSummary();
}

void SearchResultPanel::onResultDoubleClicked(int row, int)
{
    QTableWidgetItem *item = m_table->item(row, 0);
    if (!item)
        return;
    const QString path = item->data(Qt::UserRole + 1).toString();
    if (!path.isEmpty())
        emit resultActivated(path);
}

void SearchResultPanel::onTreeItemDoubleClicked(QTreeWidgetItem *item, int)
{
    if (!item || !item->data(0, Qt::UserRole + 2).toBool())
        return;
    const QString path = item->data(0, Qt::UserRole + 1).toString();
    if (!path.isEmpty())
        emit resultActivated(path);
}

QStringList SearchResultPanel::selectedTableFilePaths() const
{
    QSet<QString> paths;
    const QList<QTableWidgetItem *> items = m_table->selectedItems();
    for (QTableWidgetItem *item : items) {
        if (item->column() != 0)
            continue;
        const QString path = item->data(Qt::UserRole + 1).toString();
        if (!path.isEmpty())
            paths.insert(path);
    }
    return QStringList(paths.begin(), paths.end());
}

QStringList SearchResultPanel::selectedTreeFilePaths() const
{
    QSet<QString> paths;
    QList<QTreeWidgetItem *> stack = m_tree->selectedItems();
    while (!stack.isEmpty()) {
        QTreeWidgetItem *item = stack.takeLast();
        if (item->data(0, Qt::UserRole + 2).toBool()) {
            const QString path = item->data(0, Qt::UserRole + 1).toString();
            if (!path.isEmpty())
                paths.insert(path);
        }
        for (int i = 0; i < item->childCount(); ++i)
            stack.append(item->child(i));
    }
    return QStringList(paths.begin(), paths.end());
}

QString SearchResultPanel::stateText() const
{
    switch (m_runState) {
    case 0:
        return tr("待機中");
    case 1:
        return tr("検索中");
    case 2:
        return tr("検索完了");
    case 3:
        return tr("停止");
    default:
        return QString();
    }
}

void SearchResultPanel::updateResultCount()
{
    m_count->setText(tr("検索結果: %1件").arg(m_shownCount));
}

void SearchResultPanel::updateSummary()
{
    const QStringList roots = m_criteria.roots;
    QString locations = tr("検索場所: %1か所").arg(roots.size());
    if (!roots.isEmpty()) {
        QStringList shown;
        for (const QString &root : roots)
            shown.append(NativePath::displayText(QDir::toNativeSeparators(root)));
        locations += QStringLiteral("   (") + shown.join(QStringLiteral(" / ")) + QLatin1Char(')');
        m_locationsSummary->setToolTip(shown.join(QLatin1Char('\n')));
    } else {
        m_locationsSummary->setToolTip(QString());
    }
    m_locationsSummary->setText(locations);
    m_criteriaSummary->setText(tr("検索条件: %1").arg(criteriaSummaryText()));
    QString status = stateText();
    if (m_runState == 1)
        status += tr("   ヒット: %1件").arg(m_hitCount);
    else if (m_runState == 2 || m_runState == 3)
        status += tr("   ヒット: %1件   検索時間: %2秒")
                      .arg(m_hitCount)
                      .arg(QString::number(double(m_elapsedMs) / 1000.0, 'f', 2));
    m_status->setText(status);
}

QString SearchResultPanel::statusText() const
{
    return m_status->text();
}

QString SearchResultPanel::countText() const
{
    return m_count->text();
}

QStringList SearchResultPanel::summaryTexts() const
{
    return {m_locationsSummary->text(), m_criteriaSummary->text()};
}
