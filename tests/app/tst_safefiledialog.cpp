#include "FuseShare.h"
#include "GuiGapProbe.h"
#include "LayoutAudit.h"
#include "PrivateMountNamespace.h"
#include "TestSupport.h"

#include "app/SafeFileDialog.h"
#include "platform/PathText.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <cstdio>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

// A file dialog asked to start in a folder of a share that has stopped
// answering (a FUSE file system whose daemon is stopped) starts in the home
// folder instead and says so, with no share place among the ones it shows,
// and the window never waits for the share; a local folder beside it is
// used as it is.
namespace {

// The longest the window may not answer (the real gaps are far shorter).
constexpr qint64 SafeDialogLongestGapMs = 1500;
// Longer than the kernel keeps a FUSE share's answers.
constexpr qint64 SafeDialogKernelCacheMs = 1500;

struct SafeDialogSeen
{
    QString folder;
    QString notice;
    QStringList sidebar;
    QStringList history;
    QStringList layoutProblems;
};

// Opens the dialog the row asks for and records what it showed, closing it
// at once.
SafeDialogSeen safeDialogRun(const QString &wanted, bool saving, const QString &language)
{
    SafeDialogSeen seen;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&seen, language, saving] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->windowHandle() || !dialog->windowHandle()->isExposed())
            return;
        // Qt's own file-name label is measured a few pixels wider than its
        // column in Japanese and drawn whole; the rest of the dialog, with
        // the line this program adds, must fit.
        seen.layoutProblems = PelmoraTest::auditLayout(dialog, {u"fileNameLabel"_s});
        PelmoraTest::saveGrabArtifact(dialog, u"safe-file-dialog-%1-%2"_s.arg(saving ? u"save"_s : u"folder"_s, language));
        seen.folder = dialog->directory().absolutePath();
        if (auto *notice = dialog->findChild<QLabel *>(u"FileDialogStartNotice"_s))
            seen.notice = notice->text();
        for (const QUrl &url : dialog->sidebarUrls())
            seen.sidebar << url.toLocalFile();
        seen.history = dialog->history();
        dialog->reject();
    });
    closer.start(20);
    if (saving)
        (void)SafeFileDialog::getSaveFileName(nullptr, u"save"_s, wanted);
    else
        (void)SafeFileDialog::getExistingDirectory(nullptr, u"folder"_s, wanted);
    return seen;
}

QString safeDialogScenario(const QString &root, const QString &wantedKind, bool viaDialog, bool remembered,
                           const QString &language)
{
    if (!PelmoraTest::switchLanguage(language))
        return u"no language %1"_s.arg(language);
    const QString source = root + u"/source"_s;
    const QString mountPoint = root + u"/the share"_s;
    const QString local = root + u"/local"_s;
    for (const QString &folder : {source, source + u"/sub"_s, mountPoint, local}) {
        if (::mkdir(QFile::encodeName(folder).constData(), 0755) != 0)
            return u"cannot make %1"_s.arg(folder);
    }
    PelmoraTest::FuseShare share;
    QString why;
    if (!share.mount(source, mountPoint, &why))
        return u"the FUSE share cannot be mounted: %1"_s.arg(why);
    const QString shareFolder = mountPoint + u"/sub"_s;
    const bool saving = wantedKind.endsWith(u"file"_s);
    const QString wanted = wantedKind.startsWith(u"share"_s) ? shareFolder : local;
    const QString wantedPath = saving ? wanted + u"/out.zip"_s : wanted;
    const QString shareUrl = QUrl::fromLocalFile(shareFolder).toString();
    if (remembered) {
        QSettings settings(QSettings::UserScope, u"QtProject"_s);
        settings.beginGroup(u"FileDialog"_s);
        settings.setValue(u"shortcuts"_s, QStringList{QUrl::fromLocalFile(QDir::homePath()).toString(), shareUrl});
        settings.setValue(u"history"_s, QStringList{shareUrl});
        settings.setValue(u"lastVisited"_s, shareUrl);
    }
    // The share was listed: the kernel's answers from it have expired.
    (void)QDir(shareFolder).entryList();
    QElapsedTimer listed;
    listed.start();
    (void)QTest::qWaitFor([&] { return listed.elapsed() > SafeDialogKernelCacheMs; }, 10000);

    PelmoraTest::GuiGapProbe probe;
    share.stop();
    SafeDialogSeen seen;
    if (viaDialog) {
        seen = safeDialogRun(wantedPath, saving, language);
    } else {
        const SafeFileDialog start(wantedPath, saving);
        seen.folder = start.startFolder();
        seen.notice = start.notice();
        if (saving && start.startPath() != PathText::childPath(seen.folder, u"out.zip"_s))
            return u"the suggested name was not kept: %1"_s.arg(start.startPath());
    }
    const qint64 gap = probe.longestMs();
    const QString gapReport = probe.report();
    share.resume();
    std::printf("%s; started in %s; said: %s\n", qPrintable(gapReport), qPrintable(seen.folder),
                qPrintable(seen.notice));

    const bool onShare = wanted == shareFolder;
    const QString expected = onShare ? QDir::homePath() : local;
    if (seen.folder != expected)
        return u"the dialog started in %1, not %2"_s.arg(seen.folder, expected);
    if (onShare != seen.notice.contains(mountPoint))
        return u"the dialog said: \"%1\""_s.arg(seen.notice);
    for (const QString &place : seen.sidebar + seen.history) {
        if (place.startsWith(mountPoint))
            return u"the dialog showed the stopped share's place %1"_s.arg(place);
    }
    if (remembered) {
        // The sidebar place withheld from the dialog is kept for later ones.
        QSettings settings(QSettings::UserScope, u"QtProject"_s);
        if (!settings.value(u"FileDialog/shortcuts"_s).toStringList().contains(shareUrl))
            return u"the sidebar place on the share was lost"_s;
    }
    if (!seen.layoutProblems.isEmpty())
        return u"the dialog's layout: %1"_s.arg(seen.layoutProblems.join(u"; "_s));
    if (gap > SafeDialogLongestGapMs)
        return u"the window did not answer for %1 ms: %2"_s.arg(QString::number(gap), gapReport);
    return QString();
}

int safeDialogHelper(const QStringList &arguments)
{
    if (arguments.size() != 6)
        return 2;
    // The screen of the row (a configuration file for the offscreen platform).
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(arguments.at(5)));
    return PelmoraTest::runInPrivateMountNamespace("safe-file-dialog-helper", [&arguments] {
        return safeDialogScenario(arguments.at(0), arguments.at(1), arguments.at(2) == u"dialog"_s,
                                  arguments.at(3) == u"remembered"_s, arguments.at(4));
    });
}

} // namespace

class TestSafeFileDialog : public QObject
{
    Q_OBJECT
private slots:
    void startsOffAStoppedShare_data()
    {
        QTest::addColumn<QString>("wanted");
        QTest::addColumn<bool>("viaDialog");
        QTest::addColumn<bool>("remembered");
        QTest::addColumn<QString>("language");
        QTest::newRow("folder on a stopped share") << u"share folder"_s << false << false << u"ja"_s;
        QTest::newRow("name to save on a stopped share") << u"share file"_s << false << false << u"ja"_s;
        QTest::newRow("local folder") << u"local folder"_s << false << false << u"ja"_s;
        QTest::newRow("save dialog at a stopped share") << u"share file"_s << true << false << u"ja"_s;
        QTest::newRow("save dialog at a stopped share, English") << u"share file"_s << true << false << u"en"_s;
        QTest::newRow("folder dialog at a stopped share, English") << u"share folder"_s << true << false << u"en"_s;
        QTest::newRow("local dialog, places remembered on a stopped share")
            << u"local folder"_s << true << true << u"ja"_s;
    }
    void startsOffAStoppedShare()
    {
        QFETCH(QString, wanted);
        QFETCH(bool, viaDialog);
        QFETCH(bool, remembered);
        QFETCH(QString, language);
        QTemporaryDir dir(PelmoraTest::sandboxRoot() + u"/safe-file-dialog-XXXXXX"_s);
        QVERIFY(dir.isValid());
        // The smallest screen the program must work on.
        const QString screen = dir.filePath(u"screen.json"_s);
        QVERIFY(PelmoraTest::writeFile(screen, R"({"screens":[{"name":"small","x":0,"y":0,"width":1366,)"
                                               R"("height":768,"logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})"));
        const PelmoraTest::HelperResult result = PelmoraTest::runHelper(
            {dir.path(), wanted, viaDialog ? u"dialog"_s : u"start"_s, remembered ? u"remembered"_s : u"-"_s,
             language, screen},
            60000);
        QVERIFY(result.started);
        qInfo().noquote() << QString::fromLocal8Bit(result.standardOutput.trimmed());
        QVERIFY2(result.exitStatus == QProcess::NormalExit, result.standardError.right(2000).constData());
        QVERIFY2(result.exitCode == 0, (result.standardOutput + result.standardError.right(2000)).constData());
    }
};

PELMORA_TEST_MAIN_WITH_HELPER(TestSafeFileDialog, safeDialogHelper)
#include "tst_safefiledialog.moc"
