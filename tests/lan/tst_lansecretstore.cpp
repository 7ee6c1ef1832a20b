#include "TestSupport.h"

#include "app/AppDataPaths.h"
#include "app/AppSettingsStore.h"
#include "app/JsonFileIO.h"
#include "lan/protocol/LanCrypto.h"
#include "lan/protocol/LanSecretStore.h"
#include "lan/protocol/LanSettings.h"
#include "platform/MasterKeySource.h"
#include "platform/NativePath.h"
#include "platform/UserMasterKey.h"

#include <QDirIterator>
#include <QThread>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <memory>

namespace {
// A fixed key standing in for the desktop keyring or the key file.
class SecretStoreTestKey : public MasterKeySource
{
public:
    explicit SecretStoreTestKey(char fill)
        : m_fill(fill)
    {
    }
    quint8 id() const override { return TestOnly; }
    QString name() const override { return QStringLiteral("test key"); }
    bool loadKey(QByteArray *key, QString *) override
    {
        *key = QByteArray(32, m_fill);
        return true;
    }

private:
    char m_fill;
};

void secretStoreTestUseKey(char fill)
{
    UserMasterKey::setSources({std::make_shared<SecretStoreTestKey>(fill)});
}

mode_t secretStoreTestMode(const QString &path)
{
    struct stat st {};
    if (::lstat(NativePath::encode(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

QJsonObject secretStoreTestFile()
{
    return JsonFileIO::load(LanSettings::secretsFilePath(), JsonFileIO::Root::Object, JsonFileIO::DefaultMaxBytes,
                            JsonFileIO::BrokenCopy::Skip)
        .object();
}

std::atomic<int> g_secretTestCommits{0};

void secretStoreTestCountCommits(const QString &path, JsonFileIO::CommitStage stage)
{
    if (stage == JsonFileIO::CommitStage::AfterCommit && path.endsWith(QLatin1String("secrets.dpapi.json")))
        ++g_secretTestCommits;
}

// Child process: a failing write of the secrets file. Runs as an ordinary
// user (root writes into read-only folders), with the data folder given.
int secretStoreTestHelper(const QStringList &arguments)
{
    if (arguments.size() != 1)
        return 2;
    if (::geteuid() == 0) {
        ::setgroups(0, nullptr);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            return 3;
    }
    qputenv("PELMORA_DATA_DIR", arguments.first().toLocal8Bit());
    secretStoreTestUseKey('k');
    const QString peer = QStringLiteral("peer");
    const QString sessionPeer = QStringLiteral("session-peer");
    if (!LanSecretStore::saveSecret(peer, "first secret", true))
        return 10;
    if (!LanSecretStore::saveSecret(sessionPeer, "session secret", false))
        return 11;
    const QString network = LanSettings::networkDirectory();
    if (::chmod(NativePath::encode(network).constData(), 0500) != 0)
        return 12;
    // Both persistent saves fail to commit: each peer keeps what it had.
    const bool replaced = LanSecretStore::saveSecret(peer, "second secret", true);
    const bool promoted = LanSecretStore::saveSecret(sessionPeer, "promoted secret", true);
    QByteArray first;
    QByteArray session;
    const bool firstLoads = LanSecretStore::loadSecret(peer, &first);
    const bool sessionLoads = LanSecretStore::loadSecret(sessionPeer, &session);
    const bool removed = LanSecretStore::removeSecret(peer);
    QByteArray stillThere;
    const bool stillLoads = LanSecretStore::loadSecret(peer, &stillThere);
    ::chmod(NativePath::encode(network).constData(), 0700);
    if (replaced || promoted)
        return 20;
    if (!firstLoads || first != "first secret")
        return 21;
    if (!sessionLoads || session != "session secret")
        return 22;
    if (removed || !stillLoads || stillThere != "first secret")
        return 23;
    return 0;
}
} // namespace

class TestLanSecretStore : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void refusals();
    void modeSwitches_data();
    void modeSwitches();
    void foreignMembersSurvive();
    void unreadableValues_data();
    void unreadableValues();
    void sealedUnderAnotherKey();
    void failedWriteKeepsEarlierSecret();
    void unreadableFileIsNotReplaced();
    void racingSaveAndRemoveBothLand();
    void modesAndNoClearText();
};

void TestLanSecretStore::init()
{
    PelmoraTest::useFreshDataRoot(QStringLiteral("secrets"));
    AppSettingsStore::reload();
    secretStoreTestUseKey('k');
    LanSecretStore::clearSessionSecrets();
    g_secretTestCommits = 0;
    JsonFileIO::setCommitHookForTesting(&secretStoreTestCountCommits);
}

void TestLanSecretStore::cleanup()
{
    JsonFileIO::setCommitHookForTesting(nullptr);
    LanSecretStore::clearSessionSecrets();
    UserMasterKey::resetToDefaultSources();
}

void TestLanSecretStore::refusals()
{
    QVERIFY(!LanSecretStore::saveSecret(QString(), "x", true));
    QVERIFY(!LanSecretStore::saveSecret(QString(), "x", false));
    QVERIFY(!LanSecretStore::saveSecret(QStringLiteral("p"), QByteArray(), true));
    QVERIFY(!LanSecretStore::saveSecret(QStringLiteral("p"), QByteArray(), false));
    QByteArray out = "untouched";
    QVERIFY(!LanSecretStore::loadSecret(QStringLiteral("p"), &out));
    QVERIFY(!LanSecretStore::loadSecret(QString(), &out));
    QVERIFY(!LanSecretStore::loadSecret(QStringLiteral("p"), nullptr));
    QCOMPARE(out, QByteArray("untouched"));
    QVERIFY(!LanSecretStore::hasPersistentSecret(QString()));
    QVERIFY(!QFile::exists(LanSettings::secretsFilePath()));
    // Removing what is held nowhere succeeds without writing.
    QVERIFY(LanSecretStore::removeSecret(QStringLiteral("nobody")));
    QCOMPARE(g_secretTestCommits.load(), 0);
}

void TestLanSecretStore::modeSwitches_data()
{
    QTest::addColumn<QList<bool>>("saves"); // persistent flag of each save, in order
    QTest::addColumn<bool>("inFile");
    QTest::addColumn<bool>("loadsAfterClear");
    QTest::newRow("persistent") << QList<bool>{true} << true << true;
    QTest::newRow("session only") << QList<bool>{false} << false << false;
    QTest::newRow("persistent, then session only") << QList<bool>{true, false} << false << false;
    QTest::newRow("session only, then persistent") << QList<bool>{false, true} << true << true;
    QTest::newRow("persistent twice") << QList<bool>{true, true} << true << true;
    QTest::newRow("back and forth") << QList<bool>{true, false, true, false} << false << false;
}

void TestLanSecretStore::modeSwitches()
{
    QFETCH(QList<bool>, saves);
    QFETCH(bool, inFile);
    QFETCH(bool, loadsAfterClear);
    const QString peer = QStringLiteral("peer-1");
    QByteArray last;
    for (int i = 0; i < saves.size(); ++i) {
        last = LanCrypto::randomBytes(32);
        QVERIFY(LanSecretStore::saveSecret(peer, last, saves.at(i)));
        QByteArray loaded;
        QVERIFY(LanSecretStore::loadSecret(peer, &loaded));
        QCOMPARE(loaded, last);
    }
    QCOMPARE(LanSecretStore::hasPersistentSecret(peer), inFile);
    QCOMPARE(secretStoreTestFile().contains(peer), inFile);
    LanSecretStore::clearSessionSecrets();
    QByteArray loaded;
    QCOMPARE(LanSecretStore::loadSecret(peer, &loaded), loadsAfterClear);
    if (loadsAfterClear)
        QCOMPARE(loaded, last); // read back through the file
    // Written compact: one line, no indentation.
    if (QFile::exists(LanSettings::secretsFilePath()))
        QVERIFY(!PelmoraTest::readFile(LanSettings::secretsFilePath()).contains('\n'));
}

void TestLanSecretStore::foreignMembersSurvive()
{
    QVERIFY(PelmoraTest::writeFile(LanSettings::secretsFilePath(), R"({"foreign":"AAAA"})"));
    QVERIFY(LanSecretStore::saveSecret(QStringLiteral("a"), "one", true));
    QVERIFY(LanSecretStore::saveSecret(QStringLiteral("b"), "two", false));
    QVERIFY(LanSecretStore::removeSecret(QStringLiteral("a")));
    QCOMPARE(secretStoreTestFile().value(QStringLiteral("foreign")).toString(), QStringLiteral("AAAA"));
    QVERIFY(LanSecretStore::hasPersistentSecret(QStringLiteral("foreign")));
    QByteArray out;
    QVERIFY(!LanSecretStore::loadSecret(QStringLiteral("foreign"), &out));
}

void TestLanSecretStore::unreadableValues_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<bool>("persistent");
    QTest::newRow("not Base64") << QJsonValue(QStringLiteral("***not base64***")) << true;
    QTest::newRow("Base64 of no blob") << QJsonValue(QStringLiteral("aGVsbG8gd29ybGQ=")) << true;
    QTest::newRow("empty text") << QJsonValue(QString()) << false;
    QTest::newRow("a number") << QJsonValue(42) << false;
    QTest::newRow("an object") << QJsonValue(QJsonObject{{QStringLiteral("x"), 1}}) << false;
}

void TestLanSecretStore::unreadableValues()
{
    QFETCH(QJsonValue, value);
    QFETCH(bool, persistent);
    QJsonObject root;
    root.insert(QStringLiteral("peer"), value);
    QVERIFY(JsonFileIO::save(LanSettings::secretsFilePath(), root));
    QByteArray out = "untouched";
    QVERIFY(!LanSecretStore::loadSecret(QStringLiteral("peer"), &out));
    QCOMPARE(out, QByteArray("untouched"));
    QCOMPARE(LanSecretStore::hasPersistentSecret(QStringLiteral("peer")), persistent);
}

void TestLanSecretStore::sealedUnderAnotherKey()
{
    QVERIFY(LanSecretStore::saveSecret(QStringLiteral("peer"), "sealed", true));
    secretStoreTestUseKey('z'); // another user, another PC
    QByteArray out;
    QVERIFY(!LanSecretStore::loadSecret(QStringLiteral("peer"), &out));
    QVERIFY(out.isEmpty());
    QVERIFY(LanSecretStore::hasPersistentSecret(QStringLiteral("peer")));
    secretStoreTestUseKey('k');
    QVERIFY(LanSecretStore::loadSecret(QStringLiteral("peer"), &out));
    QCOMPARE(out, QByteArray("sealed"));
}

void TestLanSecretStore::failedWriteKeepsEarlierSecret()
{
    // A data folder the unprivileged child can own.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(::chmod(NativePath::encode(dir.path()).constData(), 0755) == 0);
    const QString data = dir.path() + QStringLiteral("/data");
    QVERIFY(QDir().mkpath(data));
    if (::geteuid() == 0)
        QVERIFY(::chown(NativePath::encode(data).constData(), 65534, 65534) == 0);
    const PelmoraTest::HelperResult result = PelmoraTest::runHelper({data});
    QVERIFY(result.started);
    QVERIFY2(result.exitCode == 0, qPrintable(QStringLiteral("helper exit %1: %2")
                                                  .arg(result.exitCode)
                                                  .arg(QString::fromLocal8Bit(result.standardError))));
}

void TestLanSecretStore::unreadableFileIsNotReplaced()
{
    // A secrets file that cannot be read is not replaced by one holding
    // only the new member: every other peer's secret would be lost.
    const QString path = LanSettings::secretsFilePath();
    QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));
    QVERIFY(!LanSecretStore::saveSecret(QStringLiteral("peer"), "x", true));
    QVERIFY(QFileInfo(path).isDir());
    QVERIFY(LanSecretStore::saveSecret(QStringLiteral("peer"), "x", false));
    QVERIFY(QFileInfo(path).isDir());
    QCOMPARE(g_secretTestCommits.load(), 0);

    // A file that does not parse is kept aside, then replaced.
    QVERIFY(QDir(path).removeRecursively());
    QVERIFY(PelmoraTest::writeFile(path, "{ broken"));
    QVERIFY(LanSecretStore::saveSecret(QStringLiteral("peer"), "y", true));
    const QStringList kept = QDir(QFileInfo(path).absolutePath())
                                 .entryList({QStringLiteral("secrets.dpapi.json.broken-*")}, QDir::Files);
    QCOMPARE(kept.size(), 1);
    QByteArray out;
    LanSecretStore::clearSessionSecrets();
    QVERIFY(LanSecretStore::loadSecret(QStringLiteral("peer"), &out));
    QCOMPARE(out, QByteArray("y"));
}

void TestLanSecretStore::racingSaveAndRemoveBothLand()
{
    for (int round = 0; round < 60; ++round) {
        const QString removed = QStringLiteral("old-%1").arg(round);
        const QString added = QStringLiteral("new-%1").arg(round);
        QVERIFY(LanSecretStore::saveSecret(removed, "old", true));
        std::atomic<int> ready{0};
        bool saved = false;
        bool gone = false;
        QThread *worker = QThread::create([&] {
            ++ready;
            while (ready.load() < 2) {
            }
            saved = LanSecretStore::saveSecret(added, "new", true);
        });
        QThread *gui = QThread::create([&] {
            ++ready;
            while (ready.load() < 2) {
            }
            gone = LanSecretStore::removeSecret(removed);
        });
        worker->start();
        gui->start();
        QVERIFY(worker->wait(30000));
        QVERIFY(gui->wait(30000));
        delete worker;
        delete gui;
        QVERIFY(saved);
        QVERIFY(gone);
        const QJsonObject file = secretStoreTestFile();
        QVERIFY2(file.contains(added), qPrintable(QStringLiteral("round %1 lost the pairing").arg(round)));
        QVERIFY2(!file.contains(removed), qPrintable(QStringLiteral("round %1 lost the removal").arg(round)));
    }
}

void TestLanSecretStore::modesAndNoClearText()
{
    const QByteArray secret = LanCrypto::randomBytes(32);
    QVERIFY(LanSecretStore::saveSecret(QStringLiteral("peer"), secret, true));
    QVERIFY(LanSecretStore::saveSecret(QStringLiteral("session"), secret, false));
    QCOMPARE(secretStoreTestMode(LanSettings::secretsFilePath()), mode_t(0600));
    QCOMPARE(secretStoreTestMode(LanSettings::networkDirectory()), mode_t(0700));
    // Every rewrite keeps the file owner-only.
    QVERIFY(LanSecretStore::saveSecret(QStringLiteral("peer-2"), "more", true));
    QCOMPARE(secretStoreTestMode(LanSettings::secretsFilePath()), mode_t(0600));

    const QList<QByteArray> forms = {secret, secret.toBase64(), secret.toHex(), secret.toHex().toUpper(),
                                     secret.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)};
    QDirIterator it(AppDataPaths::dataDirectory(), QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        const QByteArray content = PelmoraTest::readFile(path);
        ++files;
        for (const QByteArray &form : forms)
            QVERIFY2(!content.contains(form), qPrintable(path));
    }
    QVERIFY(files >= 1);
}

PELMORA_TEST_MAIN_WITH_HELPER(TestLanSecretStore, secretStoreTestHelper)
#include "tst_lansecretstore.moc"
