// Application-wide key handling: the window filters every event of the
// application. Editors (text fields, spin boxes, editable combo boxes,
// key-sequence edits) keep their editing keys wherever they are; the user's
// sequences for copy, cut, paste, delete and select all act on the active
// panel only while the key is typed in this window or one of its floating
// docks: a key aimed at a dialog, a menu or another window must never touch
// files. Keys are compared with the user's current sequences, never with
// literal keys, because platform themes order the standard bindings
// differently. Also the activity label's click.
#include "mainwindow/MainWindow.h"

#include "app/TextInputUtils.h"
#include "orchestration/ShareWaitingTransfers.h"
#include "orchestration/TransferUiController.h"
#include "panels/FilePanelManager.h"
#include "settings/AppShortcutManager.h"

#include <QApplication>
#include <QDockWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <QWindow>

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event ? event->type() : QEvent::None;
    if (type == QEvent::Resize && watched && watched == m_centerSplitter)
        onCenterSplitterResized();
    // After the window's layout has taken its new minimum (panels that gave
    // way to a dock): a window grown past its screen may fit it again.
    if (type == QEvent::LayoutRequest && watched == this)
        QTimer::singleShot(0, this, &MainWindow::keepWithinScreen);
    if (type == QEvent::Expose && !m_firstExposed && watched && watched == windowHandle() && windowHandle()->isExposed()) {
        m_firstExposed = true;
        bringRestoredFloatingDockOver();
    }
    if ((type == QEvent::ShortcutOverride || type == QEvent::KeyPress)
        && handleApplicationKeyboardEvent(watched, event))
        return true;
    if (watched && watched == m_activityLabel && type == QEvent::MouseButtonRelease) {
        if (m_transferUi && m_transferUi->isTransferRunning()) {
            m_transferUi->revealProgressWindow();
            return true;
        }
        if (isLanJobBusy()) {
            revealLanProgressForUser();
            return true;
        }
        if (m_shareWaits && !m_shareWaits->isEmpty()) {
            askCancelShareWaits(false);
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

namespace {
// The widget a system window belongs to (null for a window of no widget).
const QWidget *widgetOfWindow(const QWindow *window)
{
    const QWidgetList tops = QApplication::topLevelWidgets();
    for (const QWidget *top : tops) {
        if (top->windowHandle() == window)
            return top;
    }
    return nullptr;
}
} // namespace

bool MainWindow::isMainWindowKeyTarget(QObject *watched) const
{
    if (QApplication::activePopupWidget() || QApplication::activeModalWidget())
        return false;
    const auto ownWindow = [this](const QWidget *widget) {
        const QWidget *top = widget ? widget->window() : nullptr;
        if (top == this)
            return true;
        // A floating dock (the tool panel) is still part of this window.
        const auto *dock = qobject_cast<const QDockWidget *>(top);
        return dock && dock->parentWidget() && dock->parentWidget()->window() == this;
    };
    // The key is first seen on the window the system delivered it to. While
    // the system moves the focus from one window to another there may be no
    // active window and no focus widget for a moment: the receiving window
    // still says whose key it is, and a key nobody can place is never ours.
    const QWidget *target = nullptr;
    if (watched && watched->isWidgetType())
        target = static_cast<QWidget *>(watched);
    else if (watched && watched->isWindowType())
        target = widgetOfWindow(static_cast<QWindow *>(watched));
    if (!target)
        target = QApplication::focusWidget();
    if (!target)
        target = QApplication::activeWindow();
    if (!target || !ownWindow(target))
        return false;
    const QWidget *active = QApplication::activeWindow();
    return !active || ownWindow(active);
}

bool MainWindow::handleApplicationKeyboardEvent(QObject *watched, QEvent *event)
{
    if (!event)
        return false;
    if (TextInputUtils::isTextEditingModeActive()) {
        if (event->type() == QEvent::ShortcutOverride
            && TextInputUtils::isTextEditingShortcutOverrideKey(static_cast<QKeyEvent *>(event)))
            event->accept();
        return false;
    }
    if (event->type() != QEvent::KeyPress || !isMainWindowKeyTarget(watched))
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->isAutoRepeat())
        return false;

    const AppShortcutManager &shortcuts = AppShortcutManager::instance();
    const struct
    {
        const char *id;
        const char *slot;
    } clipboardCommands[] = {{"file.copy", "copySelectedItems"},
                             {"file.cut", "cutSelectedItems"},
                             {"file.paste", "pasteClipboardContents"}};
    for (const auto &command : clipboardCommands) {
        if (shortcuts.matchesCommand(QString::fromLatin1(command.id), key)) {
            if (!TextInputUtils::isTextEditingModeActive())
                invokeActivePanelSlot(command.slot);
            return true;
        }
    }
    if (shortcuts.matchesCommand(QStringLiteral("file.delete"), key)) {
        // The search pages keep Delete for their own lists once they exist;
        // they are looked up by object name so this file need not know them.
        for (QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget()) {
            const QString name = w->objectName();
            if (name == QLatin1String("SearchPanel") || name == QLatin1String("ToolPanelDock")
                || name == QLatin1String("SearchResultPanel"))
                return false;
        }
        if (!TextInputUtils::isTextEditingModeActive())
            invokeActivePanelSlot("deleteSelectedItems");
        return true;
    }
    if (shortcuts.matchesCommand(QStringLiteral("file.selectAll"), key)) {
        if (!TextInputUtils::isTextEditingModeActive() && m_panelManager && m_panelManager->activePanel())
            m_panelManager->activePanel()->selectAllItems();
        return true;
    }
    return false;
}
