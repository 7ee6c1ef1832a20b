#include "TestSupport.h"

#include "../distribution/DistributionTestRules.h"

#include "orchestration/EndpointSortCoordinator.h"
#include "platform/NativePath.h"

#include <QJsonArray>
#include <QSignalSpy>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QJsonArray endpointSortLocalRules()
{
    SortRuleSetCondition news = DistributionTest::keywordPattern(QStringLiteral("news"), QStringLiteral("News"));
    news.id = QStringLiteral("c-news");
    return QJsonArray{DistributionTest::ruleSet(QStringLiteral("TV"), {news}).toJson()};
}

struct EndpointSortLocalEnd
{
    QString requestId;
    bool ok = false;
    QString errorCode;
    QString message;
};

} // namespace

// Jobs that need no peer: their refusals and the ends of the local scan, with
// the coordinator's promise that `finished` may come inside `start`.
class TestEndpointSortLocalJobs : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void refusals_data();
    void refusals();
    void busyRefusesSecondStart();
    void scanSkipsHiddenAndSpecialFiles();

private:
    EndpointSortLocalEnd waitEnd(QSignalSpy &spy);
    QString m_base;
    int m_run = 0;
};

void TestEndpointSortLocalJobs::init()
{
    m_base = PelmoraTest::sandboxRoot() + QStringLiteral("/endpointsortlocal/%1").arg(++m_run);
    QVERIFY(QDir().mkpath(m_base + QStringLiteral("/src")));
    QVERIFY(QDir().mkpath(m_base + QStringLiteral("/dst")));
}

void TestEndpointSortLocalJobs::cleanup()
{
    QTRY_VERIFY_WITH_TIMEOUT(!EndpointSortCoordinator::instance()->isBusy(), 30000);
}

EndpointSortLocalEnd TestEndpointSortLocalJobs::waitEnd(QSignalSpy &spy)
{
    EndpointSortLocalEnd end;
    if (!QTest::qWaitFor([&spy] { return !spy.isEmpty(); }, 30000))
        return end;
    const QList<QVariant> args = spy.first();
    end.requestId = args.at(0).toString();
    end.ok = args.at(1).toBool();
    end.errorCode = args.at(2).toString();
    end.message = args.at(3).toString();
    return end;
}

void TestEndpointSortLocalJobs::refusals_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<bool>("insideStart");
    QTest::addColumn<QString>("message");
    QTest::newRow("no sources") << "nosources" << true << QStringLiteral("振り分け元または振り分け先が指定されていません。");
    QTest::newRow("invalid destination") << "nodestination" << true
                                         << QStringLiteral("振り分け元または振り分け先が指定されていません。");
    QTest::newRow("local and LAN sources") << "mixed" << true << QStringLiteral("混在した振り分け元は扱えません。");
    QTest::newRow("LAN sources on two devices") << "twodevices" << true << QStringLiteral("混在した振り分け元は扱えません。");
    QTest::newRow("LAN sources on two shares of one device") << "twoshares" << true
                                                             << QStringLiteral("混在した振り分け元は扱えません。");
    QTest::newRow("LAN to another device") << "otherdevice" << true
                                           << QStringLiteral("異なるLAN端末同士の振り分けは、このバージョンでは未対応です。");
    QTest::newRow("unpaired device") << "unpaired" << true << QStringLiteral("dev-aへ接続できません。");
    QTest::newRow("missing source folder") << "missing" << false << QStringLiteral("対象ファイルがありません。");
    QTest::newRow("local to local") << "local" << false << QStringLiteral("この振り分け経路は未対応です。");
}

void TestEndpointSortLocalJobs::refusals()
{
    QFETCH(QString, shape);
    QFETCH(bool, insideStart);
    QFETCH(QString, message);
    QVERIFY(PelmoraTest::writeFile(m_base + QStringLiteral("/src/news 1.ts"), "n"));
    const FileEndpointId local = FileEndpointId::local(m_base + QStringLiteral("/src"));
    const FileEndpointId dst = FileEndpointId::local(m_base + QStringLiteral("/dst"));
    const FileEndpointId lanA = FileEndpointId::lan(QStringLiteral("dev-a"), QStringLiteral("s1"), QStringLiteral("x"));
    QList<FileEndpointId> sources{local};
    FileEndpointId destination = dst;
    if (shape == QLatin1String("nosources"))
        sources.clear();
    else if (shape == QLatin1String("nodestination"))
        destination = FileEndpointId();
    else if (shape == QLatin1String("mixed"))
        sources = {local, lanA};
    else if (shape == QLatin1String("twodevices"))
        sources = {lanA, FileEndpointId::lan(QStringLiteral("dev-b"), QStringLiteral("s1"), QStringLiteral("y"))};
    else if (shape == QLatin1String("twoshares"))
        sources = {lanA, FileEndpointId::lan(QStringLiteral("dev-a"), QStringLiteral("s2"), QStringLiteral("y"))};
    else if (shape == QLatin1String("otherdevice")) {
        sources = {lanA};
        destination = FileEndpointId::lan(QStringLiteral("dev-b"), QStringLiteral("s1"), QStringLiteral("z"));
    } else if (shape == QLatin1String("unpaired"))
        sources = {lanA};
    else if (shape == QLatin1String("missing"))
        sources = {FileEndpointId::local(m_base + QStringLiteral("/nothing-here"))};

    EndpointSortCoordinator *coordinator = EndpointSortCoordinator::instance();
    QSignalSpy ends(coordinator, &EndpointSortCoordinator::finished);
    const QString id = coordinator->start(sources, destination, true, endpointSortLocalRules(), QJsonArray(),
                                          TransferConflictPolicy::Skip);
    QVERIFY(!id.isEmpty());
    QCOMPARE(ends.size(), insideStart ? 1 : 0);
    const EndpointSortLocalEnd end = waitEnd(ends);
    QCOMPARE(end.requestId, id);
    QVERIFY(!end.ok);
    QCOMPARE(end.errorCode, QStringLiteral("operation_failed"));
    QCOMPARE(end.message, message);
    QVERIFY(!coordinator->isBusy());
    // A failed move removes nothing.
    QCOMPARE(PelmoraTest::readFile(m_base + QStringLiteral("/src/news 1.ts")), QByteArray("n"));
}

void TestEndpointSortLocalJobs::busyRefusesSecondStart()
{
    QVERIFY(PelmoraTest::writeFile(m_base + QStringLiteral("/src/news 1.ts"), "n"));
    EndpointSortCoordinator *coordinator = EndpointSortCoordinator::instance();
    QSignalSpy ends(coordinator, &EndpointSortCoordinator::finished);
    const QList<FileEndpointId> sources{FileEndpointId::local(m_base + QStringLiteral("/src"))};
    const FileEndpointId dst = FileEndpointId::local(m_base + QStringLiteral("/dst"));
    const QString first = coordinator->start(sources, dst, false, endpointSortLocalRules(), QJsonArray(),
                                             TransferConflictPolicy::Skip);
    QVERIFY(!first.isEmpty());
    QVERIFY(coordinator->isBusy());
    QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("[Sort] start refused: already busy request=%1").arg(first)));
    QCOMPARE(coordinator->start(sources, dst, false, endpointSortLocalRules(), QJsonArray(),
                                TransferConflictPolicy::Skip),
             QString());
    const EndpointSortLocalEnd end = waitEnd(ends);
    QCOMPARE(ends.size(), 1);
    QCOMPARE(end.requestId, first);
}

// The local scan lists only what a distribution may take: no hidden file, no
// file in a hidden folder, no FIFO or socket (never opened), names by their
// bytes. With nothing else left, the job ends with "no files".
void TestEndpointSortLocalJobs::scanSkipsHiddenAndSpecialFiles()
{
    const QString src = m_base + QStringLiteral("/src");
    QVERIFY(PelmoraTest::writeFile(src + QStringLiteral("/.news hidden.ts"), "h"));
    QVERIFY(QDir().mkpath(src + QStringLiteral("/.hidden")));
    QVERIFY(PelmoraTest::writeFile(src + QStringLiteral("/.hidden/news 2.ts"), "h"));
    QCOMPARE(::mkfifo(NativePath::encode(src + QStringLiteral("/news fifo.ts")).constData(), 0600), 0);
    EndpointSortCoordinator *coordinator = EndpointSortCoordinator::instance();
    QSignalSpy ends(coordinator, &EndpointSortCoordinator::finished);
    coordinator->start({FileEndpointId::local(src)}, FileEndpointId::local(m_base + QStringLiteral("/dst")), true,
                       endpointSortLocalRules(), QJsonArray(), TransferConflictPolicy::Skip);
    const EndpointSortLocalEnd end = waitEnd(ends);
    QCOMPARE(end.message, QStringLiteral("対象ファイルがありません。"));

    // A name that is not UTF-8 is listed and reaches the plan (which then
    // meets the unsupported local route).
    const QByteArray raw = NativePath::encode(src) + "/news \x82\xa0.ts";
    const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    QVERIFY(fd >= 0);
    ::close(fd);
    ends.clear();
    coordinator->start({FileEndpointId::local(src)}, FileEndpointId::local(m_base + QStringLiteral("/dst")), true,
                       endpointSortLocalRules(), QJsonArray(), TransferConflictPolicy::Skip);
    const EndpointSortLocalEnd second = waitEnd(ends);
    QCOMPARE(second.message, QStringLiteral("この振り分け経路は未対応です。"));
    QVERIFY(::access(raw.constData(), F_OK) == 0);
}

PELMORA_TEST_MAIN(TestEndpointSortLocalJobs)
#include "tst_endpointsortlocaljobs.moc"
