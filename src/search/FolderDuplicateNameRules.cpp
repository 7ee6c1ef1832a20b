#include "search/FolderDuplicateNameRules.h"

#include "platform/NativeDirectoryReader.h"
#include "platform/NativePath.h"
#include "platform/PathKey.h"
#include "search/FolderDuplicateSearchService.h"

#include <QDir>
#include <QVector>

#include <algorithm>

namespace FolderDuplicateNameRules {

const QStringList &broadcasterPatterns()
{
    static const QStringList patterns = {
        QStringLiteral("nhk"),       QStringLiteral("nhk総合"),   QStringLiteral("nhkzongou"),
        QStringLiteral("etere"),     QStringLiteral("eテレ"),     QStringLiteral("日本テレビ"),
        QStringLiteral("日テレ"),    QStringLiteral("nittele"),   QStringLiteral("テレビ朝日"),
        QStringLiteral("tv朝日"),    QStringLiteral("tbs"),       QStringLiteral("テレビ東京"),
        QStringLiteral("テレ東"),    QStringLiteral("teretou"),   QStringLiteral("フジテレビ"),
        QStringLiteral("フジ"),      QStringLiteral("fuji"),      QStringLiteral("bs11"),
        QStringLiteral("wowow"),     QStringLiteral("atx"),       QStringLiteral("at-x"),
        QStringLiteral("tokyomx"),   QStringLiteral("tokyo mx"),  QStringLiteral("bs日テレ"),
        QStringLiteral("bs朝日"),    QStringLiteral("bs-tbs"),    QStringLiteral("bstbs"),
        QStringLiteral("bsテレ東"),  QStringLiteral("bsフジ"),
    };
    return patterns;
}

const QStringList &videoExtensions()
{
    static const QStringList extensions = {
        QStringLiteral("mp4"), QStringLiteral("mkv"), QStringLiteral("avi"),  QStringLiteral("mov"),
        QStringLiteral("ts"),  QStringLiteral("m2ts"), QStringLiteral("wmv"), QStringLiteral("flv"),
        QStringLiteral("webm"), QStringLiteral("m4v"),
    };
    return extensions;
}

bool isBroadcasterLikeName(const QString &folderName)
{
    const QString key = normalizeFolderNameForDuplicate(folderName, false);
    if (key.isEmpty())
        return false;
    for (const QString &pattern : broadcasterPatterns()) {
        const QString patternKey = normalizeFolderNameForDuplicate(pattern, false);
        if (key == patternKey || key.contains(patternKey) || patternKey.contains(key))
            return true;
    }
    return false;
}

int countBroadcasterSubfolders(const QString &folderPath)
{
    NativeDirectoryReader reader(folderPath);
    int count = 0;
    NativeDirectoryReader::Entry entry;
    while (reader.next(entry)) {
        if (entry.kind == NativeDirectoryReader::Kind::Directory
            && isBroadcasterLikeName(NativePath::decode(entry.name)))
            ++count;
    }
    return count;
}

bool directoryHasVideoFiles(const QString &folderPath)
{
    NativeDirectoryReader reader(folderPath);
    NativeDirectoryReader::Entry entry;
    while (reader.next(entry)) {
        if (entry.kind != NativeDirectoryReader::Kind::Regular)
            continue;
        const qsizetype dot = entry.name.lastIndexOf('.');
        if (dot < 0)
            continue;
        const QString suffix = NativePath::decode(entry.name.mid(dot + 1)).toLower();
        if (videoExtensions().contains(suffix, Qt::CaseSensitive))
            return true;
    }
    return false;
}

QString cleanPath(const QString &path)
{
    QString p = QDir::fromNativeSeparators(path);
    if (!p.startsWith(QLatin1Char('/')))
        p = QDir::currentPath() + QLatin1Char('/') + p;
    return PathKey::normalized(p);
}

int editDistance(const QString &a, const QString &b)
{
    QVector<int> row(b.size() + 1);
    for (qsizetype j = 0; j <= b.size(); ++j)
        row[j] = static_cast<int>(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = static_cast<int>(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int above = row[j];
            const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + cost});
            diagonal = above;
        }
    }
    return row[b.size()];
}

bool keysAreSimilar(const QString &a, const QString &b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    if (a.contains(b) || b.contains(a))
        return true;
    const qsizetype longer = std::max(a.size(), b.size());
    const qsizetype shorter = std::min(a.size(), b.size());
    // The distance is at least the difference of the lengths.
    if (longer > 3 && longer - shorter <= 2 && editDistance(a, b) <= 2)
        return true;
    qsizetype prefix = 0;
    while (prefix < shorter && a[prefix] == b[prefix])
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < shorter && a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix])
        ++suffix;
    return (prefix >= 3 && 2 * prefix >= longer) || (suffix >= 3 && 2 * suffix >= longer);
}

} // namespace FolderDuplicateNameRules
