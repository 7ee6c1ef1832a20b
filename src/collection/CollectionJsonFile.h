#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1String>
#include <QString>

// The guarded reading and atomic writing shared by the three collection
// files (profiles, pending deletes, history), and their one time format.
//
// A file that exists but cannot be used (not JSON, not an object, or its
// list key holding something other than an array) is reported as damaged:
// a copy is kept aside once per damaged version, and the stores refuse to
// write over it, so nothing it still holds is lost and no run starts from
// an empty stand-in.
class CollectionJsonFile
{
public:
    struct ReadResult
    {
        bool ok = false;      // the file was read and is usable, or is missing
        bool missing = false; // no file yet: an empty list
        QJsonObject root;
        QString error;        // why the file is unusable, with its path
        QString keptAsidePath; // the copy of a damaged file, when one was made
    };

    // Reads the object file at path; listKey names the array the file holds.
    static ReadResult read(const QString &path, QLatin1String listKey);
    // Writes the object through an atomic save (indented unless compact).
    static bool write(const QString &path, const QJsonObject &root, bool compact, QString *error);

    // UTC, ISO 8601, whole seconds, "Z"; empty for an invalid time.
    static QString timeText(const QDateTime &time);
    // A JSON number truncated toward zero to 64 bits (clamped at the ends);
    // 0 for anything that is not a number.
    static qint64 wholeNumber(const QJsonValue &value);
    // ISO 8601 text; an empty or unparsable text gives an invalid time.
    static QDateTime parseTime(const QString &text);
    // The text under `key`; empty when missing or not a string.
    static QString string(const QJsonObject &object, QLatin1String key);
    // The path with each backslash turned into "/", as the files keep paths.
    static QString slashes(QString path);
};
