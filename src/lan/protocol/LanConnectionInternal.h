#pragma once

// Shared by the two halves of LanConnection (LanConnection.cpp sends and
// closes, LanConnectionReceive.cpp receives). Not for other modules.

#include <QCoreApplication>
#include <QString>
#include <QtGlobal>

namespace LanConnectionInternal {

// The connection's user texts, translated in one context.
inline QString text(const char *source)
{
    return QCoreApplication::translate("QObject", source);
}

// Frames from this size on (file chunks) are sealed and opened on cipher
// threads, and their buffers come from pools.
constexpr qsizetype LargeFrameBytes = 64 * 1024;

} // namespace LanConnectionInternal
