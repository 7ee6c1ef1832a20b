#pragma once

// Shared by the sources of WatchService. Not for other modules.

#include "watch/WatchPathSafety.h"
#include "watch/WatchProfile.h"
#include "watch/WatchProfileStore.h"

#include <QCoreApplication>
#include <QString>

namespace WatchServiceInternal {

inline QString tr(const char *text)
{
    return QCoreApplication::translate("WatchService", text);
}

inline QString title()
{
    return tr("自動振り分け：録画整理");
}

inline WatchProfileStore *profiles()
{
    return WatchProfileStore::instance();
}

inline bool sameFolders(const WatchProfile &p)
{
    return watchPathsAreSame(p.watchFolder, p.destinationFolder);
}

} // namespace WatchServiceInternal
