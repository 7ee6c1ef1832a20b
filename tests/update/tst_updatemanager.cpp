#include "TestSupport.h"

#include "HttpsTestServer.h"
#include "LayoutAudit.h"
#include "TestTlsCertificates.h"
#include "ZipTestWriter.h"
#include "app/AppSettingsStore.h"
#include "platform/NativePath.h"
#include "update/PortableZip.h"
#include "settings/SettingsDialog.h"
#include "update/ManualUpdateDialog.h"
#include "update/UpdateChecker.h"
#include "update/UpdateConfig.h"
#include "update/UpdateDialog.h"
#include "update/UpdateDownloader.h"
#include "update/UpdateLog.h"
#include "update/UpdateManager.h"
#include "update/UpdatePackagePreparation.h"
#include "update/UpdatePaths.h"
#include "update/UpdateProgressDialog.h"
#include "update/UpdateSettings.h"
#include "update/UpdateSettingsWidget.h"
#include "update/UpdateTestOverride.h"
#include "update/UpdateVerifier.h"
#include "update/UpdateWorkLock.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDirIterator>
#include <QJsonArray>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTimeZone>
#include <QScopeGuard>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <memory>

namespace {

const QString managerNewVersion = QStringLiteral("1.11.0");

// What a modal window showed when the presser answered it.
struct ManagerSeenModal
{
    QString kind; // class name
    QString title;
    QString text; // the message box's text
    bool autoEnabled = false; // UpdateDialog: "自動更新" enabled
};

QString managerPlainText(QString text)
{
    return text.remove(QLatin1Char('&'));
}

// Presses, in each modal window that comes up, the button with the next name
// of the script; with no name left (or no such button) the window is
// rejected. Every window is recorded.
class ManagerModalPresser : public QObject
{
public:
    explicit ManagerModalPresser(QStringList script = {})
        : m_script(std::move(script))
    {
        connect(&m_timer, &QTimer::timeout, this, [this]() { poll(); });
        m_timer.start(10);
    }
    // Looks at no further windows: another presser answers from now on
    // (two polling at once could both record the same box).
    void stop() { m_timer.stop(); }
    QList<ManagerSeenModal> seen;
    QStringList messages() const
    {
        QStringList texts;
        for (const ManagerSeenModal &modal : seen)
            if (modal.kind == QLatin1String("QMessageBox"))
                texts << modal.text;
        return texts;
    }

private:
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal == m_last || !modal->isVisible())
            return;
        // The progress window is modal but not answered here.
        if (qobject_cast<UpdateProgressDialog *>(modal))
            return;
        m_last = modal;
        ManagerSeenModal record;
        record.kind = QString::fromLatin1(modal->metaObject()->className());
        record.title = modal->windowTitle();
        if (auto *box = qobject_cast<QMessageBox *>(modal))
            record.text = box->text();
        if (auto *dialog = qobject_cast<UpdateDialog *>(modal))
            record.autoEnabled = dialog->autoButton()->isEnabled();
        seen << record;
        const QString name = m_script.isEmpty() ? QString() : m_script.takeFirst();
        const QList<QAbstractButton *> buttons = modal->findChildren<QAbstractButton *>();
        for (QAbstractButton *button : buttons) {
            if (!name.isEmpty() && managerPlainText(button->text()) == name && button->isEnabled()) {
                QTimer::singleShot(0, button, &QAbstractButton::click);
                return;
            }
        }
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            QTimer::singleShot(0, dialog, &QDialog::reject);
    }
    QStringList m_script;
    QTimer m_timer;
    QPointer<QWidget> m_last;
};

QStringList managerLogMessages(const QString &path)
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

QByteArray managerReleaseDocument(const QString &version, bool withPackage)
{
    QJsonArray assets;
    if (withPackage) {
        const QString name = UpdateConfig::windowsPackageAssetName(QVersionNumber::fromString(version));
        assets.append(QJsonObject{{QStringLiteral("name"), name},
                                  {QStringLiteral("browser_download_url"), QStringLiteral("https://dl.example.test/") + name},
                                  {QStringLiteral("size"), 1234},
                                  {QStringLiteral("digest"), QStringLiteral("sha256:") + QString(64, QLatin1Char('a'))}});
    }
    const QJsonObject release{{QStringLiteral("tag_name"), QStringLiteral("v") + version},
                              {QStringLiteral("name"), QStringLiteral("v") + version},
                              {QStringLiteral("html_url"), QStringLiteral("https://web.example.test/v") + version},
                              {QStringLiteral("body"), QStringLiteral("- fixes")},
                              {QStringLiteral("assets"), assets}};
    return QJsonDocument(release).toJson(QJsonDocument::Compact);
}

// A package of this product: the two programs (executable), a data file and
// the manifest; `extra` entries are added as they are.
QByteArray managerPackage(const QString &version, bool withUpdater = true,
                          const QList<ZipTestWriter::ZipTestEntry> &extra = {})
{
    using namespace ZipTestWriter;
    QStringList files{UpdateConfig::programFileName(), QStringLiteral("share/readme.txt")};
    if (withUpdater)
        files << UpdateConfig::updaterProgramFileName();
    const QJsonObject manifest{{QStringLiteral("format"), 1},
                               {QStringLiteral("product"), QStringLiteral("Pelmora")},
                               {QStringLiteral("version"), version},
                               {QStringLiteral("platform"), UpdateConfig::platformId()},
                               {QStringLiteral("files"), QJsonArray::fromStringList(files)}};
    ZipTestArchive archive;
    ZipTestEntry program = zipTestFile(UpdateConfig::programFileName().toUtf8(), "#!/bin/sh\nexit 0\n");
    program.external = 0100755u << 16;
    archive.entries << program;
    if (withUpdater) {
        ZipTestEntry updater = zipTestFile(UpdateConfig::updaterProgramFileName().toUtf8(), "#!/bin/sh\nexit 0\n");
        updater.external = 0100755u << 16;
        archive.entries << updater;
    }
    archive.entries << zipTestFile("share/readme.txt", "new version\n");
    archive.entries << zipTestFile("package_manifest.json", QJsonDocument(manifest).toJson());
    archive.entries << extra;
    return zipTestBuild(archive);
}

QString managerSha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Every path below the folder with its bytes: "unchanged" means equal maps.
QMap<QString, QByteArray> managerSnapshot(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), it.fileInfo().isFile() ? PelmoraTest::readFile(path) : "<dir>");
    }
    return files;
}

int managerSmokeHelper(const QStringList &arguments)
{
    // arguments: log path, then "smoke" or "plain"
    const bool smoke = arguments.value(1) == QLatin1String("smoke");
    static QByteArray program("pelmora");
    static QByteArray flag("--smoke-test");
    static int argc = smoke ? 2 : 1;
    static char *argv[] = {program.data(), flag.data(), nullptr};
    QApplication app(argc, argv);
    UpdateManager *manager = UpdateManager::instance();
    UpdateLog::setFilePath(arguments.value(0));
    UpdateSettings::setCheckOnStartup(false);
    manager->startStartupCheck();
    UpdateSettings::setCheckOnStartup(true);
    manager->startStartupCheck();
    return 0;
}

} // namespace

class TestUpdateManager : public QObject
{
    Q_OBJECT
public slots:
    void captureUrl(const QUrl &url) { m_opened << url; }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void checkOutcomes_data();
    void checkOutcomes();
    void checkOverHttps();
    void settingsPageReachesTheManager();
    void smokeTestWritesNothing();
    void startupCheckSettings();
    void startupWithoutOwnerAsksNobody();
    void manualCheckWithoutOwnerAsksNobody();
    void userLogLinesFollowTheLanguage();
    void checkNowDuringRunningCheck();
    void skippedVersion();
    void preferredActions_data();
    void preferredActions();
    void releaseHistoryAndManualDialog();
    void failureBoxButtons();

    void unpackedFolderNames();
    void earlierUnpackedFoldersGo();
    void preparationOfUnreadablePackage();

    void autoUpdateTable_data();
    void autoUpdateTable();
    void anotherInstanceHoldsTheWorkLock();
    void earlierGenerationChangesNothing();
    void closingTheProgressWindowDoesNotCancel();
    void updaterOutcomeIsTold_data();
    void updaterOutcomeIsTold();

private:
    void useFixture(const QByteArray &document);
    void useServer();
    UpdateReleaseInfo serveRelease(const QByteArray &package, const QString &digest = QString());
    void endHandOff();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<HttpsTestServer> m_server;
    QString m_logPath;
    QString m_programFolder;
    QStringList m_sinkLines;
    QList<QUrl> m_opened;
    QList<QStringList> m_started;
    bool m_startResult = true;
    int m_quits = 0;
    bool m_busy = false;
    std::optional<std::pair<bool, QString>> m_prepareAnswer;
};

void TestUpdateManager::initTestCase()
{
    qputenv("NO_PROXY", "127.0.0.1");
    qputenv("no_proxy", "127.0.0.1");
    TestTlsCertificates::trustTestAuthority();
}

void TestUpdateManager::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    UpdateManager *manager = UpdateManager::instance();
    m_logPath = m_dir->filePath(QStringLiteral("logs/update.log"));
    UpdateLog::setFilePath(m_logPath);
    m_sinkLines.clear();
    m_opened.clear();
    m_started.clear();
    m_startResult = true;
    m_quits = 0;
    m_busy = false;
    m_prepareAnswer.reset();
    manager->setLogSink([this](const QString &line) { m_sinkLines << line; });
    manager->setBusyChecker([this]() { return m_busy; });
    manager->setPrepareExit([this](QString *reason) {
        if (!m_prepareAnswer)
            return true;
        if (reason)
            *reason = m_prepareAnswer->second;
        return m_prepareAnswer->first;
    });
    manager->setProcessStarter([this](const QString &program, const QStringList &arguments, const QString &workDir) {
        m_started << (QStringList{program, workDir} + arguments);
        return m_startResult;
    });
    manager->setQuitHook([this]() { ++m_quits; });
    // A program folder of its own: the program, the updater, the manifest
    // and a file of the user.
    m_programFolder = m_dir->filePath(QStringLiteral("apps/Pelmora"));
    QVERIFY(PelmoraTest::writeFile(m_programFolder + QLatin1Char('/') + UpdateConfig::programFileName(), "old program"));
    QVERIFY(PelmoraTest::writeFile(m_programFolder + QLatin1Char('/') + UpdateConfig::updaterProgramFileName(), "old updater"));
    QVERIFY(PelmoraTest::writeFile(m_programFolder + QStringLiteral("/user.ini"), "mine"));
    manager->setProgramFolder(m_programFolder);
    for (const QString &key : {QStringLiteral("update/lastCheckUtc"), QStringLiteral("update/skippedVersion"),
                               QStringLiteral("update/preferredAction"), QStringLiteral("update/checkOnStartup"),
                               QStringLiteral("update/checkInterval")})
        AppSettingsStore::remove(key);
    UpdateSettings::setCheckInterval(UpdateCheckInterval::Always);
}

void TestUpdateManager::cleanup()
{
    UpdateManager *manager = UpdateManager::instance();
    QTRY_VERIFY(!manager->checker()->isChecking());
    QVERIFY(!manager->isAutoUpdateRunning());
    QTRY_VERIFY(!manager->progressDialog());
    manager->setLogSink({});
    manager->setBusyChecker({});
    manager->setPrepareExit({});
    manager->setProcessStarter({});
    manager->setQuitHook({});
    manager->setProgramFolder(QString());
    UpdateTestOverride::clear();
    m_server.reset();
}

void TestUpdateManager::useFixture(const QByteArray &document)
{
    UpdateTestOverride values;
    values.apiBase = QStringLiteral("https://127.0.0.1:1");
    values.webBase = values.apiBase;
    values.owner = QStringLiteral("octocat");
    values.fixturePath = m_dir->filePath(QStringLiteral("releases.json"));
    if (!document.isNull())
        QVERIFY(PelmoraTest::writeFile(values.fixturePath, document));
    UpdateTestOverride::install(values);
}

void TestUpdateManager::useServer()
{
    m_server = std::make_unique<HttpsTestServer>();
    QVERIFY(m_server->isListening());
    UpdateTestOverride values;
    values.apiBase = QStringLiteral("https://127.0.0.1:%1").arg(m_server->port());
    values.webBase = QStringLiteral("https://127.0.0.1:%1/web").arg(m_server->port());
    values.owner = QStringLiteral("octocat");
    UpdateTestOverride::install(values);
}

UpdateReleaseInfo TestUpdateManager::serveRelease(const QByteArray &package, const QString &digest)
{
    if (!m_server)
        useServer();
    UpdateReleaseInfo release;
    release.version = QVersionNumber::fromString(managerNewVersion);
    release.tagName = QStringLiteral("v") + managerNewVersion;
    release.htmlUrl = QUrl(QStringLiteral("https://web.example.test/v") + managerNewVersion);
    release.publishedAt = QDateTime(QDate(2026, 12, 1), QTime(9, 0), Qt::UTC);
    release.hasPackageAsset = true;
    release.packageAsset.name = UpdateConfig::windowsPackageAssetName(release.version);
    const QByteArray target = "/pkg/" + release.packageAsset.name.toUtf8();
    release.packageAsset.downloadUrl = m_server->url(target);
    release.packageAsset.size = package.size();
    release.packageAsset.digest = digest.isNull() ? QStringLiteral("sha256:") + managerSha256(package) : digest;
    HttpsTestRoute route;
    route.body = package;
    route.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/zip")));
    m_server->setRoute(target, route);
    return release;
}

void TestUpdateManager::endHandOff()
{
    // In the program the process ends here; the test ends the attempt itself.
    UpdateManager::instance()->abandonHandOffForTesting();
}

// ---- checks -----------------------------------------------------------

void TestUpdateManager::checkOutcomes_data()
{
    QTest::addColumn<QByteArray>("document"); // null: no fixture file
    QTest::addColumn<bool>("configured");
    QTest::addColumn<QString>("logLine");
    QTest::addColumn<QString>("boxText");
    QTest::addColumn<bool>("stored");

    const QByteArray current = managerReleaseDocument(UpdateConfig::applicationVersion(), true);
    QTest::newRow("up to date") << current << true << "already current"
                                << QStringLiteral("Pelmora %1 は最新バージョンです。").arg(UpdateConfig::applicationVersion())
                                << true;
    QTest::newRow("no package for this platform")
        << managerReleaseDocument(managerNewVersion, false) << true << "windows asset missing"
        << "更新情報は見つかりましたが、Linux用更新ファイルがありません。" << true;
    QTest::newRow("check failed") << QByteArray() << true << "check failed"
                                  << "更新情報を確認できませんでした。\nインターネット接続を確認してください。" << false;
    QTest::newRow("not configured") << QByteArray() << false << "check failed"
                                    << "更新先のGitHubリポジトリが設定されていません。" << false;
}

void TestUpdateManager::checkOutcomes()
{
    QFETCH(QByteArray, document);
    QFETCH(bool, configured);
    QFETCH(QString, logLine);
    QFETCH(QString, boxText);
    QFETCH(bool, stored);
    UpdateManager *manager = UpdateManager::instance();
    if (configured) {
        useFixture(document);
    } else {
        UpdateTestOverride values;
        values.apiBase = QStringLiteral("https://127.0.0.1:1");
        values.webBase = values.apiBase;
        values.owner = QStringLiteral("<owner>");
        UpdateTestOverride::install(values);
    }
    UpdateSettingsWidget page;
    connect(manager, &UpdateManager::checkFinished, &page, &UpdateSettingsWidget::reloadLastCheck);
    QCOMPARE(page.lastCheckLabel()->text(), QStringLiteral("未確認"));

    // Automatic: the log line, no box. Without a repository the start-up
    // check asks nobody (startupWithoutOwnerAsksNobody).
    if (configured) {
        ManagerModalPresser presser;
        QSignalSpy finished(manager, &UpdateManager::checkFinished);
        manager->startStartupCheck();
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(managerLogMessages(m_logPath).last(), logLine);
        QVERIFY(m_sinkLines.contains(QStringLiteral("[UPDATE] ") + logLine));
        QTest::qWait(50);
        QVERIFY(presser.seen.isEmpty());
        QCOMPARE(UpdateSettings::lastCheckUtc().isValid(), stored);
        QCOMPARE(page.lastCheckLabel()->text() != QStringLiteral("未確認"), stored);
    }
    AppSettingsStore::remove(QStringLiteral("update/lastCheckUtc"));
    // Manual: the same line and the box.
    {
        ManagerModalPresser presser({QStringLiteral("OK")});
        QSignalSpy finished(manager, &UpdateManager::checkFinished);
        manager->checkNow(nullptr);
        QTRY_COMPARE(finished.size(), 1);
        QTRY_COMPARE(presser.seen.size(), 1);
        QCOMPARE(presser.seen.first().title, QStringLiteral("更新"));
        QCOMPARE(presser.seen.first().text, boxText);
        QCOMPARE(managerLogMessages(m_logPath).last(), logLine);
        QCOMPARE(UpdateSettings::lastCheckUtc().isValid(), stored);
    }
}

void TestUpdateManager::checkOverHttps()
{
    useServer();
    HttpsTestRoute route;
    route.body = managerReleaseDocument(UpdateConfig::applicationVersion(), true);
    route.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    m_server->setRoute("/repos/octocat/Pelmora/releases/latest", route);
    UpdateManager *manager = UpdateManager::instance();
    ManagerModalPresser presser({QStringLiteral("OK")});
    QSignalSpy status(manager, &UpdateManager::statusMessage);
    manager->checkNow(nullptr);
    QCOMPARE(status.value(0).value(0).toString(), QStringLiteral("更新を確認しています..."));
    QTRY_COMPARE_WITH_TIMEOUT(presser.seen.size(), 1, 60000);
    QCOMPARE(presser.seen.first().text,
             QStringLiteral("Pelmora %1 は最新バージョンです。").arg(UpdateConfig::applicationVersion()));
    QCOMPARE(managerLogMessages(m_logPath).last(), QStringLiteral("already current"));
    QVERIFY(UpdateSettings::lastCheckUtc().isValid());
    QCOMPARE(m_server->requests().size(), 1);
}

void TestUpdateManager::settingsPageReachesTheManager()
{
    useFixture(managerReleaseDocument(UpdateConfig::applicationVersion(), true));
    SettingsDialog dialog;
    auto *page = dialog.findChild<UpdateSettingsWidget *>();
    QVERIFY(page);
    QVERIFY(page->checkNowButton()->isEnabled());
    QCOMPARE(page->lastCheckLabel()->text(), QStringLiteral("未確認"));
    ManagerModalPresser presser({QStringLiteral("OK")});
    page->checkNowButton()->click();
    QTRY_COMPARE(presser.seen.size(), 1);
    QCOMPARE(presser.seen.first().text,
             QStringLiteral("Pelmora %1 は最新バージョンです。").arg(UpdateConfig::applicationVersion()));
    QVERIFY(page->lastCheckLabel()->text() != QStringLiteral("未確認"));
}

void TestUpdateManager::smokeTestWritesNothing()
{
    const QString smokeLog = m_dir->filePath(QStringLiteral("smoke.log"));
    PelmoraTest::HelperResult result = PelmoraTest::runHelper({smokeLog, QStringLiteral("smoke")});
    QVERIFY(result.started);
    QCOMPARE(result.exitCode, 0);
    QVERIFY(managerLogMessages(smokeLog).isEmpty());
    // The same run without the flag does write: the helper works.
    const QString plainLog = m_dir->filePath(QStringLiteral("plain.log"));
    result = PelmoraTest::runHelper({plainLog, QStringLiteral("plain")});
    QCOMPARE(result.exitCode, 0);
    QVERIFY(managerLogMessages(plainLog).contains(QStringLiteral("startup check disabled")));
}

void TestUpdateManager::startupCheckSettings()
{
    UpdateManager *manager = UpdateManager::instance();
    useFixture(managerReleaseDocument(UpdateConfig::applicationVersion(), true));
    QSignalSpy status(manager, &UpdateManager::statusMessage);
    UpdateSettings::setCheckOnStartup(false);
    manager->startStartupCheck();
    QCOMPARE(managerLogMessages(m_logPath), QStringList{QStringLiteral("startup check disabled")});
    QVERIFY(status.isEmpty());
    UpdateSettings::setCheckOnStartup(true);
    UpdateSettings::setCheckInterval(UpdateCheckInterval::Daily);
    UpdateSettings::setLastCheckUtc(QDateTime::currentDateTimeUtc().addSecs(-23 * 3600));
    manager->startStartupCheck();
    QCOMPARE(managerLogMessages(m_logPath).last(), QStringLiteral("startup check skipped by interval"));
    QVERIFY(!manager->checker()->isChecking());
    UpdateSettings::setLastCheckUtc(QDateTime::currentDateTimeUtc().addSecs(-24 * 3600 - 5));
    QSignalSpy finished(manager, &UpdateManager::checkFinished);
    manager->startStartupCheck();
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(managerLogMessages(m_logPath).last(), QStringLiteral("already current"));
}

void TestUpdateManager::startupWithoutOwnerAsksNobody()
{
    // The releases service is a local server that would answer; the build
    // names no owner, so the start-up check must not ask it.
    useServer();
    HttpsTestRoute route;
    route.body = managerReleaseDocument(managerNewVersion, true);
    m_server->setRoute("/repos/GITHUB_OWNER_UNSET/Pelmora/releases/latest", route);
    m_server->setRoute("/repos/octocat/Pelmora/releases/latest", route);
    UpdateTestOverride values = *UpdateTestOverride::current();
    values.owner = QStringLiteral("GITHUB_OWNER_UNSET");
    UpdateTestOverride::install(values);
    QVERIFY(!UpdateConfig::isRepositoryConfigured());

    UpdateManager *manager = UpdateManager::instance();
    UpdateSettings::setCheckOnStartup(true);
    ManagerModalPresser presser;
    QSignalSpy finished(manager, &UpdateManager::checkFinished);
    QSignalSpy status(manager, &UpdateManager::statusMessage);
    manager->startStartupCheck();
    QVERIFY(!manager->checker()->isChecking());
    // Give a request that should not exist every chance to show.
    QTest::qWait(200);
    QCOMPARE(m_server->requests().size(), 0);
    QVERIFY(finished.isEmpty());
    QVERIFY(status.isEmpty());
    QVERIFY(presser.seen.isEmpty());
    const QStringList lines = managerLogMessages(m_logPath);
    QCOMPARE(lines, QStringList{QStringLiteral("startup check skipped: no update repository configured")});
    for (const QString &line : std::as_const(m_sinkLines))
        QVERIFY2(!line.contains(QStringLiteral("failed")), qPrintable(line));
    // The user's log reads in the UI language; the update log keeps the
    // diagnostic line.
    QCOMPARE(m_sinkLines,
             QStringList{QStringLiteral("[UPDATE] 起動時の更新確認は行いません（更新先のリポジトリが設定されていません）")});
}

void TestUpdateManager::manualCheckWithoutOwnerAsksNobody()
{
    // A server that would answer for the placeholder owner: asking it at all
    // is the fault.
    useServer();
    HttpsTestRoute route;
    route.body = managerReleaseDocument(managerNewVersion, true);
    m_server->setRoute("/repos/GITHUB_OWNER_UNSET/Pelmora/releases/latest", route);
    UpdateTestOverride values = *UpdateTestOverride::current();
    values.owner = QStringLiteral("GITHUB_OWNER_UNSET");
    UpdateTestOverride::install(values);

    UpdateManager *manager = UpdateManager::instance();
    ManagerModalPresser presser({QStringLiteral("OK")});
    QSignalSpy finished(manager, &UpdateManager::checkFinished);
    QSignalSpy status(manager, &UpdateManager::statusMessage);
    manager->checkNow(nullptr);
    // A second request while the answer waits starts nothing new.
    manager->checkNow(nullptr);
    QTRY_COMPARE(finished.size(), 1);
    QTRY_COMPARE(presser.seen.size(), 1);
    QCOMPARE(presser.seen.first().text, QStringLiteral("更新先のGitHubリポジトリが設定されていません。"));
    QTest::qWait(200);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(presser.seen.size(), 1);
    QCOMPARE(m_server->connectionsAttempted(), 0);
    QVERIFY(m_server->requests().isEmpty());
    QVERIFY(!manager->checker()->isChecking());
    QVERIFY(!status.contains(QVariantList{QStringLiteral("更新を確認しています...")}));
    // Nothing in either log names an address that was never asked.
    const QStringList lines = managerLogMessages(m_logPath);
    QCOMPARE(lines, (QStringList{QStringLiteral("check already running"), QStringLiteral("check failed")}));
    for (const QString &line : std::as_const(m_sinkLines))
        QVERIFY2(!line.contains(QStringLiteral("GITHUB_OWNER_UNSET")) && !line.contains(QStringLiteral("https:")),
                 qPrintable(line));
    QVERIFY(!UpdateSettings::lastCheckUtc().isValid());
}

void TestUpdateManager::userLogLinesFollowTheLanguage()
{
    UpdateTestOverride values;
    values.apiBase = QStringLiteral("https://127.0.0.1:1");
    values.webBase = values.apiBase;
    values.owner = QStringLiteral("<owner>");
    UpdateTestOverride::install(values);
    UpdateSettings::setCheckOnStartup(true);
    QVERIFY(PelmoraTest::switchLanguage(QStringLiteral("en")));
    auto restore = qScopeGuard([] { PelmoraTest::switchLanguage(QStringLiteral("ja")); });
    UpdateManager::instance()->startStartupCheck();
    QCOMPARE(m_sinkLines,
             QStringList{QStringLiteral("[UPDATE] No update check at start: no update repository is configured")});
    // The update log is the same in every language.
    QCOMPARE(managerLogMessages(m_logPath),
             QStringList{QStringLiteral("startup check skipped: no update repository configured")});
    // Lines whose words are fixed stay as they are.
    m_sinkLines.clear();
    UpdateSettings::setCheckOnStartup(false);
    UpdateManager::instance()->startStartupCheck();
    QCOMPARE(m_sinkLines, QStringList{QStringLiteral("[UPDATE] startup check disabled")});
}

void TestUpdateManager::checkNowDuringRunningCheck()
{
    useServer();
    HttpsTestRoute route;
    route.body = managerReleaseDocument(UpdateConfig::applicationVersion(), true);
    route.delayBeforeHeadersMs = 400;
    m_server->setRoute("/repos/octocat/Pelmora/releases/latest", route);
    UpdateManager *manager = UpdateManager::instance();
    UpdateSettings::setCheckOnStartup(true);
    ManagerModalPresser presser({QStringLiteral("OK")});
    QSignalSpy status(manager, &UpdateManager::statusMessage);
    manager->startStartupCheck();
    QVERIFY(manager->checker()->isChecking());
    manager->checkNow(nullptr);
    QCOMPARE(status.last().value(0).toString(), QStringLiteral("確認中です"));
    QVERIFY(managerLogMessages(m_logPath).contains(QStringLiteral("check already running")));
    // The running check's result is handled as a manual one.
    QTRY_COMPARE_WITH_TIMEOUT(presser.seen.size(), 1, 60000);
    QCOMPARE(presser.seen.first().text,
             QStringLiteral("Pelmora %1 は最新バージョンです。").arg(UpdateConfig::applicationVersion()));
    QCOMPARE(m_server->requests().size(), 1);
}

void TestUpdateManager::skippedVersion()
{
    UpdateManager *manager = UpdateManager::instance();
    useFixture(managerReleaseDocument(managerNewVersion, true));
    UpdateSettings::setCheckOnStartup(true);
    // "このバージョンをスキップ" stores the version.
    {
        ManagerModalPresser presser({QStringLiteral("このバージョンをスキップ")});
        QSignalSpy finished(manager, &UpdateManager::checkFinished);
        manager->checkNow(nullptr);
        QTRY_COMPARE(presser.seen.size(), 1);
        QCOMPARE(presser.seen.first().kind, QStringLiteral("UpdateDialog"));
        QTRY_COMPARE(managerLogMessages(m_logPath).last(), QStringLiteral("user skipped 1.11.0"));
        QCOMPARE(UpdateSettings::skippedVersion(), QVersionNumber(1, 11, 0));
    }
    // At start-up it stays silent.
    {
        ManagerModalPresser presser;
        QSignalSpy finished(manager, &UpdateManager::checkFinished);
        manager->startStartupCheck();
        QTRY_COMPARE(finished.size(), 1);
        QTest::qWait(50);
        QVERIFY(presser.seen.isEmpty());
        QCOMPARE(managerLogMessages(m_logPath).last(), QStringLiteral("skipped version 1.11.0"));
    }
    // A manual check shows it.
    {
        ManagerModalPresser presser({QStringLiteral("後で")});
        manager->checkNow(nullptr);
        QTRY_COMPARE(presser.seen.size(), 1);
        QCOMPARE(presser.seen.first().kind, QStringLiteral("UpdateDialog"));
    }
}

void TestUpdateManager::preferredActions_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("autoEnabled");
    QTest::newRow("ask") << int(UpdatePreferredAction::Ask) << "UpdateDialog" << UpdateConfig::autoUpdateCompiledIn();
    QTest::newRow("notify") << int(UpdatePreferredAction::Notify) << "UpdateDialog" << false;
    if (UpdateConfig::autoUpdateCompiledIn())
        QTest::newRow("prefer auto") << int(UpdatePreferredAction::PreferAuto) << "QMessageBox" << false;
}

void TestUpdateManager::preferredActions()
{
    QFETCH(int, action);
    QFETCH(QString, kind);
    QFETCH(bool, autoEnabled);
    UpdateManager *manager = UpdateManager::instance();
    useFixture(managerReleaseDocument(managerNewVersion, true));
    UpdateSettings::setPreferredAction(UpdatePreferredAction(action));
    ManagerModalPresser presser({QStringLiteral("後で")});
    manager->checkNow(nullptr);
    QTRY_COMPARE(presser.seen.size(), 1);
    QCOMPARE(presser.seen.first().kind, kind);
    if (kind == QLatin1String("UpdateDialog")) {
        QCOMPARE(presser.seen.first().autoEnabled, autoEnabled);
    } else {
        QCOMPARE(presser.seen.first().text, QStringLiteral("Pelmora 1.11.0を自動更新しますか？"));
    }
    QTest::qWait(50);
    // "後で" stores nothing and starts nothing.
    QVERIFY(UpdateSettings::skippedVersion().isNull());
    QVERIFY(!manager->isAutoUpdateRunning());
    QCOMPARE(presser.seen.size(), 1);
}

void TestUpdateManager::releaseHistoryAndManualDialog()
{
    UpdateManager *manager = UpdateManager::instance();
    QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "captureUrl");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "captureUrl");
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "captureUrl");
    auto unset = qScopeGuard([]() {
        for (const QString &scheme : {QStringLiteral("https"), QStringLiteral("http"), QStringLiteral("file")})
            QDesktopServices::unsetUrlHandler(scheme);
    });
    useFixture(QByteArray());
    manager->openReleaseHistory();
    QCOMPARE(m_opened, QList<QUrl>{UpdateConfig::releasesPageUrl()});

    UpdateReleaseInfo release;
    release.version = QVersionNumber(1, 11, 0);
    release.htmlUrl = QUrl(QStringLiteral("https://web.example.test/v1.11.0"));
    release.hasPackageAsset = true;
    release.packageAsset.name = UpdateConfig::windowsPackageAssetName(release.version);
    release.packageAsset.downloadUrl = QUrl(QStringLiteral("https://dl.example.test/p.zip"));
    release.hasLauncherAsset = true;
    release.launcherAsset.downloadUrl = QUrl(QStringLiteral("http://dl.example.test/launcher"));
    m_opened.clear();
    ManualUpdateDialog dialog(release);
    QVERIFY(dialog.windowTitle().contains(QStringLiteral("1.11.0")));
    QVERIFY(dialog.stepsEditor()->toPlainText().contains(UpdateConfig::programFileName()));
    dialog.releasePageButton()->click();
    dialog.zipButton()->click();
    QCOMPARE(m_opened, (QList<QUrl>{release.htmlUrl, release.packageAsset.downloadUrl}));
    // An http address is refused with the warning and opens nothing.
    {
        ManagerModalPresser presser({QStringLiteral("OK")});
        dialog.openHttps(release.launcherAsset.downloadUrl);
        QCOMPARE(presser.seen.size(), 1);
        QCOMPARE(presser.seen.first().title, QStringLiteral("手動更新"));
        QCOMPARE(presser.seen.first().text, QStringLiteral("HTTPS のページだけを開きます。"));
    }
    QCOMPARE(m_opened.size(), 2);
    dialog.folderButton()->click();
    QCOMPARE(m_opened.last(), QUrl::fromLocalFile(QCoreApplication::applicationDirPath()));
    QVERIFY(dialog.advancedSection()->isHidden());
    dialog.advancedButton()->click();
    QVERIFY(!dialog.advancedSection()->isHidden());
    dialog.advancedButton()->click();
    QVERIFY(dialog.advancedSection()->isHidden());

    // Not configured: the information box instead of a page.
    UpdateTestOverride values;
    values.apiBase = QStringLiteral("https://127.0.0.1:1");
    values.webBase = values.apiBase;
    values.owner = QStringLiteral("<owner>");
    UpdateTestOverride::install(values);
    m_opened.clear();
    ManagerModalPresser presser({QStringLiteral("OK")});
    manager->openReleaseHistory();
    QCOMPARE(presser.seen.size(), 1);
    QCOMPARE(presser.seen.first().text, QStringLiteral("更新先のGitHubリポジトリが設定されていません。"));
    QVERIFY(m_opened.isEmpty());
}

void TestUpdateManager::failureBoxButtons()
{
    // The busy refusal goes through the failure box: all three buttons.
    UpdateManager *manager = UpdateManager::instance();
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "captureUrl");
    auto unset = qScopeGuard([]() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); });
    const UpdateReleaseInfo release = serveRelease(managerPackage(managerNewVersion));
    m_busy = true;
    {
        ManagerModalPresser presser({QStringLiteral("ログを開く")});
        manager->startAutoUpdate(release);
        QCOMPARE(presser.seen.size(), 1);
        QCOMPARE(presser.seen.first().text, QStringLiteral("現在ファイル操作を実行中です。\n完了後に更新してください。"));
        QCOMPARE(m_opened, QList<QUrl>{QUrl::fromLocalFile(UpdateLog::filePath())});
    }
    {
        ManagerModalPresser presser({QStringLiteral("手動更新方法を見る"), QStringLiteral("閉じる")});
        manager->startAutoUpdate(release);
        QCOMPARE(presser.seen.size(), 2);
        QCOMPARE(presser.seen.at(1).kind, QStringLiteral("ManualUpdateDialog"));
    }
    QVERIFY(!manager->isAutoUpdateRunning());
    QVERIFY(m_sinkLines.isEmpty());
}

// ---- automatic update ---------------------------------------------------

void TestUpdateManager::unpackedFolderNames()
{
    const QString parent = m_dir->filePath(QStringLiteral("apps"));
    QCOMPARE(UpdatePackagePreparation::unpackedFolder(parent + QStringLiteral("/Pelmora"), QStringLiteral("1.11.0")),
             parent + QStringLiteral("/.Pelmora.pelmora-unpacked-1.11.0"));
    QVERIFY(UpdatePackagePreparation::unpackedFolder(parent + QStringLiteral("/Pelmora"), QStringLiteral("../x")).isEmpty());
    const QString longName(250, QLatin1Char('p'));
    const QString folder = UpdatePackagePreparation::unpackedFolder(parent + QLatin1Char('/') + longName, QStringLiteral("1.11.0"));
    QVERIFY(QFileInfo(folder).fileName().toUtf8().size() <= 255);
    QCOMPARE(QFileInfo(folder).path(), parent);
}

void TestUpdateManager::earlierUnpackedFoldersGo()
{
    const QString parent = QFileInfo(m_programFolder).path();
    const QString marker = UpdatePackagePreparation::unpackedMarkerName();
    const QString marked = UpdatePackagePreparation::unpackedFolder(m_programFolder, QStringLiteral("1.9.0"));
    const QString unmarked = UpdatePackagePreparation::unpackedFolder(m_programFolder, QStringLiteral("1.8.0"));
    QVERIFY(PelmoraTest::writeFile(marked + QLatin1Char('/') + marker, "x"));
    QVERIFY(PelmoraTest::writeFile(unmarked + QStringLiteral("/file"), "x"));
    // The program folder itself carries the marker after an update: it stays.
    QVERIFY(PelmoraTest::writeFile(m_programFolder + QLatin1Char('/') + marker, "x"));
    // A link with the pattern's name to a marked folder: the link is not followed.
    QTemporaryDir elsewhere;
    QVERIFY(PelmoraTest::writeFile(elsewhere.filePath(marker), "x"));
    const QString link = UpdatePackagePreparation::unpackedFolder(m_programFolder, QStringLiteral("1.7.0"));
    QVERIFY(QFile::link(elsewhere.path(), link));
    QCOMPARE(UpdatePackagePreparation::removeEarlierUnpacked(m_programFolder), 1);
    QVERIFY(!QFileInfo::exists(marked));
    QVERIFY(QFileInfo::exists(unmarked + QStringLiteral("/file")));
    QVERIFY(QFileInfo::exists(m_programFolder + QLatin1Char('/') + UpdateConfig::programFileName()));
    QVERIFY(QFileInfo::exists(elsewhere.filePath(marker)));
    QVERIFY(QFile::remove(link));
    // While an updater holds the folder's switch lock nothing goes.
    QVERIFY(PelmoraTest::writeFile(marked + QLatin1Char('/') + marker, "x"));
    const int fd = ::open(NativePath::encode(parent + QStringLiteral("/.Pelmora.pelmora-update.lock")).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(fd >= 0);
    QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    QCOMPARE(UpdatePackagePreparation::removeEarlierUnpacked(m_programFolder), 0);
    QVERIFY(QFileInfo::exists(marked));
    ::close(fd);
    QFile::remove(parent + QStringLiteral("/.Pelmora.pelmora-update.lock"));
}

void TestUpdateManager::preparationOfUnreadablePackage()
{
    UpdateReleaseInfo release;
    release.packageAsset.digest = QStringLiteral("sha256:") + QString(64, QLatin1Char('0'));
    const QString folder = UpdatePackagePreparation::unpackedFolder(m_programFolder, QStringLiteral("1.11.0"));
    const PreparedPackage prepared =
        UpdatePackagePreparation::prepare(m_dir->filePath(QStringLiteral("missing.zip")), folder, release);
    QVERIFY(!prepared.ok);
    QVERIFY(!prepared.digestMismatch);
    QVERIFY(!QFileInfo::exists(folder));
}

void TestUpdateManager::autoUpdateTable_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("message"); // empty: no box
    QTest::addColumn<QString>("logLine"); // the last update log line; empty: none at all
    QTest::addColumn<bool>("handedOff");

    const QString general = QStringLiteral("自動更新を完了できませんでした。\n現在のPelmoraは変更されていません。");
    const QString busy = QStringLiteral("現在ファイル操作を実行中です。\n完了後に更新してください。");
    QTest::newRow("busy") << "busy" << busy << "" << false;
    QTest::newRow("no package") << "noPackage" << "更新情報は見つかりましたが、Linux用更新ファイルがありません。" << ""
                                << false;
    QTest::newRow("no digest") << "noDigest"
                               << "この更新ファイルは自動検証できないため、\n自動更新できません。\n手動更新を利用してください。"
                               << "" << false;
    QTest::newRow("insecure url")
        << "http" << "この更新ファイルは安全なHTTPSではないため、\n自動更新できません。\n手動更新を利用してください。" << ""
        << false;
    QTest::newRow("not writable") << "notWritable" << "この場所では自動更新できません。\n手動更新を利用してください。" << ""
                                  << false;
    QTest::newRow("too little space") << "noSpace" << "ディスクの空き容量が不足しているため、更新を開始しません。" << ""
                                      << false;
    QTest::newRow("unsafe package name") << "badName" << general << "" << false;
    QTest::newRow("download failed") << "notFound" << general << "download failed" << false;
    QTest::newRow("download cancelled") << "cancel" << "" << "download cancelled" << false;
    QTest::newRow("digest mismatch") << "wrongDigest" << "更新ファイルの検証に失敗しました。\n安全のため更新を中止します。"
                                     << "sha256 mismatch" << false;
    QTest::newRow("unreadable package") << "notZip" << general << "package rejected" << false;
    QTest::newRow("rejected package") << "noUpdater" << general << "package rejected" << false;
    QTest::newRow("signed package") << "signed" << general << "package rejected" << false;
    QTest::newRow("staging failed") << "noStagedUpdater" << general << "updater stage failed" << false;
    QTest::newRow("prepare-exit refused with reason") << "refuseWithReason" << "保存できません" << "sha256 verified" << false;
    QTest::newRow("prepare-exit refused without reason") << "refuse" << busy << "sha256 verified" << false;
    QTest::newRow("start failed") << "startFails" << general << "updater start failed" << false;
    QTest::newRow("handed off") << "ok" << "" << "updater started" << true;
}

void TestUpdateManager::autoUpdateTable()
{
    QFETCH(QString, setup);
    QFETCH(QString, message);
    QFETCH(QString, logLine);
    QFETCH(bool, handedOff);
    UpdateManager *manager = UpdateManager::instance();
    QByteArray package = managerPackage(managerNewVersion);
    if (setup == QLatin1String("notZip"))
        package = QByteArray(4096, 'z');
    else if (setup == QLatin1String("noUpdater"))
        package = managerPackage(managerNewVersion, false);
    else if (setup == QLatin1String("signed"))
        package = managerPackage(managerNewVersion, true, {ZipTestWriter::zipTestFile("Pelmora-update.sig", "sig")});
    UpdateReleaseInfo release = serveRelease(
        package, setup == QLatin1String("wrongDigest") ? QStringLiteral("sha256:") + QString(64, QLatin1Char('b')) : QString());
    const QString parent = QFileInfo(m_programFolder).path();
    if (setup == QLatin1String("busy"))
        m_busy = true;
    else if (setup == QLatin1String("noPackage"))
        release.hasPackageAsset = false;
    else if (setup == QLatin1String("noDigest"))
        release.packageAsset.digest.clear();
    else if (setup == QLatin1String("http"))
        release.packageAsset.downloadUrl.setScheme(QStringLiteral("http"));
    else if (setup == QLatin1String("notWritable")) {
        QVERIFY(PelmoraTest::writeFile(m_dir->filePath(QStringLiteral("plainfile")), "x"));
        manager->setProgramFolder(m_dir->filePath(QStringLiteral("plainfile/Pelmora")));
    } else if (setup == QLatin1String("noSpace"))
        release.packageAsset.size = Q_INT64_C(1) << 60;
    else if (setup == QLatin1String("badName"))
        release.packageAsset.name = QStringLiteral("../escape.zip");
    else if (setup == QLatin1String("notFound"))
        release.packageAsset.downloadUrl = m_server->url("/pkg/missing.zip");
    else if (setup == QLatin1String("cancel")) {
        HttpsTestRoute never;
        never.delayBeforeHeadersMs = -1;
        m_server->setRoute("/pkg/never.zip", never);
        release.packageAsset.downloadUrl = m_server->url("/pkg/never.zip");
    } else if (setup == QLatin1String("noStagedUpdater"))
        QVERIFY(QFile::remove(m_programFolder + QLatin1Char('/') + UpdateConfig::updaterProgramFileName()));
    else if (setup == QLatin1String("refuseWithReason"))
        m_prepareAnswer = std::make_pair(false, QStringLiteral("保存できません"));
    else if (setup == QLatin1String("refuse"))
        m_prepareAnswer = std::make_pair(false, QString());
    else if (setup == QLatin1String("startFails"))
        m_startResult = false;
    // Leftovers of an earlier attempt: a marked folder goes at the start.
    const QString earlier = UpdatePackagePreparation::unpackedFolder(m_programFolder, QStringLiteral("1.10.5"));
    QVERIFY(PelmoraTest::writeFile(earlier + QLatin1Char('/') + UpdatePackagePreparation::unpackedMarkerName(), "x"));
    const QMap<QString, QByteArray> before = managerSnapshot(m_programFolder);
    const QStringList besideBefore = QDir(parent).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    const bool refusedAtOnce = message.isEmpty() ? false : logLine.isEmpty();

    ManagerModalPresser presser({QStringLiteral("閉じる")});
    const int generation = manager->autoUpdateGeneration();
    manager->startAutoUpdate(release);
    if (setup == QLatin1String("cancel")) {
        QTRY_VERIFY(manager->progressDialog() && manager->progressDialog()->isVisible());
        manager->progressDialog()->cancelButton()->click();
        QVERIFY(!manager->progressDialog() || !manager->progressDialog()->cancelButton()->isEnabled());
    }
    if (refusedAtOnce) {
        QCOMPARE(manager->autoUpdateGeneration(), generation);
        QVERIFY(!manager->isAutoUpdateRunning());
    }
    if (!logLine.isEmpty())
        QTRY_VERIFY_WITH_TIMEOUT(managerLogMessages(m_logPath).contains(logLine), 60000);
    if (!message.isEmpty())
        QTRY_COMPARE_WITH_TIMEOUT(presser.messages().size(), 1, 60000);
    QTest::qWait(30);
    QCOMPARE(presser.messages(), message.isEmpty() ? QStringList() : QStringList{message});
    const QStringList log = managerLogMessages(m_logPath);
    if (logLine.isEmpty())
        QVERIFY2(log.isEmpty(), qPrintable(log.join(QLatin1Char('|'))));
    else
        QCOMPARE(log.last(), logLine);
    QCOMPARE(m_quits, handedOff ? 1 : 0);
    QCOMPARE(m_started.size(), handedOff ? 1 : (setup == QLatin1String("startFails") ? 1 : 0));
    // A package that is not the listed one is deleted at once.
    if (setup == QLatin1String("wrongDigest"))
        QCOMPARE(QDir(UpdatePaths::downloadDirectory()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
    // The program folder is untouched whatever happened.
    QCOMPARE(managerSnapshot(m_programFolder), before);

    const QString unpacked = UpdatePackagePreparation::unpackedFolder(m_programFolder, managerNewVersion);
    if (refusedAtOnce) {
        // A refusal removes nothing, not even an earlier attempt's folder.
        QCOMPARE(QDir(parent).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), besideBefore);
        return;
    }
    // Nothing of the attempt stays beside the program folder; a handed-off
    // attempt leaves exactly the unpacked package for the updater.
    QStringList beside = QDir(parent).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    QStringList expected{QFileInfo(m_programFolder).fileName()};
    if (handedOff)
        expected << QFileInfo(unpacked).fileName();
    expected.sort();
    beside.sort();
    QCOMPARE(beside, expected);
    if (!handedOff) {
        QVERIFY(!manager->isAutoUpdateRunning());
        return;
    }
    const QStringList arguments = m_started.first().mid(2);
    QCOMPARE(m_started.first().at(0),
             QDir(UpdatePaths::updaterDirectory()).filePath(UpdateConfig::updaterProgramFileName()));
    QCOMPARE(m_started.first().at(1), UpdatePaths::updaterDirectory());
    QCOMPARE(arguments.size(), 18);
    const QStringList expectedArguments{
        QStringLiteral("--pid"), QString::number(QCoreApplication::applicationPid()),
        QStringLiteral("--source"), unpacked,
        QStringLiteral("--target"), m_programFolder,
        QStringLiteral("--version"), managerNewVersion,
        QStringLiteral("--old-version"), UpdateConfig::applicationVersion(),
        QStringLiteral("--restart-exe"), m_programFolder + QLatin1Char('/') + UpdateConfig::programFileName(),
        QStringLiteral("--backup"), m_programFolder + QStringLiteral("-backups"),
        QStringLiteral("--release-url"), release.htmlUrl.toString(),
        QStringLiteral("--asset-name"), release.packageAsset.name};
    QCOMPARE(arguments, expectedArguments);
    QVERIFY(QFileInfo(unpacked + QLatin1Char('/') + UpdateConfig::programFileName()).isExecutable());
    QVERIFY(QFileInfo::exists(unpacked + QLatin1Char('/') + UpdatePackagePreparation::unpackedMarkerName()));
    QVERIFY(QFileInfo(UpdatePaths::updaterDirectory() + QLatin1Char('/') + UpdateConfig::updaterProgramFileName()).isFile());
    // Held until the process ends; a second start meanwhile is refused.
    QVERIFY(manager->isAutoUpdateRunning());
    presser.stop();
    ManagerModalPresser second({QStringLiteral("OK")});
    manager->startAutoUpdate(release);
    QTRY_COMPARE(presser.messages() + second.messages(), QStringList{QStringLiteral("同じ更新が既に実行中です。")});
    endHandOff();
    PortableZip::removeTree(NativePath::encode(unpacked).toStdString());
}

void TestUpdateManager::anotherInstanceHoldsTheWorkLock()
{
    UpdateManager *manager = UpdateManager::instance();
    const UpdateReleaseInfo release = serveRelease(managerPackage(managerNewVersion));
    // Another instance's update: its lock and its download.
    QVERIFY(UpdatePaths::prepareWorkDirectory(UpdatePaths::downloadDirectory()));
    const QString theirs = UpdatePaths::downloadDirectory() + QStringLiteral("/theirs.zip");
    QVERIFY(PelmoraTest::writeFile(theirs, "partial"));
    const QString earlier = UpdatePackagePreparation::unpackedFolder(m_programFolder, QStringLiteral("1.10.5"));
    QVERIFY(PelmoraTest::writeFile(earlier + QLatin1Char('/') + UpdatePackagePreparation::unpackedMarkerName(), "x"));
    const int fd = ::open(NativePath::encode(UpdateWorkLock::lockFilePath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(fd >= 0);
    QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ManagerModalPresser presser({QStringLiteral("OK")});
    manager->startAutoUpdate(release);
    ::close(fd);
    QCOMPARE(presser.messages(), QStringList{QStringLiteral("同じ更新が既に実行中です。")});
    QVERIFY(!manager->isAutoUpdateRunning());
    QVERIFY(QFileInfo::exists(theirs));
    QVERIFY(QFileInfo::exists(earlier));
    QVERIFY(managerLogMessages(m_logPath).isEmpty());
    QVERIFY(m_server->requests().isEmpty());
    PortableZip::removeTree(NativePath::encode(earlier).toStdString());
}

void TestUpdateManager::earlierGenerationChangesNothing()
{
    UpdateManager *manager = UpdateManager::instance();
    UpdateReleaseInfo release = serveRelease(managerPackage(managerNewVersion));
    HttpsTestRoute never;
    never.delayBeforeHeadersMs = -1;
    m_server->setRoute("/pkg/never.zip", never);
    UpdateReleaseInfo stalled = release;
    stalled.packageAsset.downloadUrl = m_server->url("/pkg/never.zip");
    manager->startAutoUpdate(stalled);
    QVERIFY(manager->isAutoUpdateRunning());
    QTRY_VERIFY(manager->progressDialog());
    manager->progressDialog()->cancelButton()->click();
    QTRY_VERIFY(!manager->isAutoUpdateRunning());
    const QStringList logBefore = managerLogMessages(m_logPath);
    // Late reports of the abandoned attempt.
    emit manager->downloader()->progress(10, 100);
    emit manager->downloader()->finished(UpdateDownloadResult::Success, QString());
    emit manager->downloader()->finished(UpdateDownloadResult::Failed, QString());
    QTest::qWait(50);
    QCOMPARE(managerLogMessages(m_logPath), logBefore);
    QVERIFY(!manager->isAutoUpdateRunning());
    QVERIFY(m_started.isEmpty());
    // A new attempt starts at once and runs through.
    manager->startAutoUpdate(release);
    QTRY_COMPARE_WITH_TIMEOUT(m_quits, 1, 60000);
    endHandOff();
    PortableZip::removeTree(
        NativePath::encode(UpdatePackagePreparation::unpackedFolder(m_programFolder, managerNewVersion)).toStdString());
}

void TestUpdateManager::closingTheProgressWindowDoesNotCancel()
{
    UpdateManager *manager = UpdateManager::instance();
    const QByteArray package = managerPackage(managerNewVersion);
    const UpdateReleaseInfo release = serveRelease(package);
    HttpsTestRoute slow;
    slow.body = package;
    slow.trickleBytes = 64;
    slow.trickleIntervalMs = 5;
    m_server->setRoute("/pkg/" + release.packageAsset.name.toUtf8(), slow);
    manager->startAutoUpdate(release);
    QTRY_VERIFY(manager->progressDialog());
    manager->progressDialog()->close();
    QTRY_VERIFY(!manager->progressDialog());
    QVERIFY(manager->isAutoUpdateRunning());
    QTRY_COMPARE_WITH_TIMEOUT(m_quits, 1, 60000);
    QCOMPARE(managerLogMessages(m_logPath).filter(QStringLiteral("download cancelled")).size(), 0);
    QVERIFY(managerLogMessages(m_logPath).contains(QStringLiteral("download completed")));
    endHandOff();
    PortableZip::removeTree(
        NativePath::encode(UpdatePackagePreparation::unpackedFolder(m_programFolder, managerNewVersion)).toStdString());
}

void TestUpdateManager::updaterOutcomeIsTold_data()
{
    QTest::addColumn<QString>("record"); // "@" stands for the program folder; empty: no file
    QTest::addColumn<QString>("message"); // empty: no box
    QTest::addColumn<bool>("recordLeft");
    const QString general = QStringLiteral("自動更新を完了できませんでした。\n現在のPelmoraは変更されていません。");
    const auto record = [](const char *target, int code) {
        return QStringLiteral("{\"target\":\"%1\",\"version\":\"1.11.0\",\"code\":%2,\"message\":\"m\"}")
            .arg(QString::fromUtf8(target))
            .arg(code);
    };
    QTest::newRow("manifest refused")
        << record("@", 3)
        << QStringLiteral("更新ファイルの内容がリリース情報と一致しないため、更新を中止しました。\n現在のPelmoraは変更されていません。")
        << false;
    QTest::newRow("package file missing") << record("@", 4) << general << false;
    QTest::newRow("switched back") << record("@", 7) << general << false;
    QTest::newRow("undo failed") << record("@", 6)
                                 << QStringLiteral("自動更新を完了できず、元の状態にも戻せませんでした。\n手動更新を利用してください。")
                                 << false;
    QTest::newRow("applied") << record("@", 0) << QString() << false;
    QTest::newRow("another installation") << record("/opt/Other", 3) << QString() << true;
    QTest::newRow("damaged record") << QStringLiteral("{\"target\":") << QString() << false;
    QTest::newRow("no record") << QString() << QString() << false;
}

void TestUpdateManager::updaterOutcomeIsTold()
{
    QFETCH(QString, record);
    QFETCH(QString, message);
    QFETCH(bool, recordLeft);
    const QString path = UpdatePaths::outcomeFilePath();
    QFile::remove(path);
    if (!record.isEmpty())
        QVERIFY(PelmoraTest::writeFile(path, record.replace(QLatin1Char('@'), m_programFolder).toUtf8()));
    ManagerModalPresser presser({QStringLiteral("閉じる")});
    UpdateManager::instance()->finishEarlierUpdate();
    QCOMPARE(presser.messages(), message.isEmpty() ? QStringList() : QStringList{message});
    QCOMPARE(QFileInfo::exists(path), recordLeft);
    // Told once: the next start says nothing.
    UpdateManager::instance()->finishEarlierUpdate();
    QCOMPARE(presser.messages().size(), message.isEmpty() ? 0 : 1);
    QFile::remove(path);
}

PELMORA_TEST_MAIN_WITH_HELPER(TestUpdateManager, managerSmokeHelper)
#include "tst_updatemanager.moc"
