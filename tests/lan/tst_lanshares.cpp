#include "TestSupport.h"

#include "app/AppSettingsStore.h"
#include "app/JsonFileIO.h"
#include "lan/protocol/LanSettings.h"
#include "lan/protocol/LanShare.h"
#include "lan/protocol/LanShareRegistry.h"
#include "platform/NativePath.h"

#include <QThread>

#include <unistd.h>

#include <atomic>

namespace {
bool sharesTestLink(const QString &target, const QString &link)
{
    return ::symlink(NativePath::encode(target).constData(), NativePath::encode(link).constData()) == 0;
}

LanShare sharesTestMake(const QString &id, const QString &name, const QString &path,
                        LanSharePermission permission = LanSharePermission::Read)
{
    LanShare share;
    share.id = id;
    share.displayName = name;
    share.localPath = path;
    share.permissions = permission;
    return share;
}

QStringList sharesTestFileIds()
{
    const QJsonArray array = JsonFileIO::load(LanSettings::sharesFilePath(), JsonFileIO::Root::Object,
                                              JsonFileIO::DefaultMaxBytes, JsonFileIO::BrokenCopy::Skip)
                                 .object()
                                 .value(QStringLiteral("shares"))
                                 .toArray();
    QStringList ids;
    for (const QJsonValue &v : array)
        ids.append(v.toObject().value(QStringLiteral("id")).toString());
    return ids;
}

QStringList sharesTestMemoryIds()
{
    QStringList ids;
    for (const LanShare &share : LanShareRegistry::instance()->shares())
        ids.append(share.id);
    return ids;
}
} // namespace

class TestLanShares : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void shareIds_data();
    void shareIds();
    void permissions_data();
    void permissions();
    void records();
    void riskWarnings_data();
    void riskWarnings();
    void riskThroughLink();
    void loadDropsIncompleteEntries();
    void upsertRules();
    void busyRefusalAndRelease();
    void removeAndSignals();
    void slotReadsRegistryAgain();
    void resolvePaths_data();
    void resolvePaths();
    void staysInShare();
    void threadsRaceTheRegistry();

private:
    QTemporaryDir m_dir;
    QString m_share;
};

void TestLanShares::init()
{
    PelmoraTest::useFreshDataRoot(QStringLiteral("shares"));
    AppSettingsStore::reload();
    LanShareRegistry::instance()->load();
    m_share = m_dir.path() + QStringLiteral("/Share");
    QDir(m_dir.path()).removeRecursively();
    QVERIFY(QDir().mkpath(m_share + QStringLiteral("/a")));
}

void TestLanShares::cleanup()
{
    LanShareRegistry *registry = LanShareRegistry::instance();
    for (const LanShare &share : registry->shares())
        registry->endTransfer(share.id);
    setLanShareMountPointSourceForTesting({});
    setLanShareSystemFoldersForTesting({});
}

void TestLanShares::shareIds_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("used");
    QTest::addColumn<QString>("id");
    QTest::newRow("punctuation") << QStringLiteral("My Photos!") << QStringList() << QStringLiteral("my-photos");
    QTest::newRow("japanese only") << QStringLiteral("写真") << QStringList() << QStringLiteral("share");
    QTest::newRow("punctuation only") << QStringLiteral("!!!") << QStringList() << QStringLiteral("share");
    QTest::newRow("in use") << QStringLiteral("My Photos") << QStringList{QStringLiteral("my-photos")} << QStringLiteral("my-photos-2");
    QTest::newRow("in use in capitals")
        << QStringLiteral("My Photos") << QStringList{QStringLiteral("my-photos"), QStringLiteral("MY-PHOTOS-2")}
        << QStringLiteral("my-photos-3");
    QTest::newRow("blanks and inner runs") << QStringLiteral("  --Hello__World..  ") << QStringList() << QStringLiteral("hello-world");
    QTest::newRow("share taken") << QStringLiteral("録画") << QStringList{QStringLiteral("Share")} << QStringLiteral("share-2");
    QTest::newRow("digits kept") << QStringLiteral("TV 2026") << QStringList() << QStringLiteral("tv-2026");
}

void TestLanShares::shareIds()
{
    QFETCH(QString, name);
    QFETCH(QStringList, used);
    QFETCH(QString, id);
    QCOMPARE(makeLanShareId(name, used), id);
}

void TestLanShares::permissions_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("permission");
    QTest::newRow("readwrite") << QStringLiteral("readwrite") << 1;
    QTest::newRow("read-write") << QStringLiteral("read-write") << 1;
    QTest::newRow("write") << QStringLiteral("write") << 1;
    QTest::newRow("capitals") << QStringLiteral("READWRITE") << 0;
    QTest::newRow("mixed case") << QStringLiteral("ReadWrite") << 0;
    QTest::newRow("blank around") << QStringLiteral(" write") << 0;
    QTest::newRow("read") << QStringLiteral("read") << 0;
    QTest::newRow("empty") << QString() << 0;
}

void TestLanShares::permissions()
{
    QFETCH(QString, text);
    QFETCH(int, permission);
    QCOMPARE(int(lanSharePermissionFromId(text)), permission);
    QCOMPARE(lanSharePermissionId(LanSharePermission(permission)),
             permission ? QStringLiteral("readwrite") : QStringLiteral("read"));
}

void TestLanShares::records()
{
    const LanShare share = LanShare::fromJson(QJsonObject{{QStringLiteral("id"), QStringLiteral(" tv ")},
                                                          {QStringLiteral("localPath"), QStringLiteral("/srv//rec/./a/../b\\c/")},
                                                          {QStringLiteral("permissions"), QStringLiteral("write")}});
    QCOMPARE(share.id, QStringLiteral("tv"));
    QCOMPARE(share.displayName, QStringLiteral("tv"));
    QCOMPARE(share.localPath, QStringLiteral("/srv/rec/b\\c")); // a backslash is part of a Linux name
    QCOMPARE(share.permissions, LanSharePermission::ReadWrite);
    QCOMPARE(LanShare::fromJson(share.toJson()).toJson(), share.toJson());
    QCOMPARE(LanShare::fromJson(QJsonObject{{QStringLiteral("permissions"), QStringLiteral("READWRITE")}}).permissions,
             LanSharePermission::Read);

    const LanShareInfo info = share.info();
    QVERIFY(info.writable);
    const QJsonObject pub = info.toPublicJson();
    QVERIFY(!pub.contains(QStringLiteral("localPath")));
    QCOMPARE(pub.value(QStringLiteral("permissions")).toString(), QStringLiteral("readwrite"));
    QJsonObject noWritable = pub;
    noWritable.remove(QStringLiteral("writable"));
    QVERIFY(LanShareInfo::fromPublicJson(noWritable).writable);
    QJsonObject saysFalse = pub;
    saysFalse.insert(QStringLiteral("writable"), false);
    QVERIFY(!LanShareInfo::fromPublicJson(saysFalse).writable);
    QJsonObject notBool = pub;
    notBool.insert(QStringLiteral("writable"), QStringLiteral("false"));
    QVERIFY(LanShareInfo::fromPublicJson(notBool).writable);
    const LanShareInfo untrimmed = LanShareInfo::fromPublicJson(
        QJsonObject{{QStringLiteral("id"), QStringLiteral(" x ")}, {QStringLiteral("displayName"), QString()}});
    QCOMPARE(untrimmed.id, QStringLiteral(" x "));
    QCOMPARE(untrimmed.displayName, QStringLiteral(" x "));
    QVERIFY(!untrimmed.writable);
}

void TestLanShares::riskWarnings_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("warning");
    const QString root = QStringLiteral("ドライブのルート（%1）を共有しようとしています。相手にディスク全体が見えます。");
    const QString program = QStringLiteral("%1 を共有しようとしています。推奨しません。");
    const QString home = QStringLiteral("ユーザープロファイルのルートを共有しようとしています。推奨しません。");
    QTest::newRow("file-system root") << QStringLiteral("/") << root.arg(QStringLiteral("/"));
    QTest::newRow("mount point") << QStringLiteral("/mnt/recorder/") << root.arg(QStringLiteral("/mnt/recorder"));
    QTest::newRow("below a mount point") << QStringLiteral("/mnt/recorder/tv") << QString();
    QTest::newRow("mount point in other case") << QStringLiteral("/mnt/Recorder") << QString();
    QTest::newRow("etc") << QStringLiteral("/etc") << program.arg(QStringLiteral("/etc"));
    QTest::newRow("below usr") << QStringLiteral("/usr/local/share") << program.arg(QStringLiteral("/usr/local/share"));
    QTest::newRow("var") << QStringLiteral("/var/lib") << program.arg(QStringLiteral("/var/lib"));
    QTest::newRow("dev") << QStringLiteral("/dev/shm") << program.arg(QStringLiteral("/dev/shm"));
    QTest::newRow("not a system folder by prefix") << QStringLiteral("/etcetera") << QString();
    QTest::newRow("home itself") << QDir::homePath() << home;
    QTest::newRow("home with a slash") << QDir::homePath() + QLatin1Char('/') << home;
    QTest::newRow("inside home") << QDir::homePath() + QStringLiteral("/Videos") << QString();
    QTest::newRow("programdata at depth") << QStringLiteral("/data/x/programdata")
                                          << program.arg(QStringLiteral("/data/x/programdata"));
    QTest::newRow("Program Files") << QStringLiteral("/data/Program Files") << program.arg(QStringLiteral("/data/Program Files"));
    QTest::newRow("plain folder") << QStringLiteral("/srv/tv") << QString();
    QTest::newRow("cleaned first") << QStringLiteral("/srv/tv/../../etc/.") << program.arg(QStringLiteral("/etc"));
}

void TestLanShares::riskWarnings()
{
    QFETCH(QString, path);
    QFETCH(QString, warning);
    setLanShareMountPointSourceForTesting([] { return QStringList{QStringLiteral("/mnt/recorder")}; });
    QString text = QStringLiteral("untouched");
    QCOMPARE(isDangerousSharePath(path, &text), !warning.isEmpty());
    QCOMPARE(text, warning.isEmpty() ? QStringLiteral("untouched") : warning);
    QCOMPARE(isDangerousSharePath(path, nullptr), !warning.isEmpty());
    QVERIFY(!isDangerousSharePath(QString(), &text));

    // The system folders can be replaced.
    setLanShareSystemFoldersForTesting({QStringLiteral("/srv")});
    QVERIFY(isDangerousSharePath(QStringLiteral("/srv/tv"), nullptr));
}

void TestLanShares::riskThroughLink()
{
    // A folder reached through a link to /etc shares /etc.
    const QString link = m_dir.path() + QStringLiteral("/etcLink");
    QVERIFY(sharesTestLink(QStringLiteral("/etc"), link));
    QVERIFY(isDangerousSharePath(link + QStringLiteral("/ssh"), nullptr));
    // A real mount point of this system gives the drive-root warning.
    setLanShareMountPointSourceForTesting({});
    QVERIFY(isDangerousSharePath(QStringLiteral("/proc"), nullptr));
}

void TestLanShares::loadDropsIncompleteEntries()
{
    QVERIFY(PelmoraTest::writeFile(LanSettings::sharesFilePath(), R"({"shares":[
        {"id":"one","localPath":"/srv/one"},
        {"id":"two","displayName":"Two"},
        "not an object",
        {"id":"  ","localPath":"/srv/blank"},
        {"id":"three","localPath":"/srv/three","permissions":"write"}]})"));
    QSignalSpy changed(LanShareRegistry::instance(), &LanShareRegistry::sharesChanged);
    LanShareRegistry::instance()->load();
    QCOMPARE(sharesTestMemoryIds(), (QStringList{QStringLiteral("one"), QStringLiteral("three")}));
    QCOMPARE(LanShareRegistry::instance()->share(QStringLiteral("three")).permissions, LanSharePermission::ReadWrite);
    QCOMPARE(changed.count(), 0);

    // A damaged file is kept aside and gives an empty registry.
    QVERIFY(PelmoraTest::writeFile(LanSettings::sharesFilePath(), "{\"shares\": ["));
    LanShareRegistry::instance()->load();
    QVERIFY(LanShareRegistry::instance()->shares().isEmpty());
    QCOMPARE(QDir(LanSettings::networkDirectory()).entryList({QStringLiteral("shares.json.broken-*")}).size(), 1);
    QCOMPARE(changed.count(), 0);
}

void TestLanShares::upsertRules()
{
    LanShareRegistry *registry = LanShareRegistry::instance();
    QString error;
    QVERIFY(registry->upsert(sharesTestMake(QString(), QStringLiteral(" Photos "), m_share + QStringLiteral("/")), &error));
    QVERIFY(registry->upsert(sharesTestMake(QStringLiteral("  "), QStringLiteral("Photos"), m_share), &error));
    QCOMPARE(sharesTestMemoryIds(), (QStringList{QStringLiteral("photos"), QStringLiteral("photos-2")}));
    QCOMPARE(registry->share(QStringLiteral("PHOTOS")).displayName, QStringLiteral("Photos"));
    QCOMPARE(registry->share(QStringLiteral("photos")).localPath, m_share);
    QCOMPARE(sharesTestFileIds(), sharesTestMemoryIds());

    error = QStringLiteral("untouched");
    QVERIFY(!registry->upsert(sharesTestMake(QString(), QStringLiteral("  "), m_share), &error));
    QCOMPARE(error, QStringLiteral("共有名とフォルダーを指定してください。"));
    QVERIFY(!registry->upsert(sharesTestMake(QString(), QStringLiteral("x"), QStringLiteral(" ")), &error));
    QCOMPARE(error, QStringLiteral("共有名とフォルダーを指定してください。"));
    QVERIFY(!registry->upsert(sharesTestMake(QString(), QStringLiteral("x"), m_share + QStringLiteral("/missing")), &error));
    QCOMPARE(error, QStringLiteral("フォルダーが存在しません。"));
    // Linux has no UNC exception: a "network path" must exist like any other.
    QVERIFY(!registry->upsert(sharesTestMake(QString(), QStringLiteral("x"), QStringLiteral("\\\\\\\\server\\\\share")), &error));
    QCOMPARE(error, QStringLiteral("フォルダーが存在しません。"));
    QVERIFY(PelmoraTest::writeFile(m_share + QStringLiteral("/file.txt"), "x"));
    QVERIFY(!registry->upsert(sharesTestMake(QString(), QStringLiteral("x"), m_share + QStringLiteral("/file.txt")), &error));
    QCOMPARE(error, QStringLiteral("フォルダーが存在しません。"));
    const QString link = m_dir.path() + QStringLiteral("/link");
    QVERIFY(sharesTestLink(m_share, link));
    QVERIFY(!registry->upsert(sharesTestMake(QString(), QStringLiteral("x"), link), &error));
    QCOMPARE(error, QStringLiteral("シンボリックリンクやジャンクションは共有ルートにできません。"));
    QCOMPARE(sharesTestMemoryIds().size(), 2);

    // A change replaces the record in place, id spelling included.
    QVERIFY(registry->upsert(sharesTestMake(QStringLiteral("Photos"), QStringLiteral("Renamed"), m_share + QStringLiteral("/a"),
                                            LanSharePermission::ReadWrite)));
    QCOMPARE(sharesTestMemoryIds(), (QStringList{QStringLiteral("Photos"), QStringLiteral("photos-2")}));
    QCOMPARE(registry->share(QStringLiteral("photos")).permissions, LanSharePermission::ReadWrite);
    QCOMPARE(sharesTestFileIds(), sharesTestMemoryIds());
}

void TestLanShares::busyRefusalAndRelease()
{
    LanShareRegistry *registry = LanShareRegistry::instance();
    QVERIFY(registry->upsert(sharesTestMake(QStringLiteral("photos"), QStringLiteral("Photos"), m_share)));
    // The session passes the id the peer sent, in whatever case.
    registry->beginTransfer(QStringLiteral("PHOTOS"));
    QVERIFY(registry->isShareBusy(QStringLiteral("photos")));
    QVERIFY(!registry->isShareBusy(QStringLiteral("PHOTOS"))); // exact
    QString error;
    QVERIFY(!registry->upsert(sharesTestMake(QStringLiteral("photos"), QStringLiteral("New"), m_share), &error));
    QCOMPARE(error, QStringLiteral("転送中の共有フォルダは変更できません。"));
    QVERIFY(!registry->remove(QStringLiteral("Photos"), &error));
    QCOMPARE(error, QStringLiteral("転送中の共有フォルダは削除できません。完了後に削除してください。"));
    // Listings and resolution go on while busy.
    QCOMPARE(registry->resolvePath(QStringLiteral("photos"), QStringLiteral("a")), m_share + QStringLiteral("/a"));

    // A set, not a count: two transfers, one end frees the share.
    registry->beginTransfer(QStringLiteral("photos"));
    registry->endTransfer(QStringLiteral("Photos"));
    QVERIFY(!registry->isShareBusy(QStringLiteral("photos")));
    QVERIFY(registry->upsert(sharesTestMake(QStringLiteral("photos"), QStringLiteral("New"), m_share), &error));
    registry->beginTransfer(QString());
    QVERIFY(!registry->isShareBusy(QString()));
    // An unknown id is marked as given.
    registry->beginTransfer(QStringLiteral("ghost"));
    QVERIFY(registry->isShareBusy(QStringLiteral("ghost")));
    registry->endTransfer(QStringLiteral("ghost"));
    QVERIFY(!registry->isShareBusy(QStringLiteral("ghost")));
}

void TestLanShares::removeAndSignals()
{
    LanShareRegistry *registry = LanShareRegistry::instance();
    QSignalSpy changed(registry, &LanShareRegistry::sharesChanged);
    QVERIFY(registry->upsert(sharesTestMake(QString(), QStringLiteral("One"), m_share)));
    QCOMPARE(changed.count(), 1);
    QVERIFY(registry->upsert(sharesTestMake(QString(), QStringLiteral("Two"), m_share)));
    QCOMPARE(changed.count(), 2);
    QString error = QStringLiteral("untouched");
    QVERIFY(!registry->upsert(sharesTestMake(QString(), QString(), m_share), &error));
    QCOMPARE(changed.count(), 2);
    QVERIFY(!registry->remove(QStringLiteral("unknown"), &error));
    QCOMPARE(error, QStringLiteral("共有名とフォルダーを指定してください。")); // untouched by the unknown id
    QCOMPARE(changed.count(), 2);
    QVERIFY(registry->remove(QStringLiteral("ONE")));
    QCOMPARE(changed.count(), 3);
    QCOMPARE(sharesTestFileIds(), QStringList{QStringLiteral("two")});
    registry->load();
    QCOMPARE(changed.count(), 3);
    QCOMPARE(sharesTestMemoryIds(), QStringList{QStringLiteral("two")});
}

void TestLanShares::slotReadsRegistryAgain()
{
    LanShareRegistry *registry = LanShareRegistry::instance();
    QStringList seen;
    QString resolved;
    const QMetaObject::Connection c = connect(registry, &LanShareRegistry::sharesChanged, this, [&] {
        for (const LanShare &share : registry->shares())
            seen.append(share.id);
        resolved = registry->resolvePath(QStringLiteral("tv"), QStringLiteral("a"));
    });
    QVERIFY(registry->upsert(sharesTestMake(QStringLiteral("tv"), QStringLiteral("TV"), m_share)));
    disconnect(c);
    QCOMPARE(seen, QStringList{QStringLiteral("tv")});
    QCOMPARE(resolved, m_share + QStringLiteral("/a"));
}

void TestLanShares::resolvePaths_data()
{
    QTest::addColumn<QString>("shareId");
    QTest::addColumn<QString>("relative");
    QTest::addColumn<QString>("result"); // relative to the share folder; "-" for the error
    QTest::addColumn<QString>("error");
    const QString none = QStringLiteral("-");
    QTest::newRow("share root") << "tv" << "" << "" << QString();
    QTest::newRow("share root via slashes") << "tv" << "//" << "" << QString();
    QTest::newRow("id in other case") << "TV" << "a" << "a" << QString();
    QTest::newRow("folder") << "tv" << "a" << "a" << QString();
    QTest::newRow("missing file") << "tv" << "a/new.ts" << "a/new.ts" << QString();
    QTest::newRow("unknown share") << "radio" << "a" << none << "share_not_found";
    QTest::newRow("climbing out") << "tv" << "../Share2" << none << "path traversal is not allowed";
    // The protocol form drops the leading "/": the path stays in the share.
    QTest::newRow("rooted path stays in the share") << "tv" << "/a/x" << "a/x" << QString();
    QTest::newRow("colon") << "tv" << "C:/x" << none << "absolute or native path is not allowed";
    QTest::newRow("device name") << "tv" << "a/NUL.txt" << none << "unsafe path segment";
    QTest::newRow("link to inside") << "tv" << "inLink" << none << "path_unsafe";
    QTest::newRow("link to outside") << "tv" << "outLink" << none << "path_unsafe";
    QTest::newRow("missing path through a link") << "tv" << "outLink/new/deeper" << none << "path_unsafe";
    QTest::newRow("link to the case sibling") << "tv" << "caseLink/x" << none << "path_unsafe";
    QTest::newRow("dangling link") << "tv" << "dangling" << none << "path_unsafe";
    QTest::newRow("link deep inside") << "tv" << "a/mid/x" << none << "path_unsafe";
}

void TestLanShares::resolvePaths()
{
    QFETCH(QString, shareId);
    QFETCH(QString, relative);
    QFETCH(QString, result);
    QFETCH(QString, error);
    const QString base = m_dir.path();
    QVERIFY(QDir().mkpath(base + QStringLiteral("/Share2")));
    QVERIFY(QDir().mkpath(base + QStringLiteral("/share")));
    QVERIFY(sharesTestLink(QStringLiteral("a"), m_share + QStringLiteral("/inLink")));
    QVERIFY(sharesTestLink(base + QStringLiteral("/Share2"), m_share + QStringLiteral("/outLink")));
    QVERIFY(sharesTestLink(QStringLiteral("../share"), m_share + QStringLiteral("/caseLink")));
    QVERIFY(sharesTestLink(QStringLiteral("../nowhere"), m_share + QStringLiteral("/dangling")));
    QVERIFY(sharesTestLink(QStringLiteral("../../Share2"), m_share + QStringLiteral("/a/mid")));
    LanShareRegistry *registry = LanShareRegistry::instance();
    QVERIFY(registry->upsert(sharesTestMake(QStringLiteral("tv"), QStringLiteral("TV"), m_share)));
    QString reason = QStringLiteral("untouched");
    const QString got = registry->resolvePath(shareId, relative, &reason);
    if (result == QLatin1String("-")) {
        QVERIFY(got.isEmpty());
        QCOMPARE(reason, error);
    } else {
        QCOMPARE(got, result.isEmpty() ? m_share : m_share + QLatin1Char('/') + result);
        QCOMPARE(reason, QStringLiteral("untouched"));
    }
}

void TestLanShares::staysInShare()
{
    const QString base = m_dir.path();
    QVERIFY(QDir().mkpath(base + QStringLiteral("/Share2")));
    QVERIFY(QDir().mkpath(base + QStringLiteral("/share")));
    QVERIFY(sharesTestLink(base + QStringLiteral("/Share2"), m_share + QStringLiteral("/outLink")));
    QVERIFY(sharesTestLink(QStringLiteral("a"), m_share + QStringLiteral("/inLink")));
    QVERIFY(PelmoraTest::writeFile(m_share + QStringLiteral("/a/f.txt"), "x"));
    LanShareRegistry *registry = LanShareRegistry::instance();
    QVERIFY(registry->upsert(sharesTestMake(QStringLiteral("tv"), QStringLiteral("TV"), m_share)));
    const QString id = QStringLiteral("tv");
    QVERIFY(registry->pathStaysInShare(id, m_share));
    QVERIFY(registry->pathStaysInShare(id, m_share + QStringLiteral("/")));
    QVERIFY(registry->pathStaysInShare(id, m_share + QStringLiteral("/a/f.txt")));
    QVERIFY(registry->pathStaysInShare(id, m_share + QStringLiteral("/a/new/deeper")));
    QVERIFY(!registry->pathStaysInShare(id, base + QStringLiteral("/Share2")));
    QVERIFY(!registry->pathStaysInShare(id, base + QStringLiteral("/share/a")));
    QVERIFY(!registry->pathStaysInShare(id, m_share + QStringLiteral("/outLink/x")));
    QVERIFY(!registry->pathStaysInShare(id, m_share + QStringLiteral("/inLink/f.txt")));
    QVERIFY(!registry->pathStaysInShare(id, m_share + QStringLiteral("/a/../../Share2")));
    QVERIFY(!registry->pathStaysInShare(QStringLiteral("radio"), m_share));
    QVERIFY(!registry->pathStaysInShare(id, QString()));

    // A share below a linked folder: its path on disk counts as inside too.
    const QString linkedParent = base + QStringLiteral("/parentLink");
    QVERIFY(sharesTestLink(base, linkedParent));
    QVERIFY(registry->upsert(sharesTestMake(QStringLiteral("via"), QStringLiteral("Via"), linkedParent + QStringLiteral("/Share"))));
    QVERIFY(registry->pathStaysInShare(QStringLiteral("via"), m_share + QStringLiteral("/a/f.txt")));
    QVERIFY(registry->pathStaysInShare(QStringLiteral("via"), linkedParent + QStringLiteral("/Share/a")));
    QCOMPARE(registry->resolvePath(QStringLiteral("via"), QStringLiteral("a/f.txt")),
             linkedParent + QStringLiteral("/Share/a/f.txt"));
}

void TestLanShares::threadsRaceTheRegistry()
{
    LanShareRegistry *registry = LanShareRegistry::instance();
    QVERIFY(registry->upsert(sharesTestMake(QStringLiteral("base"), QStringLiteral("Base"), m_share)));
    std::atomic<bool> stop{false};
    std::atomic<int> wrongAnswers{0};
    QThread *reader = QThread::create([&] {
        while (!stop.load()) {
            const QString path = registry->resolvePath(QStringLiteral("base"), QStringLiteral("a"));
            if (path != m_share + QStringLiteral("/a"))
                ++wrongAnswers;
            for (const LanShare &share : registry->shares()) {
                if (share.id.isEmpty() || share.localPath.isEmpty())
                    ++wrongAnswers;
            }
            registry->beginTransfer(QStringLiteral("base"));
            registry->endTransfer(QStringLiteral("base"));
        }
    });
    reader->start();
    for (int i = 0; i < 200; ++i) {
        const QString id = QStringLiteral("s%1").arg(i % 9);
        registry->upsert(sharesTestMake(id, id, m_share + QStringLiteral("/a")));
        if (i % 2)
            registry->remove(QStringLiteral("s%1").arg((i + 4) % 9));
    }
    stop = true;
    QVERIFY(reader->wait(60000));
    delete reader;
    QCOMPARE(wrongAnswers.load(), 0);
    QCOMPARE(sharesTestFileIds(), sharesTestMemoryIds());
}

PELMORA_TEST_MAIN(TestLanShares)
#include "tst_lanshares.moc"
