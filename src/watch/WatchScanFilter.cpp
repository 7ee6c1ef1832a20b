#include "watch/WatchScanFilter.h"

#include "watch/WatchPathSafety.h"
#include "watch/WatchProfile.h"

WatchScanFilter::WatchScanFilter(const QString &watchFolder, const QString &destinationFolder,
                                 bool includeSubfolders, const QStringList &extensions,
                                 const QStringList &excludeNameGlobs)
    : m_watchKey(watchNormalizeDir(watchFolder))
    , m_destinationKey(watchNormalizeDir(destinationFolder))
    , m_includeSubfolders(includeSubfolders)
{
    for (const QString &entry : extensions) {
        const QString key = WatchPathRules::extensionEntryKey(entry);
        // An empty key can never equal a suffix, which is never empty.
        if (!key.isEmpty() && !m_extensionKeys.contains(key))
            m_extensionKeys.append(key);
    }
    for (const QString &raw : excludeNameGlobs) {
        const QString pattern = raw.trimmed();
        if (pattern.isEmpty())
            continue;
        QRegularExpression re(QRegularExpression::wildcardToRegularExpression(pattern),
                              QRegularExpression::CaseInsensitiveOption);
        if (!re.isValid())
            continue; // excludes nothing, as in watchNameIsExcluded
        re.optimize();
        m_excludes.append(re);
    }
}

WatchScanFilter::WatchScanFilter(const WatchProfile &profile)
    : WatchScanFilter(profile.watchFolder, profile.destinationFolder, profile.includeSubfolders,
                      profile.extensions, profile.excludeNameGlobs)
{
}

bool WatchScanFilter::shouldSkip(const QString &canonicalPath) const
{
    const QString key = WatchPathRules::keyOfCanonical(canonicalPath);
    if (!key.isEmpty() && !m_destinationKey.isEmpty()
        && (key == m_destinationKey || WatchPathRules::keyIsBelow(key, m_destinationKey)))
        return true;
    if (key.isEmpty() || m_watchKey.isEmpty())
        return true;
    if (key == m_watchKey)
        return false;
    if (m_includeSubfolders)
        return !WatchPathRules::keyIsBelow(key, m_watchKey);
    // The parent of a canonical path is canonical already.
    return WatchPathRules::parentOf(key) != m_watchKey;
}

bool WatchScanFilter::extensionMatches(const QString &canonicalPath) const
{
    const QString suffix = WatchPathRules::fileSuffixLower(canonicalPath);
    return !suffix.isEmpty() && m_extensionKeys.contains(suffix);
}

bool WatchScanFilter::nameIsExcluded(const QString &canonicalPath) const
{
    const QString name = WatchPathRules::fileNameOf(canonicalPath);
    for (const QRegularExpression &re : m_excludes) {
        if (re.match(name).hasMatch())
            return true;
    }
    return false;
}

bool WatchScanFilter::accepts(const QString &canonicalPath) const
{
    return !shouldSkip(canonicalPath) && extensionMatches(canonicalPath) && !nameIsExcluded(canonicalPath);
}
