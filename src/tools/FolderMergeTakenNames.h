#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

// The names taken in one target folder while the folder tools move entries
// into it: read from the disk once, then kept up to date by every move, so
// that finding the next free "name (n).ext" costs one decision per file
// instead of one look at the disk per number tried. Names are compared as
// the file system compares them (PathKey's case sensitivity: exact bytes on
// Linux). The disk stays the judge: a rename that refuses a name the set
// thought free adds that name and asks again.
class FolderMergeTakenNames
{
public:
    // Reads the entries of folder; false when it cannot be listed (the set
    // is then empty).
    bool load(const QString &folder);

    bool contains(const QByteArray &name) const;
    void insert(const QByteArray &name);
    void remove(const QByteArray &name);

    // The first "base (n).suffix" for name (n from 1) that is not taken, as
    // bytes; empty when there is none.
    QByteArray freeNumberedName(const QByteArray &name);

    // The n-th numbered form of name: split at the first dot, the base (and
    // only then the suffix) shortened so that the result fits NAME_MAX.
    static QString numberedName(const QString &name, int n);
    static constexpr int MaxNumber = 1000000;

private:
    QByteArray key(const QByteArray &name) const;

    QSet<QByteArray> m_names;
    // Per original name, the number its last search ended on: every number
    // below it is taken, as long as no numbered name has been removed.
    QHash<QByteArray, int> m_firstUntried;
};
