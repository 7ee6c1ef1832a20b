#include "FuseShare.h"
#include "GuiGapProbe.h"
#include "LayoutAudit.h"
#include "PrivateMountNamespace.h"
#include "RenameDialogAnswerer.h"
#include "TestSupport.h"

#include "app/AppSettingsStore.h"
#include "mainwindow/MainWindow.h"
#include "panels/FilePanel.h"
#include "panels/FilePanelManager.h"
#include "panels/FilePanelTexts.h"
#include "panels/RenameDialog.h"
#include "platform/NativePath.h"
#include "platform/OffThreadTask.h"
#include "platform/ShareCallGuard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <memory>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

// The commands of a file panel on a share that answers, but slowly and one
// call at a time (a FUSE file system that serves each request after a
// delay, as an sftp server or a busy NAS with one disk does): the panel
// lists the folder without saying that the share does not answer, and new
// folder, new text file, rename and properties do what was asked, while
// the window keeps answering.
namespace {

// What the user waits for at most for each command.
constexpr qint64 SlowCmdCompleteMs = 30000;
// The panel is looked at this long after it was opened.
constexpr qint64 SlowCmdLookAfterMs = 20000;
// The longest the window may not answer.
constexpr qint64 SlowCmdLongestGapMs = 1500;

// Tells on stderr what the helper does, so that a row that runs out of time
// shows where it was.
void slowCmdStep(PelmoraTest::GuiGapProbe &probe, const QString &step)
{
    probe.setStep(step);
    std::fprintf(stderr, "step: %s\n", qPrintable(step));
    std::fflush(stderr);
}

bool slowCmdMakeFolder(const QString &path)
{
    return ::mkdir(NativePath::encode(path).constData(), 0755) == 0;
}

// The notice that the share does not answer (a slow share's first read is
// told as reading, which is true).
bool slowCmdNoticeShown(FilePanel *panel)
{
    auto *label = panel->findChild<QLabel *>(u"FolderStateLabel"_s);
    return label && label->isVisibleTo(panel) && !label->text().isEmpty()
           && label->property("folderState").toString() == u"NotAnswering"_s;
}

// Closes a rename dialog that shows an error (the command was refused or
// failed) and keeps what it said, so that a failing row ends.
class SlowCmdRefusals : public QObject
{
public:
    SlowCmdRefusals()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto *dialog = qobject_cast<RenameDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            if (dialog != m_dialog) {
                m_dialog = dialog;
                m_since.start();
            }
            auto *error = dialog->findChild<QLabel *>(u"RenameErrorLabel"_s);
            if (error && error->isVisible() && !error->text().isEmpty()) {
                said << error->text();
                dialog->reject();
            } else if (m_since.elapsed() > SlowCmdCompleteMs) {
                said << u"(still waiting after 30 s)"_s;
                dialog->reject();
            }
        });
        m_timer.start(20);
    }
    QStringList said;

private:
    QTimer m_timer;
    QPointer<QDialog> m_dialog;
    QElapsedTimer m_since;
};

struct SlowCmdTree
{
    QString root;
    QString source() const { return root + u"/source"_s; }
    QString share() const { return root + u"/the share"_s; }
    QString shown() const { return share() + u"/shown"_s; }
    QString shownSource() const { return source() + u"/shown"_s; }
    QString local() const { return root + u"/local"_s; }
};

// Gives the command, then waits until `done` (read on the server side, not
// through the share) and returns how long it took, or -1.
qint64 slowCmdTimed(const std::function<void()> &command, const std::function<bool()> &done)
{
    QElapsedTimer clock;
    clock.start();
    command();
    if (!QTest::qWaitFor(done, int(SlowCmdCompleteMs)))
        return -1;
    return clock.elapsed();
}

// Waits until every command handed to the share's thread before has ended.
bool slowCmdDrain(const QString &path)
{
    QObject receiver;
    auto ended = std::make_shared<std::atomic_bool>(false);
    OffThreadTask::run(
        &receiver, {path}, [path] { ShareCallGuard::run(path, [] {}); }, [ended] { *ended = true; });
    return QTest::qWaitFor([&] { return ended->load(); }, 60000);
}

// The dialog waiting for a stopped share and the properties box waiting for
// the rights, in both languages on the smallest screen; the waiting
// commands are withdrawn with their dialogs and change nothing.
QString slowCmdAudit(const SlowCmdTree &tree, PelmoraTest::FuseShare &share)
{
    share.stop();
    int made = 0;
    bool waited = true;
    QStringList problems = PelmoraTest::auditInLanguages(
        [&] {
            auto dialog = std::make_unique<RenameDialog>(RenameDialog::NewFolder);
            dialog->initializeNewFolder(tree.shown());
            dialog->findChild<QLineEdit *>()->setText(u"audit %1"_s.arg(++made));
            auto *buttons = dialog->findChild<QDialogButtonBox *>();
            for (QAbstractButton *button : buttons->buttons()) {
                if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole)
                    button->click();
            }
            auto *wait = dialog->findChild<QLabel *>(u"RenameWaitLabel"_s);
            waited = waited && dialog->isWaitingForShare() && wait && !wait->isHidden();
            return std::unique_ptr<QWidget>(std::move(dialog));
        },
        {}, {u"ja"_s, u"en"_s}, u"slow-share-rename-waiting"_s);
    FilePanelTexts::LocalItemFacts facts;
    facts.fileName = u"renamed.txt"_s;
    facts.absolutePath = tree.shown() + u"/renamed.txt"_s;
    facts.size = 5;
    facts.accessPending = true;
    problems += PelmoraTest::auditInLanguages(
        [&] {
            auto box = std::make_unique<QMessageBox>(QMessageBox::Information, FilePanel::tr("プロパティ"),
                                                     FilePanelTexts::localProperties(facts), QMessageBox::Ok);
            box->setObjectName(u"PropertiesBox"_s);
            return std::unique_ptr<QWidget>(std::move(box));
        },
        {}, {u"ja"_s, u"en"_s}, u"slow-share-properties-waiting"_s);
    share.resume();
    if (!slowCmdDrain(tree.shown()))
        return u"the share's thread never ended its commands"_s;
    for (int i = 1; i <= made; ++i) {
        if (QFileInfo::exists(tree.shownSource() + u"/audit %1"_s.arg(i)))
            return u"a folder whose dialog was closed while it waited was made later"_s;
    }
    if (!waited)
        return u"a dialog did not say that it waited for the share"_s;
    return problems.isEmpty() ? QString() : u"layout: "_s + problems.join(u"; "_s);
}

// The share stops for longer than its limit (shortened here) while a new
// folder waits for it. When the command had not sent its change yet, the
// dialog says the usual failure; when it had, the dialog says the change
// was sent and is undone once the share answers, and then that it was
// undone. Either way, once the share answers again the folder is not there.
QString slowCmdStoppedPastLimit(const SlowCmdTree &tree, PelmoraTest::FuseShare &share, FilePanel *panel,
                                SlowCmdRefusals &refusals)
{
    ShareCallGuard::setHungAfterMsForTesting(2000);
    share.stop();
    PelmoraTest::GuiGapProbe probe;
    slowCmdStep(probe, u"new folder, share stopped"_s);
    refusals.said.clear();
    QElapsedTimer clock;
    clock.start();
    PelmoraTest::answerRenameDialog(u"too late"_s);
    QMetaObject::invokeMethod(panel, "createNewFolder", Qt::QueuedConnection);
    const QString pendingText = RenameDialog::tr(
        "共有が応答しません。変更は共有に送られています。共有が応答したときに元に戻し、結果をお知らせします。");
    const auto label = [](RenameDialog *dialog, const QString &name) {
        auto *shown = dialog->findChild<QLabel *>(name);
        return shown && shown->isVisible() ? shown->text() : QString();
    };
    // The dialog runs its own event loop: it is watched from there. Once
    // it says the change was sent, the share answers again, and the dialog
    // then tells that the change was undone.
    bool pending = false;
    QString undoneSaid;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<RenameDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        if (!pending && label(dialog, u"RenameWaitLabel"_s) == pendingText) {
            pending = true;
            std::printf("stopped past the limit: the dialog says the change was sent after %lld ms\n",
                        static_cast<long long>(clock.elapsed()));
            share.resume();
        }
        if (pending && undoneSaid.isEmpty() && !label(dialog, u"RenameResultLabel"_s).isEmpty()) {
            undoneSaid = label(dialog, u"RenameResultLabel"_s);
            dialog->reject();
        }
    });
    watch.start(20);
    const bool failed = QTest::qWaitFor(
        [&] { return (pending && !undoneSaid.isEmpty()) || !refusals.said.isEmpty(); }, 60000);
    watch.stop();
    std::printf("stopped past the limit: %s after %lld ms, longest GUI gap %lld ms\n",
                pending ? "sent, then undone" : failed ? "failed" : "not failed",
                static_cast<long long>(clock.elapsed()), static_cast<long long>(probe.longestMs()));
    std::fflush(stdout);
    share.resume();
    ShareCallGuard::setHungAfterMsForTesting(0);
    const QWidget *modal = QApplication::activeModalWidget();
    const QString open = modal ? QString::fromLatin1(modal->metaObject()->className()) : u"no dialog"_s;
    (void)QTest::qWaitFor([] { return !QApplication::activeModalWidget(); }, 10000);
    if (!failed)
        return u"a new folder on a share stopped past its limit did not fail (%1 open)"_s.arg(open);
    if (pending) {
        std::printf("stopped past the limit, the dialog said: %s / %s\n", qPrintable(pendingText),
                    qPrintable(undoneSaid));
        if (undoneSaid != RenameDialog::tr("送った変更は元に戻しました。何も変更されていません。"))
            return u"a new folder sent to a stopped share was not told undone once it answered: \"%1\""_s.arg(
                undoneSaid);
    } else {
        std::printf("stopped past the limit, the dialog said: %s\n", qPrintable(refusals.said.join(u"; "_s)));
        if (refusals.said != QStringList{u"フォルダーを作成できませんでした。"_s})
            return u"a new folder on a stopped share said: %1"_s.arg(refusals.said.join(u"; "_s));
    }
    if (!slowCmdDrain(tree.shown()))
        return u"the share's thread never ended its commands"_s;
    if (QFileInfo::exists(tree.shownSource() + u"/too late"_s))
        return u"the folder the user was told could not be made was made later"_s;
    return QString();
}

QString slowCmdRun(const SlowCmdTree &tree, PelmoraTest::FuseShare &share, int delayMs)
{
    MainWindow window;
    window.resize(1366, 740);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return u"the window is not shown"_s;
    FilePanelManager *panels = window.panelManager();
    if (!QTest::qWaitFor([&] { return panels->panels().size() >= 2; }, 20000))
        return u"the window has %1 panels, not 2"_s.arg(panels->panels().size());
    FilePanel *panel = panels->mainPanel();
    PelmoraTest::GuiGapProbe probe;
    SlowCmdRefusals refusals;

    // The panel on the share: its rows, and no notice then or 20 s on.
    slowCmdStep(probe, u"listing"_s);
    QElapsedTimer opened;
    opened.start();
    bool noticeSeen = false;
    QTimer noticeWatch;
    QObject::connect(&noticeWatch, &QTimer::timeout, [&] { noticeSeen = noticeSeen || slowCmdNoticeShown(panel); });
    noticeWatch.start(20);
    panel->navigateTo(tree.shown());
    if (!QTest::qWaitFor([&] { return panel->itemCount() == 3; }, int(SlowCmdLookAfterMs)))
        return u"the panel lists %1 entries, not 3, %2 ms after it was opened"_s.arg(
            QString::number(panel->itemCount()), QString::number(opened.elapsed()));
    const qint64 listedMs = opened.elapsed();
    (void)QTest::qWaitFor([&] { return opened.elapsed() >= SlowCmdLookAfterMs; }, int(SlowCmdLookAfterMs) + 5000);
    const int rowsLater = panel->itemCount();
    const bool noticeLater = slowCmdNoticeShown(panel);
    std::printf("%d ms/call: rows in %lld ms; at %lld ms: %d rows, notice %s, notice ever %s\n", delayMs,
                static_cast<long long>(listedMs), static_cast<long long>(opened.elapsed()), rowsLater,
                noticeLater ? "shown" : "not shown", noticeSeen ? "shown" : "not shown");
    if (rowsLater != 3 || noticeLater || noticeSeen)
        return u"20 s after it was opened the panel lists %1 rows, its notice %2 (ever: %3)"_s.arg(
            QString::number(rowsLater), noticeLater ? u"shown"_s : u"not shown"_s,
            noticeSeen ? u"shown"_s : u"not shown"_s);

    // New folder (Ctrl+Shift+N).
    slowCmdStep(probe, u"new folder"_s);
    const QString madeFolder = tree.shownSource() + u"/made folder"_s;
    const qint64 folderMs = slowCmdTimed(
        [&] {
            PelmoraTest::answerRenameDialog(u"made folder"_s);
            QMetaObject::invokeMethod(panel, "createNewFolder", Qt::QueuedConnection);
        },
        [&] { return QFileInfo(madeFolder).isDir() && !QApplication::activeModalWidget(); });

    // Rename (F2) of a listed file.
    slowCmdStep(probe, u"rename"_s);
    const QString renamed = tree.shownSource() + u"/renamed.txt"_s;
    const qint64 renameMs = slowCmdTimed(
        [&] {
            panel->selectFileInCurrentView(tree.shown() + u"/file.txt"_s);
            PelmoraTest::answerRenameDialog(u"renamed"_s);
            QMetaObject::invokeMethod(panel, "renameSelectedItem", Qt::QueuedConnection);
        },
        [&] {
            return QFileInfo::exists(renamed) && !QFileInfo::exists(tree.shownSource() + u"/file.txt"_s)
                   && !QApplication::activeModalWidget();
        });

    // New text file.
    slowCmdStep(probe, u"new text file"_s);
    const QString madeFile = tree.shownSource() + u"/made file.txt"_s;
    const qint64 fileMs = slowCmdTimed(
        [&] {
            PelmoraTest::answerRenameDialog(u"made file"_s);
            QMetaObject::invokeMethod(panel, "createNewFile", Qt::QueuedConnection);
        },
        [&] { return QFileInfo(madeFile).isFile() && !QApplication::activeModalWidget(); });

    // Properties of the renamed file, once the panel lists it.
    slowCmdStep(probe, u"properties"_s);
    QString propertiesText;
    qint64 propertiesMs = -1;
    const QString renamedShown = tree.shown() + u"/renamed.txt"_s;
    if (QTest::qWaitFor(
            [&] {
                panel->selectFileInCurrentView(renamedShown);
                return panel->selectedFilePaths() == QStringList{renamedShown};
            },
            int(SlowCmdCompleteMs))) {
        // The box is modal: it is read, and closed once it shows the rights
        // (or after the time allowed), from inside its own event loop.
        QElapsedTimer asked;
        bool closed = false;
        QTimer boxWatch;
        QObject::connect(&boxWatch, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || box->objectName() != u"PropertiesBox"_s)
                return;
            propertiesText = box->text();
            const bool rights = propertiesText.contains(u"権限: 読み取り可"_s);
            if (rights && propertiesMs < 0)
                propertiesMs = asked.elapsed();
            if (rights || asked.elapsed() > SlowCmdCompleteMs) {
                closed = true;
                box->accept();
            }
        });
        boxWatch.start(20);
        asked.start();
        QMetaObject::invokeMethod(panel, "showSelectedProperties", Qt::QueuedConnection);
        (void)QTest::qWaitFor([&] { return closed; }, int(SlowCmdCompleteMs) + 10000);
    }
    (void)QTest::qWaitFor([] { return !QApplication::activeModalWidget(); }, 10000);
    std::printf("%d ms/call: new folder %lld ms, rename %lld ms, new text file %lld ms, properties %lld ms\n",
                delayMs, static_cast<long long>(folderMs), static_cast<long long>(renameMs),
                static_cast<long long>(fileMs), static_cast<long long>(propertiesMs));
    std::printf("%d ms/call: properties said: %s\n", delayMs,
                qPrintable(QString(propertiesText).replace(u'\n', u" | "_s)));
    std::fflush(stdout);
    const qint64 longest = probe.longestMs();
    std::printf("%d ms/call: longest GUI gap %lld ms in %s\n", delayMs, static_cast<long long>(longest),
                qPrintable(probe.longestIn()));
    if (!refusals.said.isEmpty())
        return u"a dialog said: %1"_s.arg(refusals.said.join(u"; "_s));
    if (folderMs < 0)
        return u"the folder was not made within 30 s"_s;
    if (renameMs < 0)
        return u"the file was not renamed within 30 s"_s;
    if (fileMs < 0)
        return u"the text file was not made within 30 s"_s;
    if (propertiesMs < 0)
        return u"the properties never showed the rights: %1"_s.arg(propertiesText);
    if (longest > SlowCmdLongestGapMs)
        return u"the window did not answer for %1 ms (%2)"_s.arg(QString::number(longest), probe.longestIn());
    // The panel still lists its folder, now with what was made.
    if (!QTest::qWaitFor([&] { return panel->itemCount() == 5 && !slowCmdNoticeShown(panel); }, 30000))
        return u"the panel lists %1 entries, its notice %2"_s.arg(
            QString::number(panel->itemCount()), slowCmdNoticeShown(panel) ? u"shown"_s : u"not shown"_s);
    if (const QString why = slowCmdAudit(tree, share); !why.isEmpty())
        return why;
    return slowCmdStoppedPastLimit(tree, share, panel, refusals);
}

QString slowCmdScenario(const SlowCmdTree &tree, int delayMs)
{
    AppSettingsStore::setValue(u"startup/language"_s, u"ja"_s);
    AppSettingsStore::setValue(u"startup/panelCount"_s, 2);
    AppSettingsStore::setValue(u"update/checkOnStartup"_s, false);
    AppSettingsStore::save();
    QThreadPool::globalInstance()->setMaxThreadCount(2);
    for (const QString &folder : {tree.source(), tree.share(), tree.shownSource(),
                                  tree.shownSource() + u"/folder"_s, tree.local()}) {
        if (!slowCmdMakeFolder(folder))
            return u"cannot make %1"_s.arg(folder);
    }
    if (!PelmoraTest::writeFile(tree.shownSource() + u"/file.txt"_s, "file")
        || !PelmoraTest::writeFile(tree.shownSource() + u"/other.txt"_s, "other"))
        return u"cannot write the files"_s;
    PelmoraTest::FuseShare share;
    QString why;
    if (!share.mountSlow(tree.source(), tree.share(), delayMs, &why))
        return u"the slow share cannot be mounted: %1"_s.arg(why);
    const QString problem = slowCmdRun(tree, share, delayMs);
    share.resume();
    QThreadPool::globalInstance()->waitForDone();
    return problem;
}

int slowCmdHelper(const QStringList &arguments)
{
    SlowCmdTree tree;
    tree.root = arguments.value(0);
    const int delayMs = arguments.value(1).toInt();
    // The smallest screen the program must work on.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(arguments.value(2)));
    return PelmoraTest::runInPrivateMountNamespace("panels-slow-share-helper",
                                                   [&tree, delayMs] { return slowCmdScenario(tree, delayMs); });
}

} // namespace

class TestPanelCommandsOnSlowShare : public QObject
{
    Q_OBJECT
private slots:
    void commandsComplete_data()
    {
        QTest::addColumn<int>("delayMs");
        QTest::newRow("0.6 s a call") << 600;
        QTest::newRow("1.5 s a call") << 1500;
    }
    void commandsComplete()
    {
        QFETCH(int, delayMs);
        static int rowNumber = 0;
        PelmoraTest::useFreshDataRoot(u"commands-on-slow-share-%1"_s.arg(++rowNumber));
        QTemporaryDir dir(PelmoraTest::sandboxRoot() + u"/slow-share-XXXXXX"_s);
        QVERIFY(dir.isValid());
        const QString screen = dir.filePath(u"screen.json"_s);
        QVERIFY(PelmoraTest::writeFile(screen, R"({"screens":[{"name":"small","x":0,"y":0,"width":1366,)"
                                               R"("height":768,"logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})"));
        const PelmoraTest::HelperResult result =
            PelmoraTest::runHelper({dir.path(), QString::number(delayMs), screen}, 280000);
        QVERIFY(result.started);
        QVERIFY2(result.exitStatus == QProcess::NormalExit, result.standardError.right(2000).constData());
        qInfo().noquote() << QString::fromLocal8Bit(result.standardOutput.trimmed());
        QVERIFY2(result.exitCode == 0, (result.standardOutput + result.standardError.right(2000)).constData());
    }
};

PELMORA_TEST_MAIN_WITH_HELPER(TestPanelCommandsOnSlowShare, slowCmdHelper)
#include "tst_panelcommandsonslowshare.moc"
