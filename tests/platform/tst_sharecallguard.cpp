#include "TestSupport.h"

#include "platform/NativePath.h"
#include "platform/ShareCallGuard.h"

#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <atomic>
#include <future>
#include <memory>

using namespace Qt::StringLiterals;

// Calls handed to a share's own thread without waiting, and callers that
// skip a share one of whose calls another caller gave up on. The share is a
// local folder that a stand-in mount table names a FUSE file system.
class TestShareCallGuard : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { ShareCallGuard::setMountInfoPathForTesting(QString()); }

    void postedCallsAndCallersThatGaveUp()
    {
        QTemporaryDir dir(PelmoraTest::sandboxRoot() + u"/guard-XXXXXX"_s);
        QVERIFY(dir.isValid());
        const QString share = dir.filePath(u"share"_s);
        QVERIFY(QDir().mkpath(share));
        const QString table = dir.filePath(u"mountinfo"_s);
        QVERIFY(PelmoraTest::writeFile(
            table, "36 35 0:51 / " + NativePath::encode(share) + " rw,nosuid - fuse.bindfs bindfs rw\n"));
        ShareCallGuard::setMountInfoPathForTesting(table);
        const QString inside = share + u"/folder"_s;
        QCOMPARE(ShareCallGuard::shareOf(inside), share);

        // A local path is not handed to any thread.
        QVERIFY(!ShareCallGuard::post(dir.path(), [] {}));
        QVERIFY(ShareCallGuard::mayAnswerSoon(dir.path()));

        // A posted call runs on the share's thread; it waits here until let go.
        auto gate = std::make_shared<std::promise<void>>();
        const std::shared_future<void> open = gate->get_future().share();
        auto started = std::make_shared<std::atomic_bool>(false);
        auto ended = std::make_shared<std::atomic_bool>(false);
        auto letGo = qScopeGuard([gate] { gate->set_value(); });
        QVERIFY(ShareCallGuard::post(inside, [open, started, ended] {
            *started = true;
            open.wait();
            *ended = true;
        }));
        QTRY_VERIFY(started->load());
        QVERIFY(ShareCallGuard::mayAnswerSoon(inside));

        // A caller behind it gives up; the next ones know without waiting.
        QVERIFY(!ShareCallGuard::run(inside, [] {}, 50));
        QVERIFY(!ShareCallGuard::mayAnswerSoon(inside));
        QVERIFY(ShareCallGuard::mayAnswerSoon(dir.path()));

        // Once the call is back, the share may answer again.
        letGo.dismiss();
        gate->set_value();
        QTRY_VERIFY(ended->load());
        QTRY_VERIFY(ShareCallGuard::mayAnswerSoon(inside));
        QVERIFY(ShareCallGuard::run(inside, [] {}, 10000));
    }
};

PELMORA_TEST_MAIN(TestShareCallGuard)
#include "tst_sharecallguard.moc"
