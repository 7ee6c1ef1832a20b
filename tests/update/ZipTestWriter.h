#pragma once

// A small ZIP writer for the update tests; it also writes what no honest
// archiver would (lying sizes, offsets and signatures).

#include <QByteArray>
#include <QList>

#include <zlib.h>

#include <optional>

namespace ZipTestWriter {

// A small ZIP writer that can also write what no honest archiver would.
struct ZipTestEntry
{
    QByteArray name;
    QByteArray data;
    quint16 method = 8;
    quint16 flags = 0x0800;
    quint16 madeBy = (3 << 8) | 20;
    quint32 external = 0100644u << 16;
    std::optional<quint32> crc;
    std::optional<quint32> compressedSize;
    std::optional<quint32> uncompressedSize;
    std::optional<quint32> localOffset;
    std::optional<QByteArray> rawData; // stored as given
};

struct ZipTestArchive
{
    QList<ZipTestEntry> entries;
    QByteArray comment;
    std::optional<quint32> directoryOffset;
    std::optional<quint32> directorySize;
    int countOverride = -1;
    bool zip64Locator = false;
    QByteArray trailing; // after the end record, beyond its comment
    QByteArray directoryTail; // raw bytes appended to the central directory
};

inline void zipTestPut16(QByteArray &out, quint32 v)
{
    out.append(char(v & 0xff));
    out.append(char((v >> 8) & 0xff));
}

inline void zipTestPut32(QByteArray &out, quint32 v)
{
    zipTestPut16(out, v & 0xffff);
    zipTestPut16(out, v >> 16);
}

inline QByteArray zipTestDeflate(const QByteArray &data)
{
    z_stream stream{};
    deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&stream, uLong(data.size()))) + 16, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

inline QByteArray zipTestBuild(const ZipTestArchive &archive)
{
    QByteArray out;
    QByteArray directory;
    for (const ZipTestEntry &entry : archive.entries) {
        const quint32 offset = quint32(out.size());
        const QByteArray stored = entry.rawData ? *entry.rawData : entry.method == 8 ? zipTestDeflate(entry.data) : entry.data;
        const quint32 crc = entry.crc.value_or(quint32(crc32(0, reinterpret_cast<const Bytef *>(entry.data.constData()), uInt(entry.data.size()))));
        const quint32 csize = entry.compressedSize.value_or(quint32(stored.size()));
        const quint32 usize = entry.uncompressedSize.value_or(quint32(entry.data.size()));
        zipTestPut32(out, 0x04034b50);
        zipTestPut16(out, 20);
        zipTestPut16(out, entry.flags);
        zipTestPut16(out, entry.method);
        zipTestPut32(out, 0);
        zipTestPut32(out, crc);
        zipTestPut32(out, csize);
        zipTestPut32(out, usize);
        zipTestPut16(out, quint32(entry.name.size()));
        zipTestPut16(out, 0);
        out.append(entry.name);
        out.append(stored);

        zipTestPut32(directory, 0x02014b50);
        zipTestPut16(directory, entry.madeBy);
        zipTestPut16(directory, 20);
        zipTestPut16(directory, entry.flags);
        zipTestPut16(directory, entry.method);
        zipTestPut32(directory, 0);
        zipTestPut32(directory, crc);
        zipTestPut32(directory, csize);
        zipTestPut32(directory, usize);
        zipTestPut16(directory, quint32(entry.name.size()));
        zipTestPut16(directory, 0);
        zipTestPut16(directory, 0);
        zipTestPut16(directory, 0);
        zipTestPut16(directory, 0);
        zipTestPut32(directory, entry.external);
        zipTestPut32(directory, entry.localOffset.value_or(offset));
        directory.append(entry.name);
    }
    directory.append(archive.directoryTail);
    const quint32 directoryOffset = archive.directoryOffset.value_or(quint32(out.size()));
    out.append(directory);
    if (archive.zip64Locator) {
        zipTestPut32(out, 0x07064b50);
        out.append(QByteArray(16, '\0'));
    }
    zipTestPut32(out, 0x06054b50);
    zipTestPut16(out, 0);
    zipTestPut16(out, 0);
    const int count = archive.countOverride >= 0 ? archive.countOverride : int(archive.entries.size());
    zipTestPut16(out, quint32(count));
    zipTestPut16(out, quint32(count));
    zipTestPut32(out, archive.directorySize.value_or(quint32(directory.size())));
    zipTestPut32(out, directoryOffset);
    zipTestPut16(out, quint32(archive.comment.size()));
    out.append(archive.comment);
    out.append(archive.trailing);
    return out;
}

inline ZipTestEntry zipTestFile(const QByteArray &name, const QByteArray &data, quint16 method = 8)
{
    ZipTestEntry entry;
    entry.name = name;
    entry.data = data;
    entry.method = method;
    return entry;
}

} // namespace ZipTestWriter
