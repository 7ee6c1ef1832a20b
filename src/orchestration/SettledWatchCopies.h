#pragma once

#include <QList>
#include <QString>

// Recordings of folder-watch copy jobs that a killed run had already copied
// whole, found at the next start from its journal: the watch takes them as
// filed instead of filing them again (which would make a second copy). Kept
// in <data>/recovery/settled_watch_copies.json until the watch's state that
// names them as filed is saved, so a kill in between loses nothing. Any
// thread.
class SettledWatchCopies
{
public:
    SettledWatchCopies() = delete;

    struct Entry
    {
        QString path;     // the source as the watch job named it
        qint64 size = -1; // as the copy read it
        qint64 mtimeMs = 0;
    };

    static QString filePath();
    // Adds to what is waiting; false when it could not be saved.
    static bool add(const QList<Entry> &entries);
    // What is waiting (it stays until forget).
    static QList<Entry> waiting();
    // Removes these entries once the watch's state that names them is
    // saved (an entry added again meanwhile with another size or time
    // stays); false when the file could not be saved.
    static bool forget(const QList<Entry> &entries);
};
