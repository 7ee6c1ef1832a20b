#include "TestSupport.h"

#include "archive/ArchiveCommandTemplate.h"
#include "archive/ArchiveProgressDialog.h"
#include "archive/ArchiveService.h"
#include "platform/NativeFileStatus.h"
#include "platform/NativePath.h"

#include <QTimer>

#include <sys/stat.h>

namespace {

// A stand-in archiver: records its arguments (NUL-separated) and working
// folder, then acts on its first argument.
QString writeStandInArchiver(const QString &folder)
{
    const QString script = folder + QStringLiteral("/stand-in archiver");
    const QByteArray f = NativePath::encode(folder);
    const QByteArray text = "#!/bin/sh\n"
                            "dir='" + f + "'\n"
                            ": > \"$dir/args.bin\"\n"
                            "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$dir/args.bin\"; done\n"
                            "pwd > \"$dir/cwd.txt\"\n"
                            "case \"$1\" in\n"
                            "  a) printf made > \"$2\"; exit 0 ;;\n"
                            "  fail) echo 'boom: the disk is on fire' >&2; exit 3 ;;\n"
                            "  warn) printf made > \"$2\"; exit 1 ;;\n"
                            "  slow) printf half > \"$2\"; : > \"$dir/started\"; sleep 60; exit 0 ;;\n"
                            "  gui) : > \"$dir/gui-running\"; n=0;"
                            " while [ ! -e \"$dir/release\" ] && [ $n -lt 600 ]; do sleep 0.05; n=$((n+1)); done;"
                            " : > \"$dir/gui-done\"; exit 0 ;;\n"
                            "  nothing) exit 0 ;;\n"
                            "esac\n"
                            "exit 9\n";
    if (!PelmoraTest::writeFile(script, text))
        return {};
    ::chmod(NativePath::encode(script).constData(), 0755);
    return script;
}

QStringList recordedArguments(const QString &folder)
{
    QStringList out;
    const QByteArray bytes = PelmoraTest::readFile(folder + QStringLiteral("/args.bin"));
    QList<QByteArray> parts = bytes.split('\0');
    if (!parts.isEmpty() && parts.constLast().isEmpty())
        parts.removeLast();
    for (const QByteArray &p : parts)
        out << NativePath::decode(p);
    return out;
}

struct ExternalOutcome
{
    bool ok = false;
    QString message;
};

ExternalOutcome waitForExternal(QSignalSpy &spy)
{
    if (spy.isEmpty() && !spy.wait(30000))
        return {false, QStringLiteral("timeout")};
    return {spy.first().at(0).toBool(), spy.first().at(1).toString()};
}

} // namespace

// The user's own archiver run by the archive service: argument lists, exit
// codes, hand-off, cancellation and the partial archive.
class TestArchiveExternalCommand : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_root = m_dir->path();
        m_script = writeStandInArchiver(m_root);
        QVERIFY(!m_script.isEmpty());
        QVERIFY(QDir(m_root).mkpath(QStringLiteral("録画 src")));
        QVERIFY(QDir(m_root).mkpath(QStringLiteral("out")));
    }

    void hostileNameReachesTheProgramAsOneArgument()
    {
        const QString hostile = QStringLiteral("-rf x; echo pwned \"q\".ts");
        const QString source = m_root + QStringLiteral("/録画 src/") + hostile;
        QVERIFY(PelmoraTest::writeFile(source, "ts"));
        const QString archive = m_root + QStringLiteral("/out/番組 one.zip");
        const QString partial = ArchiveService::partialArchivePath(archive);
        QVERIFY(partial.endsWith(QStringLiteral(".zip")));
        const QStringList arguments = ArchiveCommandTemplate::expand(QStringLiteral("a {archive} {sources}"), partial,
                                                                     m_root + QStringLiteral("/out"), {hostile});
        ArchiveService service;
        QSignalSpy done(&service, &ArchiveService::finished);
        service.runExternalCommand(m_script, arguments, m_root + QStringLiteral("/録画 src"),
                                   QStringLiteral("working"), {0}, false, archive, partial);
        QVERIFY(service.isRunning());
        const ExternalOutcome outcome = waitForExternal(done);
        QVERIFY2(outcome.ok, qPrintable(outcome.message));
        QCOMPARE(recordedArguments(m_root), (QStringList{QStringLiteral("a"), partial, QStringLiteral("./") + hostile}));
        QCOMPARE(QString::fromUtf8(PelmoraTest::readFile(m_root + QStringLiteral("/cwd.txt"))).trimmed(),
                 m_root + QStringLiteral("/録画 src"));
        QCOMPARE(PelmoraTest::readFile(archive), QByteArray("made"));
        QVERIFY(!NativeFileStatus::exists(partial));
        QVERIFY(!QFileInfo::exists(m_root + QStringLiteral("/録画 src/x")));
        QVERIFY(!service.isRunning());
    }

    void exitCodesDecide_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QList<int>>("successCodes");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("messagePart");
        QTest::newRow("failing code") << QStringLiteral("fail") << QList<int>{0} << false
                                      << QStringLiteral("外部アーカイバがエラーで終了しました (終了コード 3): boom: the disk is on fire");
        QTest::newRow("warning code not listed") << QStringLiteral("warn") << QList<int>{0} << false << QStringLiteral("(終了コード 1)");
        QTest::newRow("warning code listed") << QStringLiteral("warn") << QList<int>{0, 1} << true << QStringLiteral("圧縮しました");
        QTest::newRow("no archive written") << QStringLiteral("nothing") << QList<int>{0} << false
                                            << QStringLiteral("外部アーカイバがアーカイブを作成しませんでした。");
    }
    void exitCodesDecide()
    {
        QFETCH(QString, mode);
        QFETCH(QList<int>, successCodes);
        QFETCH(bool, ok);
        QFETCH(QString, messagePart);
        const QString archive = m_root + QStringLiteral("/out/a.zip");
        QVERIFY(PelmoraTest::writeFile(archive, "old"));
        const QString partial = ArchiveService::partialArchivePath(archive);
        ArchiveService service;
        QSignalSpy done(&service, &ArchiveService::finished);
        service.runExternalCommand(m_script, {mode, partial}, m_root, QString(), successCodes, false, archive,
                                   partial);
        const ExternalOutcome outcome = waitForExternal(done);
        QCOMPARE(outcome.ok, ok);
        QVERIFY2(outcome.message.contains(messagePart), qPrintable(outcome.message));
        QCOMPARE(PelmoraTest::readFile(archive), ok ? QByteArray("made") : QByteArray("old"));
        QVERIFY(!NativeFileStatus::exists(partial));
    }

    void cancelStopsTheProgramAndKeepsTheOldArchive()
    {
        const QString archive = m_root + QStringLiteral("/out/a.zip");
        QVERIFY(PelmoraTest::writeFile(archive, "old"));
        const QString partial = ArchiveService::partialArchivePath(archive);
        ArchiveService service;
        QSignalSpy done(&service, &ArchiveService::finished);
        QSignalSpy progress(&service, &ArchiveService::progress);
        service.runExternalCommand(m_script, {QStringLiteral("slow"), partial}, m_root, QString(), {0}, false,
                                   archive, partial);
        ArchiveProgressDialog dialog(&service, QStringLiteral("圧縮"));
        QVERIFY(dialog.isBusyIndicator());
        QCOMPARE(dialog.windowTitle(), QStringLiteral("圧縮"));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_root + QStringLiteral("/started")), 20000);
        QVERIFY(NativeFileStatus::exists(partial));
        // One job at a time.
        QSignalSpy refused(&service, &ArchiveService::finished);
        service.runExternalCommand(m_script, {QStringLiteral("a"), partial}, m_root, QString(), {0}, false);
        QCOMPARE(refused.size(), 1);
        QCOMPARE(refused.first().at(1).toString(), QStringLiteral("現在処理中です。"));
        done.clear();
        QTimer::singleShot(0, &dialog, [&dialog] { dialog.reject(); });
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
        const ExternalOutcome outcome = waitForExternal(done);
        QVERIFY(!outcome.ok);
        QCOMPARE(outcome.message, QStringLiteral("キャンセルしました。"));
        QCOMPARE(PelmoraTest::readFile(archive), QByteArray("old"));
        QVERIFY(!NativeFileStatus::exists(partial));
    }

    void handOffEndsAtOnce()
    {
        ArchiveService service;
        QSignalSpy done(&service, &ArchiveService::finished);
        service.runExternalCommand(m_script, {QStringLiteral("gui")}, m_root + QStringLiteral("/new folder"),
                                   QStringLiteral("外部アプリに処理を引き渡しました"), {0}, true);
        const ExternalOutcome outcome = waitForExternal(done);
        QVERIFY2(outcome.ok, qPrintable(outcome.message));
        QCOMPARE(outcome.message, QStringLiteral("外部アプリに処理を引き渡しました"));
        QVERIFY(!service.isRunning());
        // The program runs on after the job ended, until it is let go.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_root + QStringLiteral("/gui-running")), 20000);
        QVERIFY(!QFileInfo::exists(m_root + QStringLiteral("/gui-done")));
        QVERIFY(PelmoraTest::writeFile(m_root + QStringLiteral("/release"), ""));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_root + QStringLiteral("/gui-done")), 20000);
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("workingDir");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing program") << QStringLiteral("/nonexistent/archiver") << QStringLiteral("") << QStringLiteral("実行ファイルが見つかりません: /nonexistent/archiver");
        QTest::newRow("bare name") << QStringLiteral("sh") << QStringLiteral("") << QStringLiteral("実行ファイルが見つかりません: sh");
        QTest::newRow("not executable") << QStringLiteral("PLAIN") << QStringLiteral("") << QStringLiteral("実行ファイルを実行できません: PLAIN");
        QTest::newRow("working folder is a file") << QStringLiteral("SCRIPT") << QStringLiteral("PLAIN") << QStringLiteral("作業フォルダが正しくありません: PLAIN");
    }
    void refusals()
    {
        QFETCH(QString, program);
        QFETCH(QString, workingDir);
        QFETCH(QString, message);
        const QString plain = m_root + QStringLiteral("/plain.txt");
        QVERIFY(PelmoraTest::writeFile(plain, "x"));
        auto resolve = [&](QString s) {
            s.replace(QStringLiteral("SCRIPT"), m_script);
            s.replace(QStringLiteral("PLAIN"), plain);
            return s;
        };
        ArchiveService service;
        QSignalSpy done(&service, &ArchiveService::finished);
        service.runExternalCommand(resolve(program), {QStringLiteral("a")}, resolve(workingDir), QString(), {0},
                                   false);
        QCOMPARE(done.size(), 1);
        QCOMPARE(done.first().at(0).toBool(), false);
        QCOMPARE(done.first().at(1).toString(), resolve(message));
        QVERIFY(!service.isRunning());
    }

    void partialNameKeepsTheSuffix_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("zip") << QStringLiteral("a.zip") << QStringLiteral(".zip");
        QTest::newRow("upper case") << QStringLiteral("A.ZIP") << QStringLiteral(".ZIP");
        QTest::newRow("double suffix") << QStringLiteral("a.tar.gz") << QStringLiteral(".tar.gz");
        QTest::newRow("255 bytes") << QString(251, QLatin1Char('n')) + QStringLiteral(".7z") << QStringLiteral(".7z");
        QTest::newRow("japanese near the limit") << QString(82, QChar(0x9332)) + QStringLiteral(".zip") << QStringLiteral(".zip");
    }
    void partialNameKeepsTheSuffix()
    {
        QFETCH(QString, name);
        QFETCH(QString, suffix);
        const QString partial = ArchiveService::partialArchivePath(QStringLiteral("/x/") + name);
        QVERIFY(partial.startsWith(QStringLiteral("/x/")));
        QVERIFY2(partial.endsWith(suffix), qPrintable(partial));
        QVERIFY(NativePath::encodedLength(partial.mid(3)) <= 255);
        QVERIFY(partial.contains(QStringLiteral(".pelmora-partial.")));
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_root;
    QString m_script;
};

PELMORA_TEST_MAIN(TestArchiveExternalCommand)
#include "tst_archiveexternalcommand.moc"
