#include "archive/ArchiveBackendCatalog.h"

#include "app/AppSettingsStore.h"

#include <QJsonObject>
#include <QMutexLocker>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>

namespace {

const QString CompressKey = QStringLiteral("archive/defaultCompressBackend");
const QString ExtractKey = QStringLiteral("archive/defaultExtractBackend");
const QString OpenKey = QStringLiteral("archive/defaultOpenBackend");

QList<ArchiveBackend> catalogLoadCustomBackends()
{
    QList<ArchiveBackend> list;
    const QVariantList stored = AppSettingsStore::value(QString::fromLatin1(ArchiveBackendCatalog::CustomBackendsKey)).toList();
    for (const QVariant &item : stored) {
        const QVariantMap map = item.toMap();
        if (map.isEmpty())
            continue;
        ArchiveBackend backend = ArchiveBackend::fromJson(QJsonObject::fromVariantMap(map));
        if (backend.id.isEmpty())
            continue;
        bool duplicate = false;
        for (const ArchiveBackend &b : list)
            duplicate = duplicate || b.id == backend.id;
        if (!duplicate && backend.id != QLatin1String(ArchiveBackendCatalog::SevenZipId)
            && backend.id != QLatin1String(ArchiveBackendCatalog::AssociatedId))
            list << backend;
    }
    return list;
}

QByteArray runInfo(const QString &program)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments({QStringLiteral("i")});
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(1000);
        return {};
    }
    return process.readAllStandardOutput();
}

} // namespace

ArchiveBackendCatalog *ArchiveBackendCatalog::instance()
{
    static ArchiveBackendCatalog catalog;
    return &catalog;
}

ArchiveBackendCatalog::ArchiveBackendCatalog()
{
    refresh();
}

QString ArchiveBackendCatalog::findSevenZip()
{
    for (const char *name : {"7z", "7zz", "7za"}) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!path.isEmpty())
            return path;
    }
    return {};
}

QStringList ArchiveBackendCatalog::parseFormatListing(const QByteArray &listing, QStringList *compressIds)
{
    QStringList extract;
    QStringList compress;
    bool inFormats = false;
    QSet<QString> names;
    QSet<QString> creatable;
    for (const QByteArray &rawLine : listing.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line == QLatin1String("Formats:")) {
            inFormats = true;
            continue;
        }
        if (!inFormats)
            continue;
        if (line.isEmpty() || line.endsWith(QLatin1Char(':')))
            break;
        const QStringList tokens = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (tokens.size() < 2)
            continue;
        const QString name = tokens.at(1).toLower();
        names.insert(name);
        if (tokens.at(0).startsWith(QLatin1Char('C')))
            creatable.insert(name);
    }
    auto add = [&](const char *id, const char *name, bool needsTar) {
        const QString n = QString::fromLatin1(name);
        const bool tarOk = !needsTar || names.contains(QStringLiteral("tar"));
        if (names.contains(n) && tarOk)
            extract << QString::fromLatin1(id);
        // Compressed tars take two runs; the least form creates single layers only.
        if (creatable.contains(n) && !needsTar)
            compress << QString::fromLatin1(id);
    };
    add("zip", "zip", false);
    add("7z", "7z", false);
    add("tar", "tar", false);
    add("gzip", "gzip", false);
    add("bzip2", "bzip2", false);
    add("xz", "xz", false);
    add("tar.gz", "gzip", true);
    add("tar.bz2", "bzip2", true);
    add("tar.xz", "xz", true);
    if (names.contains(QStringLiteral("rar")) || names.contains(QStringLiteral("rar5")))
        extract << QStringLiteral("rar");
    if (compressIds)
        *compressIds = compress;
    return extract;
}

void ArchiveBackendCatalog::refresh()
{
    QList<ArchiveBackend> backends;
    ArchiveBackend sevenZip;
    sevenZip.id = QString::fromLatin1(SevenZipId);
    sevenZip.kind = ArchiveBackendKind::SevenZip;
    sevenZip.displayName = QStringLiteral("7-Zip");
    sevenZip.isCli = true;
    sevenZip.executablePath = findSevenZip();
    if (!sevenZip.executablePath.isEmpty()) {
        QStringList compress;
        sevenZip.extractFormatIds = parseFormatListing(runInfo(sevenZip.executablePath), &compress);
        sevenZip.compressFormatIds = compress;
        sevenZip.canCompress = !compress.isEmpty();
        sevenZip.canExtract = !sevenZip.extractFormatIds.isEmpty();
    }
    backends << sevenZip;

    ArchiveBackend associated;
    associated.id = QString::fromLatin1(AssociatedId);
    associated.kind = ArchiveBackendKind::WindowsAssociated;
    associated.displayName = tr("関連付けられたアプリ");
    associated.isCli = false;
    backends << associated;
    const QList<ArchiveBackend> custom = catalogLoadCustomBackends();
    for (const ArchiveBackend &b : custom)
        backends << b.preparedForUse();

    const QString compressDefault = AppSettingsStore::value(CompressKey).toString();
    const QString extractDefault = AppSettingsStore::value(ExtractKey).toString();
    const QString openDefault = AppSettingsStore::value(OpenKey).toString();

    QMutexLocker lock(&m_mutex);
    m_backends = backends;
    m_customAsWritten = custom;
    m_compressDefault = compressDefault.isEmpty() ? QString::fromLatin1(SevenZipId) : compressDefault;
    m_extractDefault = extractDefault.isEmpty() ? QString::fromLatin1(SevenZipId) : extractDefault;
    m_openDefault = openDefault.isEmpty() ? QString::fromLatin1(AssociatedId) : openDefault;
}

QList<ArchiveBackend> ArchiveBackendCatalog::backends() const
{
    QMutexLocker lock(&m_mutex);
    return m_backends;
}

ArchiveBackend ArchiveBackendCatalog::backendById(const QString &id) const
{
    QMutexLocker lock(&m_mutex);
    for (const ArchiveBackend &b : m_backends) {
        if (b.id == id)
            return b;
    }
    return {};
}

ArchiveBackend ArchiveBackendCatalog::effectiveCompressBackend() const
{
    const ArchiveBackend preferred = backendById(defaultCompressBackendId());
    if (preferred.canCompress && preferred.executableAvailable())
        return preferred;
    for (const ArchiveBackend &b : backends()) {
        if (b.isCli && b.canCompress && b.executableAvailable())
            return b;
    }
    return {};
}

ArchiveBackend ArchiveBackendCatalog::effectiveExtractBackend(const QString &formatId) const
{
    const ArchiveBackend preferred = backendById(defaultExtractBackendId());
    if (preferred.supportsExtract(formatId) && preferred.executableAvailable())
        return preferred;
    for (const ArchiveBackend &b : backends()) {
        if (b.isCli && b.supportsExtract(formatId) && b.executableAvailable())
            return b;
    }
    return {};
}

ArchiveBackend ArchiveBackendCatalog::effectiveOpenBackend() const
{
    const ArchiveBackend preferred = backendById(defaultOpenBackendId());
    return preferred.id.isEmpty() ? backendById(QString::fromLatin1(AssociatedId)) : preferred;
}

bool ArchiveBackendCatalog::canCompress() const
{
    return !effectiveCompressBackend().id.isEmpty();
}

bool ArchiveBackendCatalog::canExtractFormat(const QString &formatId) const
{
    return !effectiveExtractBackend(formatId).id.isEmpty();
}

QList<ArchiveBackend> ArchiveBackendCatalog::customBackends() const
{
    QMutexLocker lock(&m_mutex);
    return m_customAsWritten;
}

void ArchiveBackendCatalog::setCustomBackends(const QList<ArchiveBackend> &backends)
{
    QList<ArchiveBackend> written;
    QList<ArchiveBackend> prepared;
    for (ArchiveBackend b : backends) {
        b.kind = ArchiveBackendKind::Custom;
        written << b;
        prepared << b.preparedForUse();
    }
    QMutexLocker lock(&m_mutex);
    m_customAsWritten = written;
    QList<ArchiveBackend> kept;
    for (const ArchiveBackend &b : std::as_const(m_backends)) {
        if (b.kind != ArchiveBackendKind::Custom)
            kept << b;
    }
    m_backends = kept + prepared;
}

QString ArchiveBackendCatalog::defaultCompressBackendId() const
{
    QMutexLocker lock(&m_mutex);
    return m_compressDefault;
}

QString ArchiveBackendCatalog::defaultExtractBackendId() const
{
    QMutexLocker lock(&m_mutex);
    return m_extractDefault;
}

QString ArchiveBackendCatalog::defaultOpenBackendId() const
{
    QMutexLocker lock(&m_mutex);
    return m_openDefault;
}

void ArchiveBackendCatalog::setDefaultCompressBackendId(const QString &id)
{
    QMutexLocker lock(&m_mutex);
    m_compressDefault = id;
}

void ArchiveBackendCatalog::setDefaultExtractBackendId(const QString &id)
{
    QMutexLocker lock(&m_mutex);
    m_extractDefault = id;
}

void ArchiveBackendCatalog::setDefaultOpenBackendId(const QString &id)
{
    QMutexLocker lock(&m_mutex);
    m_openDefault = id;
}

bool ArchiveBackendCatalog::save()
{
    {
        QMutexLocker lock(&m_mutex);
        AppSettingsStore::setValue(CompressKey, m_compressDefault);
        AppSettingsStore::setValue(ExtractKey, m_extractDefault);
        AppSettingsStore::setValue(OpenKey, m_openDefault);
        QVariantList custom;
        // As the user wrote them: a direction switched off for a bad
        // template comes back on once the template is mended.
        for (const ArchiveBackend &b : std::as_const(m_customAsWritten))
            custom << b.toJson().toVariantMap();
        AppSettingsStore::setValue(QString::fromLatin1(CustomBackendsKey), custom);
    }
    return AppSettingsStore::save();
}
