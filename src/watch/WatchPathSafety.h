#pragma once

#include <QString>
#include <QStringList>

// Path rules of the folder watch, shared by the watch service, its scan
// thread, the settings page, the helper and the inbox so that all of them
// answer the same way. No state; safe on any thread. The folder tests ask the
// file system (existence, links) through watchCanonicalPath.
//
// On Linux a folder key is the canonical path through the shared path key:
// exact to the letter ("/rec" and "/Rec" are different folders) and "/"
// stays the root's own separator. Extension and exclusion matching stay
// case-insensitive: recorders write ".TS" and ".ts" alike.

// The comparison key of a folder: canonical, no trailing "/" except the root
// itself. Empty for blank text; an empty key is never equal to, inside or
// around anything.
QString watchNormalizeDir(const QString &path);
bool watchPathsAreSame(const QString &a, const QString &b);
// True when path is root itself, lies directly in it or, when recursive,
// anywhere below it (whole segments only).
bool watchPathIsUnder(const QString &path, const QString &root, bool recursive);

// The guard against event paths that must not be acted on: true only for a
// "/"-absolute text that does not begin with "//" or two backslashes, holds
// no NUL and keeps no ".." segment after cleaning. Text only; the path need
// not exist.
bool watchIsLocalAbsolutePath(const QString &path);

// The suffix after the last "." of the file name, compared case-insensitively
// with each entry (one leading "." of an entry ignored).
bool watchExtensionMatches(const QString &filePath, const QStringList &extensions);
// Wildcard patterns against the file name, case-insensitively; blank
// patterns are skipped.
bool watchNameIsExcluded(const QString &filePath, const QStringList &patterns);

// True when distributed files could come back into the watch: the folders
// are the same, the destination lies in the watch folder (anywhere below it
// when subfolders are watched), or the watch folder lies below the
// destination.
bool watchDestinationOverlapsWatch(const QString &watchFolder, const QString &destinationFolder,
                                   bool includeSubfolders);
// True when a found file must not become a candidate of the profile: it lies
// in the destination, or outside the watched area.
bool watchShouldSkipScannedPath(const QString &filePath, const QString &watchFolder,
                                const QString &destinationFolder, bool includeSubfolders);

// Helpers shared with the prepared scan filter, so both give one answer.
namespace WatchPathRules {
// Folder key of a path that is already canonical (no file-system access).
QString keyOfCanonical(const QString &canonicalPath);
// Absolute parent folder of a path, textually (the root's parent is "/").
QString parentOf(const QString &absolutePath);
// True when key lies strictly below folderKey (whole segments).
bool keyIsBelow(const QString &key, const QString &folderKey);
// The lower-case suffix of the file name, empty when there is none.
QString fileSuffixLower(const QString &filePath);
QString fileNameOf(const QString &filePath);
// An extension list entry in the form compared with suffixes.
QString extensionEntryKey(const QString &entry);
} // namespace WatchPathRules

namespace WatchPathRules {
// Trimmed and made absolute against the working directory; not cleaned and
// not resolved.
QString absoluteText(const QString &path);
} // namespace WatchPathRules
