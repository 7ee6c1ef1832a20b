#pragma once

// Shared by the sources of WatchCandidateStore. Not for other modules.

#include "platform/NativePath.h"
#include "watch/WatchCandidateState.h"

#include <QString>
#include <QtGlobal>

namespace WatchCandidateStoreInternal {

inline bool isRunning(WatchCandidateState state)
{
    return state == WatchCandidateState::Recording || state == WatchCandidateState::Planning
           || state == WatchCandidateState::Transferring;
}

// A path read from the state is taken exactly as it was written: the store
// only ever writes the canonical paths it holds, and trimming, cleaning or
// resolving the text here would name another file (a name may end in a
// space). An entry whose path is empty is dropped; one whose path is not
// absolute (it would depend on the working folder) or holds a NUL (the
// system call would see a shorter name) is dropped with a log line.
inline bool watchStoreKeepsStoredPath(const QString &path, const char *kind)
{
    if (path.isEmpty())
        return false;
    if (path.startsWith(QLatin1Char('/')) && !path.contains(QChar(0)))
        return true;
    QString shown = NativePath::displayText(path);
    shown.replace(QChar(0), QStringLiteral("\\0"));
    qWarning("[WATCH] watch state: %s entry dropped, its path is %s: \"%s\"", kind,
             path.contains(QChar(0)) ? "holding NUL" : "not absolute", qUtf8Printable(shown));
    return false;
}

inline QString writtenStateId(WatchCandidateState state)
{
    if (isRunning(state))
        return watchCandidateStateId(WatchCandidateState::WaitingStable);
    return watchCandidateStateId(state);
}

} // namespace WatchCandidateStoreInternal
