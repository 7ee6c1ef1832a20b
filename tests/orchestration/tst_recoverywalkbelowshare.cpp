#include "FuseShare.h"
#include "PrivateMountNamespace.h"
#include "TestSupport.h"

#include "orchestration/TransferRecoveryJournal.h"
#include "orchestration/TransferRecoveryState.h"
#include "reservations/TransferReservationItem.h"
#include "transfer/engine/StrandedPartial.h"
#include "transfer/engine/StrandedPartialStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <cstdio>

using namespace Qt::StringLiterals;

// The clean-up after an interrupted run walks the local folders it wrote
// into on the caller's thread, which at start is the window's: a share
// mounted below such a folder is never entered there, not even looked at,
// though its server does not answer. Its folder is handed on, to be searched
// on the share's own thread once it answers; the local partial files around
// it go at once. A share stopped in a helper child's private mount
// namespace.
class TestRecoveryWalkBelowShare : public QObject
{
    Q_OBJECT
private slots:
    void aStoppedShareBelowALocalDestinationIsHandedOn_data();
    void aStoppedShareBelowALocalDestinationIsHandedOn();
};

namespace {

const QString kWalkRunId = u"3f2504e0-4f89-41d3-9a0c-0305e82c3301"_s;
constexpr int WalkNoMountNamespace = 77;

QString stoppedShareBelow(const QString &root, bool knowsFolders)
{
    const QString dest = root + u"/dest"_s;
    const QString server = root + u"/server"_s;
    const QString nas = dest + u"/nas"_s;
    const QString own = u".pelmora-partial."_s + kWalkRunId;
    for (const QString &folder : {dest + u"/sub"_s, server + u"/rec"_s, nas}) {
        if (!QDir().mkpath(folder))
            return u"cannot make %1"_s.arg(folder);
    }
    if (!PelmoraTest::writeFile(dest + u"/sub/a.ts"_s + own, "partial")
        || !PelmoraTest::writeFile(server + u"/rec/b.ts"_s + own, "partial"))
        return u"cannot write the partial files"_s;
    PelmoraTest::FuseShare share;
    QString why;
    if (!share.mount(server, nas, &why))
        return u"the share cannot be mounted: %1"_s.arg(why);
    if (!share.stop())
        return u"the share could not be stopped"_s;

    TransferReservationItem item;
    item.sourcePaths = {root + u"/src/s.ts"_s};
    item.destinationDir = dest;
    TransferRecoveryState state;
    state.executionId = kWalkRunId;
    state.items = {item};
    // An older journal names only its destination; a newer one the trees
    // its folder tasks wrote into.
    if (knowsFolders)
        state.writeTrees = {dest};

    QElapsedTimer clock;
    clock.start();
    const int removed = TransferRecoveryJournal::removeOwnedPartials(state);
    const qint64 tookMs = clock.elapsed();
    std::printf("the clean-up returned after %lld ms with the share below stopped\n", tookMs);
    QString problem;
    if (removed != 1 || QFileInfo::exists(dest + u"/sub/a.ts"_s + own))
        problem = u"the local partial file was not removed (%1 removed)"_s.arg(QString::number(removed));
    bool handedOn = false;
    for (const StrandedPartial &entry : StrandedPartialStore::load())
        handedOn = handedOn || (entry.searchFolder && entry.path == nas && entry.executionId == kWalkRunId);
    if (problem.isEmpty() && !handedOn)
        problem = u"the folder on the share was not handed on to be searched"_s;
    // Untouched while stopped; the search on the share's thread takes it.
    if (problem.isEmpty() && !QFileInfo::exists(server + u"/rec/b.ts"_s + own))
        problem = u"the partial file on the share went though the share did not answer"_s;
    share.resume();
    share.unmount();
    return problem;
}

int walkHelper(const QStringList &arguments)
{
    if (arguments.size() != 2)
        return 2;
    return PelmoraTest::runInPrivateMountNamespace(
        "recovery-walk-below-share-helper",
        [&arguments] { return stoppedShareBelow(arguments.at(0), arguments.at(1) == u"trees"_s); },
        WalkNoMountNamespace);
}

} // namespace

void TestRecoveryWalkBelowShare::aStoppedShareBelowALocalDestinationIsHandedOn_data()
{
    QTest::addColumn<QString>("journal");
    QTest::newRow("an older journal: its destination folder") << u"destination"_s;
    QTest::newRow("a folder task's tree") << u"trees"_s;
}

void TestRecoveryWalkBelowShare::aStoppedShareBelowALocalDestinationIsHandedOn()
{
    QFETCH(QString, journal);
    PelmoraTest::useFreshDataRoot(u"recoverywalk"_s);
    const PelmoraTest::SandboxFolder dir(u"walk-XXXXXX"_s);
    QVERIFY(dir.isValid());
    // The old walk never returns: the helper is ended after this long.
    const PelmoraTest::HelperResult result =
        PelmoraTest::runHelper({QDir(dir.path()).canonicalPath(), journal}, 60000);
    QVERIFY(result.started);
    std::printf("%s", result.standardOutput.constData());
    if (result.exitStatus == QProcess::NormalExit && result.exitCode == WalkNoMountNamespace)
        QFAIL("the share cannot be mounted: no private mount namespace here");
    QVERIFY2(result.exitStatus == QProcess::NormalExit, result.standardError.right(2000).constData());
    QVERIFY2(result.exitCode == 0, (result.standardOutput + result.standardError.right(2000)).constData());
}

PELMORA_TEST_MAIN_WITH_HELPER(TestRecoveryWalkBelowShare, walkHelper)
#include "tst_recoverywalkbelowshare.moc"
