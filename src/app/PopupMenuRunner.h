#pragma once

#include <QPoint>

class QAction;
class QMenu;

// Runs a context menu so that its chosen entry acts only after the menu has
// closed and its event loop has returned. An entry that opens a modal dialog
// from inside the menu's loop leaves the menu mapped over the window, where
// it swallows the user's next click; here the entries' signals are held
// back while the menu runs and the chosen one is triggered afterwards.
namespace PopupMenuRunner {

// The chosen entry (already triggered), or null when the menu was dismissed.
QAction *execThenTrigger(QMenu *menu, const QPoint &globalPos);

} // namespace PopupMenuRunner
