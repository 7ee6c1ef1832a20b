#include "panels/FilePanelManager.h"

#include "app/AppSettingsStore.h"
#include "panels/PanelLayoutRules.h"

#include <QBoxLayout>
#include <QByteArray>
#include <QHBoxLayout>
#include <QLayoutItem>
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

QSplitter *FilePanelManager::createSplitter(Qt::Orientation orientation, const QString &name, QWidget *parent) const
{
    auto *splitter = new QSplitter(orientation, parent);
    splitter->setObjectName(name);
    splitter->setChildrenCollapsible(false);
    splitter->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    return splitter;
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
    return tr("サブパネル %1").arg(m_subPanelCounter++);
}

FilePanel *FilePanelManager::addSubPanel()
{
    if (!m_mainPanel)
        initializeDefaultPanels();
    auto *panel = new FilePanel(m_container);
    panel->setMainPanel(false);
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

void FilePanelManager::rebuildLayoutStructure(PanelLayoutMode mode, const QSize &available)
{
    m_layoutMode = mode;
    if (!m_container)
        return;
    const PanelLayoutRules::Choice choice =
        PanelLayoutRules::chooseStructure(int(m_panels.size()), mode, available, m_structure);
    if (choice.keepExistingTree && m_built)
        return;
    if (!choice.keepExistingTree && m_built && m_outer && choice.structure == m_structure
        && isCurrentLayoutStructureValid())
        return;
    buildTree(choice.structure, available);
}

void FilePanelManager::buildTree(int structure, const QSize &available)
{
    QWidget *container = m_container;
    container->setUpdatesEnabled(false);
    saveLayoutStates();

    m_structure = structure;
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
    const QString prefix = PanelLayoutRules::settingsPrefix(m_structure, int(m_panels.size()));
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

    const QString prefix = PanelLayoutRules::settingsPrefix(m_structure, int(m_panels.size()));
    const QString outerKey = prefix + QLatin1Char('/') + kOuterName;
    if (AppSettingsStore::contains(outerKey) && restoreSplitterTree(m_outer, prefix)
        && splitterSizesAcceptable(m_outer, available))
        return;
    applyDefaultSizes(available);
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
    for (const QString &name : {QStringLiteral("right"), QStringLiteral("bottom"), QStringLiteral("top")}) {
        if (auto *inner = m_outer->findChild<QSplitter *>(name))
            apply(inner);
    }
}
