#include "panels/FilePanelManager.h"

#include "app/AppSettingsStore.h"
#include "panels/PanelLayoutRules.h"

#include <QAbstractItemView>
#include <QBoxLayout>
#include <QByteArray>
#include <QHBoxLayout>
#include <QLayoutItem>
#include <QResizeEvent>
#include <QSizePolicy>
#include <QSplitter>
#include <QWidget>

#include <functional>
#include <utility>

namespace {
const QString kOuterName = QStringLiteral("outer");

// Splitters directly below `splitter`, in child order.
QList<QSplitter *> childSplitters(QSplitter *splitter)
{
    QList<QSplitter *> out;
    for (int i = 0; i < splitter->count(); ++i) {
        if (auto *child = qobject_cast<QSplitter *>(splitter->widget(i)))
            out << child;
    }
    return out;
}

bool isAncestor(const QWidget *ancestor, const QWidget *widget)
{
    for (const QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (w == ancestor)
            return true;
    }
    return false;
}
} // namespace

FilePanelManager::FilePanelManager(QObject *parent)
    : QObject(parent)
{
    m_container = new QWidget;
    m_container->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *layout = new QHBoxLayout(m_container);
    layout->setContentsMargins(0, 0, 0, 0);
    m_outer = createSplitter(Qt::Horizontal, kOuterName, m_container);
    layout->addWidget(m_outer, 1);
}

FilePanelManager::~FilePanelManager()
{
    // Panels that no splitter holds (removed ones waiting for deletion are
    // already off the list) have no parent to delete them.
    const QList<FilePanel *> panels = m_panels;
    for (FilePanel *panel : panels) {
        if (panel && !panel->parent())
            delete panel;
    }
    if (m_container && !m_container->parent())
        delete m_container.data();
}

QSplitter *FilePanelManager::createSplitter(Qt::Orientation orientation, const QString &name, QWidget *parent)
{
    auto *splitter = new QSplitter(orientation, parent);
    splitter->setObjectName(name);
    splitter->setChildrenCollapsible(false);
    splitter->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // A window that gets narrower shrinks every panel alike; the fit gives
    // the address bars their room back (eventFilter).
    if (orientation == Qt::Horizontal)
        splitter->installEventFilter(this);
    return splitter;
}

bool FilePanelManager::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize && !m_fitPending) {
        const auto *resize = static_cast<QResizeEvent *>(event);
        if (resize->oldSize().width() != resize->size().width() && qobject_cast<QSplitter *>(watched)) {
            // After the splitter has shared out the new width itself.
            m_fitPending = true;
            QMetaObject::invokeMethod(
                this,
                [this]() {
                    m_fitPending = false;
                    fitPanelsToAddressBars();
                },
                Qt::QueuedConnection);
        }
    }
    return QObject::eventFilter(watched, event);
}

int FilePanelManager::widthKeepingAddressBars(QWidget *child, bool withUpButtons) const
{
    if (auto *panel = qobject_cast<FilePanel *>(child))
        return panel->widthKeepingAddressBar(withUpButtons);
    auto *splitter = qobject_cast<QSplitter *>(child);
    if (!splitter)
        return 0;
    int need = 0;
    for (int i = 0; i < splitter->count(); ++i) {
        const int childNeed = widthKeepingAddressBars(splitter->widget(i), withUpButtons);
        if (splitter->orientation() == Qt::Horizontal)
            need += childNeed + (i > 0 ? splitter->handleWidth() : 0);
        else
            need = qMax(need, childNeed);
    }
    return need;
}

void FilePanelManager::fitSplitterToAddressBars(QSplitter *splitter)
{
    if (splitter->orientation() == Qt::Horizontal && splitter->count() >= 2) {
        // Room for the address bars with their up buttons if there is; else
        // for the address bars beside title, back and close (the toolbar's
        // tiny class; narrower panels keep a narrower bar).
        const QList<int> sizes = splitter->sizes();
        for (bool withUpButtons : {true, false}) {
            QList<int> needs;
            for (int i = 0; i < splitter->count(); ++i)
                needs << widthKeepingAddressBars(splitter->widget(i), withUpButtons);
            const QList<int> fitted = PanelLayoutRules::sizesMeetingNeeds(sizes, needs);
            if (fitted != sizes) {
                splitter->setSizes(fitted);
                break;
            }
            qint64 total = 0;
            qint64 needed = 0;
            for (int i = 0; i < sizes.size(); ++i) {
                total += sizes.at(i);
                needed += needs.at(i);
            }
            // Every child has its room already, or none can be had: the
            // lesser need is tried only when the greater one cannot be met.
            if (needed <= total)
                break;
        }
    }
    for (QSplitter *child : childSplitters(splitter))
        fitSplitterToAddressBars(child);
}

void FilePanelManager::fitPanelsToAddressBars()
{
    if (m_outer && m_structure != 0 && isCurrentLayoutStructureValid())
        fitSplitterToAddressBars(m_outer);
}

void FilePanelManager::initializeDefaultPanels()
{
    if (!m_panels.isEmpty())
        return;
    auto *panel = new FilePanel(m_container);
    m_mainPanel = panel;
    panel->setPanelTitle(tr("メインパネル (削除不可)"));
    panel->setMainPanel(true);
    registerPanel(panel);
    setActivePanel(panel);
    emit panelCountChanged(int(m_panels.size()));
}

QString FilePanelManager::nextSubPanelTitle()
{
    return subPanelTitle(m_subPanelCounter++);
}

QString FilePanelManager::subPanelTitle(int number)
{
    return tr("サブパネル %1").arg(number);
}

void FilePanelManager::retranslatePanelTitles()
{
    for (FilePanel *panel : std::as_const(m_panels)) {
        const int number = m_subPanelNumbers.value(panel);
        if (panel && number > 0)
            panel->setOwnTitle(subPanelTitle(number));
    }
}

FilePanel *FilePanelManager::addSubPanel()
{
    if (!m_mainPanel)
        initializeDefaultPanels();
    auto *panel = new FilePanel(m_container);
    panel->setMainPanel(false);
    m_subPanelNumbers.insert(panel, m_subPanelCounter);
    panel->setPanelTitle(nextSubPanelTitle());
    FilePanel *source = m_activePanel ? m_activePanel : m_mainPanel;
    const QString path = source ? source->currentPath() : QString();
    // A peer's folder is no path of this PC: the new panel opens the same
    // peer's shares instead.
    if (source && source->isRemoteMode() && !source->remoteDeviceId().isEmpty())
        panel->openLanPeer(source->remoteDeviceId());
    else if (!path.isEmpty())
        panel->navigateTo(path);
    registerPanel(panel);
    setActivePanel(panel);
    emit panelCountChanged(int(m_panels.size()));
    return panel;
}

void FilePanelManager::registerPanel(FilePanel *panel)
{
    m_panels.append(panel);
    // A panel that goes away with its container must not stay on the list.
    connect(panel, &QObject::destroyed, this, [this, panel]() {
        m_panels.removeAll(panel);
        m_subPanelNumbers.remove(panel);
        if (m_activePanel == panel)
            m_activePanel = nullptr;
        if (m_mainPanel == panel)
            m_mainPanel = nullptr;
    });
    connect(panel, &FilePanel::panelActivated, this, &FilePanelManager::setActivePanel);
    connect(panel, &FilePanel::closeRequested, this, [this](FilePanel *p) { removePanel(p); });
    connect(panel, &FilePanel::openInNewPanelRequested, this, [this](const QString &path) {
        FilePanel *created = addSubPanel();
        if (created)
            created->navigateTo(path);
    });
    connect(panel, &FilePanel::copyRequested, this,
            [this, panel](const QStringList &sources, const QString &target) {
                emit copyRequested(sources, target, panel);
            });
    connect(panel, &FilePanel::fileTransferRequested, this,
            [this, panel](const QStringList &sources, const QString &target, TransferOperation operation,
                          bool fromCutPaste) { emit fileTransferRequested(sources, target, operation, panel, fromCutPaste); });
    connect(panel, &FilePanel::deviceSearchRequested, this, &FilePanelManager::deviceSearchRequested);
    connect(panel, &FilePanel::webSearchRequested, this, &FilePanelManager::webSearchRequested);
    connect(panel, &FilePanel::batchRenameRequested, this, &FilePanelManager::batchRenameRequested);
    connect(panel, &FilePanel::compressRequested, this, &FilePanelManager::compressRequested);
    connect(panel, &FilePanel::decompressRequested, this, &FilePanelManager::decompressRequested);
    connect(panel, &FilePanel::openArchiveRequested, this, &FilePanelManager::openArchiveRequested);
    connect(panel, qOverload<const QStringList &, const QString &, TransferOperation>(&FilePanel::transferReservationRequested),
            this, qOverload<const QStringList &, const QString &, TransferOperation>(&FilePanelManager::transferReservationRequested));
    connect(panel, qOverload<const TransferReservationItem &>(&FilePanel::transferReservationRequested), this,
            qOverload<const TransferReservationItem &>(&FilePanelManager::transferReservationRequested));
    connect(panel, &FilePanel::lanSendRequested, this, &FilePanelManager::lanSendRequested);
    connect(panel, &FilePanel::currentPathChanged, this, [this, panel](const QString &path) {
        if (panel == m_activePanel)
            emit activePanelPathChanged(path);
    });
    connect(panel, &FilePanel::viewModeChanged, this, [this, panel](FilePanel::ViewMode mode) {
        if (panel == m_activePanel)
            emit activePanelViewModeChanged(mode);
    });
}

bool FilePanelManager::removePanel(FilePanel *panel)
{
    if (!panel || !m_panels.contains(panel) || panel == m_mainPanel)
        return false;
    const bool wasActive = panel == m_activePanel;
    panel->setParent(nullptr);
    m_panels.removeAll(panel);
    m_subPanelNumbers.remove(panel);
    disconnect(panel, nullptr, this, nullptr);
    panel->deleteLater();
    if (wasActive) {
        m_activePanel = nullptr;
        setActivePanel(m_mainPanel);
    }
    emit panelCountChanged(int(m_panels.size()));
    return true;
}

void FilePanelManager::setActivePanel(FilePanel *panel)
{
    if (!panel || !m_panels.contains(panel) || panel == m_activePanel)
        return;
    if (m_activePanel)
        m_activePanel->setActive(false);
    m_activePanel = panel;
    panel->setActive(true);
    emit activePanelChanged(panel);
    emit activePanelPathChanged(panel->currentPath());
    emit activePanelViewModeChanged(panel->viewMode());
}

void FilePanelManager::setPanelOrientation(Qt::Orientation orientation)
{
    m_layoutMode = orientation == Qt::Vertical ? PanelLayoutMode::Stacked : PanelLayoutMode::SideBySide;
}

Qt::Orientation FilePanelManager::panelOrientation() const
{
    return m_layoutMode == PanelLayoutMode::Stacked ? Qt::Vertical : Qt::Horizontal;
}

void FilePanelManager::rebuildLayoutStructure(PanelLayoutMode mode, const QSize &available, const QSize &room)
{
    m_layoutMode = mode;
    if (!m_container)
        return;
    const int count = int(m_panels.size());
    const PanelLayoutRules::Choice choice = PanelLayoutRules::chooseStructure(count, mode, available, m_structure);
    const bool treeHoldsEveryPanel = m_built && m_outer && isCurrentLayoutStructureValid();
    // An area too small to judge by leaves a tree alone only while that
    // tree still holds every panel: a panel added or closed meanwhile would
    // otherwise stay off screen (or the tree would keep a hole) until the
    // area grows. Such a tree is built for the count instead.
    if (choice.keepExistingTree && treeHoldsEveryPanel)
        return;
    const int wanted = choice.keepExistingTree ? PanelLayoutRules::structureForCount(count, available, m_structure)
                                               : choice.structure;
    const PanelLayoutRules::Fit fit = PanelLayoutRules::fitToRoom(wanted, count, roomFor(room));
    setPanelsNarrow(fit.narrow);
    capAreaToRoom(fit.fits ? QSize() : room);
    if (treeHoldsEveryPanel && fit.structure == m_structure && fit.rows == m_rows)
        return;
    buildTree(fit.structure, fit.rows, available);
}

PanelLayoutRules::Room FilePanelManager::roomFor(const QSize &room) const
{
    PanelLayoutRules::Room need;
    need.room = room;
    need.leastWidth = 0;
    need.narrowWidth = 0;
    need.leastHeight = 0;
    for (const FilePanel *panel : m_panels) {
        need.leastWidth = qMax(need.leastWidth, panel->leastWidth(false));
        need.narrowWidth = qMax(need.narrowWidth, panel->leastWidth(true));
        need.leastHeight = qMax(need.leastHeight, panel->minimumHeight());
    }
    need.handle = m_outer ? m_outer->handleWidth() : 0;
    return need;
}

void FilePanelManager::capAreaToRoom(const QSize &cap)
{
    // Only panels past what any arrangement fits on the screen get here:
    // the area then asks for no more than the room, and the panels beyond
    // it are cut off rather than pushing the window off the screen.
    if (cap == m_areaCap || !m_container)
        return;
    m_areaCap = cap;
    m_container->setMinimumSize(cap.isValid() ? cap : QSize(0, 0));
    if (QLayout *layout = m_container->layout())
        layout->invalidate();
}

void FilePanelManager::setPanelsNarrow(bool narrow)
{
    m_narrow = narrow;
    for (FilePanel *panel : std::as_const(m_panels))
        panel->setNarrowAllowed(narrow);
}

void FilePanelManager::buildTree(int structure, int rows, const QSize &available)
{
    QWidget *container = m_container;
    container->setUpdatesEnabled(false);
    saveLayoutStates();

    m_structure = structure;
    m_rows = structure == PanelLayoutRules::RowsStructure ? qMax(rows, 3) : 0;
    QPointer<QWidget> focus = container->window()->focusWidget();

    for (FilePanel *panel : std::as_const(m_panels))
        panel->setParent(nullptr);
    QLayout *layout = container->layout();
    while (QLayoutItem *item = layout->takeAt(0))
        delete item;
    if (m_outer) {
        m_outer->hide();
        m_outer->deleteLater();
        m_outer = nullptr;
    }

    const int n = int(m_panels.size());
    auto place = [](QSplitter *splitter, FilePanel *panel) {
        splitter->addWidget(panel);
        panel->show();
    };
    QSplitter *outer = nullptr;
    switch (structure) {
    case 1:
    case 2:
        outer = createSplitter(structure == 1 ? Qt::Horizontal : Qt::Vertical, kOuterName, container);
        for (FilePanel *panel : std::as_const(m_panels))
            place(outer, panel);
        break;
    case 3:
    case 4: {
        const bool three = structure == 3;
        outer = createSplitter(three ? Qt::Horizontal : Qt::Vertical, kOuterName, container);
        if (n > 0)
            place(outer, m_panels.at(0));
        QSplitter *inner = createSplitter(three ? Qt::Vertical : Qt::Horizontal,
                                          three ? QStringLiteral("right") : QStringLiteral("bottom"), outer);
        outer->addWidget(inner);
        for (int i = 1; i < n; ++i)
            place(inner, m_panels.at(i));
        break;
    }
    case 5:
    case 6: {
        outer = createSplitter(Qt::Vertical, kOuterName, container);
        QSplitter *top = createSplitter(Qt::Horizontal, QStringLiteral("top"), outer);
        QSplitter *bottom = createSplitter(Qt::Horizontal, QStringLiteral("bottom"), outer);
        outer->addWidget(top);
        outer->addWidget(bottom);
        const int topCount = structure == 5 ? 2 : PanelLayoutRules::topRowCount(n);
        for (int i = 0; i < n; ++i)
            place(i < topCount ? top : bottom, m_panels.at(i));
        break;
    }
    case PanelLayoutRules::RowsStructure: {
        outer = createSplitter(Qt::Vertical, kOuterName, container);
        int next = 0;
        const QList<int> counts = PanelLayoutRules::rowCounts(n, m_rows);
        for (int row = 0; row < counts.size(); ++row) {
            QSplitter *line = createSplitter(Qt::Horizontal, QStringLiteral("row%1").arg(row + 1), outer);
            outer->addWidget(line);
            for (int i = 0; i < counts.at(row); ++i)
                place(line, m_panels.at(next++));
        }
        break;
    }
    default:
        outer = createSplitter(Qt::Horizontal, kOuterName, container);
        if (m_mainPanel)
            place(outer, m_mainPanel);
        else if (n > 0)
            place(outer, m_panels.at(0));
        break;
    }
    m_outer = outer;
    if (auto *box = qobject_cast<QBoxLayout *>(layout))
        box->addWidget(outer, 1);
    else
        layout->addWidget(outer);
    // The layout would show the new tree only on the next event-loop turn;
    // focus and sizes need it visible now.
    if (container->isVisible())
        outer->show();

    restoreLayoutStates(available);

    m_built = true;
    container->setUpdatesEnabled(true);
    container->update();
    // A panel added by a key (Ctrl+T) is active while the keyboard is still
    // in the panel it came from; giving that panel its focus back would make
    // it active again. The keyboard goes to the active panel instead.
    if (focus && m_activePanel && !m_activePanel->isAncestorOf(focus)) {
        for (FilePanel *panel : std::as_const(m_panels)) {
            if (panel != m_activePanel && panel->isAncestorOf(focus)) {
                QWidget *view = m_activePanel->currentItemView();
                focus = view ? view : static_cast<QWidget *>(m_activePanel);
                break;
            }
        }
    }
    if (focus)
        focus->setFocus(Qt::OtherFocusReason);
}

bool FilePanelManager::splitterHolds(const QWidget *widget, const QString &name, Qt::Orientation orientation,
                                     const QList<FilePanel *> &expected) const
{
    const auto *splitter = qobject_cast<const QSplitter *>(widget);
    if (!splitter || splitter->objectName() != name || splitter->orientation() != orientation
        || splitter->count() != expected.size())
        return false;
    for (int i = 0; i < splitter->count(); ++i) {
        if (splitter->widget(i) != expected.at(i))
            return false;
    }
    return true;
}

bool FilePanelManager::isCurrentLayoutStructureValid() const
{
    if (!m_outer || !m_container || !m_container->layout() || m_container->layout()->indexOf(m_outer) < 0)
        return false;
    for (const FilePanel *panel : m_panels) {
        if (!panel || !isAncestor(m_outer, panel))
            return false;
    }
    const int n = int(m_panels.size());
    switch (m_structure) {
    case 0:
        return m_outer->count() == 1 && m_outer->widget(0) == m_mainPanel;
    case 1:
        return splitterHolds(m_outer, kOuterName, Qt::Horizontal, m_panels);
    case 2:
        return splitterHolds(m_outer, kOuterName, Qt::Vertical, m_panels);
    case 3:
    case 4: {
        const bool three = m_structure == 3;
        if (n != 3 || m_outer->orientation() != (three ? Qt::Horizontal : Qt::Vertical) || m_outer->count() != 2
            || m_outer->widget(0) != m_panels.at(0))
            return false;
        return splitterHolds(m_outer->widget(1), three ? QStringLiteral("right") : QStringLiteral("bottom"),
                             three ? Qt::Vertical : Qt::Horizontal, m_panels.mid(1));
    }
    case 5:
    case 6: {
        if ((m_structure == 5 && n != 4) || m_outer->orientation() != Qt::Vertical || m_outer->count() != 2)
            return false;
        const int topCount = m_structure == 5 ? 2 : PanelLayoutRules::topRowCount(n);
        return splitterHolds(m_outer->widget(0), QStringLiteral("top"), Qt::Horizontal, m_panels.mid(0, topCount))
               && splitterHolds(m_outer->widget(1), QStringLiteral("bottom"), Qt::Horizontal, m_panels.mid(topCount));
    }
    case PanelLayoutRules::RowsStructure: {
        const QList<int> counts = PanelLayoutRules::rowCounts(n, m_rows);
        if (m_outer->orientation() != Qt::Vertical || m_outer->count() != counts.size())
            return false;
        int next = 0;
        for (int row = 0; row < counts.size(); ++row) {
            if (!splitterHolds(m_outer->widget(row), QStringLiteral("row%1").arg(row + 1), Qt::Horizontal,
                               m_panels.mid(next, counts.at(row))))
                return false;
            next += counts.at(row);
        }
        return true;
    }
    default:
        return false;
    }
}

void FilePanelManager::saveLayoutStates()
{
    // Sizes are stored only for a finished arrangement: one taken while the
    // panels are being rearranged would hold too few sizes for its count.
    if (!m_outer || m_panels.isEmpty() || !isCurrentLayoutStructureValid())
        return;
    const QString prefix = PanelLayoutRules::settingsPrefix(m_structure, int(m_panels.size()), m_rows);
    std::function<void(QSplitter *)> store = [&](QSplitter *splitter) {
        AppSettingsStore::setValue(prefix + QLatin1Char('/') + splitter->objectName(), splitter->saveState());
        for (QSplitter *child : childSplitters(splitter))
            store(child);
    };
    store(m_outer);
}

bool FilePanelManager::restoreSplitterTree(QSplitter *splitter, const QString &prefix)
{
    const QByteArray state =
        AppSettingsStore::value(prefix + QLatin1Char('/') + splitter->objectName()).toByteArray();
    // A stored state whose sizes do not match the splitter's panels would
    // leave a panel without room: it is ignored and the defaults apply.
    bool restored = !state.isEmpty() && PanelLayoutRules::splitterStateSizeCount(state) == splitter->count()
                    && splitter->restoreState(state);
    for (QSplitter *child : childSplitters(splitter))
        restored = restoreSplitterTree(child, prefix) && restored;
    return restored;
}

bool FilePanelManager::splitterSizesAcceptable(QSplitter *splitter, const QSize &available) const
{
    if (!PanelLayoutRules::childSizesAcceptable(splitter->orientation(), splitter->sizes(), available))
        return false;
    for (QSplitter *child : childSplitters(splitter)) {
        if (!splitterSizesAcceptable(child, available))
            return false;
    }
    return true;
}

void FilePanelManager::restoreLayoutStates(const QSize &available)
{
    if (!m_outer || m_panels.isEmpty())
        return;
    if (m_structure == 0) {
        if (m_outer->count() > 0)
            m_outer->setStretchFactor(0, 1);
        return;
    }
    // Stored sizes are proportions of the splitter's own extent; a tree that
    // has not been laid out yet gets the area it is about to fill.
    if (m_container->isVisible())
        m_container->layout()->activate();
    if ((m_outer->width() <= 99 || m_outer->height() <= 99) && available.isValid() && !available.isEmpty())
        m_outer->resize(available);

    const QString prefix = PanelLayoutRules::settingsPrefix(m_structure, int(m_panels.size()), m_rows);
    const QString outerKey = prefix + QLatin1Char('/') + kOuterName;
    if (!AppSettingsStore::contains(outerKey) || !restoreSplitterTree(m_outer, prefix)
        || !splitterSizesAcceptable(m_outer, available))
        applyDefaultSizes(available);
    // The default shares (55 % and 22.5 % each for three panels side by
    // side) can leave a narrow panel without its address bar although an
    // even share would keep every one.
    fitSplitterToAddressBars(m_outer);
}

void FilePanelManager::applyDefaultSizes(const QSize &available)
{
    auto apply = [&](QSplitter *splitter) {
        const bool horizontal = splitter->orientation() == Qt::Horizontal;
        int extent = horizontal ? splitter->width() : splitter->height();
        if (extent <= 99)
            extent = horizontal ? available.width() : available.height();
        const int k = splitter->count();
        const QString name = splitter->objectName();
        const QList<int> factors = PanelLayoutRules::defaultStretchFactors(m_structure, name, k);
        for (int i = 0; i < k && i < factors.size(); ++i)
            splitter->setStretchFactor(i, factors.at(i));
        splitter->setSizes(PanelLayoutRules::defaultSizes(m_structure, name, k, extent));
    };
    apply(m_outer);
    for (QSplitter *inner : childSplitters(m_outer))
        apply(inner);
}
