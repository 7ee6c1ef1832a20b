#pragma once

#include <QString>
#include <QVersionNumber>

// Build-time facts the updater and its settings page consult. This build has
// the settings half of the updater only.
namespace UpdateConfig {

QString applicationVersion();
QVersionNumber applicationVersionNumber();
// Whether the automatic update path (download, verify, hand-off) is built in.
bool autoUpdateCompiledIn();

} // namespace UpdateConfig
