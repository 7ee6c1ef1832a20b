#include "TestSupport.h"

#include "orchestration/ShareWaitingTransfers.h"
#include "platform/ShareCallGuard.h"

#include <QDir>
#include <QTemporaryDir>

#include <memory>

using namespace Qt::StringLiterals;

// Transfers that wait for a share hold back only later transfers that need
// one of the same shares; those whose share answered while another transfer
// ran start one after the other, oldest first; cancelled ones never start.
// Two shares (nas, backup) in a stand-in mount table over folders of a
// temporary folder; local is an ordinary folder.
class TestShareWaitingTransfers : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        for (const QString &folder : {u"nas/in"_s, u"backup"_s, u"local/sub"_s})
            QVERIFY(QDir().mkpath(m_dir->filePath(folder)));
        const QString table = m_dir->filePath(u"mountinfo"_s);
        QVERIFY(PelmoraTest::writeFile(table, mountLine(1, u"/"_s, "ext4") + mountLine(2, path(u"nas"_s), "fuse.sshfs")
                                                  + mountLine(3, path(u"backup"_s), "nfs4")));
        ShareCallGuard::setMountInfoPathForTesting(table);
    }
    void cleanup()
    {
        ShareCallGuard::setMountInfoPathForTesting(QString());
        m_dir.reset();
    }

    void laterTransfersWaitOnlyForTheSameShare_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("toldToWait");
        QTest::newRow("local to local") << u"local/a.txt"_s << u"local/sub"_s << false;
        QTest::newRow("local into the waiting share") << u"local/a.txt"_s << u"nas"_s << true;
        QTest::newRow("into a folder below it") << u"local/a.txt"_s << u"nas/in"_s << true;
        QTest::newRow("from the waiting share") << u"nas/in/b.txt"_s << u"local"_s << true;
        QTest::newRow("local into another share") << u"local/a.txt"_s << u"backup"_s << false;
    }
    void laterTransfersWaitOnlyForTheSameShare()
    {
        QFETCH(QString, source);
        QFETCH(QString, target);
        QFETCH(bool, toldToWait);
        ShareWaitingTransfers waits;
        const QStringList first{path(u"local/a.txt"_s), path(u"nas/in"_s)};
        waits.add(ShareWaitingTransfers::sharesOf(first), ShareWaitingTransfers::shownFolder({first.at(0)}, first.at(1)));
        const QString blocking = waits.folderNeeding(ShareWaitingTransfers::sharesOf({path(source), path(target)}));
        QCOMPARE(!blocking.isEmpty(), toldToWait);
        if (toldToWait)
            QCOMPARE(blocking, path(u"nas/in"_s));
    }

    void heldTransfersStartOnceInOrderAndCancelledOnesNever()
    {
        ShareWaitingTransfers waits;
        const QStringList nas = ShareWaitingTransfers::sharesOf({path(u"nas"_s)});
        const QStringList backup = ShareWaitingTransfers::sharesOf({path(u"backup"_s)});
        QStringList started;
        const int first = waits.add(nas, path(u"nas"_s));
        const int second = waits.add(backup, path(u"backup"_s));
        QVERIFY(waits.anyWaitingForShare());
        QVERIFY(waits.statusText().contains(path(u"nas"_s)));
        // Both shares answered while another transfer ran: the later one first.
        waits.hold(second, [&started] { started << u"backup"_s; });
        waits.hold(first, [&started] { started << u"nas"_s; });
        QVERIFY(!waits.anyWaitingForShare());
        QVERIFY(!waits.statusText().isEmpty());
        while (const std::function<void()> start = waits.takeHeld())
            start();
        QCOMPARE(started, (QStringList{u"nas"_s, u"backup"_s}));
        QVERIFY(waits.isEmpty());
        QVERIFY(waits.statusText().isEmpty());

        // Cancelled: neither the job still waiting nor the held one starts,
        // and the late answer of the first finds it gone.
        const int waiting = waits.add(nas, path(u"nas"_s));
        const int held = waits.add(backup, path(u"backup"_s));
        waits.hold(held, [&started] { started << u"cancelled"_s; });
        QCOMPARE(waits.cancelAll(), 2);
        QVERIFY(!waits.contains(waiting));
        QVERIFY(!waits.takeHeld());
        QCOMPARE(started.size(), 2);
    }

private:
    QString path(const QString &relative) const { return m_dir->filePath(relative); }
    static QByteArray mountLine(int id, const QString &point, const QByteArray &type)
    {
        return QByteArray::number(id) + " 1 0:" + QByteArray::number(id) + " / " + point.toUtf8()
               + " rw,relatime - " + type + " source rw\n";
    }
    std::unique_ptr<QTemporaryDir> m_dir;
};

PELMORA_TEST_MAIN(TestShareWaitingTransfers)
#include "tst_sharewaitingtransfers.moc"
