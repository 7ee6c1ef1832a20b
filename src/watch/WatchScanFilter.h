#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QStringView>

class WatchProfile;

// The file filter of one profile, prepared once per scan: folder keys,
// extension keys and exclusion patterns are computed up front, so testing a
// found file costs no system call, no pattern compilation and, for the usual
// names, no allocation.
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
    // An exclusion pattern. Patterns of ASCII text with "*" only at their
    // ends are matched by plain comparison; the rest by the compiled
    // expression, as watchNameIsExcluded does.
    struct Exclusion
    {
        enum class Kind { Equals, Prefix, Suffix, Contains, Regex };
        Kind kind = Kind::Regex;
        QString text; // the literal part, for the plain kinds
        QRegularExpression regex;
    };
    bool matches(const Exclusion &exclusion, QStringView name, bool nameNeedsRegex) const;

    QString m_watchKey;
    QString m_destinationKey;
    bool m_includeSubfolders = false;
    QStringList m_extensionKeys;
    QList<Exclusion> m_excludes;
};
