#include "cloud/WindowsShortcutResolver.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace {

// Shortcut files are a few kilobytes; anything far larger is not one.
constexpr qint64 kMaxShortcutBytes = 1024 * 1024;

constexpr quint32 kHasLinkTargetIdList = 0x1;
constexpr quint32 kHasLinkInfo = 0x2;
constexpr quint32 kHasName = 0x4;
constexpr quint32 kHasRelativePath = 0x8;
constexpr quint32 kHasWorkingDir = 0x10;
constexpr quint32 kHasArguments = 0x20;
constexpr quint32 kHasIconLocation = 0x40;
constexpr quint32 kIsUnicode = 0x80;
constexpr quint32 kForceNoLinkInfo = 0x100;
constexpr quint32 kHasExpString = 0x200;
constexpr quint32 kFileAttributeDirectory = 0x10;
constexpr quint32 kEnvironmentBlockSignature = 0xA0000001;

const unsigned char kLinkClsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                      0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// Bounds-checked little-endian reads over the file's bytes.
class Reader
{
public:
    explicit Reader(const QByteArray &bytes) : m_bytes(bytes) {}
    qsizetype size() const { return m_bytes.size(); }
    std::optional<quint32> u16(qsizetype at) const
    {
        if (at < 0 || at + 2 > size())
            return std::nullopt;
        return quint32(byte(at)) | quint32(byte(at + 1)) << 8;
    }
    std::optional<quint32> u32(qsizetype at) const
    {
        if (at < 0 || at + 4 > size())
            return std::nullopt;
        return quint32(byte(at)) | quint32(byte(at + 1)) << 8 | quint32(byte(at + 2)) << 16 | quint32(byte(at + 3)) << 24;
    }
    QByteArray bytes(qsizetype at, qsizetype length) const
    {
        if (at < 0 || length < 0 || at + length > size())
            return {};
        return m_bytes.mid(at, length);
    }
    // NUL-terminated 8-bit text starting at `at`, not beyond `end`.
    QString ansiString(qsizetype at, qsizetype end) const
    {
        end = qMin(end, size());
        if (at < 0 || at >= end)
            return {};
        qsizetype stop = at;
        while (stop < end && m_bytes.at(stop) != '\0')
            ++stop;
        return decodeAnsi(m_bytes.mid(at, stop - at));
    }
    // NUL-terminated UTF-16LE text starting at `at`, not beyond `end`.
    QString unicodeString(qsizetype at, qsizetype end) const
    {
        end = qMin(end, size());
        if (at < 0 || at >= end)
            return {};
        qsizetype stop = at;
        while (stop + 1 < end && (m_bytes.at(stop) != '\0' || m_bytes.at(stop + 1) != '\0'))
            stop += 2;
        return utf16(m_bytes.mid(at, stop - at));
    }
    static QString utf16(const QByteArray &data)
    {
        QStringDecoder decoder(QStringDecoder::Utf16LE);
        return decoder.decode(data);
    }
    // The 8-bit fields are in the writer's code page, which the file does not
    // name: UTF-8 when the bytes are valid UTF-8, else Latin-1.
    static QString decodeAnsi(const QByteArray &data)
    {
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder.decode(data);
        return decoder.hasError() ? QString::fromLatin1(data) : text;
    }

private:
    unsigned char byte(qsizetype at) const { return static_cast<unsigned char>(m_bytes.at(at)); }
    const QByteArray &m_bytes;
};

struct ParsedLink
{
    quint32 flags = 0;
    quint32 fileAttributes = 0;
    QString linkInfoPath;
    QString relativePath;
    QString environmentTarget;
    QString rootClsid; // "{...}" of the first item of the item list
    int idListItems = 0;
};

// Windows shell folders that shortcuts commonly name without a path.
QString knownFolderName(const QString &clsid)
{
    static const struct
    {
        const char *clsid;
        const char *name;
    } names[] = {
        {"{20d04fe0-3aea-1069-a2d8-08002b30309d}", "This PC"},
        {"{208d2c60-3aea-1069-a2d7-08002b30309d}", "Network"},
        {"{f02c1a0d-be21-4350-88b0-7367fc96ef3c}", "Network"},
        {"{645ff040-5081-101b-9f08-00aa002f954e}", "Recycle Bin"},
        {"{26ee0668-a00a-44d7-9371-beb064c98683}", "Control Panel"},
        {"{59031a47-3f72-44a7-89c5-5595fe6b30ee}", "User files"},
    };
    for (const auto &entry : names) {
        if (clsid.compare(QLatin1String(entry.clsid), Qt::CaseInsensitive) == 0)
            return QLatin1String(entry.name);
    }
    return {};
}

QString linkInfoTarget(const Reader &r, qsizetype start, qsizetype size)
{
    const qsizetype end = start + size;
    const auto headerSize = r.u32(start + 4);
    const auto infoFlags = r.u32(start + 8);
    const auto localOffset = r.u32(start + 16);
    const auto networkOffset = r.u32(start + 20);
    const auto suffixOffset = r.u32(start + 24);
    if (!headerSize || !infoFlags || !localOffset || !networkOffset || !suffixOffset)
        return {};
    const bool unicodeOffsets = *headerSize >= 0x24;
    QString suffix;
    if (unicodeOffsets) {
        if (const auto off = r.u32(start + 32); off && *off)
            suffix = r.unicodeString(start + *off, end);
    }
    if (suffix.isEmpty() && *suffixOffset)
        suffix = r.ansiString(start + *suffixOffset, end);

    QString base;
    if (*infoFlags & 0x1) {
        if (unicodeOffsets) {
            if (const auto off = r.u32(start + 28); off && *off)
                base = r.unicodeString(start + *off, end);
        }
        if (base.isEmpty() && *localOffset)
            base = r.ansiString(start + *localOffset, end);
    } else if ((*infoFlags & 0x2) && *networkOffset) {
        // A share: its UNC name followed by the path inside it.
        const qsizetype link = start + *networkOffset;
        const auto linkSize = r.u32(link);
        const auto nameOffset = r.u32(link + 8);
        if (linkSize && nameOffset && *nameOffset) {
            const qsizetype linkEnd = qMin(end, link + qsizetype(*linkSize));
            if (*nameOffset > 0x14) {
                if (const auto uoff = r.u32(link + 20); uoff && *uoff)
                    base = r.unicodeString(link + *uoff, linkEnd);
            }
            if (base.isEmpty())
                base = r.ansiString(link + *nameOffset, linkEnd);
            if (!base.isEmpty() && !suffix.isEmpty() && !base.endsWith(QLatin1Char('\\')))
                base += QLatin1Char('\\');
        }
    }
    if (base.isEmpty())
        return {};
    return base + suffix;
}

std::optional<ParsedLink> parse(const QByteArray &bytes)
{
    const Reader r(bytes);
    if (r.size() < 76 || r.u32(0).value_or(0) != 0x4C || r.bytes(4, 16) != QByteArray(reinterpret_cast<const char *>(kLinkClsid), 16))
        return std::nullopt;
    ParsedLink link;
    link.flags = *r.u32(20);
    link.fileAttributes = *r.u32(24);
    qsizetype pos = 76;

    if (link.flags & kHasLinkTargetIdList) {
        const auto listSize = r.u16(pos);
        if (!listSize || pos + 2 + *listSize > r.size())
            return std::nullopt;
        const qsizetype listEnd = pos + 2 + *listSize;
        qsizetype item = pos + 2;
        while (item + 2 <= listEnd) {
            const quint32 itemSize = r.u16(item).value_or(0);
            if (itemSize < 2 || item + itemSize > listEnd)
                break;
            if (link.idListItems == 0 && itemSize >= 20 && (static_cast<unsigned char>(bytes.at(item + 2)) & 0x70) == 0x10) {
                const QByteArray guid = r.bytes(item + 4, 16);
                // The GUID is stored with its first three fields little-endian.
                const QUuid uuid(quint32(quint8(guid[0]) | quint8(guid[1]) << 8 | quint8(guid[2]) << 16 | quint32(quint8(guid[3])) << 24),
                                 quint16(quint8(guid[4]) | quint8(guid[5]) << 8), quint16(quint8(guid[6]) | quint8(guid[7]) << 8),
                                 quint8(guid[8]), quint8(guid[9]), quint8(guid[10]), quint8(guid[11]), quint8(guid[12]),
                                 quint8(guid[13]), quint8(guid[14]), quint8(guid[15]));
                link.rootClsid = uuid.toString(QUuid::WithBraces);
            }
            ++link.idListItems;
            item += itemSize;
        }
        pos = listEnd;
    }

    if (link.flags & kHasLinkInfo) {
        const auto infoSize = r.u32(pos);
        if (!infoSize || *infoSize < 0x1C || pos + qsizetype(*infoSize) > r.size())
            return std::nullopt;
        if (!(link.flags & kForceNoLinkInfo))
            link.linkInfoPath = linkInfoTarget(r, pos, *infoSize);
        pos += *infoSize;
    }

    const bool unicode = link.flags & kIsUnicode;
    for (const quint32 flag : {kHasName, kHasRelativePath, kHasWorkingDir, kHasArguments, kHasIconLocation}) {
        if (!(link.flags & flag))
            continue;
        const auto count = r.u16(pos);
        if (!count)
            return std::nullopt;
        const qsizetype length = qsizetype(*count) * (unicode ? 2 : 1);
        const QByteArray data = r.bytes(pos + 2, length);
        if (data.size() != length)
            return std::nullopt;
        if (flag == kHasRelativePath)
            link.relativePath = unicode ? Reader::utf16(data) : Reader::decodeAnsi(data);
        pos += 2 + length;
    }

    // Extra data blocks: only the environment-variable target is of use.
    while (link.flags & kHasExpString) {
        const auto blockSize = r.u32(pos);
        const auto signature = r.u32(pos + 4);
        if (!blockSize || *blockSize < 4 || !signature || pos + qsizetype(*blockSize) > r.size())
            break;
        if (*signature == kEnvironmentBlockSignature && *blockSize >= 0x314) {
            link.environmentTarget = r.unicodeString(pos + 8 + 260, pos + 8 + 260 + 520);
            if (link.environmentTarget.isEmpty())
                link.environmentTarget = r.ansiString(pos + 8, pos + 8 + 260);
            break;
        }
        pos += *blockSize;
    }
    return link;
}

bool isAbsoluteTarget(const QString &target)
{
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:[\\\\/]"));
    return target.startsWith(QLatin1Char('/')) || target.startsWith(QLatin1Char('\\')) || drive.match(target).hasMatch();
}

// Windows separators become "/"; a Linux-style path keeps its own.
QString toSlashes(const QString &path)
{
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return p;
}

} // namespace

namespace WindowsShortcutResolver {

ShortcutResolution resolveBytes(const QByteArray &bytes, const QString &shortcutFolder)
{
    ShortcutResolution result;
    const std::optional<ParsedLink> link = parse(bytes);
    if (!link)
        return result;
    QString target = link->linkInfoPath.trimmed();
    if (target.isEmpty())
        target = link->environmentTarget.trimmed(); // raw: references are not expanded
    if (target.isEmpty())
        target = link->relativePath.trimmed();
    if (!target.isEmpty()) {
        QString path = toSlashes(target);
        if (!isAbsoluteTarget(target))
            path = QDir(shortcutFolder).absoluteFilePath(path);
        result.resolved = true;
        result.hasTargetPath = true;
        result.shellItemKnown = true;
        // A share keeps its two leading separators, which cleaning would fold.
        const bool share = path.startsWith(QLatin1String("//"));
        result.targetPath = share ? QLatin1Char('/') + QDir::cleanPath(path.mid(1)) : QDir::cleanPath(path);
        result.parsingName = QDir::toNativeSeparators(result.targetPath);
        result.displayName = QFileInfo(result.targetPath).fileName();
        const QFileInfo info(result.targetPath);
        // A target on a volume that is not here keeps what the shortcut recorded.
        result.targetIsDirectory = info.exists() ? info.isDir() : (link->fileAttributes & kFileAttributeDirectory) != 0;
        return result;
    }
    if (!link->rootClsid.isEmpty() && link->idListItems == 1) {
        result.resolved = true;
        result.shellItemKnown = true;
        result.parsingName = QStringLiteral("::") + link->rootClsid.toUpper();
        result.displayName = knownFolderName(link->rootClsid);
    }
    return result;
}

ShortcutResolution resolve(const QString &path)
{
    ShortcutResolution result;
    const QFileInfo info(path);
    if (info.isSymLink()) {
        const QString target = info.canonicalFilePath(); // empty when the link dangles
        if (target.isEmpty())
            return result;
        const QFileInfo targetInfo(target);
        result.resolved = true;
        result.hasTargetPath = true;
        result.shellItemKnown = true;
        result.targetPath = QDir::cleanPath(target);
        result.targetIsDirectory = targetInfo.isDir();
        result.parsingName = result.targetPath;
        result.displayName = targetInfo.fileName();
        return result;
    }
    if (info.suffix().compare(QLatin1String("lnk"), Qt::CaseInsensitive) != 0)
        return result;
    QFile file(info.absoluteFilePath());
    if (!info.isFile() || info.size() > kMaxShortcutBytes || !file.open(QIODevice::ReadOnly))
        return result;
    return resolveBytes(file.read(kMaxShortcutBytes), info.absolutePath());
}

int navigationKindFor(const ShortcutResolution &resolution)
{
    if (!resolution.resolved)
        return Nothing;
    if (resolution.hasTargetPath && !resolution.targetPath.trimmed().isEmpty())
        return resolution.targetIsDirectory ? Folder : File;
    return resolution.shellItemKnown ? ShellItemOnly : Nothing;
}

QString folderToOpen(const QString &path)
{
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty())
        return {};
    const QFileInfo info(QDir::cleanPath(trimmed));
    if (info.isDir() && !info.isSymLink())
        return info.absoluteFilePath();
    return info.absolutePath();
}

bool openInExplorer(const QString &path)
{
    const QString folder = folderToOpen(path);
    if (folder.isEmpty())
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

} // namespace WindowsShortcutResolver
