#include "TestSupport.h"

#include "HttpsTestServer.h"
#include "PlainHttpListener.h"
#include "TestTlsCertificates.h"
#include "update/UpdateChecker.h"
#include "update/UpdateConfig.h"
#include "update/UpdateLog.h"
#include "update/UpdateTestOverride.h"

#include <QVersionNumber>

#include <memory>

namespace {

const QByteArray checkerLatestPath = "/repos/octocat/Pelmora/releases/latest";
const QByteArray checkerListPath = "/repos/octocat/Pelmora/releases?per_page=30";

QByteArray checkerReleaseJson(const QString &version)
{
    const QString package = UpdateConfig::windowsPackageAssetName(QVersionNumber::fromString(version));
    return QStringLiteral(R"({"tag_name":"v%1","name":"v%1","html_url":"https://web.example.test/v%1",)"
                          R"("assets":[{"name":"%2","browser_download_url":"https://dl.example.test/%2","size":1234,)"
                          R"("digest":"sha256:00"}]})")
        .arg(version, package)
        .toUtf8();
}

HttpsTestRoute checkerRoute(int status, const QByteArray &body)
{
    HttpsTestRoute route;
    route.status = status;
    route.reason = status == 200 ? "OK" : "Error";
    route.body = body;
    route.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    return route;
}

// The log's messages without their time stamps.
QStringList checkerLogMessages(const QString &path)
{
    QStringList messages;
    const QList<QByteArray> lines = PelmoraTest::readFile(path).split('\n');
    for (const QByteArray &line : lines) {
        const qsizetype marker = line.indexOf(" [UPDATE] ");
        if (marker > 0)
            messages.append(QString::fromUtf8(line.mid(marker + 10)));
    }
    return messages;
}

} // namespace

class TestUpdateChecker : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void requestPathAndHeaders_data();
    void requestPathAndHeaders();
    void answers_data();
    void answers();
    void redirects_data();
    void redirects();
    void redirectToHttpIsRefused();
    void httpBaseIsNeverAsked();
    void stallTimesOut();
    void cancelDuringStall();
    void certificates_data();
    void certificates();
    void notConfiguredArrivesLater();
    void overlappingAndChainedChecks();
    void fixture();

private:
    void useServer(const HttpsTestServer &server, int checkerTimeoutMs = 20000);
    UpdateCheckResult runCheck(UpdateChecker &checker, bool prerelease = false);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_logPath;
    int m_emissions = 0;
};

void TestUpdateChecker::initTestCase()
{
    qputenv("NO_PROXY", "127.0.0.1");
    qputenv("no_proxy", "127.0.0.1");
    TestTlsCertificates::trustTestAuthority();
}

void TestUpdateChecker::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_logPath = m_dir->filePath(QStringLiteral("logs/update.log"));
    UpdateLog::setFilePath(m_logPath);
}

void TestUpdateChecker::cleanup()
{
    UpdateTestOverride::clear();
    UpdateLog::setFilePath(QString());
}

void TestUpdateChecker::useServer(const HttpsTestServer &server, int checkerTimeoutMs)
{
    UpdateTestOverride values;
    values.apiBase = QStringLiteral("https://127.0.0.1:%1").arg(server.port());
    values.webBase = QStringLiteral("https://127.0.0.1:%1/web").arg(server.port());
    values.owner = QStringLiteral("octocat");
    values.checkerTransferTimeoutMs = checkerTimeoutMs;
    UpdateTestOverride::install(values);
}

UpdateCheckResult TestUpdateChecker::runCheck(UpdateChecker &checker, bool prerelease)
{
    QSignalSpy finished(&checker, &UpdateChecker::finished);
    checker.check(prerelease, QVersionNumber(1, 10, 0));
    // A check that never ends leaves no emission, and every caller requires exactly one.
    if (!QTest::qWaitFor([&]() { return !finished.isEmpty(); }, PELMORA_TEST_WAIT_MS))
        qWarning("the update check did not finish within %d ms", PELMORA_TEST_WAIT_MS);
    // Whatever is still queued (reply deletion, late signals) must not bring a
    // second result.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    m_emissions = int(finished.count());
    return finished.isEmpty() ? UpdateCheckResult() : finished.at(0).at(0).value<UpdateCheckResult>();
}

void TestUpdateChecker::requestPathAndHeaders_data()
{
    QTest::addColumn<bool>("prerelease");
    QTest::addColumn<QByteArray>("path");
    QTest::newRow("latest") << false << checkerLatestPath;
    QTest::newRow("list with prereleases") << true << checkerListPath;
}

void TestUpdateChecker::requestPathAndHeaders()
{
    QFETCH(bool, prerelease);
    QFETCH(QByteArray, path);
    HttpsTestServer server;
    QVERIFY(server.isListening());
    useServer(server);
    server.setRoute(path, checkerRoute(200, prerelease ? "[" + checkerReleaseJson(QStringLiteral("1.11.0")) + "]"
                                                       : checkerReleaseJson(QStringLiteral("1.11.0"))));
    UpdateChecker checker;
    const UpdateCheckResult result = runCheck(checker, prerelease);
    QCOMPARE(m_emissions, 1);
    QCOMPARE(result.status, UpdateCheckStatus::UpdateAvailable);
    QCOMPARE(result.currentVersion, QStringLiteral("1.10.0"));
    QCOMPARE(result.release.version, QVersionNumber(1, 11, 0));
    QVERIFY(!checker.isChecking());

    const QList<HttpsTestRequest> requests = server.requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.at(0).method, QByteArray("GET"));
    QCOMPARE(requests.at(0).target, path);
    QCOMPARE(requests.at(0).version, QByteArray("HTTP/1.1"));
    QCOMPARE(requests.at(0).header("User-Agent"), QByteArray("Pelmora/1.10.0"));
    QCOMPARE(requests.at(0).header("Accept"), QByteArray("application/vnd.github+json"));
    QCOMPARE(requests.at(0).header("X-GitHub-Api-Version"), QByteArray("2022-11-28"));

    const QString base = QStringLiteral("https://127.0.0.1:%1").arg(server.port());
    const QStringList expected = {
        QStringLiteral("check started repository=%1/web/octocat/Pelmora api=%1%2").arg(base, QString::fromLatin1(checkerLatestPath)),
        QStringLiteral("current=1.10.0 latest=1.11.0"),
        QStringLiteral("asset=%1 size=1234").arg(UpdateConfig::windowsPackageAssetName(QVersionNumber(1, 11, 0))),
    };
    QCOMPARE(checkerLogMessages(m_logPath), expected);
}

void TestUpdateChecker::answers_data()
{
    QTest::addColumn<int>("httpStatus");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("log"); // after the start line

    const QString asset = UpdateConfig::windowsPackageAssetName(QVersionNumber(1, 10, 0));
    const int failed = int(UpdateCheckStatus::CheckFailed);
    QTest::newRow("200, same version") << 200 << checkerReleaseJson(QStringLiteral("1.10.0"))
                                       << int(UpdateCheckStatus::UpToDate) << QString()
                                       << QStringList{QStringLiteral("current=1.10.0 latest=1.10.0"),
                                                      QStringLiteral("asset=%1 size=1234").arg(asset)};
    QTest::newRow("200, only a draft") << 200 << QByteArray(R"([{"tag_name":"v9.0.0","draft":true}])")
                                       << int(UpdateCheckStatus::UpToDate) << QString()
                                       << QStringList{QStringLiteral("current=1.10.0 latest=-")};
    QTest::newRow("404 whose valid body is not parsed") << 404 << checkerReleaseJson(QStringLiteral("1.11.0")) << failed
                                                        << QStringLiteral("http 404")
                                                        << QStringList{QStringLiteral("check failed status=404")};
    QTest::newRow("403 rate limit") << 403 << QByteArray(R"({"message":"API rate limit exceeded"})") << failed
                                    << QStringLiteral("http 403") << QStringList{QStringLiteral("check failed status=403")};
    QTest::newRow("500") << 500 << QByteArray() << failed << QStringLiteral("http 500")
                         << QStringList{QStringLiteral("check failed status=500")};
    QTest::newRow("body that is not JSON") << 200 << QByteArray("<html>hello</html>") << failed
                                           << QStringLiteral("invalid json") << QStringList{QStringLiteral("check failed")};
    QTest::newRow("service's Not Found message") << 200 << QByteArray(R"({"message":"Not Found","documentation_url":"x"})")
                                                 << failed << QStringLiteral("Not Found")
                                                 << QStringList{QStringLiteral("check failed")};
}

void TestUpdateChecker::answers()
{
    QFETCH(int, httpStatus);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, error);
    QFETCH(QStringList, log);
    HttpsTestServer server;
    useServer(server);
    server.setRoute(checkerLatestPath, checkerRoute(httpStatus, body));
    UpdateChecker checker;
    const UpdateCheckResult result = runCheck(checker);
    QCOMPARE(m_emissions, 1);
    QCOMPARE(int(result.status), status);
    QCOMPARE(result.error, error);
    QCOMPARE(result.currentVersion, QStringLiteral("1.10.0"));
    QStringList messages = checkerLogMessages(m_logPath);
    QVERIFY(!messages.isEmpty());
    QVERIFY(messages.takeFirst().startsWith(QStringLiteral("check started ")));
    QCOMPARE(messages, log);
}

void TestUpdateChecker::redirects_data()
{
    QTest::addColumn<int>("hops");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");
    QTest::newRow("three https redirects followed") << 3 << int(UpdateCheckStatus::UpdateAvailable) << QString();
    QTest::newRow("one too many") << 4 << int(UpdateCheckStatus::CheckFailed) << QStringLiteral("http 302");
}

void TestUpdateChecker::redirects()
{
    QFETCH(int, hops);
    QFETCH(int, status);
    QFETCH(QString, error);
    HttpsTestServer server;
    HttpsTestServer other;
    useServer(server);
    // The chain alternates between two servers, so it changes port too.
    QByteArray previous = checkerLatestPath;
    for (int i = 1; i <= hops; ++i) {
        const QByteArray hop = "/hop" + QByteArray::number(i);
        HttpsTestRoute redirect;
        redirect.redirectTo = (i % 2 ? other : server).url(hop).toEncoded();
        (i % 2 ? server : other).setRoute(previous, redirect);
        previous = hop;
    }
    (hops % 2 ? other : server).setRoute(previous, checkerRoute(200, checkerReleaseJson(QStringLiteral("1.11.0"))));
    UpdateChecker checker;
    const UpdateCheckResult result = runCheck(checker);
    QCOMPARE(m_emissions, 1);
    QCOMPARE(int(result.status), status);
    QCOMPARE(result.error, error);
    // Three redirects and the answer; or three redirects followed and the
    // fourth refused, its target never asked.
    QCOMPARE(server.requests().size() + other.requests().size(), 4);
}

void TestUpdateChecker::redirectToHttpIsRefused()
{
    HttpsTestServer server;
    PlainHttpListener plain;
    useServer(server);
    HttpsTestRoute redirect;
    redirect.redirectTo = plain.url(checkerLatestPath).toEncoded();
    server.setRoute(checkerLatestPath, redirect);
    UpdateChecker checker;
    const UpdateCheckResult result = runCheck(checker);
    QCOMPARE(m_emissions, 1);
    QCOMPARE(result.status, UpdateCheckStatus::CheckFailed);
    QCOMPARE(result.error, QStringLiteral("http 302"));
    QCOMPARE(checkerLogMessages(m_logPath).last(), QStringLiteral("check failed status=302"));
    QCOMPARE(plain.connections(), 0);
    QCOMPARE(plain.bytesReceived(), qint64(0));
}

void TestUpdateChecker::httpBaseIsNeverAsked()
{
    PlainHttpListener plain;
    UpdateTestOverride values;
    values.apiBase = QStringLiteral("http://127.0.0.1:%1").arg(plain.port());
    values.webBase = values.apiBase;
    values.owner = QStringLiteral("octocat");
    UpdateTestOverride::install(values);
    UpdateChecker checker;
    QSignalSpy finished(&checker, &UpdateChecker::finished);
    checker.check(false, QVersionNumber(1, 10, 0));
    QCOMPARE(finished.count(), 0); // never from inside `check`
    QTRY_COMPARE(finished.count(), 1);
    const auto result = finished.at(0).at(0).value<UpdateCheckResult>();
    QCOMPARE(result.status, UpdateCheckStatus::CheckFailed);
    QVERIFY(result.error.isEmpty());
    QCOMPARE(plain.connections(), 0);
}

void TestUpdateChecker::stallTimesOut()
{
    HttpsTestServer server;
    useServer(server, 300);
    HttpsTestRoute stall;
    stall.delayBeforeHeadersMs = -1;
    server.setRoute(checkerLatestPath, stall);
    UpdateChecker checker;
    const UpdateCheckResult result = runCheck(checker);
    QCOMPARE(m_emissions, 1);
    QCOMPARE(result.status, UpdateCheckStatus::CheckFailed);
    QCOMPARE(result.error, QStringLiteral("http 0"));
    QCOMPARE(checkerLogMessages(m_logPath).last(), QStringLiteral("check failed status=0"));
}

void TestUpdateChecker::cancelDuringStall()
{
    HttpsTestServer server;
    useServer(server);
    HttpsTestRoute stall;
    stall.delayBeforeHeadersMs = -1;
    server.setRoute(checkerLatestPath, stall);
    UpdateChecker checker;
    QSignalSpy finished(&checker, &UpdateChecker::finished);
    checker.check(false, QVersionNumber(1, 10, 0));
    QVERIFY(checker.isChecking());
    QTRY_COMPARE(server.requests().size(), 1);
    checker.cancel();
    QTRY_COMPARE(finished.count(), 1);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).value<UpdateCheckResult>().error, QStringLiteral("http 0"));
    QVERIFY(!checker.isChecking());
    checker.cancel(); // idle: nothing happens
    QCoreApplication::processEvents();
    QCOMPARE(finished.count(), 1);
}

void TestUpdateChecker::certificates_data()
{
    QTest::addColumn<int>("certificate");
    QTest::newRow("untrusted authority") << int(HttpsTestServer::Certificate::Untrusted);
    QTest::newRow("wrong host") << int(HttpsTestServer::Certificate::WrongHost);
}

void TestUpdateChecker::certificates()
{
    QFETCH(int, certificate);
    HttpsTestServer server{HttpsTestServer::Certificate(certificate)};
    useServer(server);
    server.setRoute(checkerLatestPath, checkerRoute(200, checkerReleaseJson(QStringLiteral("1.11.0"))));
    UpdateChecker checker;
    const UpdateCheckResult result = runCheck(checker);
    QCOMPARE(m_emissions, 1);
    QCOMPARE(result.status, UpdateCheckStatus::CheckFailed);
    QCOMPARE(result.error, QStringLiteral("http 0"));
    QVERIFY(server.connectionsAttempted() >= 1);
    QVERIFY(server.requests().isEmpty());
}

void TestUpdateChecker::notConfiguredArrivesLater()
{
    HttpsTestServer server;
    useServer(server);
    UpdateTestOverride values = *UpdateTestOverride::current();
    values.owner = QStringLiteral(" <owner> ");
    UpdateTestOverride::install(values);
    UpdateChecker checker;
    QSignalSpy finished(&checker, &UpdateChecker::finished);
    checker.check(false, QVersionNumber(1, 10, 0));
    QCOMPARE(finished.count(), 0);
    QVERIFY(checker.isChecking());
    checker.cancel(); // nothing runs yet: the result still comes
    QTRY_COMPARE(finished.count(), 1);
    const auto result = finished.at(0).at(0).value<UpdateCheckResult>();
    QCOMPARE(result.status, UpdateCheckStatus::NotConfigured);
    QCOMPARE(result.currentVersion, QStringLiteral("1.10.0"));
    QCOMPARE(server.connectionsAttempted(), 0);
    QCOMPARE(checkerLogMessages(m_logPath).size(), 1);
}

void TestUpdateChecker::overlappingAndChainedChecks()
{
    HttpsTestServer server;
    useServer(server);
    HttpsTestRoute slow = checkerRoute(200, checkerReleaseJson(QStringLiteral("1.11.0")));
    slow.delayBeforeHeadersMs = 200;
    server.setRoute(checkerLatestPath, slow);
    UpdateChecker checker;
    QSignalSpy finished(&checker, &UpdateChecker::finished);
    int chained = 0;
    connect(&checker, &UpdateChecker::finished, this, [&]() {
        // The busy flag is clear inside the signal: a receiver may go again.
        QVERIFY(!checker.isChecking());
        if (chained++ == 0)
            checker.check(false, QVersionNumber(1, 10, 0));
    });
    checker.check(false, QVersionNumber(1, 10, 0));
    checker.check(false, QVersionNumber(1, 10, 0)); // ignored while busy
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 30000);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    QCOMPARE(finished.count(), 2);
    QCOMPARE(server.requests().size(), 2);
}

void TestUpdateChecker::fixture()
{
    UpdateTestOverride values;
    values.apiBase = QStringLiteral("https://127.0.0.1:1");
    values.webBase = values.apiBase;
    values.owner = QStringLiteral("<owner>"); // a fixture is read before the configuration test
    values.fixturePath = m_dir->filePath(QStringLiteral("releases.json"));
    UpdateTestOverride::install(values);
    UpdateChecker checker;
    UpdateCheckResult result = runCheck(checker);
    QCOMPARE(m_emissions, 1);
    QCOMPARE(result.status, UpdateCheckStatus::CheckFailed);
    QCOMPARE(result.error, QStringLiteral("fixture unreadable"));
    QVERIFY(PelmoraTest::writeFile(values.fixturePath, checkerReleaseJson(QStringLiteral("1.12.0"))));
    result = runCheck(checker);
    QCOMPARE(m_emissions, 1);
    QCOMPARE(result.status, UpdateCheckStatus::UpdateAvailable);
    QCOMPARE(result.release.version, QVersionNumber(1, 12, 0));
}

PELMORA_TEST_MAIN(TestUpdateChecker)
#include "tst_updatechecker.moc"
