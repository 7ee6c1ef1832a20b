#include "TestSupport.h"

#include "FakePowerBackend.h"
#include "orchestration/SystemPowerActions.h"
#include "platform/LogindPowerBackend.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QStandardPaths>
#include <QThread>

namespace {

// Stands for logind on a private bus: records the calls; "Suspend" never
// answers (a service that hangs), the others answer at once.
class FakeLogindService : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    QStringList received;
    qulonglong lastWhen = 0;
    QString lastType;

public slots:
    void ScheduleShutdown(const QString &type, qulonglong usec)
    {
        received.append(QStringLiteral("ScheduleShutdown"));
        lastType = type;
        lastWhen = usec;
    }
    bool CancelScheduledShutdown()
    {
        received.append(QStringLiteral("CancelScheduledShutdown"));
        return true;
    }
    void Suspend(bool interactive)
    {
        Q_UNUSED(interactive);
        received.append(QStringLiteral("Suspend"));
        setDelayedReply(true); // and never reply
    }
};

} // namespace

class TestSystemPowerActions : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void shouldRequestSystemPower_data();
    void shouldRequestSystemPower();
    void commandLines();
    void applyAgainstBackend_data();
    void applyAgainstBackend();
    void shutdownDatedFromTheWallClock();
    void abortResults();
    void exitQuits();
    void logindOnAPrivateBus();

private:
    FakePowerBackend m_backend;
};

void TestSystemPowerActions::init()
{
    m_backend = FakePowerBackend();
    SystemPowerActions::setBackend(&m_backend);
    SystemPowerActions::setWallClockUsec([]() { return qint64(1'800'000'000'000'000); });
}

void TestSystemPowerActions::cleanup()
{
    SystemPowerActions::setBackend(nullptr);
    SystemPowerActions::setWallClockUsec({});
    SystemPowerActions::setQuitFunction({});
}

void TestSystemPowerActions::shouldRequestSystemPower_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<bool>("success");
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<bool>("incomplete");
    QTest::addColumn<bool>("expected");
    const int sleep = int(TransferPostAction::Sleep);
    const int shutdown = int(TransferPostAction::Shutdown);
    QTest::newRow("shutdown after a clean run") << shutdown << true << false << false << true;
    QTest::newRow("sleep after a clean run") << sleep << true << false << false << true;
    QTest::newRow("shutdown with incomplete files") << shutdown << true << false << true << false;
    QTest::newRow("sleep with incomplete files") << sleep << true << false << true << false;
    QTest::newRow("shutdown after a failure") << shutdown << false << false << false << false;
    QTest::newRow("shutdown after cancel") << shutdown << false << true << false << false;
    QTest::newRow("success but cancelled") << shutdown << true << true << false << false;
    QTest::newRow("exit app is not a power action") << int(TransferPostAction::ExitApp) << true << false << false << false;
    QTest::newRow("close window is not") << int(TransferPostAction::CloseWindow) << true << false << false << false;
    QTest::newRow("none is not") << int(TransferPostAction::None) << true << false << false << false;
}

void TestSystemPowerActions::shouldRequestSystemPower()
{
    QFETCH(int, action);
    QFETCH(bool, success);
    QFETCH(bool, cancelled);
    QFETCH(bool, incomplete);
    QFETCH(bool, expected);
    QCOMPARE(SystemPowerActions::shouldRequestSystemPower(TransferPostAction(action), success, cancelled, incomplete),
             expected);
}

void TestSystemPowerActions::commandLines()
{
    QCOMPARE(SystemPowerActions::shutdownCallArguments(30), (QStringList{QStringLiteral("poweroff"), QStringLiteral("+30s")}));
    QCOMPARE(SystemPowerActions::shutdownCallArguments(-5), (QStringList{QStringLiteral("poweroff"), QStringLiteral("+0s")}));
    QCOMPARE(SystemPowerActions::formatCommandLine(QStringLiteral("a b"), {QStringLiteral("c"), QStringLiteral("d e")}),
             QStringLiteral("a b c d e"));
    QCOMPARE(SystemPowerActions::formatCommandLine(SystemPowerActions::shutdownCallName(),
                                                   SystemPowerActions::shutdownCallArguments(30)),
             QStringLiteral("org.freedesktop.login1.Manager.ScheduleShutdown poweroff +30s"));
}

void TestSystemPowerActions::applyAgainstBackend_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("errorName");
    QTest::addColumn<QString>("errorMessage");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("skipped");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("logText");
    QTest::addColumn<QString>("commandLine");

    const int shutdown = int(TransferPostAction::Shutdown);
    const int sleep = int(TransferPostAction::Sleep);
    const QString shutdownCall = QStringLiteral("org.freedesktop.login1.Manager.ScheduleShutdown poweroff +30s");
    const QString sleepCall = QStringLiteral("org.freedesktop.login1.Manager.Suspend");
    const QStringList schedule{QStringLiteral("ScheduleShutdown")};
    const QStringList suspend{QStringLiteral("Suspend")};

    QTest::newRow("none does nothing") << int(TransferPostAction::None) << QString() << QString() << QStringList()
                                       << true << true << QString() << QString() << QString();
    QTest::newRow("close window does nothing") << int(TransferPostAction::CloseWindow) << QString() << QString()
                                               << QStringList() << true << true << QString() << QString() << QString();
    QTest::newRow("shutdown accepted")
        << shutdown << QString() << QString() << schedule << true << false
        << QStringLiteral("30秒後にPCをシャットダウンします。") << QStringLiteral("[Power] Shutdown request accepted")
        << shutdownCall;
    QTest::newRow("shutdown refused by the policy")
        << shutdown << QStringLiteral("org.freedesktop.DBus.Error.AccessDenied")
        << QStringLiteral("Permission denied") << schedule << false << false
        << QStringLiteral("PCのシャットダウンを開始できませんでした。\n詳細: org.freedesktop.DBus.Error.AccessDenied (Permission denied)")
        << QStringLiteral("[Power] シャットダウン要求に失敗しました: org.freedesktop.DBus.Error.AccessDenied (Permission denied)")
        << shutdownCall;
    QTest::newRow("shutdown unanswered")
        << shutdown << QStringLiteral("org.freedesktop.DBus.Error.NoReply") << QString() << schedule << false << false
        << QStringLiteral("PCのシャットダウンを開始できませんでした。\n詳細: org.freedesktop.DBus.Error.NoReply")
        << QStringLiteral("[Power] シャットダウン要求に失敗しました: org.freedesktop.DBus.Error.NoReply") << shutdownCall;
    QTest::newRow("message already in the name")
        << shutdown << QStringLiteral("org.example.Error.Busy") << QStringLiteral("Busy") << schedule << false << false
        << QStringLiteral("PCのシャットダウンを開始できませんでした。\n詳細: org.example.Error.Busy")
        << QStringLiteral("[Power] シャットダウン要求に失敗しました: org.example.Error.Busy") << shutdownCall;
    QTest::newRow("failure without any reason")
        << shutdown << QString() << QString() << schedule << false << false
        << QStringLiteral("PCのシャットダウンを開始できませんでした。\n詳細: 電源操作を要求できませんでした。")
        << QStringLiteral("[Power] シャットダウン要求に失敗しました: 電源操作を要求できませんでした。") << shutdownCall;
    QTest::newRow("sleep accepted") << sleep << QString() << QString() << suspend << true << false
                                    << QStringLiteral("[Power] Sleep request accepted")
                                    << QStringLiteral("[Power] Sleep request accepted") << sleepCall;
    QTest::newRow("sleep without a system bus")
        << sleep << QStringLiteral("org.freedesktop.DBus.Error.Disconnected") << QStringLiteral("Not connected")
        << suspend << false << false
        << QStringLiteral("スリープを開始できませんでした。\n詳細: org.freedesktop.DBus.Error.Disconnected (Not connected)")
        << QStringLiteral("[Power] Sleep request failed: org.freedesktop.DBus.Error.Disconnected (Not connected)")
        << sleepCall;
}

void TestSystemPowerActions::applyAgainstBackend()
{
    QFETCH(int, action);
    QFETCH(QString, errorName);
    QFETCH(QString, errorMessage);
    QFETCH(QStringList, calls);
    QFETCH(bool, ok);
    QFETCH(bool, skipped);
    QFETCH(QString, message);
    QFETCH(QString, logText);
    QFETCH(QString, commandLine);
    if (!ok)
        m_backend.failNext(errorName, errorMessage);
    const PowerActionResult result = SystemPowerActions::apply(TransferPostAction(action), false);
    QCOMPARE(m_backend.methods(), calls);
    QCOMPARE(result.ok, ok);
    QCOMPARE(result.skipped, skipped);
    QCOMPARE(result.message, message);
    QCOMPARE(result.logText, logText);
    QCOMPARE(result.commandLine, commandLine);
}

void TestSystemPowerActions::shutdownDatedFromTheWallClock()
{
    const PowerActionResult result = SystemPowerActions::requestSystemShutdown(true, 30);
    QVERIFY(result.ok);
    QCOMPARE(m_backend.calls.size(), 1);
    QCOMPARE(m_backend.calls.first().whenUsec, qint64(1'800'000'000'000'000) + 30'000'000);
    // A negative delay is now, never in the past.
    SystemPowerActions::requestSystemShutdown(false, -10);
    QCOMPARE(m_backend.calls.last().whenUsec, qint64(1'800'000'000'000'000));
}

void TestSystemPowerActions::abortResults()
{
    PowerActionResult result = SystemPowerActions::abortSystemShutdown();
    QVERIFY(result.ok);
    QCOMPARE(result.logText, QStringLiteral("[Power] Shutdown abort accepted"));
    QCOMPARE(result.commandLine, QStringLiteral("org.freedesktop.login1.Manager.CancelScheduledShutdown"));
    m_backend.failNext(QStringLiteral("org.freedesktop.DBus.Error.NoReply"), QString());
    result = SystemPowerActions::abortSystemShutdown();
    QVERIFY(!result.ok);
    QCOMPARE(result.logText, QStringLiteral("[Power] Shutdown abort failed: org.freedesktop.DBus.Error.NoReply"));
    QCOMPARE(m_backend.methods(),
             (QStringList{QStringLiteral("CancelScheduledShutdown"), QStringLiteral("CancelScheduledShutdown")}));
}

void TestSystemPowerActions::exitQuits()
{
    int quits = 0;
    SystemPowerActions::setQuitFunction([&quits]() { ++quits; });
    const PowerActionResult result = SystemPowerActions::apply(TransferPostAction::ExitApp, false);
    QCOMPARE(quits, 1);
    QVERIFY(result.ok);
    QVERIFY(!result.skipped);
    QCOMPARE(result.message, QStringLiteral("アプリを終了します。"));
    QCOMPARE(result.logText, QStringLiteral("[Power] ExitApp requested"));
    QVERIFY(result.commandLine.isEmpty());
    QVERIFY(m_backend.calls.isEmpty());
}

void TestSystemPowerActions::logindOnAPrivateBus()
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
        QSKIP("dbus-daemon is not installed: the logind backend is tested with the fake backend only");
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("bus.conf"));
    QVERIFY(PelmoraTest::writeFile(
        config, QByteArrayLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                  "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                  "<busconfig><type>session</type><listen>unix:tmpdir=")
                    + dir.path().toUtf8()
                    + QByteArrayLiteral("</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                        "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")));
    QProcess bus;
    bus.start(daemon, {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                       QStringLiteral("--print-address=1")});
    QVERIFY(bus.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(bus.canReadLine(), 10000);
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();
    QVERIFY(!address.isEmpty());

    const QString service = QStringLiteral("org.pelmora.TestLogin");
    {
        QDBusConnection serviceBus = QDBusConnection::connectToBus(address, QStringLiteral("pelmora-power-service"));
        QDBusConnection clientBus = QDBusConnection::connectToBus(address, QStringLiteral("pelmora-power-client"));
        QVERIFY(serviceBus.isConnected());
        QVERIFY(clientBus.isConnected());

        // The service answers from a thread of its own, as logind would from
        // its process, while the client's call blocks.
        QThread serviceThread;
        auto *fake = new FakeLogindService;
        fake->moveToThread(&serviceThread);
        serviceThread.start();
        QVERIFY(serviceBus.registerService(service));
        QVERIFY(serviceBus.registerObject(LogindPowerBackend::objectPath(), fake, QDBusConnection::ExportAllSlots));

        LogindPowerBackend backend(clientBus, service, 500);
        const SystemPowerReply scheduled = backend.scheduleShutdown(1'800'000'030'000'000);
        QVERIFY2(scheduled.ok, qPrintable(scheduled.errorName + QLatin1Char(' ') + scheduled.errorMessage));
        QVERIFY(backend.cancelScheduledShutdown().ok);
        // A call that gets no answer fails after the call's time limit.
        const SystemPowerReply hung = backend.suspend();
        QVERIFY(!hung.ok);
        QCOMPARE(hung.errorName, QStringLiteral("org.freedesktop.DBus.Error.NoReply"));

        serviceThread.quit();
        serviceThread.wait();
        QCOMPARE(fake->received, (QStringList{QStringLiteral("ScheduleShutdown"),
                                              QStringLiteral("CancelScheduledShutdown"), QStringLiteral("Suspend")}));
        QCOMPARE(fake->lastType, QStringLiteral("poweroff"));
        QCOMPARE(fake->lastWhen, qulonglong(1'800'000'030'000'000));
        serviceBus.unregisterObject(LogindPowerBackend::objectPath());
        delete fake;

        // A service that is not there: the bus answers with its error.
        LogindPowerBackend missing(clientBus, QStringLiteral("org.pelmora.Nobody"), 500);
        const SystemPowerReply none = missing.suspend();
        QVERIFY(!none.ok);
        QVERIFY2(none.errorName.startsWith(QStringLiteral("org.freedesktop.DBus.Error.")), qPrintable(none.errorName));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("pelmora-power-service"));
    QDBusConnection::disconnectFromBus(QStringLiteral("pelmora-power-client"));
    bus.terminate();
    bus.waitForFinished();
}

PELMORA_TEST_MAIN(TestSystemPowerActions)
#include "tst_systempoweractions.moc"
