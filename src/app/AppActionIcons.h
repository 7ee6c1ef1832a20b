#pragma once

#include "app/IconLocation.h"

#include <QIcon>
#include <QString>

class QStyle;
class QWidget;

// The icon vocabulary of commands: which file of the icon set a command id
// shows, in which toolbar folder, and the style's standard icon used when
// the set has no such file.
namespace AppActionIcons {

QString fileName(const QString &id);
IconLocation locationForAction(const QString &id);
// The style's standard icon of the id; empty for ids without one. style must not be null.
QIcon standardIcon(const QString &id, QStyle *style);

QIcon icon(IconLocation location, const QString &id, QStyle *style = nullptr);
QIcon icon(const QString &id, QStyle *style = nullptr);
QIcon icon(const QString &id, QWidget *widget);
QIcon icon(IconLocation location, const QString &id, QWidget *widget);

} // namespace AppActionIcons
