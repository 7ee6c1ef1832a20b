#include "panels/ToolPanelWidget.h"

#include <QFrame>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

ToolPanelWidget::ToolPanelWidget(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ToolPanelWidget"));
    setAccessibleName(tr("ツールパネル"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    tabWidget = new QTabWidget(this);
    tabWidget->setObjectName(QStringLiteral("ToolPanelTabs"));
    tabWidget->setDocumentMode(true);
    tabWidget->setMovable(false);
    tabWidget->setTabsClosable(false);
    tabWidget->setUsesScrollButtons(true);
    tabWidget->setElideMode(Qt::ElideRight);
    tabWidget->setAccessibleName(tr("ツールパネル"));
    tabWidget->tabBar()->setExpanding(false);
    tabWidget->tabBar()->setFocusPolicy(Qt::TabFocus);
    tabWidget->tabBar()->setAccessibleName(tr("ツールパネルのタブ"));
    layout->addWidget(tabWidget);
    connect(tabWidget, &QTabWidget::currentChanged, this,
            [this](int index) { emit currentTabChanged(tabForIndex(index)); });
}

void ToolPanelWidget::addPage(QWidget *page, int *index, const QString &text, const QString &toolTip)
{
    if (!page || *index >= 0)
        return;
    // A page taller than the dock scrolls: its height must never decide how
    // short the main window can be (a laptop screen has 768 pixels).
    auto *scroll = new QScrollArea(tabWidget);
    scroll->setObjectName(QStringLiteral("ToolPanelPageScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(page);
    *index = tabWidget->addTab(scroll, text);
    tabWidget->setTabToolTip(*index, toolTip);
}

void ToolPanelWidget::addSearchPage(QWidget *page)
{
    addPage(page, &searchIndex, tr("検索"), tr("検索"));
}

void ToolPanelWidget::addClipboardPage(QWidget *page)
{
    addPage(page, &clipboardIndex, tr("クリップボード"), tr("クリップボード履歴"));
}

void ToolPanelWidget::addTransferReservationPage(QWidget *page)
{
    addPage(page, &transferReservationIndex, tr("転送予約"), tr("転送予約"));
}

bool ToolPanelWidget::hasTab(Tab tab) const
{
    return indexForTab(tab) >= 0;
}

int ToolPanelWidget::indexForTab(Tab tab) const
{
    switch (tab) {
    case Search:
        return searchIndex;
    case Clipboard:
        return clipboardIndex;
    case TransferReservation:
        return transferReservationIndex;
    }
    return -1;
}

ToolPanelWidget::Tab ToolPanelWidget::tabForIndex(int index) const
{
    if (index == searchIndex)
        return Search;
    if (index == transferReservationIndex)
        return TransferReservation;
    return Clipboard;
}

ToolPanelWidget::Tab ToolPanelWidget::currentTab() const
{
    return tabForIndex(currentIndex());
}

void ToolPanelWidget::setCurrentTab(Tab tab)
{
    const int index = indexForTab(tab);
    if (index >= 0)
        tabWidget->setCurrentIndex(index);
}

int ToolPanelWidget::currentIndex() const
{
    return tabWidget ? tabWidget->currentIndex() : -1;
}

void ToolPanelWidget::setCurrentIndex(int index)
{
    if (tabWidget && index >= 0 && index < tabWidget->count())
        tabWidget->setCurrentIndex(index);
}

void ToolPanelWidget::retranslateUi()
{
    if (searchIndex >= 0)
        tabWidget->setTabText(searchIndex, tr("検索"));
    if (clipboardIndex >= 0)
        tabWidget->setTabText(clipboardIndex, tr("クリップボード"));
    if (transferReservationIndex >= 0)
        tabWidget->setTabText(transferReservationIndex, tr("転送予約"));
}
