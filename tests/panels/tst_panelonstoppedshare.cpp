#include "FuseShare.h"
#include "GuiGapProbe.h"
#include "LayoutAudit.h"
#include "PrivateMountNamespace.h"
#include "TestSupport.h"

#include "app/AppSettingsStore.h"
#include "panels/FilePanel.h"
#include "platform/NativePath.h"
#include "platform/ShareCallGuard.h"

#include <QLabel>
#include <QScopeGuard>
#include <QThreadPool>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// A panel showing a folder on a share whose server stopped answering (a
// FUSE file system whose daemon is stopped) keeps the window answering while
// drives are mounted and unmounted elsewhere, says that its folder does not
// answer, lets the user go elsewhere while other panels go on working, and
// lists what is made there once the share answers again.
namespace {

// Mounts and unmounts elsewhere while the share is stopped.
constexpr int StoppedShareMountRounds = 10;
// The longest the window may not answer (the threshold; the real
// gaps are far shorter).
constexpr qint64 StoppedShareLongestGapMs = 1500;

bool makeShareTestFolder(const QString &path)
{
    return ::mkdir(NativePath::encode(path).constData(), 0755) == 0;
}

bool mountShareTestTmpfs(const QString &path, QString *why)
{
    if (::mount("pelmora-test", NativePath::encode(path).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                "size=1m,mode=0755")
        == 0)
        return true;
    *why = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

QLabel *folderStateLabel(FilePanel *panel)
{
    return panel->findChild<QLabel *>(u"FolderStateLabel"_s);
}

// The notice that the share does not answer, not the one that the folder
// is being read.
bool saysFolderDoesNotAnswer(FilePanel *panel)
{
    QLabel *label = folderStateLabel(panel);
    return label && label->isVisibleTo(panel) && !label->text().isEmpty()
           && label->property("folderState").toString() == u"NotAnswering"_s;
}

QString runOnStoppedShare(const QString &root, PelmoraTest::FuseShare &share, qint64 *longestGap)
{
    const QString source = root + u"/source"_s;
    // A space in the mount point, as the mount table writes it escaped.
    const QString mountPoint = root + u"/the share"_s;
    const QString elsewhere = root + u"/elsewhere"_s;
    const QString local = root + u"/local"_s;
    const QString other = root + u"/other"_s;
    const QString shown = mountPoint + u"/shown"_s;
    if (!makeShareTestFolder(source + u"/shown"_s) || !makeShareTestFolder(elsewhere)
        || !makeShareTestFolder(local) || !makeShareTestFolder(other))
        return u"cannot make the folders"_s;
    for (int i = 1; i <= 3; ++i) {
        if (!makeShareTestFolder(source + u"/shown/entry %1"_s.arg(i))
            || !makeShareTestFolder(local + u"/l%1"_s.arg(i)))
            return u"cannot fill the folders"_s;
    }
    // As on a machine with two cores: two reads waiting on the share would
    // take every thread of the pool the panels read on.
    QThreadPool::globalInstance()->setMaxThreadCount(2);
    FilePanel onShare;
    FilePanel alsoOnShare;
    FilePanel beside;
    for (FilePanel *panel : {&onShare, &alsoOnShare, &beside}) {
        panel->resize(600, 400);
        panel->show();
    }
    onShare.navigateTo(shown);
    alsoOnShare.navigateTo(mountPoint);
    beside.navigateTo(local);
    if (!QTest::qWaitFor([&] { return onShare.itemCount() == 3 && alsoOnShare.itemCount() == 1
                                      && beside.itemCount() == 3; }, 20000))
        return u"the folders list %1 and %2 entries, not 3"_s.arg(QString::number(onShare.itemCount()),
                                                                 QString::number(beside.itemCount()));
    if (saysFolderDoesNotAnswer(&onShare))
        return u"the panel says its answering share does not answer"_s;

    PelmoraTest::GuiGapProbe probe;
    probe.setStep(u"stopping the share"_s);
    share.stop();
    // The panels read their folders again (the reads wait on the share)
    // while drives come and go elsewhere.
    onShare.refresh();
    alsoOnShare.refresh();
    const QString drive = elsewhere + u"/drive"_s;
    if (!makeShareTestFolder(drive))
        return u"cannot make the drive's folder"_s;
    for (int round = 1; round <= StoppedShareMountRounds; ++round) {
        QString why;
        probe.setStep(u"mount %1"_s.arg(round));
        if (!mountShareTestTmpfs(drive, &why))
            return u"round %1: cannot mount a tmpfs: %2"_s.arg(QString::number(round), why);
        // A few turns of the event loop, so each change is handled.
        int until = probe.ticks() + 5;
        if (!QTest::qWaitFor([&] { return probe.ticks() >= until; }, 20000))
            return u"round %1: the window does not answer after a mount"_s.arg(round);
        probe.setStep(u"unmount %1"_s.arg(round));
        if (::umount2(NativePath::encode(drive).constData(), 0) != 0)
            return u"round %1: cannot unmount the tmpfs"_s.arg(round);
        until = probe.ticks() + 5;
        if (!QTest::qWaitFor([&] { return probe.ticks() >= until; }, 20000))
            return u"round %1: the window does not answer after an unmount"_s.arg(round);
    }
    if (!QTest::qWaitFor([&] { return saysFolderDoesNotAnswer(&onShare) && saysFolderDoesNotAnswer(&alsoOnShare); },
                         20000))
        return u"a panel on the stopped share does not say that its folder does not answer"_s;

    // Every other panel goes on: a folder made beside is listed.
    probe.setStep(u"a folder made beside"_s);
    if (!makeShareTestFolder(local + u"/made beside"_s))
        return u"cannot make a folder beside"_s;
    if (!QTest::qWaitFor([&] { return beside.itemCount() == 4; }, 20000))
        return u"the panel beside lists %1 entries, not 4, while the share is stopped"_s.arg(beside.itemCount());
    // The user goes elsewhere and back.
    probe.setStep(u"going elsewhere"_s);
    onShare.navigateTo(other);
    if (!QTest::qWaitFor([&] { return onShare.itemCount() == 0 && !saysFolderDoesNotAnswer(&onShare); }, 20000))
        return u"the panel does not go to a local folder while its share is stopped"_s;
    if (!makeShareTestFolder(other + u"/made in other"_s))
        return u"cannot make a folder in the other folder"_s;
    if (!QTest::qWaitFor([&] { return onShare.itemCount() == 1; }, 20000))
        return u"the panel that left the share does not follow its new folder"_s;
    probe.setStep(u"going back to the share"_s);
    onShare.goBack();
    if (!QTest::qWaitFor([&] { return saysFolderDoesNotAnswer(&onShare); }, 20000))
        return u"the panel back on the stopped share does not say that its folder does not answer"_s;
    *longestGap = probe.longestMs();
    std::printf("longest GUI gap in: %s\n", qPrintable(probe.longestIn()));
    if (probe.longestMs() > StoppedShareLongestGapMs)
        return u"the window did not answer for %1 ms while the share was stopped (%2)"_s.arg(
            QString::number(probe.longestMs()), probe.longestIn());

    // What it says fits, in both languages, in a wide panel and in one as
    // narrow as eight side by side on a 1366 screen.
    for (const QSize size : {QSize(600, 400), QSize(170, 500)}) {
        bool noticeShown = true;
        const QStringList problems = PelmoraTest::auditInLanguages(
            [&] {
                auto panel = std::make_unique<FilePanel>();
                panel->resize(size);
                panel->show();
                panel->navigateTo(shown);
                if (!QTest::qWaitFor([&] { return saysFolderDoesNotAnswer(panel.get()); }, 20000))
                    noticeShown = false;
                return std::unique_ptr<QWidget>(std::move(panel));
            },
            {u"PathBar"_s}, {u"ja"_s, u"en"_s}, u"panel-share-notice-%1"_s.arg(size.width()));
        if (!noticeShown)
            return u"the notice did not show at %1 px"_s.arg(QString::number(size.width()));
        if (!problems.isEmpty())
            return u"the notice at %1 px: %2"_s.arg(QString::number(size.width()), problems.join(u"; "_s));
    }

    // The share answers again: a folder made there is listed.
    share.resume();
    if (!makeShareTestFolder(shown + u"/made after"_s))
        return u"cannot make a folder on the share after it answered again"_s;
    if (!QTest::qWaitFor([&] { return onShare.itemCount() == 4 && !saysFolderDoesNotAnswer(&onShare); }, 30000))
        return u"the panel lists %1 entries of the answering share, not 4"_s.arg(onShare.itemCount());
    return QString();
}

// Runs in a mount namespace of its own, where the share and the drives are
// seen by nothing else on the machine; they end with this process.
QString stoppedShareScenario(const QString &root)
{
    AppSettingsStore::setValue(u"startup/language"_s, u"ja"_s);
    // A panel says its folder does not answer once its read has waited for
    // the share's limit: shortened, so that the test need not wait 20 s
    // each time.
    ShareCallGuard::setHungAfterMsForTesting(3000);
    PelmoraTest::FuseShare share;
    if (!makeShareTestFolder(root + u"/source"_s) || !makeShareTestFolder(root + u"/the share"_s))
        return u"cannot make the share's folders"_s;
    QString why;
    if (!share.mount(root + u"/source"_s, root + u"/the share"_s, &why))
        return u"the FUSE share cannot be mounted: %1"_s.arg(why);
    qint64 longestGap = -1;
    const QString problem = runOnStoppedShare(root, share, &longestGap);
    share.resume();
    QThreadPool::globalInstance()->waitForDone();
    std::printf("longest GUI gap %lld ms\n", static_cast<long long>(longestGap));
    return problem;
}

int stoppedShareHelper(const QStringList &arguments)
{
    const QString root = arguments.value(0);
    return PelmoraTest::runInPrivateMountNamespace("panels-share-helper",
                                                   [&root] { return stoppedShareScenario(root); });
}

} // namespace

class TestPanelOnStoppedShare : public QObject
{
    Q_OBJECT
private slots:
    void windowAnswersWhileShareIsStopped()
    {
        QTemporaryDir dir(PelmoraTest::sandboxRoot() + u"/stopped-share-XXXXXX"_s);
        QVERIFY(dir.isValid());
        const PelmoraTest::HelperResult result = PelmoraTest::runHelper({dir.path()}, 240000);
        QVERIFY(result.started);
        QVERIFY2(result.exitStatus == QProcess::NormalExit, result.standardError.right(2000).constData());
        qInfo().noquote() << QString::fromLocal8Bit(result.standardOutput.trimmed());
        QVERIFY2(result.exitCode == 0, (result.standardOutput + result.standardError.right(2000)).constData());
    }
};

PELMORA_TEST_MAIN_WITH_HELPER(TestPanelOnStoppedShare, stoppedShareHelper)
#include "tst_panelonstoppedshare.moc"
