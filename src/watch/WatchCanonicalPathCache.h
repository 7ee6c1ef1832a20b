#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <deque>
#include <memory>

// watchCanonicalPath for many paths in a row (loading the watch state,
// folding a run's results back): the canonical form of each folder is looked
// up once, and each file then costs one lstat instead of a full realpath.
// Gives exactly what watchCanonicalPath gives; a path whose text is not
// already clean and absolute, or whose last segment is a symbolic link, goes
// through watchCanonicalPath itself. Folders are remembered for the life of
// the object, so keep one only for one batch: a folder asked for many times
// is listed once, and its names are answered from that listing.
//
// In a batch of noted paths, a folder that turns busy is read at once by a
// helper thread while the caller goes on reading its input, so the kernel's
// directory reads overlap the parsing of a large state file instead of
// following it; settle waits for them. Nothing of the helper is visible
// outside: the object is still used from one thread.
class WatchCanonicalPathCache
{
public:
    WatchCanonicalPathCache();
    ~WatchCanonicalPathCache();
    WatchCanonicalPathCache(const WatchCanonicalPathCache &) = delete;
    WatchCanonicalPathCache &operator=(const WatchCanonicalPathCache &) = delete;

    QString canonical(const QString &path);
    // canonical for a whole batch known in advance, in order: every folder
    // the paths name is looked up once and the busy ones are listed at once
    // (one directory read instead of one lstat per file, whose path walks
    // dominate a large batch). The answers are those of canonical.
    QList<QString> canonicalAll(const QList<QString> &paths);

    // The same batch in steps, for a reader that notes each path while its
    // text is still fresh in memory: note every path, settle once, then
    // answer each noted path with its ticket. The answers are those of
    // canonical.
    struct Ticket
    {
        void *folder = nullptr; // null: the text is not clean and absolute
        qsizetype slash = 0;
    };
    Ticket note(const QString &path);
    void settle();
    QString answer(const QString &path, const Ticket &ticket);

private:
    struct Folder
    {
        QString text;
        bool resolved = false;
        bool isDirectory = false;
        bool textIsCanonical = false; // the folder text is already its canonical form
        bool listed = false;
        bool queued = false; // handed to the helper thread, not yet taken back
        int lookups = 0;
        QString canonical; // without trailing "/" except for the root
        // Once a folder has been asked for often, it is read once and its
        // names answered from memory instead of one lstat each: loading a
        // state of 100,000 entries is otherwise dominated by path walks in
        // the kernel. Keys view into `names`.
        QStringList names;
        QHash<QStringView, unsigned char> types; // name -> dirent type
    };
    Folder &folder(QStringView text);
    Folder &entryFor(QStringView text);
    QString canonicalIn(Folder &parent, const QString &path, qsizetype slash);
    static void resolve(Folder &entry);
    static void list(Folder &entry);
    struct Lister;
    void startListing(Folder &entry);
    void finishListing();

    // Entries stay where they are (pointers to them are held across
    // insertions); keys view into each entry's text.
    std::deque<Folder> m_storage;
    // A folder's text with a hash computed once per lookup; keys with
    // different hashes never compare their texts.
    struct FolderKey
    {
        QStringView text;
        size_t hash = 0;
        static size_t hashOf(QStringView text);
        friend bool operator==(const FolderKey &a, const FolderKey &b)
        {
            return a.hash == b.hash && a.text == b.text;
        }
        friend size_t qHash(const FolderKey &key, size_t seed) { return key.hash ^ seed; }
    };
    QHash<FolderKey, Folder *> m_folders;
    std::unique_ptr<Lister> m_lister;
};
