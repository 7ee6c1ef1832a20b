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
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// A move from a FUSE share to the local disk whose source grows on the
// share's server while the move makes its copy durable. The share (bindfs)
// keeps the attributes its last lookup brought for a while, as network
// shares do: a look that takes those still sees the old size. The last look
// before the delete asks the server, so the source is kept whole and the
// copy of what it was goes.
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

// growAt: the step before which the server's copy of the recording grows
// (-1: it does not); inFolder: the recording is one file of a folder moved.
QString runLastLook(const QString &root, int growAt, bool inFolder)
{
    const QString server = root + u"/server"_s;
    const QString mountPoint = root + u"/share"_s;
    const QString out = root + u"/out"_s;
    for (const QString &folder : {server, mountPoint, out}) {
        if (!TransferCommon::makePath(folder))
            return u"cannot make %1"_s.arg(folder);
    }
    PelmoraTest::FuseShare share;
    QString why;
    if (!share.mount(server, mountPoint, &why))
        return u"the share cannot be mounted: %1"_s.arg(why);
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

    TransferOperationContext context;
    std::atomic<bool> cancel{false};
    std::atomic<bool> skip{false};
    QStringList logs;
    context.cancelRequested = &cancel;
    context.skipRequested = &skip;
    context.log = [&logs](const QString &line) { logs.append(line); };
    context.options.skipExisting = true;
    context.executionId = u"0d6f3c1e-8a41-4b8e-9d55-7e2a4c9b1f30"_s;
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
    int grown = 0;
    context.durabilityHook = [&](Step step, const QString &path) {
        if (int(step) == growAt && (step != Step::RemoveSource || path == file) && grown == 0
            && appendOnServer(server + relative, appended))
            ++grown;
        return true;
    };
    QString error;
    const bool ok = MoveOperation::runToPath(context, item, target, &error);

    if (growAt < 0) {
        if (!ok)
            return u"the move failed: %1"_s.arg(error);
        if (PelmoraTest::readFile(copy) != recording)
            return u"the recording did not arrive whole"_s;
        if (QFileInfo::exists(server + relative))
            return u"the source is still on the server after the move"_s;
        std::printf("unchanged: moved\n");
        return QString();
    }
    if (grown != 1)
        return u"the recording did not grow on the server"_s;
    const bool sourceThere = QFileInfo::exists(server + relative);
    const QByteArray kept = PelmoraTest::readFile(server + relative);
    const char *outcome = context.lastSkipReason == TransferSkipReason::SourceChanged || context.skippedChanged == 1
                              ? "skipped as changed"
                              : "not skipped";
    if (sourceThere)
        std::printf("grown on the server: source kept with %lld bytes, %s\n", static_cast<long long>(kept.size()),
                    outcome);
    else
        std::printf("grown on the server: source deleted, %s\n", outcome);
    if (ok)
        return u"the move reports success although its source grew"_s;
    if (kept != recording + appended)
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

int lastLookHelper(const QStringList &arguments)
{
    if (arguments.size() != 3)
        return 2;
    return PelmoraTest::runInPrivateMountNamespace(
        "move-last-look-helper",
        [&arguments] {
            return runLastLook(arguments.at(0), arguments.at(1).toInt(), arguments.at(2) == u"folder"_s);
        },
        LastLookNoMountNamespace);
}

} // namespace

class TestMoveLastLookOnShare : public QObject
{
    Q_OBJECT
private slots:
    void sourceGrownOnTheServerIsKept_data()
    {
        QTest::addColumn<int>("growAt");
        QTest::addColumn<bool>("inFolder");
        QTest::newRow("file, unchanged") << -1 << false;
        QTest::newRow("file, grown after the rename into place") << int(Step::SyncFolder) << false;
        QTest::newRow("file, grown after the destination folder's sync") << int(Step::RemoveSource) << false;
        QTest::newRow("folder, unchanged") << -1 << true;
        QTest::newRow("folder, grown right before its removal") << int(Step::RemoveSource) << true;
    }

    void sourceGrownOnTheServerIsKept()
    {
        QFETCH(int, growAt);
        QFETCH(bool, inFolder);
        const PelmoraTest::SandboxFolder dir(u"last-look-XXXXXX"_s);
        QVERIFY(dir.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"PELMORA_DATA_DIR"_s, PelmoraTest::useFreshDataRoot(u"move-last-look"_s));
        const PelmoraTest::HelperResult result = PelmoraTest::runHelper(
            {dir.path(), QString::number(growAt), inFolder ? u"folder"_s : u"file"_s}, 120000, environment);
        QVERIFY(result.started);
        QVERIFY2(result.exitStatus == QProcess::NormalExit, result.standardError.right(2000).constData());
        if (result.exitCode == LastLookNoMountNamespace)
            QSKIP(result.standardOutput.trimmed().constData());
        qInfo().noquote() << QString::fromLocal8Bit(result.standardOutput.trimmed());
        QVERIFY2(result.exitCode == 0, (result.standardOutput + result.standardError.right(2000)).constData());
    }
};

PELMORA_TEST_MAIN_WITH_HELPER(TestMoveLastLookOnShare, lastLookHelper)
#include "tst_movelastlookonshare.moc"
