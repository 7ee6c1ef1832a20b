#pragma once

#include <QString>
#include <QtGlobal>

// The updater's folders. Work folders live in a per-user root,
// ~/.cache/Pelmora/update (the XDG cache folder), never in the shared
// temporary folder; the root and each work folder are made 0700 and checked
// with lstat before every use (a directory, not a link, owned by this user,
// no access for others). Backups of replaced versions lie beside the program
// folder, on its file system. Naming a folder creates nothing; prepare does.
namespace UpdatePaths {

QString workRoot();
QString downloadDirectory();
QString extractDirectory();
QString updaterDirectory();
// "<program folder>-backups" beside the program folder (by default the
// folder of the running program).
QString backupDirectory(const QString &programFolder = QString());
// The record the updater leaves for the program it starts again after a
// refused or undone update ("outcome.json" in the work root).
QString outcomeFilePath();
// The name in the download folder; an empty name becomes "update.zip". A
// name that is not one plain file name is refused (empty result).
QString downloadFilePath(const QString &fileName);

// Makes the work root and, below it, `directory` (which must lie inside the
// root) with mode 0700, and checks both with lstat. False with "work
// directory is unsafe" when something else sits there (a link, another
// owner's folder, a file), or "could not create work directory".
bool prepareWorkDirectory(const QString &directory, QString *error = nullptr);

bool hasFreeSpace(const QString &directory, qint64 requiredBytes);
// A temporary file can be made in the program folder and in its parent (the
// folder switch renames inside the parent). The only error text is "not
// writable".
bool installDirectoryIsWritable(const QString &directory, QString *error = nullptr);

} // namespace UpdatePaths
