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
    // Only line breaks and NULs around the text are dropped (and blanks in
    // front of a "local:"/"lan:" prefix): every other character, a space at
    // the end of a file name included, belongs to the path.
    static FileEndpointId parse(const QString &text);
    static bool isLanEncoded(const QString &text);
    static FileEndpointId fromSettingsJson(const QJsonObject &object);
    // Accepts any stored form: settings JSON map, JSON text, text form or bare path.
    static FileEndpointId fromStoredVariant(const QVariant &value);

    // Device and share ids in the text form: ':' (the field separator) and
    // '%' (the escape character) are written as "%3A" and "%25"; any other
    // '%' reads as itself, so old texts without escapes read as before.
    static QString escapeId(const QString &id);
    static QString unescapeId(const QString &text);

    // The form of a LAN path on the wire: "/" separators, no empty segments,
    // no leading or trailing "/". Spaces, "." and ".." are kept as they are.
    static QString protocolPath(const QString &path);

    bool isLocal() const { return kind == Kind::Local; }
    bool isLan() const { return kind == Kind::Lan; }
    bool isValid() const;
    // A local endpoint that names a real place in the file system: an
    // absolute path in clean form. Qt resource paths (":/x", ":secret") and
    // relative paths are not, nor is a path holding a NUL, which a system
    // call would cut short.
    bool isFileSystemPath() const;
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
