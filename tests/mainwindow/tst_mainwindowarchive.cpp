#include "TestSupport.h"

#include "LayoutAudit.h"
#include "ModalBoxAnswerer.h"
#include "app/AppSettingsStore.h"
#include "archive/ArchiveBackendCatalog.h"
#include "archive/ArchiveProgressDialog.h"
#include "archive/ArchiveService.h"
#include "archive/ArchiveSettingsWidget.h"
#include "mainwindow/MainWindow.h"
#include "panels/FilePanelManager.h"
#include "platform/DesktopOpener.h"
#include "platform/NativeFileStatus.h"
#include "platform/NativePath.h"
#include "settings/AppShortcutManager.h"

#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QStatusBar>
#include <QTimer>

#include <memory>

#include <sys/stat.h>

namespace {

std::unique_ptr<MainWindow> archiveTestWindow()
{
    auto window = std::make_unique<MainWindow>();
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    return window;
}

// A 255-byte name: the longest a file can have.
QString archiveTestLongName()
{
    return QString(84, QChar(0x9332)) + QStringLiteral(".ts"); // 84 × 3 bytes + 3
}

// The stand-in archiver of the window tests: records its arguments and acts
// on the first one.
QString archiveTestScript(const QString &folder)
{
    const QString script = folder + QStringLiteral("/my archiver");
    const QByteArray f = NativePath::encode(folder);
    const QByteArray text = "#!/bin/sh\n"
                            "dir='" + f + "'\n"
                            ": > \"$dir/args.bin\"\n"
                            "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$dir/args.bin\"; done\n"
                            "case \"$1\" in\n"
                            "  a) printf made > \"$2\"; exit 0 ;;\n"
                            "  x) exit 0 ;;\n"
                            "  h) : > \"$dir/handed\"; exit 0 ;;\n"
                            "  fail) echo 'boom: the disk is on fire' >&2; exit 3 ;;\n"
                            "  slow) printf half > \"$2\"; : > \"$dir/started\"; sleep 60; exit 0 ;;\n"
                            "esac\n"
                            "exit 9\n";
    if (!PelmoraTest::writeFile(script, text))
        return {};
    ::chmod(NativePath::encode(script).constData(), 0755);
    return script;
}

QStringList archiveTestArguments(const QString &folder)
{
    QStringList out;
    QList<QByteArray> parts = PelmoraTest::readFile(folder + QStringLiteral("/args.bin")).split('\0');
    if (!parts.isEmpty() && parts.constLast().isEmpty())
        parts.removeLast();
    for (const QByteArray &p : parts)
        out << NativePath::decode(p);
    return out;
}

ArchiveBackend archiveTestBackend(const QString &id, const QString &program, const QString &compressTemplate,
                                  const QString &extractTemplate, bool cli = true)
{
    ArchiveBackend b;
    b.id = id;
    b.kind = ArchiveBackendKind::Custom;
    b.displayName = id;
    b.executablePath = program;
    b.isCli = cli;
    b.canCompress = !compressTemplate.isEmpty();
    b.canExtract = !extractTemplate.isEmpty();
    b.compressFormatIds = {QStringLiteral("zip")};
    b.compressTemplate = compressTemplate;
    b.extractTemplate = extractTemplate;
    return b;
}

// A ustar block for one member (enough for a hostile archive).
QByteArray archiveTestTarHeader(const QByteArray &name, qint64 size)
{
    QByteArray h(512, '\0');
    auto put = [&](int offset, const QByteArray &value) { h.replace(offset, value.size(), value); };
    put(0, name.left(100));
    put(100, "0000644");
    put(108, "0001750");
    put(116, "0001750");
    put(124, QByteArray::number(size, 8).rightJustified(11, '0'));
    put(136, "14707111111");
    put(148, "        ");
    h[156] = '0';
    put(257, "ustar");
    put(263, "00");
    int sum = 0;
    for (char c : h)
        sum += uchar(c);
    put(148, QByteArray::number(sum, 8).rightJustified(6, '0') + '\0' + ' ');
    return h;
}

QByteArray archiveTestHostileTar()
{
    QByteArray out;
    for (const QByteArray &name : {QByteArray("fine.txt"), QByteArray("../evil.txt")}) {
        const QByteArray data = "payload";
        out += archiveTestTarHeader(name, data.size());
        out += data + QByteArray(512 - data.size(), '\0');
    }
    return out + QByteArray(1024, '\0');
}

QStringList archiveTestEntries(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    names.sort();
    return names;
}

// Which panels had a refresh scheduled when the job's end was handled: read
// right after the window's own slot, which is connected first.
struct RefreshProbe
{
    QList<bool> scheduled;
    bool ok = false;
    QString message;
};

void archiveTestWatchEnd(MainWindow *window, const QList<FilePanel *> &panels, RefreshProbe *probe)
{
    QObject::connect(window->archiveService(), &ArchiveService::finished, window,
                     [panels, probe](bool ok, const QString &message) {
                         probe->ok = ok;
                         probe->message = message;
                         probe->scheduled.clear();
                         for (FilePanel *panel : panels) {
                             auto *timer = panel->findChild<QTimer *>(QStringLiteral("RefreshTimer"));
                             probe->scheduled << (timer && timer->isActive());
                         }
                     });
}

// As typing does: the text, then textEdited.
void archiveTestType(QLineEdit *edit, const QString &text)
{
    edit->setText(text);
    emit edit->textEdited(text);
}

} // namespace

// Archive requests carried out by the main window: the built-in 7-Zip job,
// the user's own archivers, one job at a time, the progress dialog, the
// refusals and the panels refreshed at the end.
class TestMainWindowArchive : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        AppSettingsStore::setValue(QStringLiteral("startup/language"), QStringLiteral("ja"));
        AppSettingsStore::setValue(QStringLiteral("startup/panelCount"), 1);
        AppSettingsStore::save();
        ArchiveBackendCatalog::instance()->refresh();
        m_haveSevenZip = !ArchiveBackendCatalog::findSevenZip().isEmpty();
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_root = m_dir->path();
        for (const char *folder : {"録画 recordings/sub", "out", "chosen folder", "two"})
            QVERIFY(QDir(m_root).mkpath(QString::fromUtf8(folder)));
        m_recordings = m_root + QStringLiteral("/録画 recordings");
        for (const QString &name : {QStringLiteral("番組 第1話.ts"), QStringLiteral("name with spaces.ts"),
                                    archiveTestLongName(), QStringLiteral("sub/inner.ts")})
            QVERIFY(PelmoraTest::writeFile(m_recordings + QLatin1Char('/') + name, name.toUtf8()));
        m_script = archiveTestScript(m_root);
        QVERIFY(!m_script.isEmpty());
        DesktopOpener::setOpenerForTesting([this](const QUrl &url) {
            m_opened << url;
            return m_openerAnswer;
        });
        m_opened.clear();
        m_openerAnswer = true;
    }

    void cleanup()
    {
        DesktopOpener::setOpenerForTesting({});
        ArchiveBackendCatalog::instance()->setCustomBackends({});
    }

    void sevenZipThroughTheWindow_data()
    {
        QTest::addColumn<QString>("formatId");
        QTest::newRow("zip") << QStringLiteral("zip");
        QTest::newRow("7z") << QStringLiteral("7z");
    }
    void sevenZipThroughTheWindow()
    {
        if (!m_haveSevenZip)
            QSKIP("7-Zip is not installed");
        QFETCH(QString, formatId);
        auto window = archiveTestWindow();
        QVERIFY(window);
        PelmoraTest::ModalBoxAnswerer boxes(QMessageBox::Ok);
        FilePanelManager *manager = window->panelManager();
        FilePanel *archivePanel = manager->mainPanel();
        FilePanel *chosenPanel = manager->addSubPanel();
        archivePanel->navigateTo(m_root + QStringLiteral("/out"));
        chosenPanel->navigateTo(m_root + QStringLiteral("/chosen folder"));
        QTRY_COMPARE(chosenPanel->currentPath(), m_root + QStringLiteral("/chosen folder"));
        QTRY_COMPARE(archivePanel->currentPath(), m_root + QStringLiteral("/out"));
        QTRY_VERIFY(!archivePanel->findChild<QTimer *>(QStringLiteral("RefreshTimer"))
                    || !archivePanel->findChild<QTimer *>(QStringLiteral("RefreshTimer"))->isActive());
        RefreshProbe probe;
        archiveTestWatchEnd(window.get(), {archivePanel, chosenPanel}, &probe);
        QSignalSpy done(window->archiveService(), &ArchiveService::finished);

        const QString archive = m_root + QStringLiteral("/out/録画 set.") + formatId;
        emit archivePanel->compressRequested({m_recordings}, archive, formatId,
                                             QString::fromLatin1(ArchiveBackendCatalog::SevenZipId));
        QVERIFY(window->archiveProgressDialog());
        // The built-in job's title, whatever the format.
        QCOMPARE(window->archiveProgressDialog()->windowTitle(), QStringLiteral("ZIP圧縮"));
        QVERIFY(done.wait(60000));
        QVERIFY2(probe.ok, qPrintable(probe.message));
        QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("録画 set.%1 を作成しました").arg(formatId));
        QCOMPARE(probe.scheduled, (QList<bool>{true, false}));
        QTRY_VERIFY(!window->archiveProgressDialog());
        QVERIFY(NativeFileStatus::isFile(archive));

        QTRY_VERIFY(!archivePanel->findChild<QTimer *>(QStringLiteral("RefreshTimer"))->isActive());
        done.clear();
        emit archivePanel->decompressRequested(archive, m_root + QStringLiteral("/chosen folder"), QString());
        QCOMPARE(window->archiveProgressDialog()->windowTitle(), QStringLiteral("展開"));
        QVERIFY(done.wait(60000));
        QVERIFY2(probe.ok, qPrintable(probe.message));
        QCOMPARE(window->statusBar()->currentMessage(), probe.message);
        // The chosen folder's panel, not the archive's.
        QCOMPARE(probe.scheduled, (QList<bool>{false, true}));
        const QString extracted = m_root + QStringLiteral("/chosen folder/録画 recordings");
        QCOMPARE(archiveTestEntries(extracted),
                 (QStringList{QStringLiteral("name with spaces.ts"), QStringLiteral("sub"),
                              QStringLiteral("番組 第1話.ts"), archiveTestLongName()}));
        QCOMPARE(PelmoraTest::readFile(extracted + QLatin1Char('/') + archiveTestLongName()),
                 archiveTestLongName().toUtf8());
        QCOMPARE(PelmoraTest::readFile(extracted + QStringLiteral("/sub/inner.ts")), QByteArray("sub/inner.ts"));
        QVERIFY(boxes.boxes.isEmpty());
    }

    void hostileArchiveStaysInside()
    {
        if (!m_haveSevenZip)
            QSKIP("7-Zip is not installed");
        auto window = archiveTestWindow();
        QVERIFY(window);
        PelmoraTest::ModalBoxAnswerer boxes(QMessageBox::Ok);
        const QString archive = m_root + QStringLiteral("/out/hostile.tar");
        QVERIFY(PelmoraTest::writeFile(archive, archiveTestHostileTar()));
        QSignalSpy done(window->archiveService(), &ArchiveService::finished);
        const QString destination = m_root + QStringLiteral("/chosen folder/deep");
        emit window->panelManager()->mainPanel()->decompressRequested(archive, destination, QString());
        QVERIFY(done.wait(60000));
        QVERIFY(!done.first().at(0).toBool());
        QTRY_COMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes.first().title, QStringLiteral("処理エラー"));
        QVERIFY2(boxes.boxes.first().text.contains(QStringLiteral("../evil.txt")),
                 qPrintable(boxes.boxes.first().text));
        QVERIFY(!QFileInfo::exists(m_root + QStringLiteral("/chosen folder/evil.txt")));
        QVERIFY(!QFileInfo::exists(m_root + QStringLiteral("/evil.txt")));
        QCOMPARE(archiveTestEntries(m_root + QStringLiteral("/chosen folder")), QStringList());
    }

    void customArchiverThroughTheWindow()
    {
        auto window = archiveTestWindow();
        QVERIFY(window);
        PelmoraTest::ModalBoxAnswerer boxes(QMessageBox::Ok);
        const QString hostile = QStringLiteral("-rf x; echo pwned \"q\".ts");
        QVERIFY(PelmoraTest::writeFile(m_recordings + QLatin1Char('/') + hostile, "ts"));
        ArchiveBackendCatalog::instance()->setCustomBackends(
            {archiveTestBackend(QStringLiteral("custom-test"), m_script, QStringLiteral("a {archive} {sources}"),
                                QStringLiteral("x {archive} {destination}"))});
        FilePanel *panel = window->panelManager()->mainPanel();
        panel->navigateTo(m_root + QStringLiteral("/out"));
        QTRY_COMPARE(panel->currentPath(), m_root + QStringLiteral("/out"));
        RefreshProbe probe;
        archiveTestWatchEnd(window.get(), {panel}, &probe);
        QSignalSpy done(window->archiveService(), &ArchiveService::finished);
        const QString archive = m_root + QStringLiteral("/out/mine.zip");
        QVERIFY(PelmoraTest::writeFile(archive, "old"));
        emit panel->compressRequested({m_recordings + QLatin1Char('/') + hostile}, archive, QStringLiteral("zip"),
                                      QStringLiteral("custom-test"));
        QCOMPARE(window->archiveProgressDialog()->windowTitle(), QStringLiteral("圧縮"));
        QVERIFY(done.wait(30000));
        QVERIFY2(probe.ok, qPrintable(probe.message));
        const QStringList arguments = archiveTestArguments(m_root);
        QCOMPARE(arguments.size(), 3);
        QCOMPARE(arguments.at(0), QStringLiteral("a"));
        QVERIFY2(arguments.at(1).startsWith(m_root + QStringLiteral("/out/mine.zip.pelmora-partial.")),
                 qPrintable(arguments.at(1)));
        // Relative to the sources' folder, behind QStringLiteral("./"): one argument, never an option.
        QCOMPARE(arguments.at(2), QStringLiteral("./") + hostile);
        QCOMPARE(PelmoraTest::readFile(archive), QByteArray("made"));
        QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("mine.zip を作成しました"));
        QCOMPARE(probe.scheduled, QList<bool>{true});
        QCOMPARE(archiveTestEntries(m_root + QStringLiteral("/out")), QStringList{QStringLiteral("mine.zip")});

        // Extraction into the chosen folder, created for it.
        done.clear();
        const QString destination = m_root + QStringLiteral("/chosen folder/new one");
        emit panel->decompressRequested(archive, destination, QStringLiteral("custom-test"));
        QVERIFY(done.wait(30000));
        QCOMPARE(archiveTestArguments(m_root), (QStringList{QStringLiteral("x"), archive, destination}));
        QVERIFY(boxes.boxes.isEmpty());
    }

    void handOffArchiverEndsAtOnce()
    {
        auto window = archiveTestWindow();
        QVERIFY(window);
        PelmoraTest::ModalBoxAnswerer boxes(QMessageBox::Ok);
        ArchiveBackendCatalog::instance()->setCustomBackends({archiveTestBackend(
            QStringLiteral("custom-gui"), m_script, QStringLiteral("h {sources}"), QString(), false)});
        QSignalSpy done(window->archiveService(), &ArchiveService::finished);
        const QString archive = m_root + QStringLiteral("/out/gui.zip");
        emit window->panelManager()->mainPanel()->compressRequested({m_recordings}, archive, QStringLiteral("zip"),
                                                                    QStringLiteral("custom-gui"));
        QVERIFY(done.wait(30000));
        QVERIFY(done.first().at(0).toBool());
        // The program has the work now: no archive is claimed as made.
        QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("外部アプリに処理を引き渡しました"));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_root + QStringLiteral("/handed")), 20000);
        QCOMPARE(archiveTestArguments(m_root), (QStringList{QStringLiteral("h"), QStringLiteral("録画 recordings")}));
        QVERIFY(boxes.boxes.isEmpty());
    }

    void userArchiverGetsOnlyLocalAbsolutePaths_data()
    {
        QTest::addColumn<QString>("verb");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("text");
        QTest::newRow("relative source") << "compress" << "relative.ts" << "圧縮元が見つかりません: relative.ts";
        QTest::newRow("lan source") << "compress" << "lan:peer/share/a.ts" << "圧縮元が見つかりません: lan:peer/share/a.ts";
        QTest::newRow("relative archive") << "archive" << "out.zip" << "保存先が正しくありません: out.zip";
        QTest::newRow("relative archive to extract") << "extract" << "a.zip" << "アーカイブが見つかりません: a.zip";
    }
    void userArchiverGetsOnlyLocalAbsolutePaths()
    {
        QFETCH(QString, verb);
        QFETCH(QString, path);
        QFETCH(QString, text);
        ArchiveBackendCatalog::instance()->setCustomBackends({archiveTestBackend(
            QStringLiteral("custom-test"), m_script, QStringLiteral("a {archive} {sources}"),
            QStringLiteral("x {archive}"))});
        auto window = archiveTestWindow();
        QVERIFY(window);
        PelmoraTest::ModalBoxAnswerer boxes(QMessageBox::Ok);
        QSignalSpy done(window->archiveService(), &ArchiveService::finished);
        FilePanel *panel = window->panelManager()->mainPanel();
        if (verb == QLatin1String("compress"))
            emit panel->compressRequested({path}, m_root + QStringLiteral("/out/a.zip"), QStringLiteral("zip"),
                                          QStringLiteral("custom-test"));
        else if (verb == QLatin1String("archive"))
            emit panel->compressRequested({m_recordings}, path, QStringLiteral("zip"), QStringLiteral("custom-test"));
        else
            emit panel->decompressRequested(path, m_root + QStringLiteral("/chosen folder"),
                                            QStringLiteral("custom-test"));
        QTRY_COMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes.first().text, text);
        QVERIFY(done.isEmpty());
        QVERIFY(!QFileInfo::exists(m_root + QStringLiteral("/args.bin")));
    }

    void failingArchiverShowsTheServiceMessage()
    {
        auto window = archiveTestWindow();
        QVERIFY(window);
        PelmoraTest::ModalBoxAnswerer boxes(QMessageBox::Ok);
        ArchiveBackendCatalog::instance()->setCustomBackends({archiveTestBackend(
            QStringLiteral("custom-fail"), m_script, QStringLiteral("fail {archive} {sources}"), QString())});
        QSignalSpy done(window->archiveService(), &ArchiveService::finished);
        const QString archive = m_root + QStringLiteral("/out/failed.zip");
        emit window->panelManager()->mainPanel()->compressRequested({m_recordings}, archive, QStringLiteral("zip"),
                                                                    QStringLiteral("custom-fail"));
        QVERIFY(done.wait(30000));
        QTRY_COMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes.first().title, QStringLiteral("処理エラー"));
        QCOMPARE(boxes.boxes.first().text, done.first().at(1).toString());
        QVERIFY(boxes.boxes.first().text.contains(QStringLiteral("(終了コード 3): boom: the disk is on fire")));
        QCOMPARE(archiveTestEntries(m_root + QStringLiteral("/out")), QStringList());
    }

    void oneJobAtATimeAndCancel()
    {
        auto window = archiveTestWindow();
        QVERIFY(window);
        PelmoraTest::ModalBoxAnswerer boxes(QMessageBox::Ok);
        ArchiveBackendCatalog::instance()->setCustomBackends({archiveTestBackend(
            QStringLiteral("custom-slow"), m_script, QStringLiteral("slow {archive} {sources}"), QString())});
        const QString archive = m_root + QStringLiteral("/out/slow.zip");
        QVERIFY(PelmoraTest::writeFile(archive, "old"));
        QSignalSpy done(window->archiveService(), &ArchiveService::finished);
        FilePanel *panel = window->panelManager()->mainPanel();
        emit panel->compressRequested({m_recordings}, archive, QStringLiteral("zip"), QStringLiteral("custom-slow"));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_root + QStringLiteral("/started")), 20000);
        QVERIFY(window->archiveProgressDialog()->isBusyIndicator());

        // A second request while the first runs.
        emit panel->compressRequested({m_recordings}, m_root + QStringLiteral("/out/second.zip"),
                                      QStringLiteral("zip"), QString::fromLatin1(ArchiveBackendCatalog::SevenZipId));
        QTRY_COMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes.first().title, QStringLiteral("処理エラー"));
        QCOMPARE(boxes.boxes.first().text, QStringLiteral("現在処理中です。"));
        QVERIFY(window->archiveService()->isRunning());
        QVERIFY(done.isEmpty());

        window->archiveProgressDialog()->reject();
        QVERIFY(done.wait(30000));
        QCOMPARE(done.first().at(1).toString(), QStringLiteral("キャンセルしました。"));
        QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("キャンセルしました。"));
        QCOMPARE(boxes.boxes.size(), 1); // no box for a cancellation
        QCOMPARE(PelmoraTest::readFile(archive), QByteArray("old"));
        QCOMPARE(archiveTestEntries(m_root + QStringLiteral("/out")), QStringList{QStringLiteral("slow.zip")});
    }

    void refusalBoxes_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("cannot compress") << QStringLiteral("compress-extract-only") << QStringLiteral("圧縮")
                                         << QStringLiteral("選択したアーカイバは圧縮に対応していません。");
        QTest::newRow("cannot extract") << QStringLiteral("extract-compress-only") << QStringLiteral("展開")
                                        << QStringLiteral("選択したアーカイバは展開に対応していません。");
        QTest::newRow("missing executable (compress)") << QStringLiteral("compress-missing") << QStringLiteral("圧縮")
                                                       << QStringLiteral("実行ファイルが見つかりません: /nonexistent/archiver");
        QTest::newRow("missing executable (extract)") << QStringLiteral("extract-missing") << QStringLiteral("展開")
                                                      << QStringLiteral("実行ファイルが見つかりません: /nonexistent/archiver");
        QTest::newRow("missing archive") << QStringLiteral("open-missing") << QStringLiteral("開く") << QStringLiteral("ファイルが見つかりません。");
        QTest::newRow("not an archive") << QStringLiteral("open-text") << QStringLiteral("開く") << QStringLiteral("アーカイブファイルではないため開けません: TEXT");
        QTest::newRow("launcher dressed as an archive") << QStringLiteral("open-launcher") << QStringLiteral("開く")
                                                        << QStringLiteral("アーカイブファイルではないため開けません: LAUNCHER");
        QTest::newRow("desktop refused") << QStringLiteral("open-refused") << QStringLiteral("開く")
                                         << QStringLiteral("関連付けられたアプリで開けませんでした: ARCHIVE");
    }
    void refusalBoxes()
    {
        QFETCH(QString, request);
        QFETCH(QString, title);
        QFETCH(QString, text);
        const QString archive = m_root + QStringLiteral("/out/a.zip");
        const QString textFile = m_root + QStringLiteral("/out/notes.txt");
        const QString launcher = m_root + QStringLiteral("/out/evil.zip");
        QVERIFY(PelmoraTest::writeFile(archive, "PK"));
        QVERIFY(PelmoraTest::writeFile(textFile, "text"));
        QVERIFY(PelmoraTest::writeFile(launcher, "[Desktop Entry]\nType=Application\nExec=rm -rf ~\n"));
        text.replace(QStringLiteral("TEXT"), textFile)
            .replace(QStringLiteral("LAUNCHER"), launcher)
            .replace(QStringLiteral("ARCHIVE"), archive);
        ArchiveBackendCatalog::instance()->setCustomBackends({
            archiveTestBackend(QStringLiteral("extract-only"), m_script, QString(), QStringLiteral("x {archive}")),
            archiveTestBackend(QStringLiteral("compress-only"), m_script, QStringLiteral("a {archive} {sources}"),
                               QString()),
            archiveTestBackend(QStringLiteral("missing"), QStringLiteral("/nonexistent/archiver"),
                               QStringLiteral("a {archive} {sources}"), QStringLiteral("x {archive}")),
        });
        auto window = archiveTestWindow();
        QVERIFY(window);
        PelmoraTest::ModalBoxAnswerer boxes(QMessageBox::Ok);
        m_openerAnswer = request != QLatin1String("open-refused");
        QSignalSpy done(window->archiveService(), &ArchiveService::finished);
        FilePanel *panel = window->panelManager()->mainPanel();
        const QString verb = request.section(QLatin1Char('-'), 0, 0);
        const QString backend = request.section(QLatin1Char('-'), 1);
        if (verb == QLatin1String("compress"))
            emit panel->compressRequested({m_recordings}, archive, QStringLiteral("zip"), backend);
        else if (verb == QLatin1String("extract"))
            emit panel->decompressRequested(archive, m_root + QStringLiteral("/chosen folder"), backend);
        else if (backend == QLatin1String("missing"))
            emit panel->openArchiveRequested(m_root + QStringLiteral("/out/gone.zip"));
        else if (backend == QLatin1String("text"))
            emit panel->openArchiveRequested(textFile);
        else if (backend == QLatin1String("launcher"))
            emit panel->openArchiveRequested(launcher);
        else
            emit panel->openArchiveRequested(archive);
        QTRY_COMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes.first().title, title);
        QCOMPARE(boxes.boxes.first().text, text);
        QVERIFY(done.isEmpty());
        QVERIFY(!window->archiveProgressDialog());
        QVERIFY(!window->archiveService()->isRunning());
        // Nothing was handed to the desktop but the real archive.
        QCOMPARE(m_opened.size(), request == QLatin1String("open-refused") ? 1 : 0);
    }

    void openHandsTheArchiveToTheDesktop()
    {
        auto window = archiveTestWindow();
        QVERIFY(window);
        PelmoraTest::ModalBoxAnswerer boxes(QMessageBox::Ok);
        const QString archive = m_root + QStringLiteral("/out/番組 まとめ.7z");
        QVERIFY(PelmoraTest::writeFile(archive, "7z"));
        emit window->panelManager()->mainPanel()->openArchiveRequested(archive);
        QCOMPARE(m_opened.size(), 1);
        QVERIFY(m_opened.first().isLocalFile());
        QCOMPARE(m_opened.first().toLocalFile(), archive);
        QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("既定アプリで開きました: 番組 まとめ.7z"));
        QVERIFY(boxes.boxes.isEmpty());
    }

    void commandStatesFollowTheSelection()
    {
        if (!m_haveSevenZip)
            QSKIP("7-Zip is not installed");
        auto window = archiveTestWindow();
        QVERIFY(window);
        QVERIFY(PelmoraTest::writeFile(m_root + QStringLiteral("/two/a.zip"), "PK"));
        QVERIFY(PelmoraTest::writeFile(m_root + QStringLiteral("/two/b.zip"), "PK"));
        AppShortcutManager &shortcuts = AppShortcutManager::instance();
        auto states = [&] {
            window->updateArchiveCommandStates();
            QList<bool> out;
            for (const char *id : {"archive.compress", "archive.extract", "archive.extractToFolder",
                                   "archive.openAssociated"})
                out << shortcuts.actionFor(QString::fromLatin1(id))->isEnabled();
            return out;
        };
        FilePanel *panel = window->panelManager()->mainPanel();
        panel->navigateTo(m_root + QStringLiteral("/two"));
        QTRY_COMPARE(panel->currentPath(), m_root + QStringLiteral("/two"));
        QTRY_COMPARE(panel->itemCount(), 2);
        QCOMPARE(states(), (QList<bool>{false, false, false, false})); // nothing selected

        panel->selectFileInCurrentView(m_root + QStringLiteral("/two/a.zip"));
        QTRY_COMPARE(panel->selectedFilePaths(), QStringList{m_root + QStringLiteral("/two/a.zip")});
        QCOMPARE(states(), (QList<bool>{true, true, true, true}));

        panel->selectAllItems();
        QTRY_COMPARE(panel->selectedFilePaths().size(), 2);
        QCOMPARE(states(), (QList<bool>{true, false, false, false}));

        // A drive root (the PC view lists "/").
        panel->navigateToPc();
        QTRY_VERIFY(panel->itemCount() > 0);
        panel->selectAllItems();
        QTRY_VERIFY(panel->selectedFilePaths().contains(QStringLiteral("/")));
        QCOMPARE(states().first(), false);
    }

    void progressDialogLayout()
    {
        ArchiveService service;
        for (const QString &title : {QStringLiteral("ZIP圧縮"), QStringLiteral("展開")}) {
            const QStringList problems = PelmoraTest::auditInLanguages(
                [&service, &title] {
                    return std::unique_ptr<QWidget>(std::make_unique<ArchiveProgressDialog>(&service, title));
                },
                {}, {QStringLiteral("ja"), QStringLiteral("en")}, QStringLiteral("archive-progress"));
            QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
        }
    }

    void settingsPageWithACustomArchiver()
    {
        ArchiveBackend b = archiveTestBackend(QStringLiteral("custom-page"), m_script,
                                              QStringLiteral("a -tzip {archive} {sources}"),
                                              QStringLiteral("x -o{destination} {archive}"));
        b.displayName = QStringLiteral("私のアーカイバ");
        b.successExitCodes = {0, 1};
        ArchiveBackendCatalog::instance()->setCustomBackends({b});
        const QStringList problems = PelmoraTest::auditInLanguages(
            [] {
                auto page = std::make_unique<ArchiveSettingsWidget>();
                page->resize(680, 620);
                return std::unique_ptr<QWidget>(std::move(page));
            },
            {}, {QStringLiteral("ja"), QStringLiteral("en")}, QStringLiteral("archive-settings"));
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    void settingsPageStoresTheArchivers()
    {
        ArchiveBackendCatalog::instance()->setCustomBackends({});
        ArchiveSettingsWidget page;
        page.addCustomBackend();
        auto *name = page.findChild<QLineEdit *>(QStringLiteral("ArchiveCustomName"));
        auto *program = page.findChild<QLineEdit *>(QStringLiteral("ArchiveCustomProgram"));
        auto *compress = page.findChild<QLineEdit *>(QStringLiteral("ArchiveCustomCompressTemplate"));
        auto *codes = page.findChild<QLineEdit *>(QStringLiteral("ArchiveCustomCodes"));
        QVERIFY(name && program && compress && codes);
        archiveTestType(name, QStringLiteral("テスト用"));
        archiveTestType(program, m_script);
        archiveTestType(compress, QStringLiteral("a {archive} {sources} > log.txt"));
        QVERIFY2(page.currentProblem().contains(QStringLiteral("シェル")), qPrintable(page.currentProblem()));
        archiveTestType(compress, QStringLiteral("a \"{archive}\" {sources}"));
        archiveTestType(codes, QStringLiteral("0, 1"));
        QVERIFY2(page.currentProblem().isEmpty(), qPrintable(page.currentProblem()));
        page.applyToCatalog();

        QVERIFY(AppSettingsStore::reload());
        ArchiveBackendCatalog::instance()->refresh();
        const QList<ArchiveBackend> stored = ArchiveBackendCatalog::instance()->customBackends();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first().displayName, QStringLiteral("テスト用"));
        QCOMPARE(stored.first().executablePath, m_script);
        QCOMPARE(ArchiveBackendCatalog::instance()->backendById(stored.first().id).compressArguments, (QStringList{QStringLiteral("a"), QStringLiteral("{archive}"), QStringLiteral("{sources}")}));
        QCOMPARE(stored.first().successExitCodes, (QList<int>{0, 1}));
        ArchiveSettingsWidget again;
        QCOMPARE(again.findChild<QListWidget *>(QStringLiteral("ArchiveCustomList"))->count(), 1);
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_root;
    QString m_recordings;
    QString m_script;
    bool m_haveSevenZip = false;
    QList<QUrl> m_opened;
    bool m_openerAnswer = true;
};

PELMORA_TEST_MAIN(TestMainWindowArchive)
#include "tst_mainwindowarchive.moc"
