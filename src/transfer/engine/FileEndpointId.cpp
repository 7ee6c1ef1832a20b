#include "transfer/engine/FileEndpointId.h"

#include "platform/PathText.h"

#include <QDir>
#include <QJsonDocument>

namespace {

const QString kLanPrefix = QStringLiteral("lan:");
const QString kLocalPrefix = QStringLiteral("local:");

// A text that came from the clipboard, a file or a settings value often ends
// in a line break; no path this program names does, and a NUL cannot be part
// of a path at all. Spaces can: "report " and "report" are two Linux files.
bool isOuterJunk(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0);
}

QString stripOuterJunk(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isOuterJunk(text.at(begin)))
        ++begin;
    while (end > begin && isOuterJunk(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

QString FileEndpointId::escapeId(const QString &id)
{
    QString out;
    out.reserve(id.size());
    for (const QChar c : id) {
        if (c == QLatin1Char('%'))
            out += QStringLiteral("%25");
        else if (c == QLatin1Char(':'))
            out += QStringLiteral("%3A");
        else
            out += c;
    }
    return out;
}

QString FileEndpointId::unescapeId(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('%') && i + 2 < text.size()) {
            const QStringView code = QStringView(text).mid(i + 1, 2);
            if (code == QLatin1String("25")) {
                out += QLatin1Char('%');
                i += 2;
                continue;
            }
            if (code.compare(QLatin1String("3A"), Qt::CaseInsensitive) == 0) {
                out += QLatin1Char(':');
                i += 2;
                continue;
            }
        }
        out += c;
    }
    return out;
}

QString FileEndpointId::protocolPath(const QString &path)
{
    // Most paths are in protocol form already (each listed entry's, for
    // one): one pass finds that, and the text is shared, not rebuilt.
    {
        bool clean = path.isEmpty() || (path.front() != QLatin1Char('/') && path.back() != QLatin1Char('/'));
        char16_t previous = 0;
        for (qsizetype i = 0; clean && i < path.size(); ++i) {
            const char16_t c = path.at(i).unicode();
            if (c == u'\\' || (c == u'/' && previous == u'/'))
                clean = false;
            previous = c;
        }
        if (clean)
            return path;
    }
    QString p = QDir::fromNativeSeparators(path);
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QString out;
    out.reserve(p.size());
    for (const QChar c : std::as_const(p)) {
        if (c == QLatin1Char('/') && (out.isEmpty() || out.endsWith(QLatin1Char('/'))))
            continue;
        out.append(c);
    }
    while (out.endsWith(QLatin1Char('/')))
        out.chop(1);
    return out;
}

FileEndpointId FileEndpointId::local(const QString &path)
{
    FileEndpointId id;
    id.kind = Kind::Local;
    id.path = QDir::cleanPath(QDir::fromNativeSeparators(path));
    return id;
}

FileEndpointId FileEndpointId::lan(const QString &deviceId, const QString &shareId, const QString &relativePath)
{
    FileEndpointId id;
    id.kind = Kind::Lan;
    id.deviceId = deviceId.trimmed();
    id.shareId = shareId.trimmed();
    id.path = protocolPath(relativePath);
    return id;
}

FileEndpointId FileEndpointId::parse(const QString &text)
{
    const QString t = stripOuterJunk(text);
    const QString lead = PathText::withoutLeadingBlanks(t);
    if (lead.startsWith(kLanPrefix)) {
        // Ids are escaped, so the first two ':' are the separators; the path
        // after them may hold further ':'.
        const QString rest = lead.mid(kLanPrefix.size());
        const qsizetype i = rest.indexOf(QLatin1Char(':'));
        if (i > 0 && i + 1 < rest.size()) {
            const qsizetype j = rest.indexOf(QLatin1Char(':'), i + 1);
            if (j > i)
                return lan(unescapeId(rest.left(i)), unescapeId(rest.mid(i + 1, j - i - 1)), rest.mid(j + 1));
        }
        FileEndpointId bad;
        bad.kind = Kind::Lan;
        return bad;
    }
    if (lead.startsWith(kLocalPrefix))
        return local(lead.mid(kLocalPrefix.size()));
    return local(t);
}

bool FileEndpointId::isLanEncoded(const QString &text)
{
    return PathText::withoutLeadingBlanks(stripOuterJunk(text)).startsWith(kLanPrefix);
}

FileEndpointId FileEndpointId::fromSettingsJson(const QJsonObject &object)
{
    const QString type = object.value(QStringLiteral("type")).toString();
    const QString p = object.value(QStringLiteral("path")).toString();
    if (type == QLatin1String("lan"))
        return lan(object.value(QStringLiteral("deviceId")).toString(),
                   object.value(QStringLiteral("shareId")).toString(), p);
    return local(p);
}

FileEndpointId FileEndpointId::fromStoredVariant(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return {};
    if (value.typeId() == QMetaType::QVariantMap || value.canConvert<QVariantMap>()) {
        const QVariantMap map = value.toMap();
        if (!map.isEmpty())
            return fromSettingsJson(QJsonObject::fromVariantMap(map));
    }
    // Spaces at the end of a stored path belong to the name; only line
    // breaks around it are dropped.
    const QString text = stripOuterJunk(value.toString());
    if (text.trimmed().isEmpty())
        return {};
    const QString lead = PathText::withoutLeadingBlanks(text);
    if (lead.startsWith(QLatin1Char('{'))) {
        const QJsonDocument doc = QJsonDocument::fromJson(lead.toUtf8());
        if (doc.isObject())
            return fromSettingsJson(doc.object());
    }
    if (lead.startsWith(kLanPrefix) || lead.startsWith(kLocalPrefix))
        return parse(text);
    return local(text);
}

bool FileEndpointId::isValid() const
{
    if (kind == Kind::Lan)
        return !deviceId.trimmed().isEmpty() && !shareId.trimmed().isEmpty();
    return !path.trimmed().isEmpty();
}

bool FileEndpointId::isFileSystemPath() const
{
    if (kind != Kind::Local || !path.startsWith(QLatin1Char('/')) || path.contains(QChar(0)))
        return false;
    return path == QDir::cleanPath(path);
}

bool FileEndpointId::sameLanDevice(const FileEndpointId &other) const
{
    return kind == Kind::Lan && other.kind == Kind::Lan && !deviceId.isEmpty() && deviceId == other.deviceId;
}

QString FileEndpointId::toString() const
{
    if (kind == Kind::Lan)
        return kLanPrefix + escapeId(deviceId) + QLatin1Char(':') + escapeId(shareId) + QLatin1Char(':')
               + protocolPath(path);
    return kLocalPrefix + QDir::fromNativeSeparators(path);
}

QString FileEndpointId::displayPath() const
{
    if (kind == Kind::Lan) {
        const QString p = protocolPath(path);
        return p.isEmpty() ? shareId : shareId + QLatin1Char('/') + p;
    }
    return QDir::toNativeSeparators(path);
}

QJsonObject FileEndpointId::toSettingsJson() const
{
    QJsonObject o;
    if (kind == Kind::Lan) {
        o.insert(QStringLiteral("type"), QStringLiteral("lan"));
        o.insert(QStringLiteral("deviceId"), deviceId);
        o.insert(QStringLiteral("shareId"), shareId);
        o.insert(QStringLiteral("path"), protocolPath(path));
    } else {
        o.insert(QStringLiteral("type"), QStringLiteral("local"));
        o.insert(QStringLiteral("path"), QDir::fromNativeSeparators(path));
    }
    return o;
}

FileEndpointId FileEndpointId::child(const QString &name) const
{
    if (kind == Kind::Lan) {
        const QString p = protocolPath(name);
        if (p.isEmpty())
            return *this;
        return lan(deviceId, shareId, path.isEmpty() ? p : path + QLatin1Char('/') + p);
    }
    // On Linux a backslash is an ordinary character of a name ("a\b" is one
    // file), so only '/' separates the segments of a local name.
    const QString p = QDir::cleanPath(name).split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
    if (p.isEmpty() || p == QLatin1String("."))
        return *this;
    // An absolute name replaces the base, as QDir::filePath does. Only '/'
    // makes a name absolute: ":x" is an ordinary Linux name, not a Qt
    // resource, and stays below the base.
    if (name.startsWith(QLatin1Char('/')))
        return local(name);
    return local(path.endsWith(QLatin1Char('/')) ? path + p : path + QLatin1Char('/') + p);
}

QString FileEndpointId::relativeChildPath(const FileEndpointId &descendant) const
{
    if (kind != descendant.kind)
        return {};
    QString a;
    QString b;
    if (kind == Kind::Lan) {
        if (deviceId != descendant.deviceId || shareId != descendant.shareId)
            return {};
        a = protocolPath(path);
        b = protocolPath(descendant.path);
        if (a.isEmpty())
            return b;
    } else {
        a = QDir::cleanPath(QDir::fromNativeSeparators(path));
        b = QDir::cleanPath(QDir::fromNativeSeparators(descendant.path));
    }
    if (a == b)
        return {};
    // A root such as "/" already ends in the separator.
    const QString prefix = a.endsWith(QLatin1Char('/')) ? a : a + QLatin1Char('/');
    if (b.startsWith(prefix))
        return b.mid(prefix.size());
    return {};
}

QStringList encodeEndpointList(const QList<FileEndpointId> &endpoints)
{
    QStringList out;
    out.reserve(endpoints.size());
    for (const FileEndpointId &id : endpoints)
        out.append(id.toString());
    return out;
}

QList<FileEndpointId> decodeEndpointList(const QStringList &texts)
{
    QList<FileEndpointId> out;
    for (const QString &text : texts) {
        const FileEndpointId id = FileEndpointId::parse(text);
        if (id.isValid() || id.isLan())
            out.append(id);
    }
    return out;
}
