#pragma once

#include "platform/NativePath.h"

#include <QByteArray>
#include <QString>

#include <fcntl.h>
#include <unistd.h>

namespace PelmoraBench {

// Writes the bytes to a file by its byte name (the names the benchmarks
// generate need not be UTF-8); false when it cannot be written whole.
inline bool writeRawFile(const QString &path, const QByteArray &bytes)
{
    const int fd = ::open(NativePath::encode(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    ::close(fd);
    return ok;
}

} // namespace PelmoraBench
