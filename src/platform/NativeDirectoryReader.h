#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Lists one folder with opendir/readdir, name by name as bytes. Qt's own
// listing silently drops names that are not valid UTF-8; here every name is
// seen, and callers decode it with NativePath so it still names the same
// entry. The entry type comes from readdir (one fstatat only where the file
// system leaves it unknown), so walking a large tree stats nothing else.
//
// The folder itself is opened without following a link in its last
// component: a walker that only enters what was listed as a real folder can
// never be led into a link cycle by a folder swapped for a link meanwhile.
class NativeDirectoryReader
{
public:
    enum class Kind { Regular, Directory, Link, Other };

    struct Entry
    {
        QByteArray name;
        Kind kind = Kind::Other;
    };

    struct Status
    {
        bool ok = false;
        bool directory = false;
        bool regularFile = false;
        qint64 size = 0;
        qint64 modifiedMs = 0;
        unsigned int mode = 0; // permission and type bits
        quint64 device = 0;
        quint64 inode = 0;
    };

    // followLastLink: open a folder given as a link too (a search location).
    explicit NativeDirectoryReader(const QString &folder, bool followLastLink = false);
    ~NativeDirectoryReader();
    NativeDirectoryReader(const NativeDirectoryReader &) = delete;
    NativeDirectoryReader &operator=(const NativeDirectoryReader &) = delete;

    bool isOpen() const { return m_dir != nullptr; }
    // The next entry ("." and ".." never); false at the end or on an error.
    bool next(Entry &entry);

    // The same without copying the name: name points into the reader's
    // buffer (NUL-terminated) and stays valid until the next call. For
    // walks that look at every name and keep only a few.
    struct RawEntry
    {
        const char *name = nullptr;
        qsizetype length = 0;
        Kind kind = Kind::Other;
    };
    bool nextRaw(RawEntry &entry);
    Status sizeAndTime(const char *name) const;
    Status status(const char *name, bool followLinks) const;
    // Status of an entry of this folder; followLinks decides for a link.
    Status status(const QByteArray &name, bool followLinks) const;

    // Size and modification time of an entry of this folder from one statx
    // call that asks for nothing else (no link is followed; regularFile
    // tells what the entry is now). device and inode stay 0.
    Status sizeAndTime(const QByteArray &name) const;
    // True when this process may read the entry (a check costs a system
    // call only when the permission bits do not let everybody read it).
    bool isReadable(const QByteArray &name, const Status &status) const;

    // Status of any path, given as text (encoded with NativePath).
    static Status statusOf(const QString &path, bool followLinks);

private:
    struct __dirstream *m_dir = nullptr;
    int m_fd = -1;
};
