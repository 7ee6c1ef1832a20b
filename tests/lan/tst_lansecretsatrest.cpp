#include "TestSupport.h"

#include "app/AppDataPaths.h"
#include "lan/protocol/LanCrypto.h"
#include "platform/FileMasterKeySource.h"
#include "platform/NativePath.h"
#include "platform/UserMasterKey.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QFuture>
#include <QRegularExpression>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace {
mode_t modeOf(const QString &path)
{
    struct stat st {};
    if (::lstat(NativePath::encode(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

void useKeyFolder(const QString &folder)
{
    UserMasterKey::setSources({std::make_shared<FileMasterKeySource>(folder)});
}

// A source with a fixed key, standing in for the desktop keyring.
class FixedKeySource : public MasterKeySource
{
public:
    explicit FixedKeySource(char fill, bool usable = true)
        : m_fill(fill)
        , m_usable(usable)
    {
    }
    quint8 id() const override { return TestOnly; }
    QString name() const override { return QStringLiteral("test key"); }
    bool loadKey(QByteArray *key, QString *error) override
    {
        if (!m_usable) {
            *error = QStringLiteral("locked");
            return false;
        }
        *key = QByteArray(32, m_fill);
        return true;
    }

private:
    char m_fill;
    bool m_usable;
};
} // namespace

class TestLanSecretsAtRest : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void fileKeyRoundTrip();
    void anotherKeyFails();
    void corruptBlobsFail_data();
    void corruptBlobsFail();
    void everyChangedBitFails();
    void refusedKeyFiles_data();
    void refusedKeyFiles();
    void folderMadePrivate();
    void concurrentCreatorsAgree();
    void defaultFolderIsOutsideDataFolder();
    void sourceChosenOncePerRun();
};

void TestLanSecretsAtRest::cleanup()
{
    UserMasterKey::resetToDefaultSources();
}

void TestLanSecretsAtRest::fileKeyRoundTrip()
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/keys");
    useKeyFolder(folder);
    const QByteArray secret = "very secret pairing key material";
    QByteArray blob;
    QVERIFY(LanCrypto::protectData(secret, &blob));
    QCOMPARE(quint8(blob.at(0)), LanCrypto::ProtectedBlobVersion);
    QCOMPARE(quint8(blob.at(1)), quint8(MasterKeySource::File));
    QCOMPARE(blob.size(), 2 + 12 + secret.size() + 16);
    QVERIFY(!blob.contains(secret));

    const QString keyFile = folder + QStringLiteral("/lan-master.key");
    QCOMPARE(modeOf(keyFile), mode_t(0600));
    QCOMPARE(modeOf(folder), mode_t(0700));
    QCOMPARE(QFileInfo(keyFile).size(), 32);
    QVERIFY(QDir(folder).entryList(QDir::Files | QDir::Hidden).size() == 1); // no temporary left

    QByteArray plain;
    QVERIFY(LanCrypto::unprotectData(blob, &plain));
    QCOMPARE(plain, secret);

    // A new run (sources set afresh) reads the same key from the file.
    useKeyFolder(folder);
    QByteArray again;
    QVERIFY(LanCrypto::unprotectData(blob, &again));
    QCOMPARE(again, secret);
    QByteArray second;
    QVERIFY(LanCrypto::protectData(secret, &second));
    QVERIFY(second != blob); // fresh nonce

    QVERIFY(!LanCrypto::protectData(secret, nullptr));
    QVERIFY(!LanCrypto::unprotectData(blob, nullptr));
    QByteArray empty;
    QVERIFY(LanCrypto::protectData(QByteArray(), &empty));
    QByteArray out = "keep";
    QVERIFY(LanCrypto::unprotectData(empty, &out));
    QVERIFY(out.isEmpty());
}

void TestLanSecretsAtRest::anotherKeyFails()
{
    QTemporaryDir dir;
    useKeyFolder(dir.path() + QStringLiteral("/a"));
    QByteArray blob;
    QVERIFY(LanCrypto::protectData("secret", &blob));
    useKeyFolder(dir.path() + QStringLiteral("/b"));
    QByteArray out = "keep";
    QVERIFY(!LanCrypto::unprotectData(blob, &out));
    QCOMPARE(out, QByteArray("keep"));

    // A blob names its source: one from another source fails when that
    // source is not configured, and opens once it is.
    UserMasterKey::setSources({std::make_shared<FixedKeySource>('k')});
    QByteArray testBlob;
    QVERIFY(LanCrypto::protectData("secret", &testBlob));
    QCOMPARE(quint8(testBlob.at(1)), quint8(MasterKeySource::TestOnly));
    useKeyFolder(dir.path() + QStringLiteral("/a"));
    QVERIFY(!LanCrypto::unprotectData(testBlob, &out));
    QVERIFY(LanCrypto::unprotectData(blob, &out));
    QCOMPARE(out, QByteArray("secret"));
}

void TestLanSecretsAtRest::corruptBlobsFail_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("empty") << 0;
    QTest::newRow("header only") << 1;
    QTest::newRow("one byte short of the minimum") << 2;
    QTest::newRow("cut tag") << 3;
    QTest::newRow("unknown version") << 4;
    QTest::newRow("source byte changed") << 5;
    QTest::newRow("unknown source") << 6;
    QTest::newRow("byte appended") << 7;
}

void TestLanSecretsAtRest::corruptBlobsFail()
{
    QFETCH(int, kind);
    QTemporaryDir dir;
    useKeyFolder(dir.path());
    QByteArray blob;
    QVERIFY(LanCrypto::protectData("secret", &blob));
    QByteArray bad;
    switch (kind) {
    case 0: bad = QByteArray(); break;
    case 1: bad = blob.left(2); break;
    case 2: bad = blob.left(2 + 28 - 1); break;
    case 3: bad = blob.chopped(1); break;
    case 4: bad = blob; bad[0] = 2; break;
    case 5: bad = blob; bad[1] = char(MasterKeySource::Keyring); break;
    case 6: bad = blob; bad[1] = char(0x7f); break;
    default: bad = blob + 'x'; break;
    }
    QByteArray out = "keep";
    QVERIFY(!LanCrypto::unprotectData(bad, &out));
    QCOMPARE(out, QByteArray("keep"));
}

void TestLanSecretsAtRest::everyChangedBitFails()
{
    UserMasterKey::setSources({std::make_shared<FixedKeySource>('z')});
    QByteArray blob;
    QVERIFY(LanCrypto::protectData("abc", &blob));
    for (qsizetype bit = 0; bit < blob.size() * 8; ++bit) {
        QByteArray bad = blob;
        bad[bit / 8] = char(bad.at(bit / 8) ^ (1 << (bit % 8)));
        QByteArray out = "keep";
        QVERIFY2(!LanCrypto::unprotectData(bad, &out), qPrintable(QString::number(bit)));
        QCOMPARE(out, QByteArray("keep"));
    }
}

void TestLanSecretsAtRest::refusedKeyFiles_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("readable by group and others") << 0;
    QTest::newRow("writable by group") << 1;
    QTest::newRow("wrong size") << 2;
    QTest::newRow("symbolic link") << 3;
    QTest::newRow("a folder") << 4;
}

void TestLanSecretsAtRest::refusedKeyFiles()
{
    QFETCH(int, kind);
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/keys");
    QVERIFY(QDir().mkpath(folder));
    const QString keyFile = folder + QStringLiteral("/lan-master.key");
    const QByteArray content(32, 'q');
    switch (kind) {
    case 0:
    case 1:
        QVERIFY(PelmoraTest::writeFile(keyFile, content));
        QVERIFY(::chmod(NativePath::encode(keyFile).constData(), kind == 0 ? 0644 : 0620) == 0);
        break;
    case 2:
        QVERIFY(PelmoraTest::writeFile(keyFile, QByteArray(31, 'q')));
        QVERIFY(::chmod(NativePath::encode(keyFile).constData(), 0600) == 0);
        break;
    case 3: {
        const QString target = dir.path() + QStringLiteral("/elsewhere.key");
        QVERIFY(PelmoraTest::writeFile(target, content));
        QVERIFY(::chmod(NativePath::encode(target).constData(), 0600) == 0);
        QVERIFY(QFile::link(target, keyFile));
        break;
    }
    default:
        QVERIFY(QDir().mkpath(keyFile));
        break;
    }
    FileMasterKeySource source(folder);
    QByteArray key = "keep";
    QString error;
    QVERIFY(!source.loadKey(&key, &error));
    QCOMPARE(key, QByteArray("keep"));
    QVERIFY(!error.isEmpty());
    QVERIFY(!error.contains(QLatin1String("qqqq")));
    // Nothing was replaced.
    if (kind <= 1)
        QCOMPARE(PelmoraTest::readFile(keyFile), content);

    useKeyFolder(folder);
    QByteArray blob = "keep";
    QVERIFY(!LanCrypto::protectData("secret", &blob));
    QCOMPARE(blob, QByteArray("keep"));
}

void TestLanSecretsAtRest::folderMadePrivate()
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/open");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(::chmod(NativePath::encode(folder).constData(), 0755) == 0);
    FileMasterKeySource source(folder);
    QByteArray key;
    QString error;
    QVERIFY2(source.loadKey(&key, &error), qPrintable(error));
    QCOMPARE(key.size(), 32);
    QCOMPARE(modeOf(folder), mode_t(0700));
    QByteArray again;
    QVERIFY(FileMasterKeySource(folder).loadKey(&again, &error));
    QCOMPARE(again, key);
}

void TestLanSecretsAtRest::concurrentCreatorsAgree()
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/race");
    QList<QFuture<QByteArray>> futures;
    for (int i = 0; i < 8; ++i) {
        futures << QtConcurrent::run([folder] {
            QByteArray key;
            FileMasterKeySource(folder).loadKey(&key, nullptr);
            return key;
        });
    }
    QByteArray first;
    for (QFuture<QByteArray> &future : futures) {
        const QByteArray key = future.result();
        QCOMPARE(key.size(), 32);
        if (first.isEmpty())
            first = key;
        QCOMPARE(key, first);
    }
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

void TestLanSecretsAtRest::defaultFolderIsOutsideDataFolder()
{
    const QString folder = FileMasterKeySource::defaultFolder();
    const QString xdgData = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    QVERIFY2(folder.startsWith(xdgData), qPrintable(folder));
    QVERIFY(!folder.startsWith(AppDataPaths::dataDirectory()));
}

void TestLanSecretsAtRest::sourceChosenOncePerRun()
{
    QTemporaryDir dir;
    // A locked first source is passed over for the next one.
    UserMasterKey::setSources(
        {std::make_shared<FixedKeySource>('x', false), std::make_shared<FileMasterKeySource>(dir.path())});
    QTest::ignoreMessage(QtInfoMsg, "LAN secrets at rest are protected with the key file");
    const UserMasterKey::Key key = UserMasterKey::activeKey();
    QCOMPARE(key.source, quint8(MasterKeySource::File));
    QCOMPARE(key.bytes.size(), 32);
    // The choice holds for the rest of the run, with no further log line.
    QCOMPARE(UserMasterKey::activeKey().source, quint8(MasterKeySource::File));
    QCOMPARE(UserMasterKey::activeKey().bytes, key.bytes);

    UserMasterKey::setSources({std::make_shared<FixedKeySource>('x', false)});
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^No key source")));
    QVERIFY(UserMasterKey::activeKey().bytes.isEmpty());
    QByteArray out = "keep";
    QVERIFY(!LanCrypto::protectData("s", &out));
    QCOMPARE(out, QByteArray("keep"));
}

PELMORA_TEST_MAIN(TestLanSecretsAtRest)
#include "tst_lansecretsatrest.moc"
