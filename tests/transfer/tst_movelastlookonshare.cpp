#include "FuseShare.h"
#include "PrivateMountNamespace.h"
#include "TestSupport.h"

#include "platform/NativePath.h"
#include "transfer/engine/MoveOperation.h"
#include "transfer/engine/SourceMetadataGuard.h"
#include "transfer/engine/TransferCommon.h"
#include "transfer/engine/TransferOperationContext.h"

#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// A move whose source changes on the file system's server while the move
// reads it or makes its copy durable: on a FUSE share (bindfs, which keeps
// the attributes its last lookup brought for a while, as network shares
// do), on a share that answers a path's attributes from a cache of its own
// the way sshfs does, and on the local disk. A writer that puts the
// modification time back after its change shows only in the change time.
// The last look before the delete asks the server, past any cache, so the
// source is kept whole and the copy of what it was goes.
namespace {

constexpr int LastLookNoMountNamespace = 77;
constexpr qsizetype LastLookRecordingSize = 300000;
constexpr qsizetype LastLookAppended = 47;

using Step = TransferOperationContext::DurabilityStep;

QByteArray lastLookRecording()
{
    QByteArray bytes(LastLookRecordingSize, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 37) % 241);
    return bytes;
}

bool appendOnServer(const QString &path, const QByteArray &bytes)
{
    const int fd = ::open(NativePath::encode(path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    ::close(fd);
    return ok;
}

enum class Share { LocalDisk, Bindfs, CachingLikeSshfs };
enum class Change { None, Append, RewriteKeepingTime };
constexpr int ChangeWhileRead = -2; // once the bytes are read, before the look after them
constexpr qint64 RewriteOffset = 4096;

// One move's world: the server's folder, the share's mount point (the
// server's folder itself on the local disk), the destination, and the
// move's context, whose log lines are kept.
struct LastLookRun
{
    QString server;
    QString mountPoint;
    QString out;
    PelmoraTest::FuseShare share;
    TransferOperationContext context;
    std::atomic<bool> cancel{false};
    std::atomic<bool> skip{false};
    QStringList logs;

    // Makes the folders and mounts the share; the failure, or empty.
    QString setUp(const QString &root, Share shareKind, const QString &executionId)
    {
        server = root + u"/server"_s;
        mountPoint = shareKind == Share::LocalDisk ? server : root + u"/share"_s;
        out = root + u"/out"_s;
        for (const QString &folder : {server, mountPoint, out}) {
            if (!TransferCommon::makePath(folder))
                return u"cannot make %1"_s.arg(folder);
        }
        QString why;
        if (shareKind == Share::LocalDisk) {
            // The destination on another file system, so that the move copies.
            if (::mount("tmpfs", NativePath::encode(out).constData(), "tmpfs", 0, "size=64m") != 0)
                return u"cannot mount a tmpfs at the destination: %1"_s.arg(QString::fromLocal8Bit(std::strerror(errno)));
        } else if (shareKind == Share::CachingLikeSshfs) {
            // sshfs keeps a path's attributes 20 s.
            qputenv("PELMORA_SLOW_SHARE_ATTR_CACHE_MS", "20000");
            if (!share.mountSlow(server, mountPoint, 0, &why))
                return u"the share cannot be mounted: %1"_s.arg(why);
        } else if (!share.mount(server, mountPoint, &why)) {
            return u"the share cannot be mounted: %1"_s.arg(why);
        }
        context.cancelRequested = &cancel;
        context.skipRequested = &skip;
        context.log = [this](const QString &line) { logs.append(line); };
        context.executionId = executionId;
        return QString();
    }
};

// changeAt: the step before which the server's copy of the recording
// changes, or ChangeWhileRead; inFolder: the recording is one file of a
// folder moved.
QString runLastLook(const QString &root, Share shareKind, Change change, int changeAt, bool inFolder)
{
    LastLookRun run;
    const QString failure = run.setUp(root, shareKind, u"0d6f3c1e-8a41-4b8e-9d55-7e2a4c9b1f30"_s);
    if (!failure.isEmpty())
        return failure;
    const QString &server = run.server;
    const QString &mountPoint = run.mountPoint;
    const QString &out = run.out;
    TransferOperationContext &context = run.context;
    const QStringList &logs = run.logs;
    const QString relative = inFolder ? u"/show/ep.ts"_s : u"/ep.ts"_s;
    const QByteArray recording = lastLookRecording();
    if (!PelmoraTest::writeFile(server + relative, recording))
        return u"cannot write the recording on the server"_s;
    if (inFolder) {
        for (const QString &name : {u"a.ts"_s, u"b.ts"_s, u"c.ts"_s}) {
            if (!PelmoraTest::writeFile(server + u"/show/"_s + name, name.toUtf8()))
                return u"cannot write on the server"_s;
        }
    }
    const QString file = mountPoint + relative;
    const QString item = inFolder ? mountPoint + u"/show"_s : file;
    const QString target = inFolder ? out + u"/show"_s : out + u"/ep.ts"_s;
    const QString copy = inFolder ? target + u"/ep.ts"_s : target;

    context.options.skipExisting = true;
    if (!inFolder) {
        // Planned as a filing job plans it, with its one look at the source.
        struct stat st;
        if (::stat(NativePath::encode(server + relative).constData(), &st) != 0)
            return u"cannot look at the recording on the server"_s;
        context.validateSource = true;
        context.plannedSize = LastLookRecordingSize;
        context.plannedMtimeMs = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
        context.plannedMtimeKnown = true;
        if (context.learnSource(file) != TransferCommon::EntryKind::File)
            return u"the task's look does not find the recording"_s;
    }
    const QByteArray appended(LastLookAppended, 'z');
    const QByteArray patch(64, 'Q');
    QByteArray changed = recording;
    if (change == Change::Append)
        changed += appended;
    else if (change == Change::RewriteKeepingTime)
        changed.replace(RewriteOffset, patch.size(), patch);
    std::atomic<int> made{0};
    const auto changeOnServer = [&] {
        if (made.load() != 0)
            return;
        const bool done = change == Change::Append ? appendOnServer(server + relative, appended)
                                                   : PelmoraTest::rewriteKeepingTime(server + relative, RewriteOffset, patch);
        if (done)
            ++made;
    };
    if (change != Change::None && changeAt == ChangeWhileRead) {
        context.afterReadHook = [&](const QString &path) {
            if (path == file)
                changeOnServer();
        };
    }
    context.durabilityHook = [&](Step step, const QString &path) {
        if (change != Change::None && int(step) == changeAt && (step != Step::RemoveSource || path == file))
            changeOnServer();
        return true;
    };
    QString error;
    const bool ok = MoveOperation::runToPath(context, item, target, &error);

    if (change == Change::None) {
        if (!ok)
            return u"the move failed: %1"_s.arg(error);
        if (PelmoraTest::readFile(copy) != recording)
            return u"the recording did not arrive whole"_s;
        if (QFileInfo::exists(server + relative))
            return u"the source is still on the server after the move"_s;
        std::printf("unchanged: moved\n");
        return QString();
    }
    if (made.load() != 1)
        return u"the recording did not change on the server"_s;
    const bool sourceThere = QFileInfo::exists(server + relative);
    const QByteArray kept = PelmoraTest::readFile(server + relative);
    const char *outcome = context.lastSkipReason == TransferSkipReason::SourceChanged || context.skippedChanged == 1
                              ? "skipped as changed"
                              : "not skipped";
    if (sourceThere)
        std::printf("changed on the server: source kept with %lld bytes, %s\n", static_cast<long long>(kept.size()),
                    outcome);
    else
        std::printf("changed on the server: source deleted, %s\n", outcome);
    if (ok)
        return u"the move reports success although its source changed"_s;
    if (kept != changed)
        return u"the source was not kept whole: %1 bytes"_s.arg(kept.size());
    if (QFileInfo::exists(copy))
        return u"the copy of the changed source stays"_s;
    const QStringList left = PelmoraTest::filesUnder(out, QDir::Hidden);
    for (const QString &name : left) {
        if (name.contains(u".pelmora-"_s))
            return u"a partial file is left: %1"_s.arg(name);
    }
    if (!std::any_of(logs.cbegin(), logs.cend(), [](const QString &line) {
            return line.startsWith(u"[Transfer] skip changed source file=ep.ts"_s);
        }))
        return u"the log does not say the source changed: %1"_s.arg(logs.join(u" | "_s));
    if (inFolder) {
        if (context.skippedChanged != 1)
            return u"the folder move counts %1 changed files"_s.arg(context.skippedChanged);
        if (PelmoraTest::readFile(target + u"/a.ts"_s) != "a.ts" || QFileInfo::exists(server + u"/show/a.ts"_s))
            return u"the rest of the folder did not move"_s;
    } else {
        if (context.lastSkipReason != TransferSkipReason::SourceChanged)
            return u"the move does not say it skipped the changed source: %1"_s.arg(error);
        if (error != SourceMetadataGuard::userMessage(TransferSkipReason::SourceChanged))
            return u"the move's message: %1"_s.arg(error);
    }
    return QString();
}

// A move onto a file of the same name, with overwrite chosen, whose source
// grows on the server before its copy takes that file's place (changeAt
// SyncFile) or after (RemoveSource). Never neither: the user's file stays
// where the copy did not replace it, and a copy that did stays, whole.
QString runReplacedDestination(const QString &root, int changeAt, Share shareKind, Change change)
{
    LastLookRun run;
    const QString failure = run.setUp(root, shareKind, u"5b1e0c2d-7f3a-4c6e-8d9b-0a1f2e3d4c5b"_s);
    if (!failure.isEmpty())
        return failure;
    const QString &server = run.server;
    const QString &out = run.out;
    TransferOperationContext &context = run.context;
    const QStringList &logs = run.logs;
    const QByteArray recording = lastLookRecording();
    const QByteArray users = "the user's older file of the same name";
    const QString target = out + u"/ep.ts"_s;
    if (!PelmoraTest::writeFile(server + u"/ep.ts"_s, recording) || !PelmoraTest::writeFile(target, users))
        return u"cannot write the files"_s;
    const QString file = run.mountPoint + u"/ep.ts"_s;
    context.options.overwrite = true;
    const QByteArray appended(LastLookAppended, 'z');
    const QByteArray patch(64, 'Q');
    QByteArray changed = recording;
    if (change == Change::Append)
        changed += appended;
    else
        changed.replace(RewriteOffset, patch.size(), patch);
    int grown = 0;
    context.durabilityHook = [&](Step step, const QString &path) {
        if (int(step) != changeAt || (step == Step::RemoveSource && path != file) || grown != 0)
            return true;
        if (change == Change::Append ? appendOnServer(server + u"/ep.ts"_s, appended)
                                     : PelmoraTest::rewriteKeepingTime(server + u"/ep.ts"_s, RewriteOffset, patch))
            ++grown;
        return true;
    };
    QString error;
    const bool ok = MoveOperation::runToPath(context, file, target, &error);
    if (grown != 1)
        return u"the recording did not change on the server"_s;
    if (ok)
        return u"the move reports success although its source changed"_s;
    if (PelmoraTest::readFile(server + u"/ep.ts"_s) != changed)
        return u"the source was not kept whole"_s;
    if (context.lastSkipReason != TransferSkipReason::SourceChanged)
        return u"the move does not say it skipped the changed source: %1"_s.arg(error);
    const QByteArray there = PelmoraTest::readFile(target);
    const QStringList left = PelmoraTest::filesUnder(out, QDir::Hidden);
    if (left.size() != 1)
        return u"the destination holds %1"_s.arg(left.join(u", "_s));
    if (changeAt == int(Step::RemoveSource)) {
        if (there != recording)
            return u"the destination holds neither the user's file nor the whole copy (%1 bytes)"_s.arg(there.size());
        const bool told = std::any_of(logs.cbegin(), logs.cend(), [&target](const QString &line) {
            return line.contains(u"変更前の移動元のコピー"_s) && line.endsWith(target);
        });
        if (!told)
            return u"the user is not told the copy took the file's place: %1"_s.arg(logs.join(u" | "_s));
        std::printf("changed after the replacement: the copy stays at the destination, the source is kept\n");
    } else {
        if (there != users)
            return u"the user's file was replaced by the copy of a source that changed (%1 bytes)"_s.arg(there.size());
        std::printf("changed before the replacement: the user's file stays, the source is kept\n");
    }
    return QString();
}

int lastLookHelper(const QStringList &arguments)
{
    if (arguments.size() != 5)
        return 2;
    if (arguments.at(1) == u"replace"_s) {
        return PelmoraTest::runInPrivateMountNamespace(
            "move-replaced-destination-helper",
            [&arguments] {
                return runReplacedDestination(arguments.at(0), arguments.at(2).toInt(), Share(arguments.at(3).toInt()),
                                              Change(arguments.at(4).toInt()));
            },
            LastLookNoMountNamespace);
    }
    const auto run = [&arguments] {
        return runLastLook(arguments.at(0), Share(arguments.at(1).toInt()), Change(arguments.at(2).toInt()),
                           arguments.at(3).toInt(), arguments.at(4) == u"folder"_s);
    };
    return PelmoraTest::runInPrivateMountNamespace("move-last-look-helper", run, LastLookNoMountNamespace);
}

} // namespace

class TestMoveLastLookOnShare : public QObject
{
    Q_OBJECT
private slots:
    void changedSourceIsKept_data()
    {
        QTest::addColumn<int>("share");
        QTest::addColumn<int>("change");
        QTest::addColumn<int>("changeAt");
        QTest::addColumn<bool>("inFolder");
        const int bindfs = int(Share::Bindfs);
        const int caching = int(Share::CachingLikeSshfs);
        const int local = int(Share::LocalDisk);
        const int none = int(Change::None);
        const int append = int(Change::Append);
        const int rewrite = int(Change::RewriteKeepingTime);
        QTest::newRow("bindfs, file, unchanged") << bindfs << none << -1 << false;
        QTest::newRow("bindfs, file, grown after the rename into place") << bindfs << append << int(Step::SyncFolder)
                                                                         << false;
        QTest::newRow("bindfs, file, grown after the destination folder's sync")
            << bindfs << append << int(Step::RemoveSource) << false;
        QTest::newRow("bindfs, folder, unchanged") << bindfs << none << -1 << true;
        QTest::newRow("bindfs, folder, grown right before its removal") << bindfs << append << int(Step::RemoveSource)
                                                                        << true;
        QTest::newRow("bindfs, file, rewritten while read, time put back")
            << bindfs << rewrite << ChangeWhileRead << false;
        QTest::newRow("bindfs, file, rewritten right before its removal, time put back")
            << bindfs << rewrite << int(Step::RemoveSource) << false;
        QTest::newRow("bindfs, folder, rewritten while read ahead, time put back")
            << bindfs << rewrite << ChangeWhileRead << true;
        QTest::newRow("caching like sshfs, file, unchanged") << caching << none << -1 << false;
        QTest::newRow("caching like sshfs, file, grown right before its removal")
            << caching << append << int(Step::RemoveSource) << false;
        QTest::newRow("caching like sshfs, file, grown after the rename into place")
            << caching << append << int(Step::SyncFolder) << false;
        QTest::newRow("caching like sshfs, folder, grown right before its removal")
            << caching << append << int(Step::RemoveSource) << true;
        // sftp has no change time: where the share shows the modification
        // time in its place, only the bytes tell a rewrite whose time was
        // put back.
        QTest::newRow("caching like sshfs, file, rewritten while read, time put back")
            << caching << rewrite << ChangeWhileRead << false;
        QTest::newRow("caching like sshfs, file, rewritten at the partial's close, time put back")
            << caching << rewrite << int(Step::CommitFile) << false;
        QTest::newRow("caching like sshfs, file, rewritten after the rename into place, time put back")
            << caching << rewrite << int(Step::SyncFolder) << false;
        QTest::newRow("caching like sshfs, file, rewritten right before its removal, time put back")
            << caching << rewrite << int(Step::RemoveSource) << false;
        QTest::newRow("caching like sshfs, folder, rewritten while read ahead, time put back")
            << caching << rewrite << ChangeWhileRead << true;
        QTest::newRow("caching like sshfs, folder, rewritten right before its removal, time put back")
            << caching << rewrite << int(Step::RemoveSource) << true;
        QTest::newRow("local disk, file, rewritten while read, time put back")
            << local << rewrite << ChangeWhileRead << false;
        QTest::newRow("local disk, file, rewritten right before its removal, time put back")
            << local << rewrite << int(Step::RemoveSource) << false;
        QTest::newRow("local disk, folder, rewritten while read ahead, time put back")
            << local << rewrite << ChangeWhileRead << true;
    }

    void changedSourceIsKept()
    {
        QFETCH(int, share);
        QFETCH(int, change);
        QFETCH(int, changeAt);
        QFETCH(bool, inFolder);
        runScenario({QString::number(share), QString::number(change), QString::number(changeAt),
                     inFolder ? u"folder"_s : u"file"_s});
    }

    void replacedDestinationIsNeverLost_data()
    {
        QTest::addColumn<int>("changeAt");
        QTest::addColumn<int>("share");
        QTest::addColumn<int>("change");
        const int bindfs = int(Share::Bindfs);
        const int caching = int(Share::CachingLikeSshfs);
        const int append = int(Change::Append);
        const int rewrite = int(Change::RewriteKeepingTime);
        QTest::newRow("bindfs, grown before the copy takes the file's place") << int(Step::SyncFile) << bindfs << append;
        QTest::newRow("bindfs, grown after the copy took the file's place") << int(Step::RemoveSource) << bindfs
                                                                            << append;
        QTest::newRow("caching like sshfs, rewritten before the copy takes the file's place, time put back")
            << int(Step::SyncFile) << caching << rewrite;
        QTest::newRow("caching like sshfs, rewritten after the copy took the file's place, time put back")
            << int(Step::RemoveSource) << caching << rewrite;
    }

    void replacedDestinationIsNeverLost()
    {
        QFETCH(int, changeAt);
        QFETCH(int, share);
        QFETCH(int, change);
        runScenario({u"replace"_s, QString::number(changeAt), QString::number(share), QString::number(change)});
    }

private:
    static void runScenario(const QStringList &arguments)
    {
        PelmoraTest::runScenarioHelper(u"move-last-look"_s, arguments, 120000, LastLookNoMountNamespace);
    }
};

PELMORA_TEST_MAIN_WITH_HELPER(TestMoveLastLookOnShare, lastLookHelper)
#include "tst_movelastlookonshare.moc"
