#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

class WatchProfile;

// The file filter of one profile, prepared once per scan: folder keys,
// extension keys and compiled exclusion patterns are computed up front, so
// testing a found file costs no system call and no pattern compilation.
//
// It takes paths in the form the scan holds them: the canonical path of a
// file that exists (watchCanonicalPath). For such paths every answer equals
// the free functions' answer (watchShouldSkipScannedPath,
// watchExtensionMatches, watchNameIsExcluded).
class WatchScanFilter
{
public:
    WatchScanFilter(const QString &watchFolder, const QString &destinationFolder, bool includeSubfolders,
                    const QStringList &extensions, const QStringList &excludeNameGlobs);
    explicit WatchScanFilter(const WatchProfile &profile);

    bool shouldSkip(const QString &canonicalPath) const;
    bool extensionMatches(const QString &canonicalPath) const;
    bool nameIsExcluded(const QString &canonicalPath) const;
    // Not skipped, extension matches and name not excluded.
    bool accepts(const QString &canonicalPath) const;

    QString watchKey() const { return m_watchKey; }
    QString destinationKey() const { return m_destinationKey; }

private:
    QString m_watchKey;
    QString m_destinationKey;
    bool m_includeSubfolders = false;
    QStringList m_extensionKeys;
    QList<QRegularExpression> m_excludes;
};
