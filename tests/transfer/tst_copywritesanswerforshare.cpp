#include "FuseShare.h"
#include "PrivateMountNamespace.h"
#include "TestSupport.h"

#include "platform/ShareCallGuard.h"
#include "transfer/engine/CopyOperation.h"
#include "transfer/engine/TransferOperationContext.h"

#include <QDir>
#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>

using namespace Qt::StringLiterals;

// A copy onto a share tells the share's guard of each of its calls there
// that return, as it does for its source: a share that serves a copy's
// writes answers, though nothing else asks it meanwhile, and a look at the
// share queued behind those writes does not take it for silent. The share
// is the test's slow daemon, one request at a time, in a helper child's
// private mount namespace.
class TestCopyWritesAnswerForShare : public QObject
{
    Q_OBJECT
private slots:
    void aShareTakingACopysWritesAnswers();
};

namespace {

constexpr int CopyAnswerNoMountNamespace = 77;
// Several of the copy's chunks, each many requests of the share.
constexpr qsizetype CopyAnswerSize = 3 * CopyOperation::kChunkBytes;

QString copyOntoSlowShare(const QString &root)
{
    const QString server = root + u"/server"_s;
    const QString share = root + u"/nas"_s;
    const QString source = root + u"/local/ep.ts"_s;
    for (const QString &folder : {server, share, root + u"/local"_s}) {
        if (!QDir().mkpath(folder))
            return u"cannot make %1"_s.arg(folder);
    }
    if (!PelmoraTest::writeFile(source, QByteArray(CopyAnswerSize, 'r')))
        return u"cannot write the source"_s;
    PelmoraTest::FuseShare fuse;
    QString why;
    if (!fuse.mountSlow(server, share, 20, &why))
        return u"the share cannot be mounted: %1"_s.arg(why);
    if (ShareCallGuard::shareOf(share) != share)
        return u"the guard does not see the share"_s;
    // The guard has known the share since before the copy: its silence is
    // counted from now on.
    ShareCallGuard::noteAnswer(share);

    TransferOperationContext context;
    std::atomic<bool> cancel{false};
    std::atomic<bool> skip{false};
    context.cancelRequested = &cancel;
    context.skipRequested = &skip;
    context.executionId = u"5b0f8a2e-3c71-4d2a-9e64-1f7c2b9d0a11"_s;
    // The longest silence the guard saw while the copy wrote, looked at
    // after each chunk.
    qint64 longestSilentMs = 0;
    context.afterChunkHook = [&longestSilentMs, share](const QString &, qint64) {
        longestSilentMs = std::max(longestSilentMs, ShareCallGuard::silentMs(share));
    };
    QElapsedTimer clock;
    clock.start();
    QString error;
    if (!CopyOperation::runFile(context, source, share + u"/ep.ts"_s, &error))
        return u"the copy failed: %1"_s.arg(error);
    const qint64 tookMs = clock.elapsed();
    longestSilentMs = std::max(longestSilentMs, ShareCallGuard::silentMs(share));
    std::printf("the copy took %lld ms; the guard's longest silence of the share %lld ms\n", tookMs,
                longestSilentMs);
    QString problem;
    // Each chunk's writes return well within a third of the whole copy.
    if (longestSilentMs * 2 > tookMs)
        problem = u"the share counted as silent for %1 ms of a copy of %2 ms that wrote onto it all along"_s.arg(
            QString::number(longestSilentMs), QString::number(tookMs));
    fuse.unmount();
    return problem;
}

int copyAnswerHelper(const QStringList &arguments)
{
    if (arguments.size() != 1)
        return 2;
    return PelmoraTest::runInPrivateMountNamespace(
        "copy-writes-answer-helper", [&arguments] { return copyOntoSlowShare(arguments.at(0)); },
        CopyAnswerNoMountNamespace);
}

} // namespace

void TestCopyWritesAnswerForShare::aShareTakingACopysWritesAnswers()
{
    PelmoraTest::useFreshDataRoot(u"copyanswers"_s);
    const PelmoraTest::SandboxFolder dir(u"copy-answers-XXXXXX"_s);
    QVERIFY(dir.isValid());
    const PelmoraTest::HelperResult result = PelmoraTest::runHelper({QDir(dir.path()).canonicalPath()}, 300000);
    QVERIFY(result.started);
    std::printf("%s", result.standardOutput.constData());
    if (result.exitStatus == QProcess::NormalExit && result.exitCode == CopyAnswerNoMountNamespace)
        QFAIL("the share cannot be mounted: no private mount namespace here");
    QVERIFY2(result.exitStatus == QProcess::NormalExit, result.standardError.right(2000).constData());
    QVERIFY2(result.exitCode == 0, (result.standardOutput + result.standardError.right(2000)).constData());
}

PELMORA_TEST_MAIN_WITH_HELPER(TestCopyWritesAnswerForShare, copyAnswerHelper)
#include "tst_copywritesanswerforshare.moc"
