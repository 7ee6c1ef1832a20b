#include "TestSupport.h"

#include "platform/NativePath.h"
#include "watch/WatchInbox.h"
#include "watch/WatchIpcServer.h"

#include <QRegularExpression>
#include <QSet>
#include <QTemporaryFile>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// The recording-event helper as a recorder starts it: the real executable in
// a child process, with temporary data and runtime folders.
class TestWatchHelper : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void queuesOneEventAndPrintsNothing();
    void refusesUnusablePaths_data();
    void refusesUnusablePaths();
    void failsWhenTheInboxCannotBeWritten();
    void pathThatIsNotUtf8TravelsLosslessly();
    void runningInstanceHearsTheEvent();
    void parallelHelpersAndTwoConsumers();

private:
    std::unique_ptr<QTemporaryDir> m_runtime;
    QString m_dataRoot;
};


namespace {

struct Run
{
    int exitCode = -1;
    bool normalExit = false;
    QByteArray out;
    QByteArray err;
};

Run runPelmora(const QStringList &arguments)
{
    QProcess process;
    process.start(PelmoraTest::pelmoraExecutable(), arguments);
    Run run;
    if (!process.waitForStarted(10000) || !process.waitForFinished(30000))
        return run;
    run.exitCode = process.exitCode();
    run.normalExit = process.exitStatus() == QProcess::NormalExit;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// argv given as bytes, which QProcess cannot pass when they are not UTF-8.
Run runPelmoraRaw(const QList<QByteArray> &arguments)
{
    Run run;
    const QByteArray exe = NativePath::encode(PelmoraTest::pelmoraExecutable());
    QTemporaryFile outFile, errFile;
    if (!outFile.open() || !errFile.open())
        return run;
    std::vector<QByteArray> storage{exe};
    for (const QByteArray &a : arguments)
        storage.push_back(a);
    std::vector<char *> argv;
    for (QByteArray &a : storage)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(outFile.handle(), 1);
        ::dup2(errFile.handle(), 2);
        ::execv(exe.constData(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return run;
    run.normalExit = WIFEXITED(status);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outFile.seek(0);
    errFile.seek(0);
    run.out = outFile.readAll();
    run.err = errFile.readAll();
    return run;
}

QString inboxPath(const QString &dataRoot)
{
    return dataRoot + u"/Pelmora/watch_inbox"_s;
}

QStringList inboxFiles(const QString &dataRoot)
{
    return QDir(inboxPath(dataRoot)).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Child: takes events from the inbox until told to stop and finds it empty;
// prints each taken path on its own line.
int drainInbox(const QStringList &arguments)
{
    const QString stopFile = arguments.value(1);
    for (;;) {
        const bool stopping = QFileInfo::exists(stopFile);
        const QList<WatchEvent> events = WatchInbox::consumeAll();
        for (const WatchEvent &e : events)
            std::printf("%s\n", NativePath::encode(e.path).constData());
        std::fflush(stdout);
        if (stopping && events.isEmpty())
            return 0;
        ::usleep(500);
    }
}

int helperMain(const QStringList &arguments)
{
    if (arguments.value(0) == u"drain"_s)
        return drainInbox(arguments);
    return 99;
}

} // namespace

void TestWatchHelper::init()
{
    qRegisterMetaType<WatchEvent>();
    m_dataRoot = PelmoraTest::useFreshDataRoot(u"helper"_s);
    m_runtime = std::make_unique<QTemporaryDir>(PelmoraTest::sandboxRoot() + u"/run-XXXXXX"_s);
    QVERIFY(m_runtime->isValid());
    QCOMPARE(::chmod(NativePath::encode(m_runtime->path()).constData(), 0700), 0);
    qputenv("XDG_RUNTIME_DIR", NativePath::encode(m_runtime->path()));
}

void TestWatchHelper::cleanup()
{
    m_runtime.reset();
}

void TestWatchHelper::queuesOneEventAndPrintsNothing()
{
    const QString file = u"/srv/録画/It's a \"test\".ts"_s;
    const Run run = runPelmora({u"--recording-event"_s, u"started"_s, u"--source"_s, u"tvrock"_s, u"--path"_s, file});
    QVERIFY(run.normalExit);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(run.err, QByteArray());

    const QStringList files = inboxFiles(m_dataRoot);
    QCOMPARE(files.size(), 1);
    QVERIFY2(QRegularExpression(u"^\\d{13,}-[0-9a-f]{32}\\.json$"_s).match(files.first()).hasMatch(),
             qPrintable(files.first()));
    const QByteArray bytes = PelmoraTest::readFile(inboxPath(m_dataRoot) + u"/"_s + files.first());
    WatchEvent expected;
    expected.kind = WatchEventKind::Started;
    expected.source = WatchEventSource::TvRock;
    expected.path = file;
    QCOMPARE(bytes, QJsonDocument(WatchInbox::eventToJson(expected)).toJson(QJsonDocument::Compact));
}

void TestWatchHelper::refusesUnusablePaths_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("relative") << QStringList{u"--recording-event"_s, u"finished"_s, u"--path"_s, u"rec/a.ts"_s};
    QTest::newRow("network slashes") << QStringList{u"--recording-event"_s, u"finished"_s, u"--path"_s,
                                                    u"//server/tv/a.ts"_s};
    QTest::newRow("network backslashes") << QStringList{u"--recording-event"_s, u"finished"_s, u"--path"_s,
                                                        u"\\\\server\\tv\\a.ts"_s};
    QTest::newRow("equals form") << QStringList{u"--recording-event"_s, u"finished"_s, u"--path=/srv/a.ts"_s};
    QTest::newRow("empty value") << QStringList{u"--watch-event"_s, u"finished"_s, u"--path"_s, QString(),
                                                u"--source"_s, u"edcb"_s};
    QTest::newRow("no value") << QStringList{u"--watch-event"_s, u"finished"_s, u"--path"_s};
    QTest::newRow("option as value") << QStringList{u"--recording-event"_s, u"finished"_s, u"--path"_s,
                                                    u"--source"_s, u"edcb"_s};
    QTest::newRow("above the root") << QStringList{u"--recording-event"_s, u"finished"_s, u"--path"_s,
                                                   u"/../etc/a.ts"_s};
}

void TestWatchHelper::refusesUnusablePaths()
{
    QFETCH(QStringList, args);
    const Run run = runPelmora(args);
    QVERIFY(run.normalExit);
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(run.err, QByteArray());
    QVERIFY(inboxFiles(m_dataRoot).isEmpty());
}

void TestWatchHelper::failsWhenTheInboxCannotBeWritten()
{
    // A plain file where the folder belongs stops even root.
    QVERIFY(PelmoraTest::writeFile(inboxPath(m_dataRoot), "in the way"));
    const Run run = runPelmora({u"--recording-event"_s, u"finished"_s, u"--path"_s, u"/srv/a.ts"_s});
    QVERIFY(run.normalExit);
    QCOMPARE(run.exitCode, 3);
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(PelmoraTest::readFile(inboxPath(m_dataRoot)), QByteArray("in the way"));
}

void TestWatchHelper::pathThatIsNotUtf8TravelsLosslessly()
{
    // "録画" in Shift_JIS, as an old recorder may write it.
    const QByteArray bytes("/srv/\x98\x5e\x89\xe6 it's.ts");
    const Run run = runPelmoraRaw({"--recording-event", "finished", "--source", "edcb", "--path", bytes});
    QVERIFY(run.normalExit);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out + run.err, QByteArray());
    const QList<WatchEvent> events = WatchInbox::consumeAll();
    QCOMPARE(events.size(), 1);
    QCOMPARE(NativePath::encode(events.first().path), bytes);
}

void TestWatchHelper::runningInstanceHearsTheEvent()
{
    WatchIpcServer server;
    QVERIFY(server.start());
    QSignalSpy spy(&server, &WatchIpcServer::eventReceived);
    QProcess helper;
    helper.start(PelmoraTest::pelmoraExecutable(),
                 {u"--recording-event"_s, u"finished"_s, u"--source"_s, u"edcb"_s, u"--path"_s,
                  u"/srv/ニュース.ts"_s, u"--result"_s, u"視聴"_s});
    QVERIFY(helper.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(helper.state() == QProcess::NotRunning, 20000);
    QCOMPARE(helper.exitCode(), 0);
    QCOMPARE(spy.count(), 1);
    const WatchEvent got = spy.at(0).at(0).value<WatchEvent>();
    QCOMPARE(got.path, u"/srv/ニュース.ts"_s);
    QCOMPARE(got.kind, WatchEventKind::Failed);
    QVERIFY(!got.success);
    // The inbox holds the same event as well.
    QCOMPARE(inboxFiles(m_dataRoot).size(), 1);
}

void TestWatchHelper::parallelHelpersAndTwoConsumers()
{
    const QString stopFile = m_runtime->path() + u"/stop"_s;
    QList<QProcess *> consumers;
    for (int i = 0; i < 2; ++i) {
        QProcess *c = PelmoraTest::startHelper({u"drain"_s, stopFile}, this);
        QVERIFY(c->waitForStarted(10000));
        consumers << c;
    }
    QList<QProcess *> helpers;
    QSet<QString> expected;
    for (int i = 0; i < 50; ++i) {
        auto *h = new QProcess(this);
        const QString path = u"/srv/rec/%1 番組.ts"_s.arg(i);
        expected.insert(path);
        h->start(PelmoraTest::pelmoraExecutable(),
                 {u"--recording-event"_s, u"finished"_s, u"--source"_s, u"tvrock"_s, u"--path"_s, path});
        helpers << h;
    }
    for (QProcess *h : helpers) {
        QVERIFY(h->waitForFinished(60000));
        QCOMPARE(h->exitCode(), 0);
    }
    QVERIFY(PelmoraTest::writeFile(stopFile, "stop"));
    QStringList taken;
    QList<int> perConsumer;
    for (QProcess *c : consumers) {
        QVERIFY(c->waitForFinished(60000));
        QCOMPARE(c->exitCode(), 0);
        const QList<QByteArray> lines = c->readAllStandardOutput().split('\n');
        int n = 0;
        for (const QByteArray &line : lines) {
            if (!line.isEmpty()) {
                taken << QString::fromUtf8(line);
                ++n;
            }
        }
        perConsumer << n;
    }
    QCOMPARE(taken.size(), 50); // nothing taken twice
    QCOMPARE(QSet<QString>(taken.begin(), taken.end()), expected); // nothing lost
    QVERIFY(inboxFiles(m_dataRoot).isEmpty());
    qDeleteAll(helpers);
    qDeleteAll(consumers);
}

PELMORA_TEST_MAIN_WITH_HELPER(TestWatchHelper, helperMain)
#include "tst_watchhelper.moc"
