#pragma once

#include <QString>

#include <functional>

namespace PelmoraTest {

// Puts this process into a mount namespace of its own whose mounts are
// private, so what a test mounts there is seen nowhere else on the machine
// and ends with the process. Without root, through a user namespace of its
// own. False, with the reason, where the machine allows neither; call it in
// a helper child, never in the test program itself.
bool enterPrivateMountNamespace(QString *why);

// The body of a helper child that mounts what it needs: ignores SIGPIPE,
// enters a private mount namespace and runs the scenario with an
// application on Qt's offscreen platform (with the screens QT_QPA_PLATFORM
// gives it, when it names that platform; on the X server DISPLAY names when
// it names xcb, for a helper of an X11 class), then prints what the scenario
// returns (empty: passed). Returns 0 when it passed, 1 when it did not, and
// noNamespaceCode, with the reason printed, where no namespace can be had.
int runInPrivateMountNamespace(const char *name, const std::function<QString()> &scenario, int noNamespaceCode = 1);

} // namespace PelmoraTest
