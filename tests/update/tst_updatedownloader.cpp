#include "TestSupport.h"

#include "HttpsTestServer.h"
#include "PlainHttpListener.h"
#include "TestTlsCertificates.h"
#include "update/UpdateConfig.h"
#include "update/UpdateDownloader.h"
#include "update/UpdateTestOverride.h"

#include <QTimer>

#include <memory>

namespace {

struct DownloaderLimits
{
    qint64 cap = Q_INT64_C(1073741824);
    int watchdogMs = 120000;
    int transferTimeoutMs = 120000;
    bool allowFile = false;
};

void downloaderInstallLimits(const DownloaderLimits &limits)
{
    UpdateTestOverride values;
    values.apiBase = QStringLiteral("https://127.0.0.1:1");
    values.webBase = values.apiBase;
    values.owner = QStringLiteral("octocat");
    values.downloadSizeLimit = limits.cap;
    values.downloadStartWatchdogMs = limits.watchdogMs;
    values.downloadTransferTimeoutMs = limits.transferTimeoutMs;
    values.endpointOverrideAllowed = limits.allowFile;
    UpdateTestOverride::install(values);
}

HttpsTestRoute downloaderBody(qint64 size)
{
    HttpsTestRoute route;
    route.generatedBytes = size;
    route.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/zip")));
    return route;
}

// Every name in the folder: a failure must leave neither the target nor a
// temporary file behind.
QStringList downloaderFolderEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

class TestUpdateDownloader : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void committedWithProgress_data();
    void committedWithProgress();
    void failuresLeaveNothing_data();
    void failuresLeaveNothing();
    void capEdges_data();
    void capEdges();
    void watchdogSparesAStartedDownload();
    void cancelDuringDownload();
    void secondDownloadWhileRunning();
    void refusedAddresses_data();
    void refusedAddresses();
    void localCopyOnlyThroughTheSeam();

private:
    struct Outcome
    {
        int emissions = 0;
        UpdateDownloadResult result = UpdateDownloadResult::Failed;
        QString error;
        QList<QPair<qint64, qint64>> progress;
    };
    Outcome run(UpdateDownloader &downloader, const QUrl &url, qint64 expected);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_folder;
    QString m_target;
};

void TestUpdateDownloader::initTestCase()
{
    qputenv("NO_PROXY", "127.0.0.1");
    qputenv("no_proxy", "127.0.0.1");
    TestTlsCertificates::trustTestAuthority();
}

void TestUpdateDownloader::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_folder = m_dir->filePath(QStringLiteral("download"));
    m_target = m_folder + QStringLiteral("/Pelmora-1.11.0-linux-x86_64.zip");
    downloaderInstallLimits(DownloaderLimits());
}

void TestUpdateDownloader::cleanup()
{
    UpdateTestOverride::clear();
}

TestUpdateDownloader::Outcome TestUpdateDownloader::run(UpdateDownloader &downloader, const QUrl &url, qint64 expected)
{
    Outcome outcome;
    QSignalSpy finished(&downloader, &UpdateDownloader::finished);
    QMetaObject::Connection progress = connect(&downloader, &UpdateDownloader::progress, this,
                                               [&](qint64 received, qint64 total) { outcome.progress.append({received, total}); });
    downloader.download(url, m_target, expected);
    // A download that never ends leaves no emission, and every caller requires exactly one.
    if (!QTest::qWaitFor([&]() { return !finished.isEmpty(); }, PELMORA_TEST_WAIT_MS))
        qWarning("the download did not finish within %d ms", PELMORA_TEST_WAIT_MS);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    disconnect(progress);
    outcome.emissions = int(finished.count());
    if (!finished.isEmpty()) {
        outcome.result = finished.at(0).at(0).value<UpdateDownloadResult>();
        outcome.error = finished.at(0).at(1).toString();
    }
    return outcome;
}

void TestUpdateDownloader::committedWithProgress_data()
{
    QTest::addColumn<bool>("redirect");
    QTest::addColumn<bool>("announce");
    QTest::newRow("direct, size announced") << false << true;
    QTest::newRow("direct, length from the server") << false << false;
    QTest::newRow("redirect to another port") << true << false;
}

void TestUpdateDownloader::committedWithProgress()
{
    QFETCH(bool, redirect);
    QFETCH(bool, announce);
    const qint64 size = 3 * 1024 * 1024 + 17;
    HttpsTestServer server;
    HttpsTestServer mirror;
    server.setRoute("/pkg.zip", downloaderBody(size));
    if (redirect) {
        HttpsTestRoute moved;
        moved.status = 302;
        moved.reason = "Found";
        moved.redirectTo = mirror.url("/mirror/pkg.zip").toEncoded();
        server.setRoute("/start.zip", moved);
        mirror.setRoute("/mirror/pkg.zip", downloaderBody(size));
    }
    QVERIFY(PelmoraTest::writeFile(m_target, "stale")); // replaced, never appended to
    UpdateDownloader downloader;
    const Outcome outcome = run(downloader, server.url(redirect ? "/start.zip" : "/pkg.zip"), announce ? size : 0);
    QCOMPARE(outcome.emissions, 1);
    QCOMPARE(outcome.result, UpdateDownloadResult::Success);
    QVERIFY(outcome.error.isEmpty());
    QVERIFY(!downloader.isBusy());
    QCOMPARE(PelmoraTest::readFile(m_target), HttpsTestServer::generatedBytes(0, size));
    QCOMPARE(downloaderFolderEntries(m_folder), QStringList{QFileInfo(m_target).fileName()});
    QVERIFY(!outcome.progress.isEmpty());
    QCOMPARE(outcome.progress.last().first, size);
    for (const auto &step : outcome.progress)
        QCOMPARE(step.second, size);
    for (qsizetype i = 1; i < outcome.progress.size(); ++i)
        QVERIFY(outcome.progress.at(i).first >= outcome.progress.at(i - 1).first);
    const HttpsTestRequest request = (redirect ? mirror : server).requests().value(0);
    QCOMPARE(request.header("User-Agent"), QByteArray("Pelmora/1.10.0"));
}

void TestUpdateDownloader::failuresLeaveNothing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("error"); // empty: whatever the network reports
    QTest::newRow("short body") << QStringLiteral("short") << QString();
    QTest::newRow("closed mid-body") << QStringLiteral("closed") << QString();
    QTest::newRow("reset mid-body") << QStringLiteral("reset") << QString();
    QTest::newRow("size mismatch") << QStringLiteral("mismatch") << QStringLiteral("download size mismatch");
    QTest::newRow("not found") << QStringLiteral("404") << QString();
    QTest::newRow("start watchdog") << QStringLiteral("watchdog") << QStringLiteral("download did not start");
    QTest::newRow("stalled transfer") << QStringLiteral("timeout") << QString();
    QTest::newRow("redirect to http") << QStringLiteral("http-redirect") << QString();
    QTest::newRow("untrusted certificate") << QStringLiteral("untrusted") << QString();
    QTest::newRow("wrong host") << QStringLiteral("wrong-host") << QString();
}

void TestUpdateDownloader::failuresLeaveNothing()
{
    QFETCH(QString, kind);
    QFETCH(QString, error);
    const qint64 size = 2 * 1024 * 1024;
    HttpsTestServer::Certificate certificate = HttpsTestServer::Certificate::Trusted;
    if (kind == QLatin1String("untrusted"))
        certificate = HttpsTestServer::Certificate::Untrusted;
    else if (kind == QLatin1String("wrong-host"))
        certificate = HttpsTestServer::Certificate::WrongHost;
    HttpsTestServer server(certificate);
    PlainHttpListener plain;
    HttpsTestRoute route = downloaderBody(size);
    qint64 expected = 0;
    DownloaderLimits limits;
    if (kind == QLatin1String("short")) {
        route.contentLength = size + 1000; // the length lies; the body ends early
    } else if (kind == QLatin1String("closed")) {
        route.closeAfterBodyBytes = size / 2;
    } else if (kind == QLatin1String("reset")) {
        route.closeAfterBodyBytes = size / 2;
        route.resetOnClose = true;
    } else if (kind == QLatin1String("mismatch")) {
        expected = size + 1;
    } else if (kind == QLatin1String("404")) {
        route.status = 404;
        route.reason = "Not Found";
    } else if (kind == QLatin1String("watchdog")) {
        route.delayBeforeHeadersMs = -1;
        limits.watchdogMs = 300;
    } else if (kind == QLatin1String("timeout")) {
        route.trickleBytes = 1024;
        route.trickleIntervalMs = 60000; // one piece, then silence
        limits.transferTimeoutMs = 500;
    } else if (kind == QLatin1String("http-redirect")) {
        route.status = 301;
        route.reason = "Moved";
        route.redirectTo = plain.url("/pkg.zip").toEncoded();
    }
    downloaderInstallLimits(limits);
    server.setRoute("/pkg.zip", route);
    UpdateDownloader downloader;
    const Outcome outcome = run(downloader, server.url("/pkg.zip"), expected);
    QCOMPARE(outcome.emissions, 1);
    QCOMPARE(outcome.result, UpdateDownloadResult::Failed);
    QVERIFY(!outcome.error.isEmpty());
    if (!error.isEmpty())
        QCOMPARE(outcome.error, error);
    QVERIFY(!downloader.isBusy());
    QVERIFY(!QFile::exists(m_target));
    QCOMPARE(downloaderFolderEntries(m_folder), QStringList());
    QCOMPARE(plain.connections(), 0);
}

void TestUpdateDownloader::capEdges_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("withLength");
    QTest::addColumn<bool>("ok");
    const qint64 cap = 256 * 1024;
    QTest::newRow("cap, length announced") << cap << true << true;
    QTest::newRow("cap + 1, length announced") << cap + 1 << true << false;
    QTest::newRow("cap, body ends with the connection") << cap << false << true;
    QTest::newRow("cap + 1, body ends with the connection") << cap + 1 << false << false;
}

void TestUpdateDownloader::capEdges()
{
    QFETCH(qint64, size);
    QFETCH(bool, withLength);
    QFETCH(bool, ok);
    DownloaderLimits limits;
    limits.cap = 256 * 1024;
    downloaderInstallLimits(limits);
    HttpsTestServer server;
    HttpsTestRoute route = downloaderBody(size);
    route.sendContentLength = withLength;
    server.setRoute("/pkg.zip", route);
    UpdateDownloader downloader;
    const Outcome outcome = run(downloader, server.url("/pkg.zip"), 0);
    QCOMPARE(outcome.emissions, 1);
    QCOMPARE(outcome.result, ok ? UpdateDownloadResult::Success : UpdateDownloadResult::Failed);
    if (ok) {
        QCOMPARE(PelmoraTest::readFile(m_target), HttpsTestServer::generatedBytes(0, size));
    } else {
        QCOMPARE(outcome.error, QStringLiteral("download too large"));
        QCOMPARE(downloaderFolderEntries(m_folder), QStringList());
    }
    // An announced size past the cap is refused before anything is asked.
    const Outcome announced = run(downloader, server.url("/pkg.zip"), limits.cap + 1);
    QCOMPARE(announced.emissions, 1);
    QCOMPARE(announced.result, UpdateDownloadResult::Failed);
    QCOMPARE(announced.error, QStringLiteral("download too large"));
    QVERIFY(!QFile::exists(m_target));
}

// A download whose first bytes came before the start watchdog's time is
// not cut by it: the body is held after its first byte until that time has
// passed. A machine too busy to bring the first byte within it fails the
// download as not started, as it should; the case is then tried again with
// a longer watchdog.
void TestUpdateDownloader::watchdogSparesAStartedDownload()
{
    HttpsTestServer server;
    HttpsTestRoute route = downloaderBody(12);
    route.trickleBytes = 1;
    route.holdAfterBodyBytes = 1;
    server.setRoute("/pkg.zip", route);
    for (int watchdogMs = 200;; watchdogMs *= 4) {
        DownloaderLimits limits;
        limits.watchdogMs = watchdogMs;
        downloaderInstallLimits(limits);
        UpdateDownloader downloader;
        QSignalSpy finished(&downloader, &UpdateDownloader::finished);
        QSignalSpy progress(&downloader, &UpdateDownloader::progress);
        downloader.download(server.url("/pkg.zip"), m_target, 12);
        // Due after the watchdog's own timer (a coarse one, at most 5 %
        // late), so the watchdog has looked at the download when it fires.
        QTimer afterWatchdog;
        afterWatchdog.setSingleShot(true);
        afterWatchdog.setTimerType(Qt::PreciseTimer);
        afterWatchdog.start(watchdogMs + watchdogMs / 10 + 10);
        QTRY_VERIFY_WITH_TIMEOUT(!afterWatchdog.isActive(), watchdogMs + PELMORA_TEST_WAIT_MS);
        if (progress.isEmpty()) {
            // Not started in time: the watchdog ends it.
            QTRY_COMPARE(finished.count(), 1);
            QCOMPARE(finished.at(0).at(1).toString(), QStringLiteral("download did not start"));
            QVERIFY2(watchdogMs < 12800, "no first byte within 12.8 s");
            qInfo("no first byte within %d ms: tried again with a watchdog four times as long", watchdogMs);
            continue;
        }
        // Started before the watchdog looked, and still going.
        QVERIFY2(finished.isEmpty(), qPrintable(finished.value(0).value(1).toString()));
        server.releaseHeld();
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).value<UpdateDownloadResult>(), UpdateDownloadResult::Success);
        QCOMPARE(PelmoraTest::readFile(m_target), HttpsTestServer::generatedBytes(0, 12));
        return;
    }
}

void TestUpdateDownloader::cancelDuringDownload()
{
    HttpsTestServer server;
    HttpsTestRoute route = downloaderBody(1024 * 1024);
    route.trickleBytes = 4096;
    route.trickleIntervalMs = 50;
    server.setRoute("/pkg.zip", route);
    UpdateDownloader downloader;
    QSignalSpy finished(&downloader, &UpdateDownloader::finished);
    QSignalSpy progress(&downloader, &UpdateDownloader::progress);
    downloader.download(server.url("/pkg.zip"), m_target, 1024 * 1024);
    QVERIFY(downloader.isBusy());
    QTRY_VERIFY(!progress.isEmpty());
    downloader.cancel();
    QTRY_COMPARE(finished.count(), 1);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).value<UpdateDownloadResult>(), UpdateDownloadResult::Cancelled);
    QVERIFY(finished.at(0).at(1).toString().isEmpty());
    QCOMPARE(downloaderFolderEntries(m_folder), QStringList());

    // A cancelled downloader is reusable; the flag does not carry over.
    server.setRoute("/small.zip", downloaderBody(1000));
    const Outcome again = run(downloader, server.url("/small.zip"), 1000);
    QCOMPARE(again.emissions, 1);
    QCOMPARE(again.result, UpdateDownloadResult::Success);
}

void TestUpdateDownloader::secondDownloadWhileRunning()
{
    HttpsTestServer server;
    HttpsTestRoute slow = downloaderBody(1024 * 1024);
    slow.trickleBytes = 4096;
    slow.trickleIntervalMs = 50;
    server.setRoute("/slow.zip", slow);
    server.setRoute("/pkg.zip", downloaderBody(5000));
    UpdateDownloader downloader;
    QSignalSpy finished(&downloader, &UpdateDownloader::finished);
    QSignalSpy progress(&downloader, &UpdateDownloader::progress);
    downloader.download(server.url("/slow.zip"), m_target, 0);
    QTRY_VERIFY(!progress.isEmpty());
    const QString second = m_folder + QStringLiteral("/second.zip");
    downloader.download(server.url("/pkg.zip"), second, 0);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).value<UpdateDownloadResult>(), UpdateDownloadResult::Failed);
    QCOMPARE(finished.at(0).at(1).toString(), QStringLiteral("download already running"));
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents();
    QCOMPARE(finished.count(), 1);
    QVERIFY(!downloader.isBusy());
    QCOMPARE(downloaderFolderEntries(m_folder), QStringList());
    const Outcome next = run(downloader, server.url("/pkg.zip"), 5000);
    QCOMPARE(next.emissions, 1);
    QCOMPARE(next.result, UpdateDownloadResult::Success);
}

void TestUpdateDownloader::refusedAddresses_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::newRow("http") << QStringLiteral("http");
    QTest::newRow("file") << QStringLiteral("file");
    QTest::newRow("ftp") << QStringLiteral("ftp");
}

void TestUpdateDownloader::refusedAddresses()
{
    QFETCH(QString, scheme);
    PlainHttpListener plain;
    const QString source = m_dir->filePath(QStringLiteral("local.zip"));
    QVERIFY(PelmoraTest::writeFile(source, "local package"));
    QVERIFY(PelmoraTest::writeFile(m_target, "stale"));
    QUrl url = scheme == QLatin1String("file") ? QUrl::fromLocalFile(source) : plain.url("/pkg.zip");
    url.setScheme(scheme);
    UpdateDownloader downloader;
    const Outcome outcome = run(downloader, url, 0);
    QCOMPARE(outcome.emissions, 1);
    QCOMPARE(outcome.result, UpdateDownloadResult::Failed);
    QCOMPARE(outcome.error, QStringLiteral("insecure url"));
    QVERIFY(!QFile::exists(m_target));
    QCOMPARE(plain.connections(), 0);
}

void TestUpdateDownloader::localCopyOnlyThroughTheSeam()
{
    DownloaderLimits limits;
    limits.allowFile = true;
    downloaderInstallLimits(limits);
    const QString source = m_dir->filePath(QStringLiteral("local.zip"));
    const QByteArray bytes = HttpsTestServer::generatedBytes(5, 3 * 1024 * 1024);
    QVERIFY(PelmoraTest::writeFile(source, bytes));
    UpdateDownloader downloader;
    Outcome outcome = run(downloader, QUrl::fromLocalFile(source), 0);
    QCOMPARE(outcome.emissions, 1);
    QCOMPARE(outcome.result, UpdateDownloadResult::Success);
    QCOMPARE(PelmoraTest::readFile(m_target), bytes);
    QCOMPARE(outcome.progress.size(), 1);
    QCOMPARE(outcome.progress.at(0), qMakePair(qint64(bytes.size()), qint64(bytes.size())));
    outcome = run(downloader, QUrl::fromLocalFile(m_dir->filePath(QStringLiteral("missing.zip"))), 0);
    QCOMPARE(outcome.emissions, 1);
    QCOMPARE(outcome.result, UpdateDownloadResult::Failed);
    QCOMPARE(outcome.error, QStringLiteral("could not read local package"));
    QVERIFY(!QFile::exists(m_target));
}

PELMORA_TEST_MAIN(TestUpdateDownloader)
#include "tst_updatedownloader.moc"
