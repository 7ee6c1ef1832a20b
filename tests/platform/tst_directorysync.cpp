#include "TestSupport.h"

#include "platform/DirectorySync.h"
#include "platform/NativePath.h"

#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

class TestDirectorySync : public QObject
{
    Q_OBJECT
private slots:
    void syncs_data();
    void syncs();
};

void TestDirectorySync::syncs_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<bool>("ok");
    QTest::newRow("folder") << u"plain"_qs << true << true;
    QTest::newRow("name that is not UTF-8") << NativePath::decode(QByteArray("bad-\xff")) << true << true;
    QTest::newRow("missing") << u"missing"_qs << false << false;
    QTest::newRow("file, not a folder") << u"file"_qs << false << false;
}

void TestDirectorySync::syncs()
{
    QFETCH(QString, relative);
    QFETCH(bool, folder);
    QFETCH(bool, ok);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.path() + QLatin1Char('/') + relative;
    if (folder)
        QVERIFY(::mkdir(NativePath::encode(path).constData(), 0755) == 0);
    if (relative == QLatin1String("file"))
        QVERIFY(PelmoraTest::writeFile(path, "x"));
    QString error = u"stale"_qs;
    QCOMPARE(DirectorySync::sync(path, &error), ok);
    QCOMPARE(error.isEmpty(), ok);
    QVERIFY(!DirectorySync::sync(QString(), &error));
    // Qt cannot remove a name that is not UTF-8; the folder goes by its bytes.
    if (folder)
        QVERIFY(::rmdir(NativePath::encode(path).constData()) == 0);
}

PELMORA_TEST_MAIN(TestDirectorySync)
#include "tst_directorysync.moc"
