#pragma once

#include "transfer/engine/TransferOperation.h"

#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QAbstractItemView;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QWidget;

// How a file panel's item views react to drag and drop: which drags they
// take, where a drop lands, which action is proposed and reported back to
// the drag source, and which paths a drop delivers. Nothing is copied or
// moved here; the view's callback raises the panel's request.
//
// Two kinds of drag are understood: the endpoint list of LAN rows
// ("application/x-pelmora-file-endpoints", one endpoint text per line) and
// local-file URLs. The endpoint list is honoured only for drags that started
// in this process; another program's drag gives only its local-file URLs, so
// it can never start a LAN transfer or name items the user did not pick.
// GUI thread only; texts under the translation context "QObject".
class FilePanelDropHandler
{
public:
    using InteractionCallback = std::function<void()>;
    using ExternalDropCallback =
        std::function<void(const QStringList &paths, const QString &targetFolder, Qt::KeyboardModifiers modifiers)>;

    // Control: copy; else Shift: move; else the user's setting ("ask" counts as copy).
    static Qt::DropAction dropActionForDrag(Qt::KeyboardModifiers modifiers);
    // The folder (local path or LAN endpoint text) a drop at pos would land
    // in; empty when none.
    static QString resolveDropTarget(QAbstractItemView *view, const QPoint &pos);

    static void handleDragEnter(QDragEnterEvent *event, QAbstractItemView *view);
    static void handleDragMove(QDragMoveEvent *event, QAbstractItemView *view);
    // Always true: the view's own drop handling is not to run.
    static bool handleDrop(QDropEvent *event, const QString &targetFolder, const InteractionCallback &interaction,
                           const ExternalDropCallback &externalDrop);

    // Copy or move for a drop into a local folder; asks when the setting
    // says so. No value when the user cancels.
    static std::optional<TransferOperation> resolveEffectiveDragDropAction(QWidget *parent,
                                                                           Qt::KeyboardModifiers modifiers);

    // True when the drag carries an endpoint list written by this process.
    static bool hasOwnEndpointList(const QDropEvent *event);
};
