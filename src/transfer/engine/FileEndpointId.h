#pragma once

#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>

// Names one file or folder wherever it lives: a local path on this PC, or a
// path inside a share of a paired LAN device. A plain value; malformed input
// gives an identifier whose isValid() is false, never an error.
class FileEndpointId
{
public:
    enum class Kind : qint32 {
        Local = 0,
        Lan = 1,
    };

    Kind kind = Kind::Local;
    QString deviceId; // LAN only
    QString shareId;  // LAN only
    QString path;     // local: cleaned full path; LAN: protocol path below the share root

    static FileEndpointId local(const QString &path);
    static FileEndpointId lan(const QString &deviceId, const QString &shareId, const QString &relativePath);
    // Reads the text form ("local:…", "lan:dev:share:path" or a bare path).
    static FileEndpointId parse(const QString &text);
    static bool isLanEncoded(const QString &text);
    static FileEndpointId fromSettingsJson(const QJsonObject &object);
    // Accepts any stored form: settings JSON map, JSON text, text form or bare path.
    static FileEndpointId fromStoredVariant(const QVariant &value);

    // The form of a LAN path on the wire: "/" separators, no empty segments,
    // no leading or trailing "/". Spaces, "." and ".." are kept as they are.
    static QString protocolPath(const QString &path);

    bool isLocal() const { return kind == Kind::Local; }
    bool isLan() const { return kind == Kind::Lan; }
    bool isValid() const;
    bool sameLanDevice(const FileEndpointId &other) const;
    QString toString() const;
    QString displayPath() const;
    QJsonObject toSettingsJson() const;
    FileEndpointId child(const QString &name) const;
    QString relativeChildPath(const FileEndpointId &descendant) const;

    bool operator==(const FileEndpointId &other) const = default;
};

QStringList encodeEndpointList(const QList<FileEndpointId> &endpoints);
// Keeps valid results and every LAN result, so a malformed "lan:" text still
// tells the caller that a LAN location was meant.
QList<FileEndpointId> decodeEndpointList(const QStringList &texts);

Q_DECLARE_METATYPE(FileEndpointId)
