#include "app/PopupMenuRunner.h"

#include <QAction>
#include <QList>
#include <QMenu>
#include <QPointer>

namespace {
void collectPopupMenuActions(QMenu *menu, QList<QPointer<QAction>> *actions)
{
    for (QAction *action : menu->actions()) {
        actions->append(action);
        if (QMenu *sub = action->menu())
            collectPopupMenuActions(sub, actions);
    }
}
} // namespace

QAction *PopupMenuRunner::execThenTrigger(QMenu *menu, const QPoint &globalPos)
{
    if (!menu)
        return nullptr;
    QList<QPointer<QAction>> actions;
    collectPopupMenuActions(menu, &actions);
    QList<bool> wereBlocked;
    wereBlocked.reserve(actions.size());
    for (QAction *action : std::as_const(actions))
        wereBlocked.append(action->blockSignals(true));
    QPointer<QAction> chosen = menu->exec(globalPos);
    for (qsizetype i = 0; i < actions.size(); ++i) {
        if (actions.at(i))
            actions.at(i)->blockSignals(wereBlocked.at(i));
    }
    // The menu is closed now. A checkable entry was already toggled by the
    // menu; only its signal is still owed.
    if (chosen && chosen->isEnabled() && !chosen->menu()) {
        if (chosen->isCheckable())
            emit chosen->toggled(chosen->isChecked());
        if (chosen)
            emit chosen->triggered(chosen->isChecked());
    }
    return chosen;
}
