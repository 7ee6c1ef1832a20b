#include "watch/WatchCanonicalPath.h"

#include "platform/NativePath.h"
#include "watch/WatchPathSafety.h"

#include <QDir>

#include <cstdlib>
#include <cstring>

QString watchCanonicalPath(const QString &path)
{
    const QString absolute = WatchPathRules::absoluteText(path);
    if (absolute.isEmpty())
        return QString();

    // A NUL would cut the name short at the system call and name another
    // file, so such a text is only ever cleaned, never looked up.
    if (!absolute.contains(QChar(0))) {
        // realpath, not QFileInfo: QFileInfo encodes through UTF-8 and would
        // look up a different name for a path that is not valid UTF-8.
        if (char *resolved = ::realpath(NativePath::encode(absolute).constData(), nullptr)) {
            const QString result = NativePath::decode(resolved, qsizetype(std::strlen(resolved)));
            std::free(resolved);
            return result;
        }
    }
    return QDir::cleanPath(absolute);
}
