#pragma once

#include <QString>

namespace PelmoraTest {

// What a process that ran past its limit is doing, read before it is ended
// so that a test that had to kill a helper child can say what the child
// waited on instead of failing without a word: for the process and every
// process below it (a FUSE daemon it runs, a tool it started) the state the
// kernel keeps (running, sleeping, stopped, a zombie that ended with a
// status), and for each thread where it waits in the kernel; then, where gdb
// is installed, the stacks of the process's own threads, which name the
// function that waits (a modal dialog's event loop, a call into a stopped
// share). Reads /proc only, apart from gdb, which is given a limit of its
// own.
QString describeHungProcess(qint64 pid);

} // namespace PelmoraTest
