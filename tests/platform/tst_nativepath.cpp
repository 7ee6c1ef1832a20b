#include "TestSupport.h"

#include "platform/NativePath.h"

#include <QTemporaryDir>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

class TestNativePath : public QObject
{
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void realFileByItsBytes();
};

void TestNativePath::roundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("escaped");
    QTest::newRow("ascii") << QByteArray("/rec/show.ts") << false;
    QTest::newRow("japanese utf-8") << QByteArray("/rec/\xE3\x83\x8B\xE3\x83\xA5\xE3\x83\xBC\xE3\x82\xB9.ts") << false;
    QTest::newRow("emoji (4 bytes)") << QByteArray("/a/\xF0\x9F\x93\xBA.ts") << false;
    QTest::newRow("shift_jis title") << QByteArray("/rec/\x83\x6A\x83\x85\x81\x5B\x83\x58.ts") << true;
    QTest::newRow("stray 0xff") << QByteArray("/rec/a\xff.ts") << true;
    QTest::newRow("truncated sequence at end") << QByteArray("/rec/a\xE3\x83") << true;
    QTest::newRow("overlong slash") << QByteArray("/rec/\xC0\xAF") << true;
    QTest::newRow("encoded surrogate") << QByteArray("/rec/\xED\xB2\x80") << true;
    QTest::newRow("escape-range bytes twice") << QByteArray("\x80\x80\xfe") << true;
}

void TestNativePath::roundTrip()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, escaped);
    const QString text = NativePath::decode(bytes);
    QCOMPARE(NativePath::encode(text), bytes);
    QCOMPARE(NativePath::hasEscapedBytes(text), escaped);
    QCOMPARE(NativePath::encodedLength(text), bytes.size());
    if (!escaped)
        QCOMPARE(text, QString::fromUtf8(bytes));
    QVERIFY(!NativePath::hasEscapedBytes(NativePath::displayText(text)));
}

void TestNativePath::realFileByItsBytes()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray name("\x83\x6A\x83\x85\x81\x5B\x83\x58\xff.ts");
    const QByteArray full = QFile::encodeName(dir.path()) + '/' + name;
    const int fd = ::open(full.constData(), O_CREAT | O_WRONLY | O_EXCL, 0644);
    QVERIFY(fd >= 0);
    ::close(fd);

    DIR *d = ::opendir(QFile::encodeName(dir.path()).constData());
    QVERIFY(d);
    QString listed;
    while (dirent *e = ::readdir(d)) {
        if (e->d_name[0] != '.')
            listed = NativePath::decode(QByteArray(e->d_name));
    }
    ::closedir(d);
    QVERIFY(NativePath::hasEscapedBytes(listed));
    const QString path = dir.path() + QLatin1Char('/') + listed;
    QCOMPARE(::access(NativePath::encode(path).constData(), F_OK), 0);
}

PELMORA_TEST_MAIN(TestNativePath)
#include "tst_nativepath.moc"
