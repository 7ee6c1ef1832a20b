#include "archive/ArchiveFormatRegistry.h"

#include "platform/PathText.h"

namespace {

QList<ArchiveFormat> buildFormats()
{
    auto make = [](const char *id, const char *name, QStringList suffixes, bool folders, bool multiple,
                   const char *type, bool compressedTar) {
        ArchiveFormat f;
        f.id = QString::fromLatin1(id);
        f.displayName = QString::fromLatin1(name);
        f.suffixes = std::move(suffixes);
        f.canHoldFolders = folders;
        f.canHoldMultipleFiles = multiple;
        f.sevenZipType = QString::fromLatin1(type);
        f.compressedTar = compressedTar;
        return f;
    };
    // Compound formats come first so that "a.tar.gz" is TAR.GZ, not GZIP.
    return {
        make("tar.gz", "TAR.GZ", {QStringLiteral("tar.gz"), QStringLiteral("tgz")}, true, true, "gzip", true),
        make("tar.bz2", "TAR.BZ2", {QStringLiteral("tar.bz2"), QStringLiteral("tbz2"), QStringLiteral("tbz")}, true,
             true, "bzip2", true),
        make("tar.xz", "TAR.XZ", {QStringLiteral("tar.xz"), QStringLiteral("txz")}, true, true, "xz", true),
        make("zip", "ZIP", {QStringLiteral("zip")}, true, true, "zip", false),
        make("7z", "7Z", {QStringLiteral("7z")}, true, true, "7z", false),
        make("rar", "RAR", {QStringLiteral("rar")}, true, true, "rar", false),
        make("tar", "TAR", {QStringLiteral("tar")}, true, true, "tar", false),
        make("gzip", "GZIP", {QStringLiteral("gz")}, false, false, "gzip", false),
        make("bzip2", "BZIP2", {QStringLiteral("bz2")}, false, false, "bzip2", false),
        make("xz", "XZ", {QStringLiteral("xz")}, false, false, "xz", false),
    };
}

} // namespace

const QList<ArchiveFormat> &ArchiveFormatRegistry::formats()
{
    static const QList<ArchiveFormat> all = buildFormats();
    return all;
}

ArchiveFormat ArchiveFormatRegistry::formatById(const QString &id)
{
    for (const ArchiveFormat &f : formats()) {
        if (f.id == id)
            return f;
    }
    return {};
}

QString ArchiveFormatRegistry::formatIdForPath(const QString &path)
{
    const QString name = PathText::fileName(path);
    for (const ArchiveFormat &f : formats()) {
        for (const QString &suffix : f.suffixes) {
            // A name that is only the suffix (".zip") is no archive name.
            if (name.size() > suffix.size() + 1
                && name.endsWith(QLatin1Char('.') + suffix, Qt::CaseInsensitive))
                return f.id;
        }
    }
    return {};
}

bool ArchiveFormatRegistry::isArchivePath(const QString &path)
{
    return !formatIdForPath(path).isEmpty();
}

QString ArchiveFormatRegistry::ensureArchiveSuffix(const QString &path, const QString &formatId)
{
    const ArchiveFormat format = formatById(formatId);
    if (!format.isValid() || path.isEmpty())
        return path;
    for (const QString &suffix : format.suffixes) {
        if (PathText::fileName(path).endsWith(QLatin1Char('.') + suffix, Qt::CaseInsensitive))
            return path;
    }
    return path + QLatin1Char('.') + format.suffixes.constFirst();
}

QString ArchiveFormatRegistry::filterForFormat(const QString &formatId)
{
    const ArchiveFormat format = formatById(formatId);
    if (!format.isValid())
        return {};
    QStringList patterns;
    for (const QString &suffix : format.suffixes)
        patterns << QStringLiteral("*.") + suffix;
    return tr("%1アーカイブ (%2)").arg(format.displayName, patterns.join(QLatin1Char(' ')));
}

QString ArchiveFormatRegistry::fileDialogFilter(const QStringList &formatIds)
{
    QStringList filters;
    for (const QString &id : formatIds) {
        const QString filter = filterForFormat(id);
        if (!filter.isEmpty())
            filters << filter;
    }
    return filters.join(QStringLiteral(";;"));
}

QString ArchiveFormatRegistry::formatIdFromFileDialogFilter(const QString &filter)
{
    for (const ArchiveFormat &f : formats()) {
        if (filterForFormat(f.id) == filter)
            return f.id;
    }
    // A filter built in another language: read its first pattern.
    const qsizetype open = filter.indexOf(QLatin1String("(*."));
    if (open >= 0) {
        const qsizetype start = open + 3;
        qsizetype end = start;
        while (end < filter.size() && filter.at(end) != QLatin1Char(' ') && filter.at(end) != QLatin1Char(')'))
            ++end;
        const QString suffix = filter.mid(start, end - start);
        for (const ArchiveFormat &f : formats()) {
            if (f.suffixes.contains(suffix, Qt::CaseInsensitive))
                return f.id;
        }
    }
    return {};
}
