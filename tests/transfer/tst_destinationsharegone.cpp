#include "FuseShare.h"
#include "PrivateMountNamespace.h"
#include "TestSupport.h"

#include "platform/NativePath.h"
#include "transfer/engine/CopyOperation.h"
#include "transfer/engine/MoveOperation.h"
#include "transfer/engine/TransferCommon.h"
#include "transfer/engine/TransferOperationContext.h"

#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/mount.h>

using namespace Qt::StringLiterals;

// A run whose destination share goes between two of its files: unmounted,
// its mount point a bare folder of the local disk, or with another file
// system mounted in its place. The file after it is not written into the
// mount point (nor moved there by a rename on the same disk): the run fails
// for it with a message naming the share, and its source stays.
namespace {

constexpr int GoneNoMountNamespace = 77;

enum class Away { Unmounted, OtherFileSystem };

QString runGone(const QString &root, Away away, bool move)
{
    const QString local = root + u"/local"_s;
    const QString server = root + u"/server"_s;
    const QString mountPoint = root + u"/share"_s;
    for (const QString &folder : {local, server, mountPoint}) {
        if (!TransferCommon::makePath(folder))
            return u"cannot make %1"_s.arg(folder);
    }
    PelmoraTest::FuseShare share;
    QString why;
    if (!share.mount(server, mountPoint, &why))
        return u"the share cannot be mounted: %1"_s.arg(why);
    for (const QString &name : {u"first.ts"_s, u"second.ts"_s}) {
        if (!PelmoraTest::writeFile(local + u'/' + name, name.toUtf8()))
            return u"cannot write %1"_s.arg(name);
    }
    std::atomic<bool> cancel{false};
    std::atomic<bool> skip{false};
    TransferOperationContext context;
    context.cancelRequested = &cancel;
    context.skipRequested = &skip;
    context.executionId = u"7c0e5a1b-2d3f-4e6a-9b8c-1d2e3f4a5b6c"_s;
    QStringList logs;
    context.log = [&logs](const QString &line) { logs.append(line); };
    const auto run = [&](const QString &name, QString *error) {
        const QString destination = mountPoint + u"/show/"_s + name;
        return move ? MoveOperation::runToPath(context, local + u'/' + name, destination, error)
                    : CopyOperation::runFile(context, local + u'/' + name, destination, error);
    };
    QString error;
    if (!run(u"first.ts"_s, &error))
        return u"the first file did not reach the share: %1"_s.arg(error);
    if (PelmoraTest::readFile(server + u"/show/first.ts"_s) != "first.ts")
        return u"the first file is not on the share's server"_s;

    share.unmount();
    if (away == Away::OtherFileSystem
        && ::mount("tmpfs", NativePath::encode(mountPoint).constData(), "tmpfs", 0, "size=16m") != 0)
        return u"cannot mount a tmpfs in the share's place: %1"_s.arg(QString::fromLocal8Bit(std::strerror(errno)));
    error.clear();
    const bool ok = run(u"second.ts"_s, &error);
    const QStringList written = PelmoraTest::filesUnder(mountPoint, QDir::Hidden);
    std::printf("second file: %s (%s), in the mount point: %s\n", ok ? "written" : "refused", qPrintable(error),
                qPrintable(written.join(u", "_s)));
    if (ok)
        return u"the run wrote although its share is away"_s;
    if (!written.isEmpty() || QFileInfo::exists(mountPoint + u"/show"_s))
        return u"written into the mount point: %1"_s.arg(written.join(u", "_s));
    if (!error.contains(mountPoint))
        return u"the message does not name the share: %1"_s.arg(error);
    if (PelmoraTest::readFile(local + u"/second.ts"_s) != "second.ts")
        return u"the second file's source did not stay"_s;
    return QString();
}

int goneHelper(const QStringList &arguments)
{
    if (arguments.size() != 3)
        return 2;
    return PelmoraTest::runInPrivateMountNamespace(
        "destination-share-gone-helper",
        [&arguments] {
            return runGone(QDir(arguments.at(0)).canonicalPath(), Away(arguments.at(1).toInt()),
                           arguments.at(2) == u"move"_s);
        },
        GoneNoMountNamespace);
}

} // namespace

class TestDestinationShareGone : public QObject
{
    Q_OBJECT
private slots:
    void nothingWrittenIntoItsMountPoint_data()
    {
        QTest::addColumn<int>("away");
        QTest::addColumn<bool>("move");
        QTest::newRow("move, share unmounted") << int(Away::Unmounted) << true;
        QTest::newRow("move, another file system in its place") << int(Away::OtherFileSystem) << true;
        QTest::newRow("copy, share unmounted") << int(Away::Unmounted) << false;
    }

    void nothingWrittenIntoItsMountPoint()
    {
        QFETCH(int, away);
        QFETCH(bool, move);
        PelmoraTest::runScenarioHelper(u"destination-share-gone"_s, {QString::number(away), move ? u"move"_s : u"copy"_s},
                                       120000, GoneNoMountNamespace);
    }
};

PELMORA_TEST_MAIN_WITH_HELPER(TestDestinationShareGone, goneHelper)
#include "tst_destinationsharegone.moc"
