#include "watch/WatchScanFilter.h"

#include "platform/PathKey.h"
#include "platform/ShareCallGuard.h"
#include "watch/WatchPathSafety.h"
#include "watch/WatchProfile.h"

#include <QDir>
#include <QString>

namespace {

bool isAscii(QStringView text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

char16_t asciiLower(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

// a and b of equal length; b already lower-case ASCII.
bool equalsAsciiFolded(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (asciiLower(a.at(i).unicode()) != b.at(i).unicode())
            return false;
    }
    return true;
}

bool containsAsciiFolded(QStringView haystack, QStringView needle)
{
    for (qsizetype i = 0; i + needle.size() <= haystack.size(); ++i) {
        if (equalsAsciiFolded(haystack.mid(i, needle.size()), needle))
            return true;
    }
    return false;
}

// Characters outside ASCII that a case-insensitive regular expression
// matches to an ASCII letter (KELVIN SIGN ~ k, LATIN SMALL LETTER LONG S ~ s);
// names holding one are left to the expression.
bool hasAsciiCaseTwin(QStringView text)
{
    for (QChar c : text) {
        if (c.unicode() == 0x212A || c.unicode() == 0x017F)
            return true;
    }
    return false;
}

// A canonical path is clean already; anything else goes through the key.
bool needsCleaning(QStringView path)
{
    if (path.isEmpty() || path.at(0) != u'/')
        return true;
    if (path.size() > 1 && path.endsWith(u'/'))
        return true;
    return path.contains(u"//") || path.contains(u"/./") || path.contains(u"/../") || path.endsWith(u"/.")
           || path.endsWith(u"/..");
}

bool viewIsBelow(QStringView key, QStringView folderKey)
{
    if (key.isEmpty() || folderKey.isEmpty() || key.size() <= folderKey.size() || !key.startsWith(folderKey))
        return false;
    return folderKey.endsWith(u'/') || key.at(folderKey.size()) == u'/';
}

QStringView parentView(QStringView key)
{
    while (key.size() > 1 && key.endsWith(u'/'))
        key.chop(1);
    const qsizetype slash = key.lastIndexOf(u'/');
    if (slash <= 0)
        return u"/";
    return key.left(slash);
}

QStringView fileNameView(QStringView path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? path : path.mid(slash + 1);
}

// The destination's key as the scan compares what it reads with it. A
// destination on a share other than the watch folder's, mounted outside the
// watch folder, holds nothing the scan reads: it is taken as written, so
// that a scan never waits on that share (slow, busy or silent) to learn
// where its folder really lies. Any other destination is looked up.
QString destinationKeyBeside(const QString &watchKey, const QString &destinationFolder)
{
    const QString absolute = WatchPathRules::absoluteText(destinationFolder);
    const QString destinationShare = absolute.isEmpty() ? QString() : ShareCallGuard::shareOf(absolute);
    if (!destinationShare.isEmpty() && !watchKey.isEmpty() && ShareCallGuard::shareOf(watchKey) != destinationShare
        && !PathKey::isSameOrInside(destinationShare, watchKey))
        return WatchPathRules::keyOfCanonical(QDir::cleanPath(absolute));
    return watchNormalizeDir(destinationFolder);
}

} // namespace

WatchScanFilter::WatchScanFilter(const QString &watchFolder, const QString &destinationFolder,
                                 bool includeSubfolders, const QStringList &extensions,
                                 const QStringList &excludeNameGlobs)
    : m_watchKey(watchNormalizeDir(watchFolder))
    , m_destinationKey(destinationKeyBeside(m_watchKey, destinationFolder))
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
        Exclusion exclusion;
        exclusion.regex = QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern),
                                             QRegularExpression::CaseInsensitiveOption);
        if (!exclusion.regex.isValid())
            continue; // excludes nothing, as in watchNameIsExcluded
        exclusion.regex.optimize();
        const bool leading = pattern.startsWith(QLatin1Char('*'));
        const bool trailing = pattern.size() > 1 && pattern.endsWith(QLatin1Char('*'));
        const QString literal = pattern.mid(leading ? 1 : 0, pattern.size() - (leading ? 1 : 0) - (trailing ? 1 : 0));
        const bool plain = isAscii(pattern) && !literal.isEmpty() && !literal.contains(QLatin1Char('*'))
                           && !literal.contains(QLatin1Char('?')) && !literal.contains(QLatin1Char('['))
                           && !literal.contains(QLatin1Char(']')) && !literal.contains(QLatin1Char('\\'));
        if (plain) {
            exclusion.text = literal.toLower();
            exclusion.kind = leading && trailing ? Exclusion::Kind::Contains
                             : leading           ? Exclusion::Kind::Suffix
                             : trailing          ? Exclusion::Kind::Prefix
                                                 : Exclusion::Kind::Equals;
        }
        m_excludes.append(exclusion);
    }
}

WatchScanFilter::WatchScanFilter(const WatchProfile &profile)
    : WatchScanFilter(profile.watchFolder, profile.destinationFolder, profile.includeSubfolders,
                      profile.extensions, profile.excludeNameGlobs)
{
}

bool WatchScanFilter::shouldSkip(const QString &canonicalPath) const
{
    QString cleaned;
    QStringView key = canonicalPath;
    if (needsCleaning(key)) {
        cleaned = WatchPathRules::keyOfCanonical(canonicalPath);
        key = cleaned;
    }
    if (!key.isEmpty() && !m_destinationKey.isEmpty()
        && (key == QStringView(m_destinationKey) || viewIsBelow(key, m_destinationKey)))
        return true;
    if (key.isEmpty() || m_watchKey.isEmpty())
        return true;
    if (key == QStringView(m_watchKey))
        return false;
    if (m_includeSubfolders)
        return !viewIsBelow(key, m_watchKey);
    // The parent of a canonical path is canonical already.
    return parentView(key) != QStringView(m_watchKey);
}

bool WatchScanFilter::extensionMatches(const QString &canonicalPath) const
{
    const QStringView name = fileNameView(canonicalPath);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0)
        return false;
    const QStringView suffix = name.mid(dot + 1).trimmed();
    if (suffix.isEmpty())
        return false;
    if (isAscii(suffix)) {
        for (const QString &key : m_extensionKeys) {
            if (equalsAsciiFolded(suffix, key))
                return true;
        }
        return false;
    }
    return m_extensionKeys.contains(suffix.toString().toLower());
}

bool WatchScanFilter::matches(const Exclusion &exclusion, QStringView name, bool nameNeedsRegex) const
{
    if (exclusion.kind == Exclusion::Kind::Regex || nameNeedsRegex)
        return exclusion.regex.match(name).hasMatch();
    const QStringView text = exclusion.text;
    switch (exclusion.kind) {
    case Exclusion::Kind::Equals:
        return equalsAsciiFolded(name, text);
    case Exclusion::Kind::Prefix:
        return name.size() >= text.size() && equalsAsciiFolded(name.left(text.size()), text);
    case Exclusion::Kind::Suffix:
        return name.size() >= text.size() && equalsAsciiFolded(name.right(text.size()), text);
    case Exclusion::Kind::Contains:
        return containsAsciiFolded(name, text);
    default:
        return false;
    }
}

bool WatchScanFilter::nameIsExcluded(const QString &canonicalPath) const
{
    const QStringView name = fileNameView(canonicalPath);
    const bool nameNeedsRegex = hasAsciiCaseTwin(name);
    for (const Exclusion &exclusion : m_excludes) {
        if (matches(exclusion, name, nameNeedsRegex))
            return true;
    }
    return false;
}

bool WatchScanFilter::accepts(const QString &canonicalPath) const
{
    // The cheapest test first; all three are pure, so the order does not
    // change the answer.
    return extensionMatches(canonicalPath) && !shouldSkip(canonicalPath) && !nameIsExcluded(canonicalPath);
}
