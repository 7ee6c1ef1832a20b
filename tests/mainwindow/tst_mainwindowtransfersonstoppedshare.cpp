#include "FuseShare.h"
#include "GuiGapProbe.h"
#include "LayoutAudit.h"
#include "ModalBoxAnswerer.h"
#include "PrivateMountNamespace.h"
#include "TestSupport.h"

#include "app/AppSettingsStore.h"
#include "dialogs/ShareWaitBoxes.h"
#include "mainwindow/MainWindow.h"
#include "orchestration/ShareWaitingTransfers.h"
#include "orchestration/TransferExecutionManager.h"
#include "panels/FilePanel.h"
#include "panels/FilePanelFileOperations.h"
#include "panels/FilePanelManager.h"
#include "platform/NativePath.h"
#include "platform/OffThreadTask.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QStatusBar>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

// Direct transfers whose checks wait for a share that has stopped answering
// (a FUSE file system whose daemon is stopped), each row in a fresh window
// of a helper child: what the window says while one waits, that a transfer
// not needing the share runs at once beside it, that a second one for the
// share is told why it does not start, that quitting cancels the waiting one
// and ends the program, that a share that dies is told. Each row looks at
// the files again once the share answers (or is back): done once and whole,
// or nothing done.
namespace {

constexpr qint64 SwtFileBytes = 192 * 1024;
// Longer than the kernel keeps a FUSE share's answers.
constexpr qint64 SwtKernelCacheMs = 1500;
// Turns of the probe's 20 ms loop the share stays stopped for a while.
constexpr int SwtStoppedTicks = 100;
// Generous ceilings; the figures are printed.
constexpr int SwtPromptlyMs = 20000;
constexpr int SwtSettleMs = 60000;

QByteArray swtContent(char fill)
{
    QByteArray bytes(SwtFileBytes, fill);
    for (qsizetype i = 0; i < bytes.size(); i += 991)
        bytes[i] = char('a' + (i / 991) % 26);
    return bytes;
}

bool swtHolds(const QString &path, const QByteArray &content)
{
    return QFileInfo::exists(path) && PelmoraTest::readFile(path) == content;
}

QStringList swtEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

bool swtTransfersIdle()
{
    const TransferExecutionManager *manager = TransferExecutionManager::instance();
    return !manager->isRunning() && !manager->isPlanning();
}

struct SwtTree
{
    QString root;
    QString source() const { return root + u"/source"_s; }
    QString share() const { return root + u"/the share"_s; }
    QString local() const { return root + u"/local"_s; }
    QString otherLocal() const { return root + u"/other local"_s; }
    QString localFile() const { return local() + u"/local.txt"_s; }
    QString arrived() const { return source() + u"/local.txt"_s; }
};

// Answers the question whether to cancel the waiting transfers with Return,
// as a user who takes its usual answer, and records its text.
class SwtQuestionAnswerer : public QObject
{
public:
    SwtQuestionAnswerer()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || box->objectName() != u"ShareWaitCancelQuestion"_s || box == m_last)
                return;
            m_last = box;
            texts << box->text();
            QTest::keyClick(box, Qt::Key_Return);
        });
        m_timer.start(10);
    }
    QStringList texts;

private:
    QTimer m_timer;
    QPointer<QMessageBox> m_last;
};

// Runs after every call the share's thread has been given so far: its
// answers have reached the window by then.
bool swtShareThreadPassed(const QString &path)
{
    QObject receiver;
    bool passed = false;
    OffThreadTask::run(&receiver, {path}, [] {}, [&passed] { passed = true; });
    return QTest::qWaitFor([&passed] { return passed; }, SwtSettleMs);
}

QString swtStatus(MainWindow &window)
{
    return window.statusBar()->currentMessage();
}

QString swtActivity(MainWindow &window)
{
    auto *label = window.findChild<QLabel *>(u"StatusActivityLabel"_s);
    return label ? label->text() : u"(no activity label)"_s;
}

// What the window says while the paste waits: the folder named, not "ready".
QString swtSaysWaiting(MainWindow &window, const SwtTree &tree, bool english)
{
    const QString status = swtStatus(window);
    const QString words = english ? u"Waiting for the shared folder"_s : u"の応答を待っています"_s;
    if (!status.contains(words) || !status.contains(tree.share()))
        return u"the status bar says \"%1\""_s.arg(status);
    const QString activity = swtActivity(window);
    if (activity != (english ? u"Waiting for share"_s : u"共有フォルダの応答待ち"_s))
        return u"the activity label says \"%1\""_s.arg(activity);
    return QString();
}

QString swtRun(const QString &row, const SwtTree &tree, PelmoraTest::FuseShare &share)
{
    const bool english = row.endsWith(u"(English)"_s);
    int quits = 0;
    TransferExecutionManager::setQuitFunctionForTesting([&quits] { ++quits; });
    MainWindow window;
    window.resize(1366, 740);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return u"the window is not shown"_s;
    FilePanelManager *panels = window.panelManager();
    if (!QTest::qWaitFor([&] { return panels->panels().size() >= 2; }, SwtPromptlyMs))
        return u"the window has %1 panels, not 2"_s.arg(panels->panels().size());
    FilePanel *onShare = panels->mainPanel();
    FilePanel *other = panels->panels().constFirst() == onShare ? panels->panels().at(1) : panels->panels().first();
    onShare->navigateTo(tree.share());
    other->navigateTo(tree.otherLocal());
    if (!QTest::qWaitFor([&] { return onShare->itemCount() == 1 && other->itemCount() == 0; }, SwtPromptlyMs))
        return u"the panels list %1 and %2 entries"_s.arg(onShare->itemCount()).arg(other->itemCount());
    const bool cut = row.startsWith(u"quit"_s);
    FilePanelFileOperations::setClipboardData({tree.localFile()}, cut ? u"cut"_s : u"copy"_s, other);
    // The kernel answers from what the share told it for a second: the
    // paste must meet the share.
    QElapsedTimer listed;
    listed.start();
    (void)QTest::qWaitFor([&] { return listed.elapsed() > SwtKernelCacheMs; }, 10000);

    PelmoraTest::GuiGapProbe probe;
    // The quit row answers its question itself.
    std::unique_ptr<PelmoraTest::ModalBoxAnswerer> boxes;
    if (!cut)
        boxes = std::make_unique<PelmoraTest::ModalBoxAnswerer>(QMessageBox::Ok);
    share.stop();
    QMetaObject::invokeMethod(onShare, "pasteClipboardContents");
    ShareWaitingTransfers *waits = window.shareWaitingTransfers();
    if (!waits->anyWaitingForShare())
        return u"the paste does not wait for the share"_s;
    if (const QString why = swtSaysWaiting(window, tree, english); !why.isEmpty())
        return u"just after the paste: "_s + why;

    const QByteArray content = swtContent('l');
    bool nothingLands = false;
    if (row.startsWith(u"waiting paste"_s)) {
        const int until = probe.ticks() + SwtStoppedTicks;
        (void)QTest::qWaitFor([&] { return probe.ticks() >= until; }, SwtSettleMs);
        if (const QString why = swtSaysWaiting(window, tree, english); !why.isEmpty())
            return u"while the share does not answer: "_s + why;
    } else if (row == u"local paste beside a waiting one"_s) {
        const QString copied = tree.otherLocal() + u"/local.txt"_s;
        FilePanelFileOperations::setClipboardData({tree.localFile()}, u"copy"_s, onShare);
        QElapsedTimer took;
        took.start();
        QMetaObject::invokeMethod(other, "pasteClipboardContents");
        if (!QTest::qWaitFor([&] { return swtHolds(copied, content) && swtTransfersIdle(); }, SwtPromptlyMs))
            return u"the local paste was not done; the status bar says \"%1\""_s.arg(swtStatus(window));
        std::printf("local paste done in %lld ms beside the waiting one\n", static_cast<long long>(took.elapsed()));
        if (!waits->anyWaitingForShare())
            return u"the paste into the share no longer waits, though the share is stopped"_s;
        // The finished copy's message has its time; then the waiting line is back.
        if (!QTest::qWaitFor([&] { return swtSaysWaiting(window, tree, english).isEmpty(); }, SwtPromptlyMs))
            return u"after the local paste: "_s + swtSaysWaiting(window, tree, english);
    } else if (row == u"second paste into the share"_s) {
        QMetaObject::invokeMethod(onShare, "pasteClipboardContents");
        const QString refusal = swtStatus(window);
        std::printf("after the second paste: %s\n", qPrintable(refusal));
        if (!refusal.contains(u"応答を待っているため、この転送は始めませんでした"_s) || !refusal.contains(tree.share()))
            return u"the second paste was told \"%1\""_s.arg(refusal);
        if (swtActivity(window) != u"共有フォルダの応答待ち"_s)
            return u"beside the refusal the activity label says \"%1\""_s.arg(swtActivity(window));
        // Once the refusal's time is up, the waiting paste's line is back.
        if (!QTest::qWaitFor([&] { return swtSaysWaiting(window, tree, english).isEmpty(); }, SwtPromptlyMs))
            return u"after the refusal: "_s + swtSaysWaiting(window, tree, english);
    } else if (row == u"quit while a move waits"_s) {
        SwtQuestionAnswerer answerer;
        bool closed = false;
        QTimer::singleShot(0, &window, [&] { closed = window.close(); });
        if (!QTest::qWaitFor([&] { return closed; }, SwtPromptlyMs))
            return u"the window did not close; asked: %1"_s.arg(answerer.texts.join(u" | "_s));
        if (answerer.texts.size() != 1 || !answerer.texts.constFirst().contains(tree.share()))
            return u"the question was %1"_s.arg(answerer.texts.join(u" | "_s));
        // Ended by the manager, or by the last window that closed.
        if (quits != 1 && !QGuiApplication::quitOnLastWindowClosed())
            return u"nothing ends the program (asked to end %1 times)"_s.arg(quits);
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (top->isVisible() && !qobject_cast<QMenu *>(top))
                return u"a window stays: %1"_s.arg(top->windowTitle());
        }
        nothingLands = true;
    } else if (row == u"share killed while a paste waits"_s) {
        QElapsedTimer took;
        took.start();
        share.kill();
        const auto told = [&] {
            return std::any_of(boxes->boxes.cbegin(), boxes->boxes.cend(),
                               [](const PelmoraTest::SeenBox &box) { return box.title == u"転送エラー"_s; });
        };
        if (!QTest::qWaitFor(told, SwtPromptlyMs))
            return u"no message said the paste failed; the status bar says \"%1\""_s.arg(swtStatus(window));
        std::printf("killed share told in %lld ms\n", static_cast<long long>(took.elapsed()));
        if (!swtStatus(window).contains(u"接続が切れています"_s))
            return u"the status bar says \"%1\""_s.arg(swtStatus(window));
        if (!waits->isEmpty())
            return u"the failed paste still counts as waiting"_s;
        QString why;
        if (!share.remount(&why))
            return u"the share cannot be mounted again: %1"_s.arg(why);
        nothingLands = true;
    } else {
        return u"no such row: %1"_s.arg(row);
    }
    if (probe.longestMs() > 1500)
        return u"the window did not answer for %1 ms: %2"_s.arg(QString::number(probe.longestMs()), probe.report());

    share.resume();
    if (nothingLands) {
        if (!swtShareThreadPassed(tree.share()))
            return u"the share's thread did not come round"_s;
        const int until = probe.ticks() + 25;
        (void)QTest::qWaitFor([&] { return probe.ticks() >= until; }, SwtSettleMs);
        if (!swtTransfersIdle() || QFileInfo::exists(tree.arrived()))
            return u"a transfer ran after it was cancelled or failed"_s;
        if (!swtHolds(tree.localFile(), content))
            return u"the file the waiting transfer had not touched is not where it was"_s;
        return QString();
    }
    if (!QTest::qWaitFor([&] { return swtHolds(tree.arrived(), content) && swtTransfersIdle(); }, SwtSettleMs))
        return u"the waiting paste did not arrive whole once the share answered"_s;
    if (swtEntries(tree.source()) != QStringList{u"local.txt"_s, u"shown.txt"_s})
        return u"the share holds %1"_s.arg(swtEntries(tree.source()).join(u", "_s));
    if (!QTest::qWaitFor([&] { return waits->isEmpty() && !swtStatus(window).contains(tree.share()); }, SwtPromptlyMs))
        return u"once it ran, the status bar still says \"%1\""_s.arg(swtStatus(window));
    return QString();
}

QString swtScenario(const SwtTree &tree, const QString &row)
{
    AppSettingsStore::setValue(u"startup/language"_s, row.endsWith(u"(English)"_s) ? u"en"_s : u"ja"_s);
    AppSettingsStore::setValue(u"startup/panelCount"_s, 2);
    AppSettingsStore::setValue(u"update/checkOnStartup"_s, false);
    AppSettingsStore::setValue(u"operation/pasteToReservation"_s, false);
    AppSettingsStore::save();
    for (const QString &folder : {tree.source(), tree.share(), tree.local(), tree.otherLocal()}) {
        if (::mkdir(NativePath::encode(folder).constData(), 0755) != 0)
            return u"cannot make %1"_s.arg(folder);
    }
    if (!PelmoraTest::writeFile(tree.source() + u"/shown.txt"_s, swtContent('s'))
        || !PelmoraTest::writeFile(tree.localFile(), swtContent('l')))
        return u"cannot write the files"_s;
    PelmoraTest::FuseShare share;
    QString why;
    if (!share.mount(tree.source(), tree.share(), &why))
        return u"the FUSE share cannot be mounted: %1"_s.arg(why);
    const QString problem = swtRun(row, tree, share);
    share.resume();
    QThreadPool::globalInstance()->waitForDone();
    return problem;
}

// The boxes of waiting transfers, on a laptop's screen.
int swtAuditHelper(const QStringList &arguments)
{
    const QByteArray platform = "offscreen:configfile=" + arguments.value(0).toLocal8Bit();
    qputenv("QT_QPA_PLATFORM", platform);
    int argc = 1;
    char name[] = "mainwindow_tests";
    char *argv[] = {name, nullptr};
    QApplication app(argc, argv);
    const QStringList folders{u"/mnt/nas/写真/2024年の旅行/一日目"_s, u"/media/share/Documents/Quarterly reports"_s};
    QStringList problems;
    problems += PelmoraTest::auditInLanguages(
        [&folders] {
            std::unique_ptr<QWidget> box = ShareWaitBoxes::cancelQuestion(nullptr, folders, true);
            return box;
        },
        {}, {u"ja"_s, u"en"_s}, u"share-wait-quit-question"_s);
    problems += PelmoraTest::auditInLanguages(
        [&folders] {
            std::unique_ptr<QWidget> box = ShareWaitBoxes::cancelQuestion(nullptr, folders, false);
            return box;
        },
        {}, {u"ja"_s, u"en"_s}, u"share-wait-cancel-question"_s);
    problems += PelmoraTest::auditInLanguages(
        [&folders] {
            return std::unique_ptr<QWidget>(ShareWaitBoxes::failureNotice(
                nullptr, QCoreApplication::translate("DirectTransferCheck",
                                                     "転送できませんでした。共有フォルダ「%1」への接続が切れています。何も転送していません。")
                             .arg(folders.constFirst())));
        },
        {}, {u"ja"_s, u"en"_s}, u"share-wait-failure-notice"_s);
    std::printf("%s\n", qPrintable(problems.join(u'\n')));
    return problems.isEmpty() ? 0 : 1;
}

int swtHelper(const QStringList &arguments)
{
    if (arguments.value(0).endsWith(u".json"_s))
        return swtAuditHelper(arguments);
    SwtTree tree;
    tree.root = arguments.value(0);
    const QString row = arguments.value(1);
    return PelmoraTest::runInPrivateMountNamespace("mainwindow-share-wait-helper",
                                                   [&tree, &row] { return swtScenario(tree, row); });
}

} // namespace

class TestMainWindowTransfersOnStoppedShare : public QObject
{
    Q_OBJECT
private slots:
    void waitingTransfer_data()
    {
        QTest::addColumn<QString>("row");
        for (const char *row : {"waiting paste", "waiting paste (English)", "local paste beside a waiting one",
                                "second paste into the share", "quit while a move waits",
                                "share killed while a paste waits"})
            QTest::newRow(row) << QString::fromLatin1(row);
    }
    void waitingTransfer()
    {
        QFETCH(QString, row);
        static int rowNumber = 0;
        PelmoraTest::useFreshDataRoot(u"share-wait-%1"_s.arg(++rowNumber));
        QTemporaryDir dir(PelmoraTest::sandboxRoot() + u"/share-wait-XXXXXX"_s);
        QVERIFY(dir.isValid());
        const PelmoraTest::HelperResult result = PelmoraTest::runHelper({dir.path(), row}, 150000);
        QVERIFY(result.started);
        QVERIFY2(result.exitStatus == QProcess::NormalExit, result.standardError.right(2000).constData());
        qInfo().noquote() << row << ":" << QString::fromLocal8Bit(result.standardOutput.trimmed());
        QVERIFY2(result.exitCode == 0, (result.standardOutput + result.standardError.right(2000)).constData());
    }

    void boxesFitALaptopScreen()
    {
        PelmoraTest::runHelperOnScreen(u"share-wait-boxes"_s, 1366, 768);
    }
};

PELMORA_TEST_MAIN_WITH_HELPER(TestMainWindowTransfersOnStoppedShare, swtHelper)
#include "tst_mainwindowtransfersonstoppedshare.moc"
