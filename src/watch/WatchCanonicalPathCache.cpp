#include "watch/WatchCanonicalPathCache.h"

#include "platform/NativePath.h"
#include "watch/WatchCanonicalPath.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

namespace {

// Absolute, no empty, "." or ".." segment, no trailing "/", no NUL, no blank
// at either end: the text is its own cleaned form.
bool isCleanAbsolute(const QString &path)
{
    const qsizetype n = path.size();
    if (n < 2 || path.at(0) != QLatin1Char('/') || path.at(n - 1) == QLatin1Char('/'))
        return false;
    if (path.at(0).isSpace() || path.at(n - 1).isSpace())
        return false;
    qsizetype segmentStart = 1;
    for (qsizetype i = 1; i <= n; ++i) {
        if (i < n && path.at(i).unicode() == 0)
            return false;
        if (i == n || path.at(i) == QLatin1Char('/')) {
            const qsizetype length = i - segmentStart;
            if (length == 0)
                return false;
            if (length <= 2 && path.at(segmentStart) == QLatin1Char('.')
                && (length == 1 || path.at(segmentStart + 1) == QLatin1Char('.')))
                return false;
            segmentStart = i + 1;
        }
    }
    return true;
}

} // namespace

const WatchCanonicalPathCache::Folder &WatchCanonicalPathCache::folder(const QString &text)
{
    auto it = m_folders.constFind(text);
    if (it != m_folders.constEnd())
        return it.value();
    Folder entry;
    if (char *resolved = ::realpath(NativePath::encode(text).constData(), nullptr)) {
        struct stat st {};
        if (::stat(resolved, &st) == 0 && S_ISDIR(st.st_mode)) {
            entry.isDirectory = true;
            entry.canonical = NativePath::decode(resolved, qsizetype(std::strlen(resolved)));
        }
        std::free(resolved);
    }
    return m_folders.insert(text, entry).value();
}

QString WatchCanonicalPathCache::canonical(const QString &path)
{
    if (!isCleanAbsolute(path))
        return watchCanonicalPath(path);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folderText = slash == 0 ? QStringLiteral("/") : path.left(slash);
    const Folder &parent = folder(folderText);
    // realpath fails when the folder does not exist; the path is then
    // returned cleaned, which it already is.
    if (!parent.isDirectory)
        return path;
    const QStringView name = QStringView(path).mid(slash + 1);
    QString joined = parent.canonical;
    if (!joined.endsWith(QLatin1Char('/')))
        joined += QLatin1Char('/');
    joined += name;
    struct stat st {};
    if (::lstat(NativePath::encode(joined).constData(), &st) != 0)
        return path; // missing (or not searchable): realpath fails alike
    if (S_ISLNK(st.st_mode))
        return watchCanonicalPath(path);
    return joined;
}
