#pragma once

#include <QString>

// The user texts of the snake_case error codes that endpoint operations answer
// with, local and on a peer alike (the LAN protocol speaks the same codes).
namespace EndpointErrorText {
// Through the translation table ("QObject" context). Codes are compared
// exactly; an unknown code, the empty one included, gives the generic failure text.
QString userMessage(const QString &code);
} // namespace EndpointErrorText
