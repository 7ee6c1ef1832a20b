#include "watch/WatchCanonicalPath.h"

#include "platform/NativePath.h"
#include "platform/ShareCallGuard.h"
#include "watch/WatchPathSafety.h"

#include <QDir>

#include <cstdlib>
#include <cstring>
#include <optional>

QString watchCanonicalPath(const QString &path)
{
    const QString absolute = WatchPathRules::absoluteText(path);
    if (absolute.isEmpty())
        return QString();

    // A NUL would cut the name short at the system call and name another
    // file, so such a text is only ever cleaned, never looked up.
    if (!absolute.contains(QChar(0))) {
        // realpath, not QFileInfo: QFileInfo encodes through UTF-8 and would
        // look up a different name for a path that is not valid UTF-8. On a
        // share that does not answer the path stays as written, cleaned, as
        // for a path that does not exist.
        const QByteArray native = NativePath::encode(absolute);
        const std::optional<QString> resolved = ShareCallGuard::call<QString>(absolute, [native] {
            char *found = ::realpath(native.constData(), nullptr);
            if (!found)
                return QString();
            const QString result = NativePath::decode(found, qsizetype(std::strlen(found)));
            std::free(found);
            return result;
        });
        if (resolved && !resolved->isEmpty())
            return *resolved;
    }
    return QDir::cleanPath(absolute);
}
