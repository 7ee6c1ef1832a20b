#include "orchestration/TransferRecoveryJournal.h"
#include "orchestration/TransferRecoveryJournalInternal.h"

#include "app/AppDataPaths.h"
#include "app/JsonFileIO.h"
#include "app/UiText.h"
#include "platform/DirectorySync.h"
#include "platform/NativePath.h"
#include "platform/PathKey.h"
#include "platform/PathText.h"
#include "platform/ShareCallGuard.h"
#include "reservations/TransferPreferences.h"
#include "transfer/engine/FileEndpointId.h"
#include "transfer/engine/OwnedPartialWalk.h"
#include "transfer/engine/StrandedPartial.h"
#include "transfer/engine/StrandedPartialStore.h"
#include "transfer/engine/TransferCommon.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLocale>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QUuid>
#include <QtDebug>

#include <algorithm>
#include <functional>
#include <optional>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <unistd.h>

namespace {

const QString kBrokenInfix = QStringLiteral(".broken-");

QString unreadableMessage()
{
    return uiText("前回の転送情報を読み込めません。");
}

// A JSON number truncated to whole milliseconds; 0 for anything else or for
// values no clock can hold.
qint64 millisecondsFromJson(const QJsonValue &value)
{
    if (!value.isDouble())
        return 0;
    const double d = value.toDouble();
    if (!std::isfinite(d) || std::fabs(d) > 9.0e15)
        return 0;
    return static_cast<qint64>(d);
}

QByteArray readWholeFile(const QString &path, bool *ok)
{
    QFile file(path);
    *ok = false;
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray bytes = file.readAll();
    *ok = file.error() == QFileDevice::NoError;
    return bytes;
}

// Names in a folder (bytes decoded through NativePath), without "." and "..".
QStringList listNames(const QString &directory)
{
    QStringList names;
    DIR *dir = ::opendir(NativePath::encode(directory).constData());
    if (!dir)
        return names;
    while (const dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        names.append(NativePath::decode(name, qsizetype(std::strlen(name))));
    }
    ::closedir(dir);
    return names;
}

enum class JournalFile { Missing, Usable, Broken };

// A journal object the program can act on: this schema, an id and items.
// One that parses but holds garbage where its items belong is as unreadable
// as one that does not parse.
bool journalObjectUsable(const QJsonObject &object, TransferRecoveryState *state)
{
    if (object.value(QStringLiteral("schemaVersion")).toInt(0) != TransferRecoveryJournal::kSchemaVersion)
        return false;
    *state = TransferRecoveryJournal::stateFromJson(object);
    return !state->executionId.isEmpty() && !state->items.isEmpty();
}

// Whether the file on disk may be replaced without losing anything: a file
// that does not parse, is not an object or has another schema version is
// broken and must be kept aside first.
JournalFile inspectJournalFile(const QString &path)
{
    const JsonFileIO::LoadResult loaded =
        JsonFileIO::load(path, JsonFileIO::Root::Object, JsonFileIO::DefaultMaxBytes, JsonFileIO::BrokenCopy::Skip);
    if (loaded.missing())
        return JournalFile::Missing;
    if (!loaded.ok())
        return JournalFile::Broken;
    TransferRecoveryState state;
    return journalObjectUsable(loaded.object(), &state) ? JournalFile::Usable : JournalFile::Broken;
}

// Copies a broken journal aside, unless a copy with the same bytes already
// exists beside it (a failed earlier begin or clear made it). False when the
// copy could not be made: then the file must not be replaced.
bool keepBrokenJournalAside(const QString &path)
{
    bool readable = false;
    const QByteArray bytes = readWholeFile(path, &readable);
    if (!readable) {
        qWarning().noquote() << QStringLiteral("[Recovery] unreadable journal kept in place path=%1").arg(path);
        return false;
    }
    const QString directory = PathText::parentPathOrDot(path);
    const QString prefix = path.mid(directory.size() + 1) + kBrokenInfix;
    for (const QString &name : listNames(directory)) {
        if (!name.startsWith(prefix))
            continue;
        bool ok = false;
        if (readWholeFile(PathText::childPath(directory, name), &ok) == bytes && ok)
            return true;
    }
    const QString copy = JsonFileIO::preserveBrokenFile(path);
    if (copy.isEmpty()) {
        qWarning().noquote() << QStringLiteral("[Recovery] cannot keep unreadable journal aside path=%1").arg(path);
        return false;
    }
    QString syncError;
    if (!DirectorySync::sync(directory, &syncError))
        qWarning().noquote() << QStringLiteral("[Recovery] %1").arg(syncError);
    qWarning().noquote() << QStringLiteral("[Recovery] unreadable journal kept as %1").arg(copy);
    return true;
}

// Broken journals are kept before anything may replace or delete them.
bool mayReplaceJournal(const QString &path)
{
    return inspectJournalFile(path) != JournalFile::Broken || keepBrokenJournalAside(path);
}

bool syncRecoveryFolder(const QString &path)
{
    QString error;
    if (DirectorySync::sync(PathText::parentPathOrDot(path), &error))
        return true;
    qWarning().noquote() << QStringLiteral("[Recovery] %1").arg(error);
    return false;
}

bool saveState(TransferRecoveryState state)
{
    state.updatedAtMs = QDateTime::currentMSecsSinceEpoch();
    if (state.schemaVersion == 0)
        state.schemaVersion = TransferRecoveryJournal::kSchemaVersion;
    const QString path = TransferRecoveryJournal::filePath();
    const QString directory = PathText::parentPathOrDot(path);
    // A save killed between its link and its rename left its temporary file.
    JsonFileIO::removeLeftoverSaves(path);
    if (!QDir().mkpath(directory)) {
        qWarning().noquote() << "[Recovery] failed to open journal" << path;
        return false;
    }
    QString error;
    const QJsonDocument document(TransferRecoveryJournal::stateToJson(state));
    if (!JsonFileIO::save(path, document, &error, QJsonDocument::Compact)) {
        qWarning().noquote() << "[Recovery] failed to open journal" << path << error;
        return false;
    }
    return true;
}

// ---- partial-file clean-up -------------------------------------------------

// The destination folders of the run as the items name them, absolute and
// clean; nothing on disk is looked at.
QStringList destinationCandidates(const QList<TransferReservationItem> &items)
{
    QStringList candidates;
    auto add = [&candidates](const QString &text) {
        const QString path = QDir::fromNativeSeparators(text);
        if (!path.isEmpty())
            candidates.append(path.startsWith(QLatin1Char('/')) ? QDir::cleanPath(path) : path);
    };
    for (const TransferReservationItem &item : items) {
        add(item.destinationDir);
        const QString endpoint = item.destinationEndpointId.trimmed();
        if (endpoint.startsWith(QLatin1String("local:"), Qt::CaseInsensitive))
            add(endpoint.mid(6));
    }
    return candidates;
}

// Canonical folders of local candidates, without duplicates and without
// folders that lie inside another one (they are walked with it).
QStringList destinationRoots(const QStringList &candidates)
{
    QStringList canonical;
    for (const QString &candidate : candidates) {
        const QString root = OwnedPartialWalk::canonicalDirectory(candidate);
        if (!root.isEmpty())
            canonical.append(root);
    }
    std::sort(canonical.begin(), canonical.end(),
              [](const QString &a, const QString &b) { return a.size() < b.size(); });
    QStringList roots;
    for (const QString &root : canonical) {
        const bool covered = std::any_of(roots.cbegin(), roots.cend(), [&](const QString &outer) {
            return PathKey::isSameOrInside(root, outer);
        });
        if (!covered)
            roots.append(root);
    }
    return roots;
}

// A folder on a share is searched on the sweeper's thread once the share
// answers, however long that takes and across starts: its record is saved
// before the journal that names it may go. below: the folders inside it
// too (a folder task's, or an older journal's destination).
void handOverShareFolder(const QString &folder, const QString &executionId, bool below,
                         const TransferRecoveryState::WriteShare *noted = nullptr)
{
    StrandedPartial entry;
    entry.path = folder;
    entry.executionId = executionId;
    entry.searchFolder = true;
    entry.walkBelow = below;
    // Where the run found it: a share that is not mounted now, or replaced
    // by another file system, is waited for.
    entry.share = noted ? noted->share : ShareCallGuard::shareOf(folder);
    entry.fileSystem = noted ? noted->fileSystem : ShareCallGuard::fileSystemAt(entry.share);
    entry.recordedAtMs = QDateTime::currentMSecsSinceEpoch();
    entry.reason = QStringLiteral("an interrupted run wrote there");
    const bool saved = StrandedPartialStore::add(entry);
    qInfo().noquote() << QStringLiteral("[Recovery] partial files on a share are removed once it answers id=%1 folder=%2 saved=%3")
                             .arg(executionId, NativePath::displayText(folder), QString::number(saved ? 1 : 0));
}

// Adds the folders that lie on a share now to shares, with the share and
// its file system, from the mount table alone; a folder noted before keeps
// what was noted first.
void noteShares(const QStringList &folders, QList<TransferRecoveryState::WriteShare> *shares)
{
    for (const QString &folder : folders) {
        if (!folder.startsWith(QLatin1Char('/')))
            continue;
        const bool known = std::any_of(shares->cbegin(), shares->cend(),
                                       [&](const TransferRecoveryState::WriteShare &noted) { return noted.folder == folder; });
        if (known)
            continue;
        const QString share = ShareCallGuard::shareOf(folder);
        if (!share.isEmpty())
            shares->append({folder, share, ShareCallGuard::fileSystemAt(share)});
    }
}

const TransferRecoveryState::WriteShare *notedShare(const TransferRecoveryState &state, const QString &folder)
{
    for (const TransferRecoveryState::WriteShare &noted : state.writeShares) {
        if (noted.folder == folder)
            return &noted;
    }
    return nullptr;
}

// A source on a share that does not answer now counts as still there.
bool sourceMayExist(const QString &path)
{
    return ShareCallGuard::call<bool>(path, std::function<bool()>([path] { return TransferCommon::entryExists(path); }))
        .value_or(true);
}

// Drops the local sources that no longer exist, paths and "local:" ids
// alike; LAN sources are kept, as only the peer knows whether they are left.
void dropGoneSources(TransferReservationItem &item)
{
    for (qsizetype i = item.sourcePaths.size() - 1; i >= 0; --i) {
        if (!sourceMayExist(QDir::fromNativeSeparators(item.sourcePaths.at(i))))
            item.sourcePaths.removeAt(i);
    }
    for (qsizetype i = item.sourceEndpointIds.size() - 1; i >= 0; --i) {
        const QString id = item.sourceEndpointIds.at(i).trimmed();
        if (FileEndpointId::isLanEncoded(id))
            continue;
        if (!sourceMayExist(FileEndpointId::parse(id).path))
            item.sourceEndpointIds.removeAt(i);
    }
}

} // namespace

namespace TransferRecoveryJournalInternal {

// One writer at a time: each change is a load, an edit and a save.
QMutex &journalWriters()
{
    static QMutex mutex;
    return mutex;
}

// The journal as its file holds it, without the log of placed files: what
// a writer loads, edits and saves again.
TransferRecoveryState loadJournalFile()
{
    TransferRecoveryState state;
    const JsonFileIO::LoadResult loaded = JsonFileIO::load(TransferRecoveryJournal::filePath(), JsonFileIO::Root::Object,
                                                           JsonFileIO::DefaultMaxBytes, JsonFileIO::BrokenCopy::Skip);
    if (loaded.missing())
        return state;
    if (!loaded.ok()) {
        state.errorMessage = unreadableMessage();
        return state;
    }
    const QJsonObject object = loaded.object();
    const int version = object.value(QStringLiteral("schemaVersion")).toInt(0);
    if (version != TransferRecoveryJournal::kSchemaVersion) {
        state.schemaVersion = version;
        state.errorMessage = unreadableMessage();
        return state;
    }
    state.valid = journalObjectUsable(object, &state);
    if (!state.valid)
        state.errorMessage = unreadableMessage();
    return state;
}

} // namespace TransferRecoveryJournalInternal

QString TransferRecoveryJournal::filePath()
{
    return AppDataPaths::activeTransferRecoveryFilePath();
}

QJsonObject TransferRecoveryJournal::stateToJson(const TransferRecoveryState &state)
{
    QJsonArray items;
    for (const TransferReservationItem &item : state.items)
        items.append(item.toJson());
    QJsonArray partials;
    for (const QString &path : state.ownedPartialPaths)
        partials.append(path);
    QJsonObject o;
    o.insert(QStringLiteral("schemaVersion"), kSchemaVersion);
    o.insert(QStringLiteral("executionId"), state.executionId);
    o.insert(QStringLiteral("createdAtMs"), double(state.createdAtMs));
    o.insert(QStringLiteral("updatedAtMs"), double(state.updatedAtMs));
    o.insert(QStringLiteral("cleanlyCompleted"), state.cleanlyCompleted);
    o.insert(QStringLiteral("restoredToReservation"), state.restoredToReservation);
    o.insert(QStringLiteral("kind"), state.kind == ReservationKind::SortDistribution ? QStringLiteral("sortDistribution")
                                                                                      : QStringLiteral("transfer"));
    o.insert(QStringLiteral("phase"), state.phase);
    o.insert(QStringLiteral("peerDeviceId"), state.peerDeviceId);
    o.insert(QStringLiteral("requestId"), state.requestId);
    o.insert(QStringLiteral("items"), items);
    o.insert(QStringLiteral("ruleSets"), state.ruleSets);
    o.insert(QStringLiteral("dictionaries"), state.dictionaries);
    o.insert(QStringLiteral("ownedPartialPaths"), partials);
    // Only once known, so a journal of a run that wrote nothing yet reads
    // as before.
    if (!state.writeFolders.isEmpty())
        o.insert(QStringLiteral("writeFolders"), QJsonArray::fromStringList(state.writeFolders));
    if (!state.writeTrees.isEmpty())
        o.insert(QStringLiteral("writeTrees"), QJsonArray::fromStringList(state.writeTrees));
    if (!state.writeShares.isEmpty()) {
        QJsonArray shares;
        for (const TransferRecoveryState::WriteShare &noted : state.writeShares)
            shares.append(QJsonObject{{QStringLiteral("folder"), noted.folder},
                                      {QStringLiteral("share"), noted.share},
                                      {QStringLiteral("fileSystem"), noted.fileSystem}});
        o.insert(QStringLiteral("writeShares"), shares);
    }
    if (!state.placedFiles.isEmpty()) {
        QJsonArray placed;
        for (const PlacedFileRecord &record : state.placedFiles)
            placed.append(record.toJson());
        o.insert(QStringLiteral("placedFiles"), placed);
    }
    return o;
}

TransferRecoveryState TransferRecoveryJournal::stateFromJson(const QJsonObject &o)
{
    TransferRecoveryState state;
    state.schemaVersion = o.value(QStringLiteral("schemaVersion")).toInt(0);
    state.executionId = o.value(QStringLiteral("executionId")).toString();
    state.createdAtMs = millisecondsFromJson(o.value(QStringLiteral("createdAtMs")));
    state.updatedAtMs = millisecondsFromJson(o.value(QStringLiteral("updatedAtMs")));
    state.cleanlyCompleted = o.value(QStringLiteral("cleanlyCompleted")).toBool(false);
    state.restoredToReservation = o.value(QStringLiteral("restoredToReservation")).toBool(false);
    const QJsonValue kind = o.value(QStringLiteral("kind"));
    if (kind.isString() && kind.toString() == QLatin1String("sortDistribution"))
        state.kind = ReservationKind::SortDistribution;
    state.phase = o.value(QStringLiteral("phase")).toString();
    state.peerDeviceId = o.value(QStringLiteral("peerDeviceId")).toString();
    state.requestId = o.value(QStringLiteral("requestId")).toString();
    const QJsonValue items = o.value(QStringLiteral("items"));
    if (items.isArray()) {
        for (const QJsonValue &element : items.toArray())
            state.items.append(TransferReservationItem::fromJson(element.toObject()));
    }
    const QJsonValue ruleSets = o.value(QStringLiteral("ruleSets"));
    state.ruleSets = ruleSets.isArray() ? ruleSets.toArray() : QJsonArray();
    const QJsonValue dictionaries = o.value(QStringLiteral("dictionaries"));
    state.dictionaries = dictionaries.isArray() ? dictionaries.toArray() : QJsonArray();
    const QJsonValue partials = o.value(QStringLiteral("ownedPartialPaths"));
    if (partials.isArray()) {
        for (const QJsonValue &element : partials.toArray()) {
            const QString path = element.toString();
            if (!path.isEmpty())
                state.ownedPartialPaths.append(path);
        }
    }
    auto absoluteList = [&o](const QString &key) {
        QStringList folders;
        for (const QJsonValue &element : o.value(key).toArray()) {
            const QString path = QDir::fromNativeSeparators(element.toString());
            if (path.startsWith(QLatin1Char('/')))
                folders.append(QDir::cleanPath(path));
        }
        return folders;
    };
    state.writeFolders = absoluteList(QStringLiteral("writeFolders"));
    state.writeTrees = absoluteList(QStringLiteral("writeTrees"));
    for (const QJsonValue &element : o.value(QStringLiteral("writeShares")).toArray()) {
        const QJsonObject noted = element.toObject();
        const QString folder = QDir::fromNativeSeparators(noted.value(QStringLiteral("folder")).toString());
        const QString share = noted.value(QStringLiteral("share")).toString();
        if (folder.startsWith(QLatin1Char('/')) && share.startsWith(QLatin1Char('/')))
            state.writeShares.append({QDir::cleanPath(folder), QDir::cleanPath(share),
                                      noted.value(QStringLiteral("fileSystem")).toString()});
    }
    for (const QJsonValue &element : o.value(QStringLiteral("placedFiles")).toArray()) {
        const PlacedFileRecord record = PlacedFileRecord::fromJson(element.toObject());
        if (record.isValid())
            state.placedFiles.append(record);
    }
    return state;
}

bool TransferRecoveryJournal::isCanonicalExecutionId(const QString &id)
{
    return OwnedPartialWalk::isCanonicalRunId(id);
}

bool TransferRecoveryJournal::begin(const QList<TransferReservationItem> &items, const QJsonArray &ruleSets,
                                    const QJsonArray &dictionaries, ReservationKind kind,
                                    const QString &peerDeviceId)
{
    QMutexLocker writer(&TransferRecoveryJournalInternal::journalWriters());
    const QString path = filePath();
    TransferRecoveryState state;
    state.schemaVersion = kSchemaVersion;
    state.executionId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    state.createdAtMs = QDateTime::currentMSecsSinceEpoch();
    state.updatedAtMs = state.createdAtMs;
    state.kind = kind;
    state.peerDeviceId = peerDeviceId;
    state.phase = QStringLiteral("queued");
    state.items = items;
    state.ruleSets = ruleSets;
    state.dictionaries = dictionaries;
    noteShares(destinationCandidates(items), &state.writeShares);

    // The journal folder may be new: its own entry in the data folder must
    // reach the disk too, or the synced journal could vanish with it.
    const bool folderExisted = TransferCommon::entryExists(PathText::parentPathOrDot(path));
    const bool saved = mayReplaceJournal(path) && saveState(state) && syncRecoveryFolder(path)
                       && (folderExisted || syncRecoveryFolder(PathText::parentPathOrDot(path)));
    if (!saved) {
        qWarning().noquote() << QStringLiteral("[Recovery] failed to create execution journal path=%1").arg(path);
        return false;
    }
    // An earlier run's records (its lines name another run, and are read
    // by nobody) go with it.
    TransferRecoveryJournalInternal::removePlacedLog();
    qInfo().noquote() << QStringLiteral("[Recovery] journal created id=%1 phase=%2 file=%3")
                             .arg(state.executionId, state.phase, path);
    return true;
}

bool TransferRecoveryJournal::updatePhase(const QString &phase, const QString &requestId,
                                          const QString &peerDeviceId)
{
    QMutexLocker writer(&TransferRecoveryJournalInternal::journalWriters());
    if (!exists())
        return false;
    TransferRecoveryState state = TransferRecoveryJournalInternal::loadJournalFile();
    if (!state.valid) {
        qWarning().noquote() << QStringLiteral("[Recovery] failed to update phase=%1 (journal unreadable)").arg(phase);
        return false;
    }
    const QString effectiveRequest = requestId.isEmpty() ? state.requestId : requestId;
    const QString effectivePeer = peerDeviceId.isEmpty() ? state.peerDeviceId : peerDeviceId;
    if (phase == state.phase && effectiveRequest == state.requestId && effectivePeer == state.peerDeviceId)
        return true;
    state.phase = phase;
    state.requestId = effectiveRequest;
    state.peerDeviceId = effectivePeer;
    if (!saveState(state)) {
        qWarning().noquote() << QStringLiteral("[Recovery] failed to update phase=%1 request=%2").arg(phase, effectiveRequest);
        return false;
    }
    qInfo().noquote() << QStringLiteral("[Recovery] phase=%1 request=%2").arg(phase, effectiveRequest);
    return true;
}

bool TransferRecoveryJournal::markRestoredToReservation()
{
    QMutexLocker writer(&TransferRecoveryJournalInternal::journalWriters());
    TransferRecoveryState state = TransferRecoveryJournalInternal::loadJournalFile();
    if (!state.valid) {
        qWarning().noquote() << QStringLiteral("[Recovery] failed to mark restored (journal unreadable)");
        return false;
    }
    state.restoredToReservation = true;
    if (!saveState(state) || !syncRecoveryFolder(filePath())) {
        qWarning().noquote() << QStringLiteral("[Recovery] failed to mark restored");
        return false;
    }
    return true;
}

bool TransferRecoveryJournal::noteWriteFolders(const QList<TransferTask> &tasks)
{
    QMutexLocker writer(&TransferRecoveryJournalInternal::journalWriters());
    if (!exists())
        return false;
    TransferRecoveryState state = TransferRecoveryJournalInternal::loadJournalFile();
    if (!state.valid) {
        qWarning().noquote() << QStringLiteral("[Recovery] failed to note the folders of the run (journal unreadable)");
        return false;
    }
    QStringList folders = state.writeFolders;
    QStringList trees = state.writeTrees;
    for (const TransferTask &task : tasks) {
        const QString destination = QDir::fromNativeSeparators(task.destinationPath);
        if (!destination.startsWith(QLatin1Char('/')))
            continue;
        const QString clean = QDir::cleanPath(destination);
        // A file goes into its folder, under its name or a renamed one; a
        // folder task (its size unknown) fills the folder it names.
        folders.append(PathText::parentPathOrDot(clean));
        if (task.size <= 0)
            trees.append(clean);
    }
    folders.removeDuplicates();
    trees.removeDuplicates();
    // A tree holds what lies inside it; a folder in a tree is searched with it.
    std::sort(trees.begin(), trees.end(), [](const QString &a, const QString &b) { return a.size() < b.size(); });
    QStringList outerTrees;
    for (const QString &tree : std::as_const(trees)) {
        if (std::none_of(outerTrees.cbegin(), outerTrees.cend(),
                         [&](const QString &outer) { return PathKey::isSameOrInside(tree, outer); }))
            outerTrees.append(tree);
    }
    folders.removeIf([&](const QString &folder) {
        return std::any_of(outerTrees.cbegin(), outerTrees.cend(),
                           [&](const QString &tree) { return PathKey::isSameOrInside(folder, tree); });
    });
    std::sort(folders.begin(), folders.end());
    std::sort(outerTrees.begin(), outerTrees.end());
    QStringList oldFolders = state.writeFolders;
    QStringList oldTrees = state.writeTrees;
    std::sort(oldFolders.begin(), oldFolders.end());
    std::sort(oldTrees.begin(), oldTrees.end());
    QList<TransferRecoveryState::WriteShare> shares = state.writeShares;
    noteShares(folders + outerTrees, &shares);
    if (folders == oldFolders && outerTrees == oldTrees && shares.size() == state.writeShares.size())
        return true;
    state.writeFolders = folders;
    state.writeTrees = outerTrees;
    state.writeShares = shares;
    if (!saveState(state) || !syncRecoveryFolder(filePath())) {
        qWarning().noquote() << QStringLiteral("[Recovery] failed to note the folders of the run");
        return false;
    }
    return true;
}

TransferRecoveryState TransferRecoveryJournal::load()
{
    TransferRecoveryState state = TransferRecoveryJournalInternal::loadJournalFile();
    if (state.valid)
        TransferRecoveryJournalInternal::mergePlacedLog(&state);
    return state;
}

bool TransferRecoveryJournal::exists()
{
    return TransferCommon::entryExists(filePath());
}

bool TransferRecoveryJournal::clear()
{
    QMutexLocker writer(&TransferRecoveryJournalInternal::journalWriters());
    const QString path = filePath();
    if (!exists())
        return true;
    if (!mayReplaceJournal(path)) {
        qInfo().noquote() << QStringLiteral("[Recovery] journal cleared ok=%1").arg(0);
        return false;
    }
    const bool removed = ::unlink(NativePath::encode(path).constData()) == 0 || errno == ENOENT;
    const bool ok = removed && TransferRecoveryJournalInternal::removePlacedLog() && syncRecoveryFolder(path);
    qInfo().noquote() << QStringLiteral("[Recovery] journal cleared ok=%1").arg(ok ? 1 : 0);
    return ok;
}

int TransferRecoveryJournal::removeLeftoverSaves()
{
    return JsonFileIO::removeLeftoverSaves(filePath());
}

QString TransferRecoveryJournal::currentExecutionId()
{
    return TransferRecoveryJournalInternal::loadJournalFile().executionId;
}

QList<TransferReservationItem> TransferRecoveryJournal::itemsForRestore(const TransferRecoveryState &state)
{
    QList<TransferReservationItem> restored;
    for (TransferReservationItem item : state.items) {
        item.recoveredFromUnfinished = true;
        item.identity = 0;
        // Its work resumes: what the interrupted run wrote counts as done. An
        // item restored twice keeps the first run's start.
        if (item.recoveredRunStartedAtMs <= 0)
            item.recoveredRunStartedAtMs = state.createdAtMs > 0 ? state.createdAtMs : 1;
        const QString summary = item.summaryText();

        // A restored job starts over: sources that are gone (a move whose
        // files already arrived) are dropped with their "local:" ids.
        dropGoneSources(item);
        if (item.sourcePaths.isEmpty() && item.sourceEndpointIds.isEmpty()) {
            qInfo().noquote() << QStringLiteral("[Recovery] not restored, its sources no longer exist: %1")
                                     .arg(summary);
            continue;
        }

        // What that run recorded of the files of this item it was putting
        // in place: the resumed run judges the files it finds by these.
        QJsonArray placements;
        for (const PlacedFileRecord &record : state.placedFiles) {
            bool ofItem = std::any_of(item.sourcePaths.cbegin(), item.sourcePaths.cend(), [&](const QString &source) {
                return PathKey::isSameOrInside(record.source, QDir::fromNativeSeparators(source));
            });
            for (const QString &id : std::as_const(item.sourceEndpointIds)) {
                if (!FileEndpointId::isLanEncoded(id.trimmed()))
                    ofItem = ofItem || PathKey::isSameOrInside(record.source, FileEndpointId::parse(id.trimmed()).path);
            }
            if (ofItem)
                placements.append(record.toJson());
        }
        // The sources whose move that run finished: what lies there now is
        // another file, filed as any other.
        for (const QString &released : state.releasedSources) {
            if (std::any_of(item.sourcePaths.cbegin(), item.sourcePaths.cend(), [&](const QString &source) {
                    return PathKey::isSameOrInside(released, QDir::fromNativeSeparators(source));
                }))
                placements.append(QJsonObject{{QStringLiteral("released"), released}});
        }
        if (!placements.isEmpty())
            item.recoveredPlacements = placements;

        // The item's own frozen rules win; the run's snapshot goes only to
        // items that distribute and carry none of their own.
        const bool appliesRules = item.applySortRules || item.kind == ReservationKind::SortDistribution;
        if (appliesRules && item.recoveredRuleSets.isEmpty() && !state.ruleSets.isEmpty()) {
            item.recoveredRuleSets = state.ruleSets;
            item.recoveredDictionaries = state.dictionaries;
            item.applySortRules = true;
        }
        restored.append(item);
    }
    return restored;
}

bool TransferRecoveryJournal::everyItemDone(const TransferRecoveryState &state)
{
    if (state.items.isEmpty())
        return false;
    return std::all_of(state.items.cbegin(), state.items.cend(), [](const TransferReservationItem &listed) {
        // An item that names no source at all is not known to be done.
        if (listed.sourcePaths.isEmpty() && listed.sourceEndpointIds.isEmpty())
            return false;
        TransferReservationItem item = listed;
        dropGoneSources(item);
        return item.sourcePaths.isEmpty() && item.sourceEndpointIds.isEmpty();
    });
}

int TransferRecoveryJournal::removeOwnedPartials(const TransferRecoveryState &state)
{
    const QString id = state.executionId.trimmed();
    if (id.isEmpty()) {
        qWarning().noquote() << QStringLiteral("[Recovery] skip partial cleanup: missing executionId");
        return 0;
    }
    // The id is the suffix that marks the files to delete: anything but a
    // UUID (a hand-edited or foreign journal) could match other files.
    if (!isCanonicalExecutionId(id)) {
        qWarning().noquote() << QStringLiteral("[Recovery] skip partial cleanup: executionId is not a UUID id=%1").arg(id);
        return 0;
    }
    // Where the run wrote, when its journal knows it: only there can it
    // have left partial files. Without it (an older journal, a run killed
    // before it planned), below its destination folders.
    const bool knowsFolders = !state.writeFolders.isEmpty() || !state.writeTrees.isEmpty();
    QStringList candidates = knowsFolders ? state.writeTrees : destinationCandidates(state.items);
    const QStringList fileFolders = knowsFolders ? state.writeFolders : QStringList();
    if (candidates.isEmpty() && fileFolders.isEmpty()) {
        // Items that name no destination (a journal whose items are
        // garbage): the folders of its listed partial files are searched.
        for (const QString &listed : state.ownedPartialPaths) {
            const QString path = QDir::fromNativeSeparators(listed);
            if (path.startsWith(QLatin1Char('/')))
                candidates.append(QDir::cleanPath(PathText::parentPathOrDot(path)));
        }
    }
    // Only the mount table and local folders decide where a folder lies:
    // one on a share is never looked at here, which may be the GUI thread.
    // A folder noted on a share goes to that share's search also when the
    // share is not mounted now (its mount point an empty local folder) or
    // another file system is mounted in its place.
    QStringList local;
    QStringList onShares;
    for (const QString &candidate : std::as_const(candidates)) {
        if (candidate.startsWith(QLatin1Char('/'))
            && (notedShare(state, candidate) || !ShareCallGuard::shareOf(candidate).isEmpty()))
            onShares.append(candidate);
        else
            local.append(candidate);
    }
    onShares.removeDuplicates();
    for (const QString &folder : std::as_const(onShares))
        handOverShareFolder(folder, id, true, notedShare(state, folder));
    QStringList localFolders;
    for (const QString &folder : fileFolders) {
        if (notedShare(state, folder) || !ShareCallGuard::shareOf(folder).isEmpty())
            handOverShareFolder(folder, id, false, notedShare(state, folder));
        else
            localFolders.append(folder);
    }

    const QStringList roots = destinationRoots(local);
    QStringList folderRoots;
    for (const QString &folder : std::as_const(localFolders)) {
        const QString root = OwnedPartialWalk::canonicalDirectory(folder);
        if (!root.isEmpty() && !folderRoots.contains(root))
            folderRoots.append(root);
    }
    OwnedPartialWalk sweep(id, roots + folderRoots);
    for (const QString &listed : state.ownedPartialPaths) {
        // A listed file on a share lies in a searched folder or is ignored.
        const QString path = QDir::fromNativeSeparators(listed);
        if (!path.startsWith(QLatin1Char('/')) || ShareCallGuard::shareOf(path).isEmpty())
            sweep.handleListed(listed);
    }
    for (const QString &root : roots)
        sweep.walk(root);
    for (const QString &root : std::as_const(folderRoots))
        sweep.walk(root, false);
    // Shares mounted below the local folders: searched once they answer.
    for (const QString &folder : sweep.shareFolders())
        handOverShareFolder(folder, id, true);
    if (sweep.removed() > 0)
        qInfo().noquote() << QStringLiteral("[Recovery] removed %1 owned partial files id=%2").arg(sweep.removed()).arg(id);
    return sweep.removed();
}
