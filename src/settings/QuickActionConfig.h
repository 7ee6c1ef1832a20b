#pragma once

#include <QHash>
#include <QString>

// The user's choice of quick actions on the bar ("ui/quickActionVisibility")
// and whether the bar is shown at all ("ui/toolbarVisible"). No cache: every
// call reads the settings store; older stored forms with coarser ids are
// understood on reading and never written.
namespace QuickActionConfig {

bool toolbarVisible();
void setToolbarVisible(bool visible);
bool hasUserVisibility();
QHash<QString, bool> defaultVisibility();
QHash<QString, bool> visibilityMap();
bool isVisible(const QString &id);
void saveConfiguration(const QHash<QString, bool> &visibility, bool toolbarVisible);

} // namespace QuickActionConfig
