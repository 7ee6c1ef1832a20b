#include "TestSupport.h"

#include "platform/ForegroundApplication.h"
#include "platform/NativePath.h"

#include <QCoreApplication>
#include <QDir>

#include <unistd.h>

class TestForegroundApplication : public QObject
{
    Q_OBJECT
private slots:
    void executableOfThisProcess()
    {
        const QString path = ForegroundApplication::executableOfProcess(qint64(::getpid()));
        QCOMPARE(QFileInfo(path).canonicalFilePath(), QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
    }

    void unreadableOrMissingProcesses_data()
    {
        QTest::addColumn<qint64>("pid");
        QTest::newRow("zero") << qint64(0);
        QTest::newRow("negative") << qint64(-5);
        QTest::newRow("absent") << qint64(999999999);
    }

    void unreadableOrMissingProcesses()
    {
        QFETCH(qint64, pid);
        QVERIFY(ForegroundApplication::executableOfProcess(pid).isEmpty());
    }

    void linksInAFakeProcTree()
    {
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("42")));
        // A name that is not UTF-8 comes back byte-exact.
        const QByteArray target = NativePath::encode(root.path()) + "/bin/rec\xff" + "der (deleted)";
        const QByteArray link = NativePath::encode(root.path() + QStringLiteral("/42/exe"));
        QCOMPARE(::symlink(target.constData(), link.constData()), 0);
        const QString path = ForegroundApplication::executableOfProcess(42, root.path());
        QCOMPARE(NativePath::encode(path), NativePath::encode(root.path()) + "/bin/rec\xff" + "der");
    }
};

PELMORA_TEST_MAIN(TestForegroundApplication)
#include "tst_foregroundapplication.moc"
