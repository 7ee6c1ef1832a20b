#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>

class QIODevice;

#include <functional>

// The one way the program writes and reads its JSON files.
//
// Saving goes through QSaveFile: the new content is written beside the file,
// flushed and renamed over it, so a crash or a full disk leaves either the old
// or the new file, never a truncated one; every failure is reported.
//
// Loading caps the size, checks the root type and, when a file exists but does
// not parse, keeps a copy of it ("<file>.broken-<yyyyMMddHHmmss>") before any
// later save can replace it.
class JsonFileIO
{
public:
    enum class Root { Object, Array, Any };

    enum class LoadStatus {
        Ok,
        Missing,      // no file: the caller starts from defaults
        Unreadable,   // exists but cannot be opened or read
        TooLarge,     // larger than the cap; left untouched
        ParseError,   // not JSON; a copy was kept aside
        WrongRoot     // JSON, but not the expected root; a copy was kept aside
    };

    struct LoadResult
    {
        LoadStatus status = LoadStatus::Missing;
        QJsonDocument document;
        QString error;             // readable reason when not Ok
        QString preservedCopyPath; // where a broken file was copied, if it was
        bool ok() const { return status == LoadStatus::Ok; }
        bool missing() const { return status == LoadStatus::Missing; }
        // True when a file exists that could not be used: callers must not
        // replace it with an empty document without the user's knowledge.
        bool failedOnExistingFile() const { return !ok() && !missing(); }
        QJsonObject object() const { return document.object(); }
        QJsonArray array() const { return document.array(); }
    };

    static constexpr qint64 DefaultMaxBytes = 64LL * 1024 * 1024;

    // Whether an unusable file is copied aside. Our own state files are
    // (a later save replaces them); files we only read and never write, such
    // as a user's import file or a shipped table, are left alone.
    enum class BrokenCopy { Keep, Skip };

    static LoadResult load(const QString &path, Root expectedRoot = Root::Object,
                           qint64 maxBytes = DefaultMaxBytes, BrokenCopy brokenCopy = BrokenCopy::Keep);

    // The same guarded load for a caller that parses the bytes itself (a
    // streaming reader for a large file): the parser answers Ok, ParseError
    // or WrongRoot with a reason; an unusable file is kept aside as above.
    // The result carries no document; the bytes are valid only during the
    // call (a large file's may live in memory released after it).
    using BytesParser = std::function<LoadStatus(const QByteArray &bytes, QString *reason)>;
    static LoadResult loadWith(const QString &path, const BytesParser &parser, qint64 maxBytes = DefaultMaxBytes,
                               BrokenCopy brokenCopy = BrokenCopy::Keep);

    static bool save(const QString &path, const QJsonDocument &document, QString *error = nullptr,
                     QJsonDocument::JsonFormat format = QJsonDocument::Indented);
    static bool save(const QString &path, const QJsonObject &object, QString *error = nullptr);
    static bool save(const QString &path, const QJsonArray &array, QString *error = nullptr);
    // Atomic write of arbitrary bytes (same guarantees as save).
    static bool saveBytes(const QString &path, const QByteArray &bytes, QString *error = nullptr);
    // The same for content written piece by piece (a large file need not be
    // built in memory first): the writer writes into the temporary file and
    // answers false on a failure, which discards it and leaves the old file.
    using StreamWriter = std::function<bool(QIODevice &out)>;
    static bool saveStreamed(const QString &path, const StreamWriter &writer, QString *error = nullptr);
    // As save, for files only their owner may read (0600 from the first
    // byte on: the temporary file is restricted before anything is written).
    static bool saveOwnerOnly(const QString &path, const QJsonDocument &document, QString *error = nullptr,
                              QJsonDocument::JsonFormat format = QJsonDocument::Indented);

    // An append-only log of JSON objects, one compact object a line: each
    // call writes its lines at the end of the file in one write(2) and
    // syncs the file's data before it returns, so its cost does not grow
    // with what the file holds already. A new file's folder is synced too.
    // The loader returns the whole lines that parse as objects, in order; a
    // line cut short by a kill or a power cut is skipped. *ok: false when
    // the file exists but could not be read (or is larger than maxBytes).
    static bool appendLines(const QString &path, const QList<QJsonObject> &objects, QString *error = nullptr);
    static QList<QJsonObject> loadLines(const QString &path, bool *ok, qint64 maxBytes = DefaultMaxBytes);

    // Test seam for crash tests: called with the target path once the new
    // content is complete in the temporary file (BeforeCommit) and once it has
    // replaced the target (AfterCommit). No hook is set in the program.
    enum class CommitStage { BeforeCommit, AfterCommit };
    using CommitHook = void (*)(const QString &path, CommitStage stage);
    static void setCommitHookForTesting(CommitHook hook);
    // Test seam for thread tests: called with the path on the reading thread
    // before a load opens the file. No hook is set in the program.
    using ReadHook = void (*)(const QString &path);
    static void setReadHookForTesting(ReadHook hook);

    // Removes what a save of path that was killed between its link and its
    // rename left beside it: "<name>.XXXXXX" (the temporary name QSaveFile
    // gives it: six letters or digits), only while it is a regular file of
    // this user holding a whole JSON document or not written for ten
    // minutes (no save under way has it), never anything else. The
    // caller makes sure no save of path runs meanwhile (its own lock or
    // thread). Returns how many went.
    static int removeLeftoverSaves(const QString &path);

    // Copies a file aside as "<path>.broken-<yyyyMMddHHmmss>" (a counter is
    // appended when that name exists). Returns the copy's path, empty on failure.
    static QString preserveBrokenFile(const QString &path);
};
