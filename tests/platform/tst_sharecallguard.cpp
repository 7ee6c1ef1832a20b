#include "TestSupport.h"

#include "platform/ShareCallGuard.h"

#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <atomic>
#include <future>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

using namespace Qt::StringLiterals;

// Which mount holds a path is told from the mount table alone, following
// links only through local folders; a call on a share that hangs holds its
// caller no longer than the timeout, and the next callers not at all, until
// the share answers again. Mounts are a stand-in table over folders of a
// temporary folder, and a hang is a call that waits until the test lets it go.
class TestShareCallGuard : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void shareOf_data();
    void shareOf();
    void hangingShareHoldsItsCallersNoLongerThanTheTimeout();
    void localCallsRunOnTheCallersThread();
    void postedCallsAndCallersThatGaveUp();

private:
    // A table line of a mount of `type` at `point`.
    static QByteArray mountLine(int id, const QString &point, const QByteArray &type)
    {
        return QByteArray::number(id) + " 1 0:" + QByteArray::number(id) + " / " + point.toUtf8()
               + " rw,relatime - " + type + " source rw\n";
    }
    void useTable(const QByteArray &lines)
    {
        const QString table = m_dir->filePath(u"mountinfo"_s);
        QVERIFY(PelmoraTest::writeFile(table, mountLine(1, u"/"_s, "ext4") + lines));
        ShareCallGuard::setMountInfoPathForTesting(table);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
};

// Lets a call go when the test says so.
struct Gate
{
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    void wait()
    {
        std::unique_lock lock(mutex);
        opened.wait(lock, [this] { return open; });
    }
    void release()
    {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        opened.notify_all();
    }
};

void TestShareCallGuard::init()
{
    m_dir = std::make_unique<QTemporaryDir>(PelmoraTest::sandboxRoot() + u"/share-XXXXXX"_s);
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir().mkpath(m_dir->filePath(u"local/sub"_s)));
    QVERIFY(QDir().mkpath(m_dir->filePath(u"nas/rec"_s)));
}

void TestShareCallGuard::cleanup()
{
    ShareCallGuard::setMountInfoPathForTesting(QString());
    m_dir.reset();
}

void TestShareCallGuard::shareOf_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QString>("path"); // below the temporary folder
    QTest::addColumn<bool>("onShare");
    QTest::addColumn<bool>("localOverIt"); // a local file system mounted over the share later

    QTest::newRow("fuse, its mount point") << QByteArray("fuse.sshfs") << u"nas"_s << true << false;
    QTest::newRow("fuse, a folder below") << QByteArray("fuse") << u"nas/rec/番組.ts"_s << true << false;
    QTest::newRow("nfs4") << QByteArray("nfs4") << u"nas/rec"_s << true << false;
    QTest::newRow("cifs") << QByteArray("cifs") << u"nas/rec"_s << true << false;
    QTest::newRow("a local folder beside it") << QByteArray("cifs") << u"local/sub"_s << false << false;
    QTest::newRow("a name that only starts like it") << QByteArray("cifs") << u"nas2/rec"_s << false << false;
    QTest::newRow("dots leading into it") << QByteArray("nfs") << u"local/../nas/rec"_s << true << false;
    QTest::newRow("a link in a local folder into it") << QByteArray("nfs") << u"local/link/x.ts"_s << true << false;
    QTest::newRow("a local disk mounted over it") << QByteArray("nfs") << u"nas/rec"_s << false << true;
    QTest::newRow("ext4 is local") << QByteArray("ext4") << u"nas/rec"_s << false << false;
}

void TestShareCallGuard::shareOf()
{
    QFETCH(QByteArray, type);
    QFETCH(QString, path);
    QFETCH(bool, onShare);
    QFETCH(bool, localOverIt);
    const QString nas = m_dir->filePath(u"nas"_s);
    QVERIFY(QFile::link(m_dir->filePath(u"nas/rec"_s), m_dir->filePath(u"local/link"_s)));
    QByteArray lines = mountLine(2, nas, type);
    if (localOverIt)
        lines += mountLine(3, nas, "ext4");
    useTable(lines);
    QCOMPARE(ShareCallGuard::shareOf(m_dir->path() + u'/' + path), onShare ? nas : QString());
    // Asked again, from what it remembered.
    QCOMPARE(ShareCallGuard::shareOf(m_dir->path() + u'/' + path), onShare ? nas : QString());
}

void TestShareCallGuard::hangingShareHoldsItsCallersNoLongerThanTheTimeout()
{
    useTable(mountLine(2, m_dir->filePath(u"nas"_s), "fuse"));
    const QString path = m_dir->filePath(u"nas/rec"_s);
    auto gate = std::make_shared<Gate>();
    const auto letGo = qScopeGuard([gate] { gate->release(); });
    QVERIFY(ShareCallGuard::answers(path));

    // The first caller waits its timeout, and not for ever.
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!ShareCallGuard::run(path, [gate] { gate->wait(); }, 300));
    QVERIFY2(clock.elapsed() >= 250, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!ShareCallGuard::answers(path));

    // The next ones are answered at once: nothing queues behind the hang.
    std::atomic<int> ran{0};
    clock.restart();
    for (int i = 0; i < 20; ++i)
        QVERIFY(!ShareCallGuard::run(path, [&ran] { ++ran; }, 5000));
    QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
    const std::optional<int> value = ShareCallGuard::call<int>(path, [] { return 7; }, 5000);
    QVERIFY(!value);

    // Another share, and local folders, are not held up.
    QVERIFY(ShareCallGuard::answers(m_dir->filePath(u"local"_s)));
    QVERIFY(ShareCallGuard::run(m_dir->filePath(u"local"_s), [&ran] { ++ran; }));
    QCOMPARE(ran.load(), 1);

    // Once the hanging call returns, the share answers again.
    gate->release();
    QTRY_VERIFY_WITH_TIMEOUT(ShareCallGuard::answers(path), 10000);
    QCOMPARE(ShareCallGuard::call<int>(path, [] { return 7; }, 10000).value_or(0), 7);
    QCOMPARE(ran.load(), 1); // calls given up on never ran
}

void TestShareCallGuard::localCallsRunOnTheCallersThread()
{
    useTable(mountLine(2, m_dir->filePath(u"nas"_s), "fuse"));
    const std::thread::id here = std::this_thread::get_id();
    std::thread::id local;
    std::thread::id shared;
    QVERIFY(ShareCallGuard::run(m_dir->filePath(u"local/sub"_s), [&local] { local = std::this_thread::get_id(); }));
    // The share's call owns its captures: the answer comes back by value.
    const std::optional<std::thread::id> answered = ShareCallGuard::call<std::thread::id>(
        m_dir->filePath(u"nas/rec"_s), [] { return std::this_thread::get_id(); }, 10000);
    QVERIFY(answered);
    shared = *answered;
    QCOMPARE(local, here);
    QVERIFY(shared != here);
}

void TestShareCallGuard::postedCallsAndCallersThatGaveUp()
{
    useTable(mountLine(2, m_dir->filePath(u"nas"_s), "fuse.bindfs"));
    const QString inside = m_dir->filePath(u"nas/rec"_s);
    const QString local = m_dir->filePath(u"local"_s);

    // A local path is not handed to any thread.
    QVERIFY(!ShareCallGuard::post(local, [] {}));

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
    QVERIFY(ShareCallGuard::answers(inside));

    // A caller behind it gives up; the next ones know without waiting, and
    // nothing more is queued behind it.
    QVERIFY(!ShareCallGuard::run(inside, [] {}, 50));
    QVERIFY(!ShareCallGuard::answers(inside));
    QVERIFY(!ShareCallGuard::post(inside, [] {}));
    QVERIFY(ShareCallGuard::answers(local));

    // Once the call is back, the share answers again.
    letGo.dismiss();
    gate->set_value();
    QTRY_VERIFY(ended->load());
    QTRY_VERIFY(ShareCallGuard::answers(inside));
    QVERIFY(ShareCallGuard::run(inside, [] {}, 10000));
}

PELMORA_TEST_MAIN(TestShareCallGuard)
#include "tst_sharecallguard.moc"
