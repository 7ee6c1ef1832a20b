// The application log below the panels: appending lines, the unseen-line
// alert on the status bar's toggle button, expanding and collapsing.
#include "mainwindow/MainWindow.h"

#include "mainwindow/MainWindowLayoutRules.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

void MainWindow::setupLogPanel(QWidget *parent)
{
    m_logContainer = new QWidget(parent);
    m_logContainer->setObjectName(QStringLiteral("ApplicationLogPanel"));
    m_logContainer->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    auto *layout = new QVBoxLayout(m_logContainer);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(0);

    // Kept for style sheets and re-translation; the view says what it is.
    m_logTitleLabel = new QLabel(tr("ログ"), m_logContainer);
    m_logTitleLabel->setObjectName(QStringLiteral("ApplicationLogTitle"));
    m_logTitleLabel->hide();

    m_logView = new QPlainTextEdit(m_logContainer);
    m_logView->setObjectName(QStringLiteral("ApplicationLogView"));
    m_logView->setReadOnly(true);
    m_logView->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_logView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_logView->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_logView->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(m_logView);
    connect(m_logView, &QPlainTextEdit::customContextMenuRequested, this, &MainWindow::showLogContextMenu);

    m_logContainer->hide();
}

void MainWindow::appendApplicationLog(const QString &line)
{
    if (!m_logView || line.isEmpty())
        return;
    QScrollBar *bar = m_logView->verticalScrollBar();
    const bool atBottom = !bar || bar->value() >= bar->maximum();
    const int keptValue = bar ? bar->value() : 0;
    m_logView->appendPlainText(line);
    if (atBottom) {
        m_logView->moveCursor(QTextCursor::End);
        if (bar)
            bar->setValue(bar->maximum());
    } else if (bar) {
        bar->setValue(keptValue);
    }
    if (m_logExpanded)
        return;
    m_logAlerts.noteUnseenLine(line);
    updateLogToggleButtonText();
}

void MainWindow::setLogExpanded(bool expanded)
{
    m_logExpanded = expanded;
    m_logSizePending = false;
    if (m_logContainer) {
        if (expanded)
            showGivingWay(m_logContainer);
        else
            m_logContainer->hide();
        if (expanded) {
            // Sizes set before the window has laid out the centre are
            // proportions of a widget's initial height: the splitter would
            // hand the log most of the real height later. The height is
            // given once the centre has its own.
            if (isVisible() && m_centerSplitter && m_centerSplitter->isVisible())
                applyExpandedLogSizes();
            else
                m_logSizePending = true;
            m_logAlerts.reset();
        }
        // The log's least height is taken from the panels' room on the screen.
        rebuildPanelLayout();
    }
    if (m_logAction) {
        const QSignalBlocker block(m_logAction);
        m_logAction->setChecked(expanded);
    }
    updateLogToggleButtonText();
    scheduleSaveUiState();
}

int MainWindow::panelAreaMinimumHeight() const
{
    QWidget *area = m_centerSplitter && m_centerSplitter->count() > 0 ? m_centerSplitter->widget(0) : nullptr;
    if (!area || area == m_logContainer)
        return 0;
    return qMax(area->minimumSizeHint().height(), area->minimumHeight());
}

void MainWindow::applyExpandedLogSizes()
{
    if (!m_centerSplitter || m_centerSplitter->sizes().size() < 2)
        return;
    m_centerSplitter->setSizes(MainWindowLayoutRules::expandedLogSizes(m_logHeight, m_centerSplitter->height(),
                                                                       panelAreaMinimumHeight()));
}

void MainWindow::onCenterSplitterResized()
{
    if (!m_logExpanded || !m_logContainer || !m_centerSplitter || m_centerSplitter->sizes().size() < 2)
        return;
    if (m_logSizePending) {
        applyExpandedLogSizes();
        // The first size the shown window gives the centre is its own.
        if (isVisible())
            m_logSizePending = false;
        return;
    }
    const QList<int> capped = MainWindowLayoutRules::cappedLogSizes(
        m_centerSplitter->sizes(), m_centerSplitter->height(), panelAreaMinimumHeight());
    if (!capped.isEmpty())
        m_centerSplitter->setSizes(capped);
}

void MainWindow::toggleLogPanel()
{
    setLogExpanded(!m_logExpanded);
}

void MainWindow::updateLogToggleButtonText()
{
    if (!m_logToggleButton)
        return;
    const LogAlertTracker::Presentation p = m_logAlerts.present(m_logExpanded);
    m_logToggleButton->setText(p.text);
    m_logToggleButton->setToolTip(p.tooltip);
    if (m_logToggleButton->property("logAlert").toString() != p.alertProperty
        || !m_logToggleButton->property("logAlert").isValid()) {
        m_logToggleButton->setProperty("logAlert", p.alertProperty);
        m_logToggleButton->style()->unpolish(m_logToggleButton);
        m_logToggleButton->style()->polish(m_logToggleButton);
    }
    // The status bar squeezes its permanent widgets: a count that appears
    // later ("ログ (1) ▲") must still fit, in the alert style too.
    m_logToggleButton->setMinimumWidth(m_logToggleButton->sizeHint().width());
}

void MainWindow::showLogContextMenu(const QPoint &position)
{
    if (!m_logView)
        return;
    std::unique_ptr<QMenu> menu(m_logView->createStandardContextMenu(position));
    menu->addSeparator();
    QAction *copyAll = menu->addAction(tr("すべてコピー"));
    QAction *clear = menu->addAction(tr("ログをクリア"));
    QPointer<QPlainTextEdit> view = m_logView;
    QAction *chosen = menu->exec(m_logView->mapToGlobal(position));
    if (!view)
        return;
    if (chosen == copyAll)
        QApplication::clipboard()->setText(view->toPlainText());
    else if (chosen == clear)
        clearApplicationLog();
}

void MainWindow::clearApplicationLog()
{
    if (m_logView)
        m_logView->clear();
}
