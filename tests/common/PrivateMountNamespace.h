#pragma once

#include <QString>

namespace PelmoraTest {

// Puts this process into a mount namespace of its own whose mounts are
// private, so what a test mounts there is seen nowhere else on the machine
// and ends with the process. Without root, through a user namespace of its
// own. False, with the reason, where the machine allows neither; call it in
// a helper child, never in the test program itself.
bool enterPrivateMountNamespace(QString *why);

} // namespace PelmoraTest
