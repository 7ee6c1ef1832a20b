#pragma once

#include <QtGlobal>

// Takes what a connected stream socket holds right now straight into the
// caller's memory, without blocking and without a buffer in between: up to
// maxBytes, the count returned. 0 when nothing is there yet, the peer has
// closed or the socket failed; the socket's owner learns of those on its
// own next read, which sees the same end or error.
qint64 readSocketNow(qintptr socketDescriptor, char *into, qint64 maxBytes);
