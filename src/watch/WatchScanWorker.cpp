#include "watch/WatchScanWorker.h"

#include "distribution/DistributionPlanInput.h"
#include "distribution/DistributionPlanResult.h"
#include "distribution/SortDistributionEngine.h"
#include "distribution/SubfolderDictionarySet.h"
#include "platform/NativeDirectoryReader.h"
#include "platform/NativePath.h"
#include "platform/ShareCallGuard.h"
#include "sortrules/SortRuleSet.h"
#include "sortrules/SortRuleSnapshot.h"
#include "watch/WatchCanonicalPath.h"
#include "watch/WatchPathSafety.h"
#include "watch/WatchScanFilter.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMetaType>

#include <chrono>
#include <functional>

namespace {

// Walks one folder tree by bytes. Files are taken only when readdir says they
// are regular files (links are never followed: neither linked files nor
// linked folders), hidden names (a leading dot) are passed over as a listing
// without hidden entries would, and folders are entered only when asked to.
// Because the root is canonical and no link is ever followed, every path
// built here is already in the canonical form.
class ScanWalk
{
public:
    using Accepted = std::function<void(const WatchScanFile &)>;
    using Beat = std::function<void()>;

    ScanWalk(const WatchScanFilter &filter, bool recursive, QAtomicInt *cancel, const Accepted &accepted,
             const Beat &beat = {})
        : m_filter(filter), m_recursive(recursive), m_cancel(cancel), m_accepted(accepted), m_beat(beat)
    {
    }

    // False when stopped by the cancel flag.
    bool walk(const QString &folder)
    {
        NativeDirectoryReader reader(folder);
        if (!reader.isOpen())
            return true;
        QList<QByteArray> subfolders;
        NativeDirectoryReader::Entry entry;
        const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
        while (reader.next(entry)) {
            if (m_beat)
                m_beat();
            if (m_cancel && m_cancel->loadRelaxed() != 0)
                return false;
            if (entry.name.startsWith('.'))
                continue;
            if (entry.kind == NativeDirectoryReader::Kind::Directory) {
                if (m_recursive)
                    subfolders.append(entry.name);
                continue;
            }
            if (entry.kind != NativeDirectoryReader::Kind::Regular)
                continue;
            const QString path = prefix + NativePath::decode(entry.name);
            if (!m_filter.accepts(path))
                continue;
            // Size and time only for files that passed every name test. A
            // file gone meanwhile is still reported; the stability test of
            // the service deals with it.
            const NativeDirectoryReader::Status st = reader.status(entry.name, false);
            m_accepted(WatchScanFile{path, st.ok ? st.size : 0, st.ok ? st.modifiedMs : 0, st.ok ? st.device : 0});
        }
        for (const QByteArray &name : std::as_const(subfolders)) {
            if (!walk(prefix + NativePath::decode(name)))
                return false;
        }
        return true;
    }

private:
    const WatchScanFilter &m_filter;
    bool m_recursive;
    QAtomicInt *m_cancel;
    Accepted m_accepted;
    Beat m_beat;
};

bool isCancelled(const QAtomicInt *flag)
{
    return flag && flag->loadRelaxed() != 0;
}

// The canonical watch folder, or empty when none is set. One that is
// missing, or no folder, is not looked at first: the walk cannot open it and
// lists nothing, and on a share that look would be one more call waiting in
// its queue at every scan.
QString canonicalRoot(const QString &watchFolder)
{
    if (watchFolder.trimmed().isEmpty())
        return QString();
    return watchCanonicalPath(watchFolder);
}

} // namespace

WatchScanWorker::WatchScanWorker(QObject *parent) : QObject(parent)
{
    registerMetaTypes();
}

void WatchScanWorker::registerMetaTypes()
{
    qRegisterMetaType<WatchProfile>("WatchProfile");
    qRegisterMetaType<WatchScanFile>("WatchScanFile");
    qRegisterMetaType<QList<WatchScanFile>>("QVector<WatchScanFile>");
    qRegisterMetaType<QList<WatchScanFile>>("QList<WatchScanFile>");
    qRegisterMetaType<WatchScanKind>("WatchScanKind");
}

QList<WatchScanFile> WatchScanWorker::collectFiles(const WatchProfile &profile, QAtomicInt *cancelFlag,
                                                   int *foundCount)
{
    QList<WatchScanFile> files;
    if (foundCount)
        *foundCount = 0;
    const QString root = canonicalRoot(profile.watchFolder);
    if (root.isEmpty())
        return files;
    const WatchScanFilter filter(profile);
    ScanWalk walk(filter, profile.includeSubfolders, cancelFlag, [&](const WatchScanFile &file) {
        files.append(file);
        if (foundCount)
            *foundCount = int(files.size());
    });
    walk.walk(root);
    return files;
}

qint64 WatchScanWorker::heartbeatNowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void WatchScanWorker::beat() const
{
    if (m_heartbeat)
        m_heartbeat->store(heartbeatNowMs(), std::memory_order_relaxed);
    ShareCallGuard::noteAnswer(m_share);
}

void WatchScanWorker::scan(quint64 generation, WatchProfile profile, WatchScanKind kind)
{
    m_share.clear();
    beat();
    m_share = ShareCallGuard::shareOf(WatchPathRules::absoluteText(profile.watchFolder));
    m_cancel->storeRelaxed(0);
    QList<WatchScanFile> files;
    const QString root = canonicalRoot(profile.watchFolder);
    beat();
    if (root.isEmpty()) {
        emit scanFinished(generation, profile.id, kind, files, isCancelled(m_cancel.get()));
        return;
    }
    const WatchScanFilter filter(profile);
    int sinceProgress = 0;
    ScanWalk walk(filter, profile.includeSubfolders, m_cancel.get(), [&](const WatchScanFile &file) {
        files.append(file);
        if (++sinceProgress > 63) {
            emit scanProgress(generation, profile.id, int(files.size()));
            sinceProgress = 0;
        }
    }, [this] { beat(); });
    const bool completed = walk.walk(root);
    emit scanFinished(generation, profile.id, kind, files, !completed || isCancelled(m_cancel.get()));
}

void WatchScanWorker::preview(quint64 generation, WatchProfile profile, QList<QString> paths)
{
    m_share.clear();
    beat();
    QJsonArray ruleSets;
    QJsonArray dictionaries;
    SortRuleSnapshot::captureFromSavedFiles(profile.ruleSetIds, &ruleSets, &dictionaries);

    DistributionPlanInput input;
    input.sources = paths;
    input.destinationRoot = profile.destinationFolder;
    input.operation = TransferOperation::Copy;
    for (const QJsonValue &value : std::as_const(ruleSets))
        input.ruleSets.append(SortRuleSet::fromJson(value.toObject()));
    for (const QJsonValue &value : std::as_const(dictionaries))
        input.dictionaries.append(SubfolderDictionarySet::fromJson(value.toObject()));

    const DistributionPlanResult result = SortDistributionEngine::plan(input);
    emit previewFinished(generation, profile.id, result.ok, result.ok ? int(result.tasks.size()) : 0,
                         result.message, paths);
}

void WatchScanWorker::requestCancel()
{
    m_cancel->storeRelaxed(1);
}
