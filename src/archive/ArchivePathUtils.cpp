#include "archive/ArchivePathUtils.h"

#include "platform/DriveList.h"
#include "platform/NativeFileStatus.h"
#include "platform/ShareCallGuard.h"

#include <QDir>

namespace {

QString clean(const QString &path)
{
    return QDir::cleanPath(QDir::fromNativeSeparators(path));
}

QString parentOf(const QString &path)
{
    const QString c = clean(path);
    const qsizetype slash = c.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0)
        return QStringLiteral("/");
    return c.left(slash);
}

QString nameOf(const QString &path)
{
    const QString c = clean(path);
    return c.mid(c.lastIndexOf(QLatin1Char('/')) + 1);
}

bool isInside(const QString &path, const QString &folder)
{
    if (folder == QLatin1String("/"))
        return path != folder && path.startsWith(folder);
    return path.startsWith(folder + QLatin1Char('/'));
}

bool isSeparator(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

// The parts between "/" or "\" separators, empty ones kept.
QStringList segmentsOf(const QString &path)
{
    QStringList segments;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= path.size(); ++i) {
        if (i == path.size() || isSeparator(path.at(i))) {
            segments.append(path.mid(start, i - start));
            start = i + 1;
        }
    }
    return segments;
}

} // namespace

bool ArchivePathUtils::isFilesystemRoot(const QString &path)
{
    if (path.trimmed().isEmpty())
        return false;
    const QString c = clean(path);
    if (c == QLatin1String("/"))
        return true;
    DriveList::Drive drive;
    return DriveList::findDrive(c, &drive);
}

bool ArchivePathUtils::containsFilesystemRoot(const QStringList &paths)
{
    for (const QString &p : paths) {
        if (isFilesystemRoot(p))
            return true;
    }
    return false;
}

QString ArchivePathUtils::commonParentDirectory(const QStringList &paths)
{
    if (paths.isEmpty())
        return {};
    QString common = parentOf(paths.constFirst());
    for (const QString &p : paths) {
        const QString c = clean(p);
        if (!c.startsWith(QLatin1Char('/')))
            return {};
        while (common != QLatin1String("/") && !isInside(c, common))
            common = parentOf(common);
        if (!isInside(c, common))
            return {};
    }
    return common;
}

QStringList ArchivePathUtils::relativeSourceArguments(const QStringList &paths, const QString &workingFolder)
{
    QStringList result;
    // Without a folder the names would be relative to wherever this process
    // runs, not to where the archiver does: the caller keeps absolute paths.
    if (workingFolder.trimmed().isEmpty())
        return result;
    const QDir folder(clean(workingFolder));
    for (const QString &p : paths)
        result << QDir::fromNativeSeparators(folder.relativeFilePath(clean(p)));
    return result;
}

QString ArchivePathUtils::defaultArchiveFileName(const QStringList &paths)
{
    if (paths.size() == 1) {
        const QString name = nameOf(paths.constFirst());
        if (!name.isEmpty())
            return name;
    }
    const QString common = commonParentDirectory(paths);
    const QString name = common.isEmpty() ? QString() : nameOf(common);
    return name.isEmpty() ? QStringLiteral("archive") : name;
}

QString ArchivePathUtils::suggestedArchivePath(const QStringList &paths, const QString &currentFolder)
{
    if (paths.isEmpty())
        return {};
    QString folder;
    // Asked of a share with the caller's short wait; one that does not
    // answer gets the suggestion beside the item, as for a file.
    const QString first = paths.constFirst();
    if (paths.size() == 1
        && ShareCallGuard::call<bool>(first, [first] { return NativeFileStatus::isDirectory(first); }).value_or(false))
        folder = parentOf(paths.constFirst());
    else if (!currentFolder.trimmed().isEmpty())
        folder = clean(currentFolder);
    else
        folder = parentOf(paths.constFirst());
    const QString name = defaultArchiveFileName(paths);
    return folder == QLatin1String("/") ? folder + name : folder + QLatin1Char('/') + name;
}

int ArchivePathUtils::zipPathConflict(const QStringList &paths, const QString &archivePath)
{
    const QString archive = clean(archivePath);
    for (const QString &p : paths) {
        if (clean(p) == archive)
            return 1;
    }
    for (const QString &p : paths) {
        const QString c = clean(p);
        // Only a source the archive would lie below is asked; a share that
        // does not answer counts as holding the archive, so it is refused.
        if (isInside(archive, c)
            && ShareCallGuard::call<bool>(c, [c] { return NativeFileStatus::isDirectory(c); }).value_or(true))
            return 2;
    }
    return 0;
}

bool ArchivePathUtils::isUnsafeEntryPath(const QString &entryPath)
{
    if (entryPath.isEmpty())
        return true;
    if (entryPath.startsWith(QLatin1Char('/')) || entryPath.startsWith(QLatin1Char('\\')))
        return true;
    // "C:" or "C:\x": a drive name; any other colon is an ordinary character.
    if (entryPath.size() >= 2 && entryPath.at(1) == QLatin1Char(':') && entryPath.at(0).isLetter())
        return true;
    // One pass over the characters: every member of a large archive comes
    // through here, so no list of segments is built.
    const QChar *chars = entryPath.constData();
    const qsizetype size = entryPath.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i <= size; ++i) {
        if (i < size && !isSeparator(chars[i]))
            continue;
        if (i - start == 2 && chars[start] == QLatin1Char('.') && chars[start + 1] == QLatin1Char('.'))
            return true;
        start = i + 1;
    }
    return false;
}

bool ArchivePathUtils::linkTargetEscapes(const QString &entryPath, const QString &target)
{
    if (target.isEmpty())
        return false;
    if (isUnsafeEntryPath(target) && !target.contains(QLatin1String("..")))
        return true; // absolute or a drive name
    // Walk from the link's folder; climbing above the destination escapes.
    QStringList stack = segmentsOf(entryPath);
    stack.removeAll(QString());
    stack.removeAll(QStringLiteral("."));
    if (!stack.isEmpty())
        stack.removeLast(); // the link's own name
    for (const QString &segment : segmentsOf(target)) {
        if (segment.isEmpty() || segment == QLatin1String("."))
            continue;
        if (segment == QLatin1String("..")) {
            if (stack.isEmpty())
                return true;
            stack.removeLast();
        } else {
            stack.append(segment);
        }
    }
    return false;
}
