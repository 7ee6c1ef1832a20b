#include "FuseShare.h"
#include "LayoutAudit.h"
#include "PrivateMountNamespace.h"
#include "X11Fixture.h"

#include "panels/RenameDialog.h"
#include "platform/NativePath.h"
#include "platform/OffThreadTask.h"
#include "platform/ShareCallGuard.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QMetaEnum>
#include <QThreadPool>

#include <atomic>
#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

// A command given in a panel on a share that stops answering while it
// changes the share (the test daemon held while it serves the change), on a
// real X server with real keys: F2 or Ctrl+Shift+N, a name, Return. Once
// the share's limit has passed, the dialog says the change was sent and
// promises to tell what comes of it. Closed with Escape, the panel says its
// share does not answer (no rows, no count, not "ready"); once the share
// answers, the user is told over the main window that the change was
// undone, by the entry's names, and the panel lists the folder again. Left
// open, the dialog tells the same, never that the user cancelled.
namespace {

// Each call of the share takes this long; its limit is shortened from 20 s.
constexpr int ShareAnswersDelayMs = 600;
constexpr int ShareAnswersLimitMs = 3000;
constexpr int ShareAnswersHelperMs = 240000;

struct ShareAnswersTree
{
    QString root;
    QString source() const { return root + u"/source"_s; }
    QString share() const { return root + u"/the share"_s; }
    QString shown() const { return share() + u"/shown"_s; }
    QString shownSource() const { return source() + u"/shown"_s; }
    QString log() const { return root + u"/share.log"_s; }
};

QString shareAnswersStateName(LocalFolderModel::FolderState state)
{
    return QString::fromLatin1(QMetaEnum::fromType<LocalFolderModel::FolderState>().valueToKey(int(state)));
}

QLabel *shareAnswersLabel(QWidget *window, const QString &name)
{
    return window ? window->findChild<QLabel *>(name) : nullptr;
}

// What the panel and the status bar say, for the figures and the failures.
QString shareAnswersSays(MainWindow &window, FilePanel *panel)
{
    QLabel *notice = shareAnswersLabel(panel, u"FolderStateLabel"_s);
    QLabel *items = shareAnswersLabel(&window, u"StatusItemCountLabel"_s);
    QLabel *activity = shareAnswersLabel(&window, u"StatusActivityLabel"_s);
    return u"state %1, %2 rows, notice %3, status \"%4\", activity \"%5\""_s.arg(
        shareAnswersStateName(panel->folderState()), QString::number(panel->itemCount()),
        notice && notice->isVisibleTo(panel) ? u"\"%1\""_s.arg(notice->text()) : u"hidden"_s,
        items ? items->text() : QString(), activity ? activity->text() : QString());
}

// The panel says that its share does not answer, in the window's language,
// and shows no rows as the folder's now: no count, not "ready".
bool shareAnswersToldSilent(MainWindow &window, FilePanel *panel, bool english)
{
    QLabel *notice = shareAnswersLabel(panel, u"FolderStateLabel"_s);
    QLabel *items = shareAnswersLabel(&window, u"StatusItemCountLabel"_s);
    QLabel *activity = shareAnswersLabel(&window, u"StatusActivityLabel"_s);
    return panel->folderState() == LocalFolderModel::FolderState::NotAnswering && panel->itemCount() == 0 && notice
           && notice->isVisibleTo(panel) && notice->text().contains(english ? u"does not answer"_s : u"応答しません"_s)
           && items && items->text() == panel->folderStatusText()
           && !items->text().contains(english ? u"item"_s : u"項目"_s) && activity
           && activity->text() != (english ? u"Ready"_s : u"準備完了"_s);
}

bool shareAnswersListed(MainWindow &window, FilePanel *panel, int rows)
{
    QLabel *notice = shareAnswersLabel(panel, u"FolderStateLabel"_s);
    QLabel *items = shareAnswersLabel(&window, u"StatusItemCountLabel"_s);
    return panel->folderState() == LocalFolderModel::FolderState::Listed && panel->itemCount() == rows && notice
           && !notice->isVisibleTo(panel) && items && items->text().startsWith(QString::number(rows));
}

QString shareAnswersShown(QWidget *dialog, const QString &name)
{
    QLabel *label = shareAnswersLabel(dialog, name);
    return label && label->isVisible() ? label->text() : QString();
}

// Waits until every call handed to the share's thread before has ended.
bool shareAnswersDrain(const QString &path)
{
    QObject receiver;
    auto ended = std::make_shared<std::atomic_bool>(false);
    OffThreadTask::run(
        &receiver, {path}, [path] { ShareCallGuard::run(path, [] {}); }, [ended] { *ended = true; });
    return QTest::qWaitFor([&] { return ended->load(); }, 60000);
}

QString shareAnswersRun(const ShareAnswersTree &tree, PelmoraTest::FuseShare &share, const QString &language,
                        const QString &mode)
{
    const bool english = language == u"en"_s;
    const bool rename = mode.startsWith(u"rename"_s);
    const bool keptOpen = mode.contains(u"kept open"_s);
    x11StoreStartSettings(language);
    auto window = x11ShownMainWindow();
    if (!window)
        return u"the main window is not shown and active"_s;
    X11Driver x;
    if (!x.isOpen())
        return x.error();
    X11MenuWatch noToolTips;
    FilePanel *panel = window->panelManager()->activePanel();
    if (!panel)
        return u"no panel"_s;
    panel->navigateTo(tree.shown());
    if (!QTest::qWaitFor([&] { return shareAnswersListed(*window, panel, 3); }, 30000))
        return u"the share's folder is not listed: "_s + shareAnswersSays(*window, panel);
    ShareCallGuard::setHungAfterMsForTesting(ShareAnswersLimitMs);

    const QString name = rename ? u"renamed"_s : u"made"_s;
    const QString changed = tree.shownSource() + (rename ? u"/renamed.txt"_s : u"/made"_s);
    const QByteArray request = rename ? "slowRename" : "slowMkdir";
    const QString pendingText = RenameDialog::tr(
        "共有が応答しません。変更は共有に送られています。共有が応答したときに元に戻し、結果をお知らせします。");
    QElapsedTimer clock;
    QAbstractItemView *view = nullptr;
    QPoint row;
    QPointer<RenameDialog> dialog;
    QPointer<QMessageBox> box;
    bool typed = true;
    bool stopped = false;
    qint64 stoppedAt = -1;
    qint64 promisedAt = -1;
    qint64 silentAt = -1;
    qint64 toldAt = -1;
    QString told;
    QString silentSaid;
    QString auditProblems;
    X11Script script;
    script.waitUntil(u"file.txt listed"_s,
                     [&] {
                         view = panel->currentItemView();
                         row = x11RowPoint(view, u"file.txt"_s);
                         return !row.isNull() && x11NothingOpen(x);
                     })
        .then(u"click file.txt"_s, [&] { x.click(row); })
        .waitUntil(u"file.txt selected"_s,
                   [&] { return panel->selectedFilePaths() == QStringList{tree.shown() + u"/file.txt"_s}; })
        .then(rename ? u"F2"_s : u"Ctrl+Shift+N"_s,
              [&] {
                  typed = rename ? x.tap(X11Driver::F2)
                                 : x.tap('n', Qt::ControlModifier | Qt::ShiftModifier);
              })
        .waitUntil(u"the dialog open, its name field with the focus"_s,
                   [&] {
                       dialog = qobject_cast<RenameDialog *>(QApplication::activeModalWidget());
                       auto *edit = dialog ? dialog->findChild<QLineEdit *>() : nullptr;
                       return edit && x11WindowSettled(dialog) && edit->hasFocus();
                   })
        .then(u"type the name, Return"_s,
              [&] {
                  typed = typed && x.tap('a', Qt::ControlModifier) && x.type(name) && x.tap(X11Driver::Return);
                  clock.start();
              })
        .waitUntil(u"the share serves the change"_s,
                   [&] { return PelmoraTest::readFile(tree.log()).contains(request); })
        .then(u"the share stops answering"_s,
              [&] {
                  stopped = share.stop();
                  stoppedAt = clock.elapsed();
              })
        .waitUntil(u"the dialog promises to tell what comes of the change"_s,
                   [&] {
                       if (!dialog || shareAnswersShown(dialog, u"RenameWaitLabel"_s) != pendingText)
                           return false;
                       promisedAt = clock.elapsed();
                       return true;
                   });
    if (keptOpen) {
        script.then(u"the share answers again"_s, [&] { share.resume(); })
            .waitUntil(u"the open dialog tells what came of the change"_s,
                       [&] {
                           told = dialog ? shareAnswersShown(dialog, u"RenameResultLabel"_s) : QString();
                           if (told.isEmpty())
                               return false;
                           toldAt = clock.elapsed();
                           if (const QStringList problems = PelmoraTest::auditLayout(dialog); !problems.isEmpty())
                               auditProblems = problems.join(u"; "_s);
                           PelmoraTest::saveGrabArtifact(dialog, u"x11-share-answers-open-%1-%2"_s.arg(
                                                                     rename ? u"rename"_s : u"folder"_s, language));
                           return true;
                       })
            .then(u"Escape closes the dialog"_s, [&] { x.tap(X11Driver::Escape); })
            .waitUntil(u"the dialog closed"_s, [&] { return !dialog || !dialog->isVisible(); });
    } else {
        script.then(u"Escape closes the dialog"_s, [&] { x.tap(X11Driver::Escape); })
            .waitUntil(u"the dialog closed"_s, [&] { return !dialog || !dialog->isVisible(); })
            .waitUntil(u"the panel says its share does not answer"_s,
                       [&] {
                           silentSaid = shareAnswersSays(*window, panel);
                           if (!shareAnswersToldSilent(*window, panel, english))
                               return false;
                           silentAt = clock.elapsed();
                           QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                           if (const QStringList problems = PelmoraTest::auditLayout(window.get(), {u"PathBar"_s});
                               !problems.isEmpty())
                               auditProblems = problems.join(u"; "_s);
                           PelmoraTest::saveGrabArtifact(window.get(), u"x11-share-answers-silent-%1-%2"_s.arg(
                                                                           rename ? u"rename"_s : u"folder"_s, language));
                           return true;
                       })
            .then(u"the share answers again"_s, [&] { share.resume(); })
            .waitUntil(u"the user is told over the main window"_s,
                       [&] {
                           box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                           if (!box || !box->isVisible() || !x11WindowSettled(box))
                               return false;
                           told = box->text();
                           toldAt = clock.elapsed();
                           if (const QStringList problems = PelmoraTest::auditLayout(box); !problems.isEmpty())
                               auditProblems = problems.join(u"; "_s);
                           PelmoraTest::saveGrabArtifact(box, u"x11-share-answers-told-%1-%2"_s.arg(
                                                                  rename ? u"rename"_s : u"folder"_s, language));
                           return true;
                       })
            .then(u"Return closes the box"_s, [&] { x.tap(X11Driver::Return); })
            .waitUntil(u"the box closed"_s, [&] { return !box || !box->isVisible(); });
    }
    const bool ran = script.run(90000);
    share.resume();
    std::printf("%s, %s: the share stopped %lld ms after Return, the dialog promised at %lld ms, the panel told "
                "the share silent at %lld ms (%s), told at %lld ms: %s\n",
                qPrintable(mode), qPrintable(language), static_cast<long long>(stoppedAt),
                static_cast<long long>(promisedAt), static_cast<long long>(silentAt), qPrintable(silentSaid),
                static_cast<long long>(toldAt), qPrintable(told));
    std::fflush(stdout);
    if (!ran)
        return script.error() + u" / "_s + shareAnswersSays(*window, panel);
    if (!typed || !stopped)
        return u"the keys could not be typed or the share not stopped: "_s + x.error();
    if (!auditProblems.isEmpty())
        return u"layout: "_s + auditProblems;
    // What was told: undone, by the entry's names, in the window's
    // language, never that the user cancelled.
    if (told.contains(RenameDialog::tr("キャンセルしました。何も変更されていません。")) || told.contains(u"キャンセル"_s)
        || told.contains(u"Cancel"_s, Qt::CaseInsensitive))
        return u"the user, who never cancelled, was told: "_s + told;
    if (keptOpen) {
        // The dialog, whose heading names the entry, says the change was
        // undone.
        if (told != RenameDialog::tr("送った変更は元に戻しました。何も変更されていません。"))
            return u"the open dialog said: "_s + told;
    } else if (!told.contains(english ? u"The share answered"_s : u"共有が応答"_s)) {
        return u"what was told is not the share's answer in the window's language: "_s + told;
    } else if (!told.contains(rename ? u"renamed.txt"_s : name) || (rename && !told.contains(u"file.txt"_s))) {
        return u"what was told does not name the entry and its name now: "_s + told;
    }
    if (!keptOpen && box && box->parentWidget() != window.get())
        return u"the news was not told over the main window"_s;
    // The change is undone, and the panel lists the folder again.
    if (!QTest::qWaitFor([&] { return shareAnswersListed(*window, panel, 3); }, 30000))
        return u"once the share answered: "_s + shareAnswersSays(*window, panel);
    if (QFileInfo::exists(changed) || !QFileInfo::exists(tree.shownSource() + u"/file.txt"_s))
        return u"the change was not undone: the folder holds %1"_s.arg(
            QDir(tree.shownSource()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(u", "_s));
    if (!x11RowNamed(panel->currentItemView(), u"file.txt"_s).isValid())
        return u"the panel does not list file.txt again"_s;
    window.reset();
    ShareCallGuard::setHungAfterMsForTesting(0);
    if (!shareAnswersDrain(tree.shown()))
        return u"the share's thread never ended its calls"_s;
    QThreadPool::globalInstance()->waitForDone();
    return QString();
}

QString shareAnswersScenario(const ShareAnswersTree &tree, const QString &language, const QString &mode)
{
    for (const QString &folder : {tree.source(), tree.share(), tree.shownSource(), tree.shownSource() + u"/folder"_s}) {
        if (!QDir().mkpath(folder))
            return u"cannot make %1"_s.arg(folder);
    }
    if (!PelmoraTest::writeFile(tree.shownSource() + u"/file.txt"_s, "file")
        || !PelmoraTest::writeFile(tree.shownSource() + u"/other.txt"_s, "other"))
        return u"cannot write the files"_s;
    qputenv("PELMORA_SLOW_SHARE_LOG", NativePath::encode(tree.log()));
    PelmoraTest::FuseShare share;
    QString why;
    const bool mounted = share.mountSlow(tree.source(), tree.share(), ShareAnswersDelayMs, &why);
    qunsetenv("PELMORA_SLOW_SHARE_LOG");
    if (!mounted)
        return u"the slow share cannot be mounted: %1"_s.arg(why);
    const QString problem = shareAnswersRun(tree, share, language, mode);
    share.resume();
    ShareCallGuard::setHungAfterMsForTesting(0);
    (void)shareAnswersDrain(tree.shown());
    QThreadPool::globalInstance()->waitForDone();
    return problem;
}

int shareAnswersHelper(const QStringList &arguments)
{
    ShareAnswersTree tree;
    tree.root = arguments.value(0);
    const QString language = arguments.value(1);
    const QString mode = arguments.value(2);
    return PelmoraTest::runInPrivateMountNamespace("x11-share-answers-helper", [&tree, language, mode] {
        return shareAnswersScenario(tree, language, mode);
    });
}

} // namespace

class TestX11ShareAnswers : public QObject
{
    Q_OBJECT
private slots:
    void toldWhenTheShareAnswers_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("mode");
        QTest::newRow("rename, closed with Escape, ja") << u"ja"_s << u"rename, closed"_s;
        QTest::newRow("rename, closed with Escape, en") << u"en"_s << u"rename, closed"_s;
        QTest::newRow("new folder, closed with Escape, ja") << u"ja"_s << u"new folder, closed"_s;
        QTest::newRow("rename, dialog kept open, ja") << u"ja"_s << u"rename, kept open"_s;
        QTest::newRow("new folder, dialog kept open, en") << u"en"_s << u"new folder, kept open"_s;
    }
    void toldWhenTheShareAnswers()
    {
        QFETCH(QString, language);
        QFETCH(QString, mode);
        QTemporaryDir dir(PelmoraTest::sandboxRoot() + u"/share-answers-XXXXXX"_s);
        QVERIFY(dir.isValid());
        const PelmoraTest::HelperResult result =
            PelmoraTest::runHelper({dir.path(), language, mode}, ShareAnswersHelperMs);
        QVERIFY(result.started);
        QVERIFY2(result.exitStatus == QProcess::NormalExit, result.standardError.right(2000).constData());
        qInfo().noquote() << QString::fromLocal8Bit(result.standardOutput.trimmed());
        QVERIFY2(result.exitCode == 0, (result.standardOutput + result.standardError.right(2000)).constData());
    }
};

PELMORA_TEST_MAIN_ON_X11_WITH_HELPER(TestX11ShareAnswers, shareAnswersHelper)
#include "tst_x11shareanswers.moc"
