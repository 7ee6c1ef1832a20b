#pragma once

#include <QJsonValue>
#include <QString>
#include <QVariant>

// The process-wide flat key-value store of every setting, kept in memory and
// in the JSON settings file of the documents base. setValue() changes memory
// only; callers call save() when they want the change kept. Any thread may
// call it; one read-write lock guards the cache.
class AppSettingsStore
{
public:
    static void ensureInitialized();

    static QVariant value(const QString &key, const QVariant &defaultValue = QVariant());
    static bool contains(const QString &key);
    static void setValue(const QString &key, const QVariant &value);
    static void remove(const QString &key);
    static void removeWithPrefix(const QString &prefix);

    // Writes the whole cache atomically. False on any open, write, flush or
    // commit error; the old file then stays as it was. Saves are serialised.
    static bool save();
    // setValue, then save; a failed save is not reported.
    static void setValueAndSave(const QString &key, const QVariant &value);
    // Whole-file writes made by save() since the process started (for
    // benchmarks and tests that count how often a step writes the file).
    static quint64 fileWriteCount();
    // Re-reads the settings file (no legacy import). True when an object was read.
    static bool reload();

    // The one tagged encoding of values that JSON has no form for (QSize,
    // QPoint, QRect, QByteArray); everything else goes through Qt's own
    // variant/JSON conversion. decode(encode(v)) == v for those types.
    static QJsonValue encodeValue(const QVariant &value);
    static QVariant decodeValue(const QJsonValue &value);

    static QString markerFilePath();

private:
    static bool loadFromFile();
    static void importFromRegistryIfNeeded();
    static bool writeMarker();
};
