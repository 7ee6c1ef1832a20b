#include "FuseShare.h"
#include "PrivateMountNamespace.h"
#include "TestSupport.h"

#include "lan/protocol/LanRemoteFs.h"
#include "lan/protocol/LanShareRegistry.h"
#include "platform/NativePath.h"
#include "transfer/engine/TransferCommon.h"

#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// A peer's move between two folders of this PC on different file systems,
// one of them a share: from a local folder onto a bindfs share, and from a
// share that answers a path's attributes from a cache of its own (as sshfs
// does) onto a local tmpfs. The recording grows by 47 bytes on its server
// once its copy holds the rest, right before the last look at it, or is
// rewritten in place with its time put back (which such a share, having no
// change time, shows in its bytes alone). The source is kept whole and no
// copy of its older bytes stays at the target.
namespace {

constexpr int PeerLookNoMountNamespace = 77;
constexpr qsizetype PeerLookRecordingSize = 300000;
constexpr qsizetype PeerLookAppended = 47;

enum class PeerLookCase { LocalToShare, CachingShareToLocal };
enum class PeerChange { None, Grow, RewriteKeepingTime };
constexpr qint64 PeerRewriteOffset = 4096;

QByteArray peerLookRecording()
{
    QByteArray bytes(PeerLookRecordingSize, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 31) % 251);
    return bytes;
}

bool peerLookAddShare(const QString &id, const QString &path)
{
    LanShare share;
    share.id = id;
    share.displayName = id;
    share.localPath = path;
    share.permissions = LanSharePermission::ReadWrite;
    return LanShareRegistry::instance()->upsert(share);
}

// change: what happens to the recording right before the last look.
QString runPeerLook(const QString &root, PeerLookCase which, PeerChange change)
{
    const bool grow = change != PeerChange::None;
    const QString server = root + u"/server"_s;
    const QString mountPoint = root + u"/share"_s;
    const QString local = root + u"/local"_s;
    for (const QString &folder : {server, mountPoint, local}) {
        if (!TransferCommon::makePath(folder))
            return u"cannot make %1"_s.arg(folder);
    }
    PelmoraTest::FuseShare share;
    QString why;
    // The local side on a file system of its own, so that the move copies.
    if (::mount("tmpfs", NativePath::encode(local).constData(), "tmpfs", 0, "size=64m") != 0)
        return u"cannot mount a tmpfs: %1"_s.arg(QString::fromLocal8Bit(std::strerror(errno)));
    if (which == PeerLookCase::CachingShareToLocal) {
        qputenv("PELMORA_SLOW_SHARE_ATTR_CACHE_MS", "20000");
        if (!share.mountSlow(server, mountPoint, 0, &why))
            return u"the share cannot be mounted: %1"_s.arg(why);
    } else if (!share.mount(server, mountPoint, &why)) {
        return u"the share cannot be mounted: %1"_s.arg(why);
    }
    // Where the recording lies as this PC sees it, where its writer writes
    // it, and where the move puts it.
    const bool fromShare = which == PeerLookCase::CachingShareToLocal;
    const QString sourceRoot = fromShare ? mountPoint : local;
    const QString writerPath = fromShare ? server + u"/ep.ts"_s : local + u"/ep.ts"_s;
    const QString seenPath = sourceRoot + u"/ep.ts"_s;
    const QString targetRoot = fromShare ? local + u"/out"_s : mountPoint + u"/out"_s;
    if (!TransferCommon::makePath(targetRoot))
        return u"cannot make the target folder"_s;
    const QString copy = targetRoot + u"/ep.ts"_s;
    const QByteArray recording = peerLookRecording();
    if (!PelmoraTest::writeFile(writerPath, recording))
        return u"cannot write the recording"_s;
    // Looked at through the share once, so that a share caching attributes
    // holds the 300,000 bytes.
    if (QFileInfo(seenPath).size() != PeerLookRecordingSize)
        return u"the share does not show the recording"_s;

    LanShareRegistry::instance()->load();
    if (!peerLookAddShare(u"from"_s, sourceRoot) || !peerLookAddShare(u"to"_s, targetRoot))
        return u"the shares cannot be registered"_s;
    const QByteArray appended(PeerLookAppended, 'z');
    const QByteArray patch(64, 'Q');
    QByteArray changed = recording;
    if (change == PeerChange::Grow)
        changed += appended;
    else
        changed.replace(PeerRewriteOffset, patch.size(), patch);
    std::atomic<int> grown{0};
    if (grow) {
        LanRemoteFs::setBeforeSourceLookHookForTesting([&](const QString &name) {
            if (name != u"ep.ts"_s || grown.load() != 0)
                return;
            if (change == PeerChange::RewriteKeepingTime) {
                if (PelmoraTest::rewriteKeepingTime(writerPath, PeerRewriteOffset, patch))
                    ++grown;
                return;
            }
            const int fd = ::open(NativePath::encode(writerPath).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
            if (fd < 0)
                return;
            if (::write(fd, appended.constData(), size_t(appended.size())) == appended.size())
                ++grown;
            ::close(fd);
        });
    }
    LanCopySpec spec;
    spec.sourceShareId = u"from"_s;
    spec.sourceRelativePath = u"ep.ts"_s;
    spec.destinationShareId = u"to"_s;
    spec.destinationRelativePath = QString();
    spec.conflictPolicy = TransferConflictPolicy::Skip;
    QString error;
    const bool ok = LanRemoteFs::moveItem(spec, &error);
    LanRemoteFs::setBeforeSourceLookHookForTesting({});

    const bool sourceThere = QFileInfo::exists(writerPath);
    const QByteArray kept = PelmoraTest::readFile(writerPath);
    const qint64 atTarget = QFileInfo::exists(copy) ? QFileInfo(copy).size() : -1;
    std::printf("%s: move %s (%s), source %s %lld bytes, target %lld bytes\n", grow ? "grown" : "unchanged",
                ok ? "succeeded" : "refused", qPrintable(error), sourceThere ? "kept with" : "gone,",
                static_cast<long long>(sourceThere ? kept.size() : 0), static_cast<long long>(atTarget));
    if (!grow) {
        if (!ok)
            return u"the move failed: %1"_s.arg(error);
        if (sourceThere || PelmoraTest::readFile(copy) != recording)
            return u"the unchanged recording did not move whole"_s;
        return QString();
    }
    if (grown.load() != 1)
        return u"the recording did not grow"_s;
    if (ok || error != u"source_changed"_s)
        return u"the move does not say its source changed: ok=%1 %2"_s.arg(ok).arg(error);
    if (kept != changed)
        return u"the source was not kept whole: %1 bytes"_s.arg(kept.size());
    if (atTarget != -1)
        return u"a copy of the older bytes stays at the target: %1 bytes"_s.arg(atTarget);
    for (const QString &name : PelmoraTest::filesUnder(targetRoot, QDir::Hidden)) {
        if (name.contains(u".pelmora-"_s))
            return u"a partial file is left: %1"_s.arg(name);
    }
    return QString();
}

int peerLookHelper(const QStringList &arguments)
{
    if (arguments.size() != 3)
        return 2;
    const auto run = [&arguments] {
        return runPeerLook(arguments.at(0), PeerLookCase(arguments.at(1).toInt()), PeerChange(arguments.at(2).toInt()));
    };
    return PelmoraTest::runInPrivateMountNamespace("lan-move-last-look-helper", run, PeerLookNoMountNamespace);
}

} // namespace

class TestLanMoveLastLookOnShare : public QObject
{
    Q_OBJECT
private slots:
    void changedSourceIsKept_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<int>("change");
        const int toShare = int(PeerLookCase::LocalToShare);
        const int fromCaching = int(PeerLookCase::CachingShareToLocal);
        const int none = int(PeerChange::None);
        const int grow = int(PeerChange::Grow);
        const int rewrite = int(PeerChange::RewriteKeepingTime);
        QTest::newRow("local to a bindfs share, unchanged") << toShare << none;
        QTest::newRow("local to a bindfs share, grown right before the last look") << toShare << grow;
        QTest::newRow("from a share caching like sshfs, unchanged") << fromCaching << none;
        QTest::newRow("from a share caching like sshfs, grown on the server right before the last look")
            << fromCaching << grow;
        QTest::newRow("from a share caching like sshfs, rewritten on the server right before the last look, "
                      "time put back")
            << fromCaching << rewrite;
    }

    void changedSourceIsKept()
    {
        QFETCH(int, which);
        QFETCH(int, change);
        PelmoraTest::runScenarioHelper(u"lan-move-last-look"_s, {QString::number(which), QString::number(change)}, 120000, PeerLookNoMountNamespace);
    }
};

PELMORA_TEST_MAIN_WITH_HELPER(TestLanMoveLastLookOnShare, peerLookHelper)
#include "tst_lanmovelastlookonshare.moc"
