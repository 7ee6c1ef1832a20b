#pragma once

#include <QJsonObject>
#include <QString>

#include <sys/stat.h>

// What a run knows of one file it is about to put in place under its final
// name, written down before the rename: the file it made (its identity and
// size) and its source as its bytes were read. After a kill the next start
// tells from it whether the file under that name is the run's own finished
// copy, and whether the source is still exactly what was read, instead of
// guessing from sizes and times.
struct PlacedFileRecord
{
    QString source;
    QString destination; // the final name
    bool move = false;
    // The file made, as fstat told once its bytes were written. device is
    // only what it was then: the file system it lies on is told by
    // fileSystem (FileSystemIdentity), which outlives a remount; a record
    // of an older build has none and is held to its device number.
    QString fileSystem;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1;
    // The source as the copy read it (fstat of the open source after its
    // bytes): what the last look before its delete compares with.
    QString sourceFileSystem;
    quint64 sourceDevice = 0;
    quint64 sourceInode = 0;
    quint32 sourceMode = 0;
    qint64 sourceSize = -1;
    qint64 sourceMtimeSec = 0;
    qint64 sourceMtimeNsec = 0;
    qint64 sourceCtimeSec = 0;
    qint64 sourceCtimeNsec = 0;
    // When the source was made, where its file system tells (statx): a new
    // file that was given the freed inode of the old one is told apart by
    // it. 0: not known.
    qint64 sourceBirthSec = 0;
    qint64 sourceBirthNsec = 0;
    // The mount points of the shares that held the source and the file
    // made (empty: a local disk): a record whose share is not mounted at
    // the next start waits for it.
    QString sourceShare;
    QString destinationShare;

    static PlacedFileRecord of(const QString &source, const QString &destination, bool move, const struct stat &made,
                               const struct stat &sourceRead);
    bool isValid() const;
    // The source's stat as recorded, for SourceMetadataGuard::lookBeforeRemoval.
    struct stat sourceStat() const;
    // Whether st (an lstat of the destination) is the very file recorded:
    // a regular file with the same inode and size on the same file system.
    bool isPlacedFile(const struct stat &st) const;
    // Whether st (an lstat of the source's path) names the very source the
    // copy read (whatever it holds now): the same file system, inode and,
    // where known, birth time. birthSec/birthNsec: 0 when not known.
    bool isSameSource(const struct stat &st, qint64 birthSec, qint64 birthNsec) const;
    // Whether the file now at the destination is the one recorded (false
    // when nothing or another file is there, or it cannot be looked at).
    bool placedFileIsThere() const;

    // 64-bit numbers are written as decimal text: a JSON number holds 53 bits.
    QJsonObject toJson() const;
    // An invalid record for anything incomplete or mistyped.
    static PlacedFileRecord fromJson(const QJsonObject &object);
};
