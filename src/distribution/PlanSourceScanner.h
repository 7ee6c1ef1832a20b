#pragma once

#include <QByteArray>
#include <QString>

#include "platform/NativeStat.h"

#include <string>
#include <vector>

// The scan of a distribution plan: the files named as sources and the files
// below the folders named as sources, read from the directory entries
// themselves (opendir/readdir and the entry type they report), so that a
// folder of 100,000 recordings costs about what `find -type f` costs.
//
// What is listed, in the order the file system yields it: regular files and
// links to regular files; hidden entries (a name that starts with ".") are
// left out and hidden folders not entered; links to folders, broken links and
// special files (pipes, sockets, devices) are left out. Readability is not
// tested: a file that cannot be read fails when it is transferred.
//
// Names are bytes. Each is decoded with NativePath, so a name that is not
// UTF-8 (Shift_JIS from an old recorder, a stray 0xFF) is listed like any
// other and its path encodes back to exactly the bytes on disk.
//
// A file is stat'ed only when asked for: during the walk (relative to its
// open folder) when the rules need file times for every file, otherwise
// afterwards for the files that were planned (statFiles). A file named as a
// source is read once when it is added, size and time with its type.
class PlanSourceScanner
{
public:
    struct File
    {
        QString path;          // absolute, cleaned, decoded
        qsizetype nameStart = 0;  // where the file name begins in path
        int folder = -1;       // folder the walk found it in; -1: named as a source
        std::size_t rawName = 0;  // offset of its NUL-terminated raw name (or path) in the name store
        bool statDone = false;
        bool statOk = false;
        qint64 size = 0;
        bool hasModifiedTime = false;
        qint64 modifiedMs = 0;
        bool hasBirthTime = false;
        qint64 birthMs = 0;

        QString fileName() const { return path.mid(nameStart); }
    };

    // walkFields: NativeStat fields read for every file during the walk (0: none).
    explicit PlanSourceScanner(unsigned walkFields = 0);

    // Looks at one source as given ("\" is taken as a separator only when the
    // path as given does not exist) and lists its files. False when nothing
    // exists there; missingPath then receives the path as tried.
    bool addSource(const QString &source, QString *missingPath);

    const std::vector<File> &files() const { return m_files; }

    // Reads the given fields of the files at these indexes that have not been
    // stat'ed yet: one statx each, relative to the file's folder.
    void statFiles(const std::vector<int> &indexes, unsigned fields);

    // Absolute (against the working folder, read as bytes) and cleaned.
    static QString absoluteCleanPath(const QString &path);

private:
    struct Folder
    {
        QByteArray path;  // as the walk opened it
    };
    struct Entry
    {
        std::size_t name = 0;  // offset in the name store
        std::size_t length = 0;
        std::size_t stat = 0;  // index into m_stats when statDone
        bool folder = false;
        bool statDone = false;
    };

    void walk(const QByteArray &folderBytes, const QString &folderText);
    std::size_t storeName(const char *bytes, std::size_t length);

    unsigned m_walkFields = 0;
    std::vector<Folder> m_folders;
    std::vector<File> m_files;
    std::vector<Entry> m_entries;   // entries of the folders being walked
    std::vector<NativeStat> m_stats;
    std::string m_names;
};
