#pragma once

#include <QString>

// Which application owns the window in the foreground, for the clipboard
// history's source column. Linux layer: this program when one of its windows
// is active; on X11 the active window's _NET_WM_PID and the executable
// behind /proc/<pid>/exe; otherwise nothing (empty).
namespace ForegroundApplication {

// "Pelmora" for this program, the executable path of another program, or
// empty when it cannot be told (Wayland, no window manager hint, a process
// of another user).
QString activeApplication();

// The executable of a process through "<procRoot>/<pid>/exe"; empty when the
// link cannot be read. A deleted executable keeps the kernel's " (deleted)"
// suffix out of the result.
QString executableOfProcess(qint64 pid, const QString &procRoot = QStringLiteral("/proc"));

} // namespace ForegroundApplication
