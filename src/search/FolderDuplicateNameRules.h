#pragma once

#include <QString>
#include <QStringList>

// The folder tests of the duplicate-folder search: broadcaster-like names,
// folders of broadcaster subfolders, folders holding videos, and whether
// two name keys are similar. They only read directory listings (byte-exact,
// links not followed) and keep no state.
namespace FolderDuplicateNameRules {

// 29 broadcaster names and 10 video extensions, lower case.
const QStringList &broadcasterPatterns();
const QStringList &videoExtensions();

bool isBroadcasterLikeName(const QString &folderName);
int countBroadcasterSubfolders(const QString &folderPath);
bool directoryHasVideoFiles(const QString &folderPath);
// Absolute, "/"-separated, without "." / ".." segments or a trailing slash.
QString cleanPath(const QString &path);
// Containment, edit distance at most 2 (longer key over 3), or a shared
// prefix or suffix of 3+ covering half the longer key.
bool keysAreSimilar(const QString &a, const QString &b);
int editDistance(const QString &a, const QString &b);

} // namespace FolderDuplicateNameRules
