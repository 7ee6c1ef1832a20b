#include "cloud/CloudStorageDetector.h"

#include "cloud/CloudStoragePaths.h"
#include "cloud/CloudEvidenceScope.h"
#include "cloud/CloudEvidenceSource.h"
#include "cloud/LinuxCloudEvidenceSource.h"

#include <QDir>
#include <QMetaObject>
#include <QMutexLocker>
#include <QSet>
#include <QThread>
#include <QtDebug>

namespace {

void logLine(const QString &line)
{
    qInfo().noquote() << line;
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Names that may hold personal data: account addresses are never written,
// and a name that is a path (a volume without a label is named by its mount
// point) is redacted like any logged path.
QString safeLogText(const QString &text)
{
    QString s = text.trimmed();
    if (s.startsWith(QLatin1Char('/')))
        s = CloudStoragePaths::redactPathForLog(s);
    if (!s.isEmpty() && s.contains(QLatin1Char('@')))
        return QStringLiteral("(redacted)");
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (s.size() > 80)
        s.truncate(80);
    return s.isEmpty() ? QStringLiteral("(empty)") : s;
}

QString driveTypeLabel(quint32 type)
{
    switch (type) {
    case 0: return QStringLiteral("DRIVE_UNKNOWN");
    case 1: return QStringLiteral("DRIVE_NO_ROOT_DIR");
    case 2: return QStringLiteral("DRIVE_REMOVABLE");
    case 3: return QStringLiteral("DRIVE_FIXED");
    case 4: return QStringLiteral("DRIVE_REMOTE");
    case 5: return QStringLiteral("DRIVE_CDROM");
    case 6: return QStringLiteral("DRIVE_RAMDISK");
    default: break;
    }
    return QStringLiteral("DRIVE_%1").arg(type);
}

QString volumeKindLabel(qint32 kind)
{
    if (kind == 1)
        return QStringLiteral("Physical");
    if (kind == 2)
        return QStringLiteral("Virtual");
    return QStringLiteral("Unknown");
}

// The volume root in the form it is logged: a drive root in native form, a
// mount point as it is.
QString nativeDriveRoot(const QString &path)
{
    const QString native = QDir::toNativeSeparators(path.trimmed());
    if (native.size() >= 2 && native.at(1) == QLatin1Char(':'))
        return native.left(2) + QLatin1Char('\\');
    return native;
}

void logShellDrive(const ShellDriveInfo &drive)
{
    using namespace CloudStoragePaths;
    const QString r = redactPathForLog(nativeDriveRoot(drive.rootPath));
    const CloudDriveClassification k = classifyCloudDrive(drive);
    const QString type = driveTypeLabel(drive.driveType);
    const QString guess = providerGuessLabel(k.providerGuess);
    const QString prefix = QStringLiteral("[Cloud][Detect] ");
    logLine(prefix + QStringLiteral("mounted root=%1").arg(r));
    logLine(prefix + QStringLiteral("Drive root=%1").arg(r));
    logLine(prefix + QStringLiteral("drive=%1").arg(r));
    logLine(prefix + QStringLiteral("Drive type=%1").arg(type));
    logLine(prefix + QStringLiteral("driveType=%1").arg(type));
    logLine(prefix + QStringLiteral("Shell display name=%1").arg(safeLogText(drive.shellDisplayName)));
    logLine(prefix + QStringLiteral("shellDisplayName=%1").arg(safeLogText(drive.shellDisplayName)));
    logLine(prefix + QStringLiteral("storageDisplayName=%1").arg(safeLogText(drive.storageDisplayName)));
    logLine(prefix + QStringLiteral("qStorageValid=%1").arg(boolText(drive.qStorageValid)));
    logLine(prefix + QStringLiteral("qStorageReady=%1").arg(boolText(drive.qStorageReady)));
    logLine(prefix + QStringLiteral("storageReady=%1").arg(boolText(drive.qStorageReady)));
    logLine(prefix + QStringLiteral("Volume label=%1").arg(safeLogText(drive.volumeLabel)));
    logLine(prefix + QStringLiteral("volumeLabel=%1").arg(safeLogText(drive.volumeLabel)));
    logLine(prefix + QStringLiteral("fileSystem=%1").arg(safeLogText(drive.fileSystem)));
    logLine(prefix + QStringLiteral("volumeKind=%1").arg(volumeKindLabel(drive.volumeKind)));
    logLine(prefix + QStringLiteral("Accessible=%1").arg(boolText(drive.accessible)));
    logLine(prefix + QStringLiteral("accessible=%1").arg(boolText(drive.accessible)));
    logLine(prefix + QStringLiteral("googleDriveAppRegistered=%1").arg(boolText(drive.googleDriveAppRegistered)));
    logLine(prefix + QStringLiteral("Classified provider=%1").arg(guess));
    logLine(prefix + QStringLiteral("provider=%1").arg(guess));
    logLine(prefix + QStringLiteral("providerGuess=%1").arg(guess));
    logLine(prefix + QStringLiteral("cloud=%1").arg(boolText(k.isCloud)));
    logLine(prefix + QStringLiteral("reason=%1").arg(k.reason));
    logLine(prefix + QStringLiteral("acceptedAsCloud=%1 reason=%2").arg(boolText(k.isCloud), k.reason));
    if (k.isCloud)
        logLine(prefix + QStringLiteral("Added fallback cloud root provider=%1 root=%2").arg(guess, r));
    else
        logLine(prefix + QStringLiteral("Ignored"));
}

QString nameOf(const CloudStorageRoot &root)
{
    return root.providerName.isEmpty() ? root.displayName : root.providerName;
}

// Provider text of the primary-root lines: never empty.
QString scanProviderText(const CloudStorageRoot &root)
{
    QString text = nameOf(root);
    if (text.contains(QLatin1Char('@')))
        text = CloudStoragePaths::canonicalProviderName(root.provider);
    return text.isEmpty() ? QStringLiteral("cloud") : text;
}

// Provider text of the detection lines: an empty name stays empty.
QString detectionProviderText(const CloudStorageRoot &root)
{
    QString text = nameOf(root);
    if (!text.isEmpty() && text.contains(QLatin1Char('@'))) {
        text = CloudStoragePaths::canonicalProviderName(root.provider);
        if (text.isEmpty())
            text = QStringLiteral("cloud");
    }
    return text;
}

QString statusWord(CloudStorageStatus status)
{
    if (status == CloudStorageStatus::Available)
        return QStringLiteral("available");
    if (status == CloudStorageStatus::Unavailable)
        return QStringLiteral("unavailable");
    return QStringLiteral("unknown");
}

} // namespace

CloudStorageDetector::CloudStorageDetector(std::shared_ptr<const CloudEvidenceSource> source, QObject *parent)
    : QObject(parent)
    , m_source(source ? std::move(source) : std::make_shared<LinuxCloudEvidenceSource>())
{
    qRegisterMetaType<CloudStorageRoot>();
    qRegisterMetaType<QList<CloudStorageRoot>>();
}

CloudStorageDetector::~CloudStorageDetector() = default;

CloudStorageDetector *CloudStorageDetector::instance()
{
    static CloudStorageDetector detector;
    return &detector;
}

void CloudStorageDetector::setEvidenceSource(std::shared_ptr<const CloudEvidenceSource> source)
{
    QMutexLocker lock(&m_mutex);
    m_source = source ? std::move(source) : std::make_shared<LinuxCloudEvidenceSource>();
    m_scopedRoots.clear();
}

std::shared_ptr<const CloudEvidenceSource> CloudStorageDetector::evidenceSource() const
{
    QMutexLocker lock(&m_mutex);
    return m_source;
}

QList<CloudStorageRoot> CloudStorageDetector::scan(const CloudEvidenceSource &source) const
{
    using namespace CloudStoragePaths;
    logLine(QStringLiteral("[Cloud][Detect] Primary scan started"));
    const CloudEvidenceScope everything;
    QList<CloudSyncRootRecord> records = source.readSyncRootsIn(everything);
    const qsizetype registered = records.size();
    records += source.readSyncEngineMountPointsIn(everything);
    source.probeSyncRoots(records);
    logLine(QStringLiteral("[Cloud][Detect] SyncRootManager roots=%1").arg(registered));
    for (const CloudSyncRootRecord &record : std::as_const(records)) {
        const CloudStorageRoot root = rootFromRecord(record);
        logLine(QStringLiteral("[Cloud][Detect] Primary root provider=%1 path=%2")
                    .arg(scanProviderText(root), redactPathForLog(root.rootPath)));
    }
    logLine(QStringLiteral("[Cloud][Detect] Shell fallback started"));
    const QList<ShellDriveInfo> drives = source.readShellDrivesIn(everything);
    QSet<QString> recordKeys;
    for (const CloudSyncRootRecord &record : std::as_const(records))
        recordKeys.insert(storagePathKey(record.rootPath));
    for (const ShellDriveInfo &drive : drives)
        logShellDrive(drive);
    const QList<CloudStorageRoot> result = assembleDetectedRoots(records, drives);
    for (const ShellDriveInfo &drive : drives) {
        if (!classifyCloudDrive(drive).isCloud)
            continue;
        const bool added = !recordKeys.contains(storagePathKey(drive.rootPath));
        logLine(QStringLiteral("[Cloud][Detect] reconciled=%1").arg(boolText(added)));
        if (added)
            logLine(QStringLiteral("[Cloud][Detect] added root=%1").arg(redactPathForLog(drive.rootPath)));
    }
    logLine(QStringLiteral("[Cloud][Detect] Merge complete cloudRoots=%1").arg(result.size()));
    return result;
}

QList<CloudStorageRoot> CloudStorageDetector::scanScope(const CloudEvidenceSource &source,
                                                        const CloudEvidenceScope &scope)
{
    QList<CloudSyncRootRecord> records = source.readSyncRootsIn(scope);
    records += source.readSyncEngineMountPointsIn(scope);
    source.probeSyncRoots(records);
    return CloudStoragePaths::assembleDetectedRoots(records, source.readShellDrivesIn(scope));
}

QList<CloudStorageRoot> CloudStorageDetector::detect()
{
    const Detection detection = run(beginDetection());
    if (detection.stored)
        return detection.roots;
    // Overtaken: the stored list only when a detection started after this
    // one stored it; one stored before is older than this scan.
    QMutexLocker lock(&m_mutex);
    if (m_hasResult && m_cachedNumber > detection.number)
        return m_cachedRoots;
    return detection.roots;
}

qint64 CloudStorageDetector::beginDetection()
{
    return ++m_generation;
}

CloudStorageDetector::Detection CloudStorageDetector::run(qint64 number)
{
    logLine(QStringLiteral("[Cloud] Detection started"));
    const std::shared_ptr<const CloudEvidenceSource> source = evidenceSource();
    QList<CloudStorageRoot> result = scan(*source);
    for (const CloudStorageRoot &root : std::as_const(result)) {
        const QString provider = detectionProviderText(root);
        logLine(QStringLiteral("[Cloud] SyncRoot detected provider=%1 path=%2")
                    .arg(provider, CloudStoragePaths::redactPathForLog(root.rootPath)));
        logLine(QStringLiteral("[Cloud] Root %1 provider=%2").arg(statusWord(root.status), provider));
        if (root.provider == CloudProviderType::GoogleDrive) {
            const bool volume = CloudStoragePaths::isDriveLetterRootKey(CloudStoragePaths::storagePathKey(root.rootPath))
                                || root.detectionMethod != CloudDetectionMethod::SyncRoot;
            logLine(QStringLiteral("[Cloud] Google Drive root type=%1")
                        .arg(volume ? QStringLiteral("virtual-drive") : QStringLiteral("folder")));
        }
    }
    logLine(QStringLiteral("[Cloud] Detection finished roots=%1").arg(result.size()));

    Detection detection;
    detection.number = number;
    QMutexLocker lock(&m_mutex);
    if (m_generation.load() == number) {
        m_cachedRoots = result;
        m_cachedNumber = number;
        m_hasResult = true;
        m_scopedRoots.clear();
        lock.unlock();
        detection.stored = true;
        if (QThread::currentThread() == thread()) {
            emit rootsUpdated(result);
        } else {
            QMetaObject::invokeMethod(
                this,
                [this, result, number]() {
                    if (m_generation.load() == number)
                        emit rootsUpdated(result);
                },
                Qt::QueuedConnection);
        }
    }
    detection.roots = std::move(result);
    return detection;
}

QList<CloudStorageRoot> CloudStorageDetector::cached() const
{
    QMutexLocker lock(&m_mutex);
    return m_cachedRoots;
}

bool CloudStorageDetector::hasCachedResult() const
{
    QMutexLocker lock(&m_mutex);
    return m_hasResult;
}

QList<CloudStorageRoot> CloudStorageDetector::rootsForPaths(const QStringList &paths)
{
    std::shared_ptr<const CloudEvidenceSource> source;
    {
        QMutexLocker lock(&m_mutex);
        if (m_hasResult)
            return m_cachedRoots;
        source = m_source;
    }
    QStringList keys;
    for (const QString &path : paths) {
        const QString key = source->scopeKey(path);
        if (!keys.contains(key))
            keys.append(key);
    }
    keys.sort();
    const QString scopeKey = keys.join(QChar(0));
    {
        QMutexLocker lock(&m_mutex);
        if (m_hasResult)
            return m_cachedRoots;
        const auto it = m_scopedRoots.constFind(scopeKey);
        if (it != m_scopedRoots.constEnd() && m_source == source)
            return it.value();
    }
    const QList<CloudStorageRoot> roots = scanScope(*source, CloudEvidenceScope::ofPaths(paths));
    logLine(QStringLiteral("[Cloud] Detection for %1 paths finished roots=%2")
                .arg(QString::number(paths.size()), QString::number(roots.size())));
    QMutexLocker lock(&m_mutex);
    if (m_hasResult)
        return m_cachedRoots;
    if (m_source == source) {
        // Bounded: a long run over many folders keeps the latest ones.
        if (m_scopedRoots.size() >= 256)
            m_scopedRoots.clear();
        m_scopedRoots.insert(scopeKey, roots);
    }
    return roots;
}
