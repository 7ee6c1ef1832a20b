#include "FuseShare.h"
#include "LayoutAudit.h"
#include "ModalBoxAnswerer.h"
#include "PrivateMountNamespace.h"
#include "TestSupport.h"

#include "app/AppSettingsStore.h"
#include "mainwindow/MainWindow.h"
#include "orchestration/ShareWaitingTransfers.h"
#include "panels/FilePanel.h"
#include "panels/FilePanelFileOperations.h"
#include "panels/FilePanelManager.h"
#include "panels/LocalFolderModel.h"
#include "panels/RenameDialog.h"
#include "platform/NativePath.h"
#include "platform/ShareCallGuard.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

// A panel whose folder lies on a share that stopped answering (a FUSE file
// system whose daemon is stopped) or has gone (its daemon killed) never
// shows an empty folder: in the panel and in the window's status bar it says
// that it reads, then that the share does not answer, or that the share's
// connection is lost, also after F5, and it lists the folder once the share
// is back. Each row runs in a fresh window of a helper child, in a mount
// namespace of its own.
namespace {

using State = LocalFolderModel::FolderState;

// The share's limit in these rows, shortened so they need not wait 20 s; a
// by-hand run measures with the real one (PELMORA_SHARE_LIMIT_MS=20000).
int unreadableLimitMs()
{
    const int given = qEnvironmentVariableIntValue("PELMORA_SHARE_LIMIT_MS");
    return given > 0 ? given : 3000;
}
// Longer than the kernel keeps a FUSE share's answers.
constexpr qint64 UnreadableKernelCacheMs = 1500;
// Generous ceilings; the figures are printed.
constexpr int UnreadablePromptlyMs = 20000;
constexpr int UnreadableSettleMs = 60000;
// How late after the share's guard the panel may say that the share does
// not answer: its check runs every second.
constexpr qint64 UnreadableNoticeSlackMs = 2500;
// Retries of a read of a share that has gone (every 3 s) that the rows look
// through; a by-hand run watches longer (PELMORA_LOST_RETRIES=9: 27 s).
int unreadableLostRetries()
{
    const int given = qEnvironmentVariableIntValue("PELMORA_LOST_RETRIES");
    return given > 0 ? given : 2;
}

struct UnreadableTree
{
    QString root;
    QString source() const { return root + u"/source"_s; }
    QString share() const { return root + u"/the share"_s; }
    QString deep() const { return share() + u"/録画/2026年/ドラマ"_s; }
    QString deepSource() const { return source() + u"/録画/2026年/ドラマ"_s; }
    QString local() const { return root + u"/local"_s; }
    QString localFile() const { return local() + u"/local.txt"_s; }
};

bool unreadableMakePath(const QString &path)
{
    return QDir().mkpath(path);
}

QLabel *unreadableNotice(FilePanel *panel)
{
    return panel->findChild<QLabel *>(u"FolderStateLabel"_s);
}

QString unreadableStateName(State state)
{
    return QString::fromLatin1(QMetaEnum::fromType<State>().valueToKey(int(state)));
}

// What the panel and the window say, as one line for the failure texts.
QString unreadableSays(MainWindow &window, FilePanel *panel)
{
    QLabel *notice = unreadableNotice(panel);
    auto *items = window.findChild<QLabel *>(u"StatusItemCountLabel"_s);
    auto *activity = window.findChild<QLabel *>(u"StatusActivityLabel"_s);
    return u"state %1, %2 rows, notice %3 \"%4\", status \"%5\", activity \"%6\""_s.arg(
        unreadableStateName(panel->folderState()), QString::number(panel->itemCount()),
        notice && notice->isVisibleTo(panel) ? u"shown"_s : u"hidden"_s, notice ? notice->text() : QString(),
        items ? items->text() : QString(), activity ? activity->text() : QString());
}

// The panel says `state` above its rows and in the status bar, in the
// window's language, and shows no rows; empty when it does.
QString unreadableTells(MainWindow &window, FilePanel *panel, State state, bool english)
{
    const QString says = unreadableSays(window, panel);
    if (panel->folderState() != state || panel->itemCount() != 0)
        return says;
    QLabel *notice = unreadableNotice(panel);
    if (!notice || !notice->isVisibleTo(panel) || notice->property("folderState").toString() != unreadableStateName(state))
        return says;
    // The notice's words, in the window's language.
    const QHash<State, std::pair<QString, QString>> words = {
        {State::Reading, {u"読み込んでいます"_s, u"Reading this folder"_s}},
        {State::NotAnswering, {u"応答しません"_s, u"does not answer"_s}},
        {State::ShareLost, {u"接続が切れています"_s, u"connection to the share"_s}},
    };
    const auto expected = words.value(state);
    if (!notice->text().contains(english ? expected.second : expected.first))
        return says;
    // Never the count of an empty folder, never "ready".
    auto *items = window.findChild<QLabel *>(u"StatusItemCountLabel"_s);
    auto *activity = window.findChild<QLabel *>(u"StatusActivityLabel"_s);
    if (!items || items->text().contains(english ? u"items"_s : u"項目"_s) || items->text() != panel->folderStatusText())
        return says;
    if (!activity || activity->text() == (english ? u"Ready"_s : u"準備完了"_s))
        return says;
    return QString();
}

// The panel lists `rows` entries with no notice, and the bar counts them.
bool unreadableListed(MainWindow &window, FilePanel *panel, int rows)
{
    QLabel *notice = unreadableNotice(panel);
    auto *items = window.findChild<QLabel *>(u"StatusItemCountLabel"_s);
    return panel->folderState() == State::Listed && panel->itemCount() == rows && notice && !notice->isVisibleTo(panel)
           && items && items->text().startsWith(QString::number(rows));
}

// The window passes the layout audit with the panel's notice shown (a long
// path scrolls in the address bar by design); the grab is kept.
QString unreadableAudit(MainWindow &window, const QString &name)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
    const QStringList problems = PelmoraTest::auditLayout(&window, {u"PathBar"_s});
    PelmoraTest::saveGrabArtifact(&window, name);
    return problems.isEmpty() ? QString() : u"%1: %2"_s.arg(name, problems.join(u"; "_s));
}

// Types the path into the panel's address bar and presses Return.
bool unreadableType(FilePanel *panel, const QString &path)
{
    auto *bar = panel->findChild<QLineEdit *>(u"PathBar"_s);
    if (!bar)
        return false;
    bar->setFocus();
    // As typed (keyClicks takes no Japanese), then Return.
    bar->setText(path);
    bar->setModified(true);
    QTest::keyClick(bar, Qt::Key_Return);
    return true;
}

// The path typed into a panel a moment after its share stopped: it reads
// until the share's limit, then says the share does not answer (also after
// F5), and lists the folder once the share answers.
QString unreadableStoppedTyped(MainWindow &window, FilePanel *panel, const UnreadableTree &tree,
                               PelmoraTest::FuseShare &share, bool english)
{
    const int limitMs = unreadableLimitMs();
    QElapsedTimer listed;
    listed.start();
    (void)QTest::qWaitFor([&] { return listed.elapsed() > UnreadableKernelCacheMs; }, 10000);
    if (!share.stop())
        return u"the share's daemon could not be stopped"_s;
    // A moment after it stopped, as a user who types a path (the issue's
    // 2–3 s against the real 20 s limit).
    QElapsedTimer stopped;
    stopped.start();
    const qint64 typeAfterMs = limitMs * 12 / 100;
    (void)QTest::qWaitFor([&] { return stopped.elapsed() >= typeAfterMs; }, limitMs);
    QElapsedTimer typed;
    typed.start();
    if (!unreadableType(panel, tree.deep()))
        return u"the panel has no address bar"_s;
    // Until the limit it reads: never an empty folder, never "ready".
    qint64 readingFrom = -1;
    qint64 guardSilentAt = -1;
    qint64 noticeAt = -1;
    QString lastSaid;
    QList<qint64> sampledAt;
    const bool told = QTest::qWaitFor(
        [&] {
            const qint64 now = typed.elapsed();
            if (guardSilentAt < 0 && !ShareCallGuard::answers(tree.deep()))
                guardSilentAt = now;
            const State state = panel->folderState();
            if (state == State::NotAnswering) {
                noticeAt = now;
                return true;
            }
            if (state == State::Reading) {
                if (const QString why = unreadableTells(window, panel, State::Reading, english); !why.isEmpty()) {
                    lastSaid = u"at %1 ms while reading: %2"_s.arg(now).arg(why);
                    return true;
                }
                if (readingFrom < 0) {
                    readingFrom = now;
                    if (const QString why = unreadableAudit(window, english ? u"panel-reading-en"_s
                                                                            : u"panel-reading-ja"_s);
                        !why.isEmpty()) {
                        lastSaid = why;
                        return true;
                    }
                }
                for (const int percent : {15, 50, 90}) {
                    const qint64 mark = qint64(limitMs) * percent / 100;
                    if (now >= mark && (sampledAt.isEmpty() || sampledAt.constLast() < mark)) {
                        sampledAt << now;
                        std::printf("%lld ms after typing: %s\n", static_cast<long long>(now),
                                    qPrintable(unreadableSays(window, panel)));
                    }
                }
                return false;
            }
            // Listed (a first read too young to be told) only at first.
            if (state != State::Listed || now > 1000) {
                lastSaid = u"at %1 ms: %2"_s.arg(now).arg(unreadableSays(window, panel));
                return true;
            }
            return false;
        },
        limitMs * 4);
    if (!lastSaid.isEmpty())
        return lastSaid;
    if (!told || noticeAt < 0)
        return u"%1 ms after typing the panel does not say that the share does not answer: %2"_s.arg(
            QString::number(typed.elapsed()), unreadableSays(window, panel));
    std::printf("typed %lld ms after the stop; reading told from %lld ms; the guard judged the share silent at %lld ms; "
                "the notice at %lld ms (limit %d ms)\n",
                static_cast<long long>(typeAfterMs), static_cast<long long>(readingFrom),
                static_cast<long long>(guardSilentAt), static_cast<long long>(noticeAt), limitMs);
    if (readingFrom < 0 || readingFrom > 1500)
        return u"the panel said that it reads only from %1 ms"_s.arg(readingFrom);
    if (noticeAt < limitMs)
        return u"the panel said the share does not answer after %1 ms, before its limit of %2 ms"_s.arg(noticeAt).arg(
            limitMs);
    // The panel tells as soon as the share's guard judges the share silent,
    // not after another wait of its own.
    if (guardSilentAt < 0 || noticeAt > guardSilentAt + UnreadableNoticeSlackMs)
        return u"the guard judged the share silent at %1 ms, the panel told it at %2 ms"_s.arg(guardSilentAt).arg(
            noticeAt);
    if (const QString why = unreadableTells(window, panel, State::NotAnswering, english); !why.isEmpty())
        return u"past the limit: "_s + why;
    if (const QString why = unreadableAudit(window, english ? u"panel-silent-en"_s : u"panel-silent-ja"_s);
        !why.isEmpty())
        return why;
    // F5: still the notice, never an empty folder.
    QMetaObject::invokeMethod(panel, "refresh");
    QElapsedTimer afterRefresh;
    afterRefresh.start();
    QString afterF5;
    (void)QTest::qWaitFor(
        [&] {
            afterF5 = unreadableTells(window, panel, State::NotAnswering, english);
            return !afterF5.isEmpty();
        },
        2000);
    if (!afterF5.isEmpty())
        return u"%1 ms after F5: %2"_s.arg(afterRefresh.elapsed()).arg(afterF5);
    // The share answers again: the folder is listed, the notice gone.
    share.resume();
    QElapsedTimer resumed;
    resumed.start();
    if (!QTest::qWaitFor([&] { return unreadableListed(window, panel, 2); }, UnreadableSettleMs))
        return u"once the share answers: "_s + unreadableSays(window, panel);
    std::printf("listed %lld ms after the share answered again\n", static_cast<long long>(resumed.elapsed()));
    return QString();
}

// The share's daemon killed while a paste waits for it: the panel says the
// share's connection is lost, again and again as it retries and after F5,
// and lists the folder once the share is mounted again.
QString unreadableKilled(MainWindow &window, FilePanel *panel, const UnreadableTree &tree,
                         PelmoraTest::FuseShare &share, bool english)
{
    FilePanel *other = nullptr;
    for (FilePanel *candidate : window.panelManager()->panels()) {
        if (candidate != panel)
            other = candidate;
    }
    if (!other)
        return u"the window has one panel"_s;
    other->navigateTo(tree.local());
    FilePanelFileOperations::setClipboardData({tree.localFile()}, u"copy"_s, other);
    QElapsedTimer listed;
    listed.start();
    (void)QTest::qWaitFor([&] { return listed.elapsed() > UnreadableKernelCacheMs; }, 10000);
    PelmoraTest::ModalBoxAnswerer boxes(QMessageBox::Ok);
    if (!share.stop())
        return u"the share's daemon could not be stopped"_s;
    window.panelManager()->setActivePanel(panel);
    QMetaObject::invokeMethod(panel, "pasteClipboardContents");
    if (!window.shareWaitingTransfers()->anyWaitingForShare())
        return u"the paste does not wait for the share"_s;
    QElapsedTimer killed;
    killed.start();
    share.kill();
    if (!QTest::qWaitFor([&] { return unreadableTells(window, panel, State::ShareLost, english).isEmpty(); },
                         UnreadablePromptlyMs))
        return u"after the kill: "_s + unreadableSays(window, panel);
    std::printf("the lost share told %lld ms after the kill\n", static_cast<long long>(killed.elapsed()));
    if (const QString why = unreadableAudit(window, english ? u"panel-share-lost-en"_s : u"panel-share-lost-ja"_s);
        !why.isEmpty())
        return why;
    // It reads again now and then, and says the same each time.
    QSignalSpy reads(panel->findChild<LocalFolderModel *>(), &LocalFolderModel::directoryLoaded);
    QString meanwhile;
    const bool retried = QTest::qWaitFor(
        [&] {
            meanwhile = unreadableTells(window, panel, State::ShareLost, english);
            return !meanwhile.isEmpty() || reads.count() >= unreadableLostRetries();
        },
        UnreadableSettleMs);
    if (!meanwhile.isEmpty())
        return u"while the share is gone: "_s + meanwhile;
    if (!retried)
        return u"the panel does not read the folder of the lost share again"_s;
    std::printf("still told after %lld ms and %lld reads\n", static_cast<long long>(killed.elapsed()),
                static_cast<long long>(reads.count()));
    // F5: the same.
    const qsizetype before = reads.count();
    QMetaObject::invokeMethod(panel, "refresh");
    if (!QTest::qWaitFor([&] { return reads.count() > before; }, UnreadablePromptlyMs))
        return u"F5 does not read the folder again"_s;
    if (const QString why = unreadableTells(window, panel, State::ShareLost, english); !why.isEmpty())
        return u"after F5: "_s + why;
    // The share is back: listed, the notice gone.
    QString why;
    if (!share.remount(&why))
        return u"the share cannot be mounted again: %1"_s.arg(why);
    QElapsedTimer back;
    back.start();
    if (!QTest::qWaitFor([&] { return unreadableListed(window, panel, 1); }, UnreadableSettleMs))
        return u"once the share is back: "_s + unreadableSays(window, panel);
    std::printf("listed %lld ms after the share was mounted again\n", static_cast<long long>(back.elapsed()));
    return QString();
}

// F2 and Return, or a new folder, in the panel of a share whose daemon was
// killed after it was listed: the dialog says the connection to the share
// is lost, and the panel shows its notice at once, without F5.
QString unreadableKilledCommand(MainWindow &window, FilePanel *panel, const UnreadableTree &tree,
                                PelmoraTest::FuseShare &share, bool english, bool rename)
{
    QElapsedTimer listed;
    listed.start();
    (void)QTest::qWaitFor([&] { return listed.elapsed() > UnreadableKernelCacheMs; }, 10000);
    share.kill();
    if (rename)
        panel->selectFileInCurrentView(tree.share() + u"/録画"_s);
    const QString expected = rename ? RenameDialog::tr("共有への接続が切れているため、名前を変更できませんでした。")
                                    : RenameDialog::tr("共有への接続が切れているため、フォルダーを作成できませんでした。");
    // The dialog runs modal: it is driven from a timer inside its own loop.
    QString problem = u"the dialog never opened"_s;
    bool accepted = false;
    bool over = false;
    QElapsedTimer clock;
    QTimer drive;
    drive.setInterval(50);
    QObject::connect(&drive, &QTimer::timeout, [&] {
        RenameDialog *dialog = nullptr;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *found = qobject_cast<RenameDialog *>(widget); found && found->isVisible())
                dialog = found;
        }
        if (!dialog)
            return;
        auto *edit = dialog->findChild<QLineEdit *>();
        if (!accepted) {
            accepted = true;
            clock.start();
            edit->setText(u"新しい名前"_s);
            QTest::keyClick(edit, Qt::Key_Return);
            return;
        }
        auto *error = dialog->findChild<QLabel *>(u"RenameErrorLabel"_s);
        const QString said = error && error->isVisibleTo(dialog) ? error->text() : QString();
        const QString panelSays = unreadableTells(window, panel, State::ShareLost, english);
        if ((said != expected || !panelSays.isEmpty()) && clock.elapsed() < UnreadablePromptlyMs) {
            problem = u"the dialog says \"%1\"; the panel: %2"_s.arg(said, panelSays.isEmpty() ? u"told"_s : panelSays);
            return;
        }
        if (said == expected && panelSays.isEmpty()) {
            problem.clear();
            std::printf("%s on the lost share: told in the dialog and the panel %lld ms after Return\n",
                        rename ? "F2" : "new folder", static_cast<long long>(clock.elapsed()));
        }
        drive.stop();
        over = true;
        dialog->reject();
    });
    drive.start();
    QMetaObject::invokeMethod(panel, rename ? "renameSelectedItem" : "createNewFolder", Qt::QueuedConnection);
    if (!QTest::qWaitFor([&] { return over; }, UnreadableSettleMs))
        return u"the dialog never ended: "_s + problem;
    if (!problem.isEmpty())
        return problem;
    // The panel goes on saying so once the dialog is closed.
    if (const QString why = unreadableTells(window, panel, State::ShareLost, english); !why.isEmpty())
        return u"after the dialog: "_s + why;
    return QString();
}

// A path typed into the panel after the share's daemon was killed: the
// panel goes there and says that the share's connection is lost (never that
// the path is not a folder), and lists the folder once the share is back.
QString unreadableKilledTyped(MainWindow &window, FilePanel *panel, const UnreadableTree &tree,
                              PelmoraTest::FuseShare &share, bool english)
{
    QElapsedTimer listed;
    listed.start();
    (void)QTest::qWaitFor([&] { return listed.elapsed() > UnreadableKernelCacheMs; }, 10000);
    share.kill();
    QElapsedTimer typed;
    typed.start();
    if (!unreadableType(panel, tree.deep()))
        return u"the panel has no address bar"_s;
    if (!QTest::qWaitFor([&] { return unreadableTells(window, panel, State::ShareLost, english).isEmpty(); },
                         UnreadablePromptlyMs))
        return u"%1 ms after typing: %2"_s.arg(QString::number(typed.elapsed()), unreadableSays(window, panel));
    if (QDir::cleanPath(panel->currentPath()) != QDir::cleanPath(tree.deep()))
        return u"the panel shows %1, not the typed path"_s.arg(panel->currentPath());
    std::printf("the lost share told %lld ms after typing\n", static_cast<long long>(typed.elapsed()));
    QString why;
    if (!share.remount(&why))
        return u"the share cannot be mounted again: %1"_s.arg(why);
    if (!QTest::qWaitFor([&] { return unreadableListed(window, panel, 2); }, UnreadableSettleMs))
        return u"once the share is back: "_s + unreadableSays(window, panel);
    return QString();
}

QString unreadableScenario(const UnreadableTree &tree, const QString &row)
{
    const bool english = row.endsWith(u"(English)"_s);
    AppSettingsStore::setValue(u"startup/language"_s, english ? u"en"_s : u"ja"_s);
    AppSettingsStore::setValue(u"startup/panelCount"_s, 2);
    AppSettingsStore::setValue(u"update/checkOnStartup"_s, false);
    AppSettingsStore::setValue(u"operation/pasteToReservation"_s, false);
    AppSettingsStore::save();
    ShareCallGuard::setHungAfterMsForTesting(unreadableLimitMs());
    for (const QString &folder : {tree.deepSource(), tree.share(), tree.local()}) {
        if (!unreadableMakePath(folder))
            return u"cannot make %1"_s.arg(folder);
    }
    if (!PelmoraTest::writeFile(tree.deepSource() + u"/第1話.ts"_s, "one")
        || !PelmoraTest::writeFile(tree.deepSource() + u"/第2話.ts"_s, "two")
        || !PelmoraTest::writeFile(tree.localFile(), "local"))
        return u"cannot write the files"_s;
    PelmoraTest::FuseShare share;
    QString why;
    if (!share.mount(tree.source(), tree.share(), &why))
        return u"the FUSE share cannot be mounted: %1"_s.arg(why);
    QString problem;
    {
        MainWindow window;
        window.resize(1366, 740);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return u"the window is not shown"_s;
        FilePanelManager *panels = window.panelManager();
        if (!QTest::qWaitFor([&] { return panels->panels().size() >= 2; }, UnreadablePromptlyMs))
            return u"the window has %1 panels, not 2"_s.arg(panels->panels().size());
        FilePanel *panel = panels->mainPanel();
        panels->setActivePanel(panel);
        // The share's top folder, listed while the share answers.
        panel->navigateTo(tree.share());
        if (!QTest::qWaitFor([&] { return unreadableListed(window, panel, 1); }, UnreadablePromptlyMs))
            problem = u"the share's folder is not listed: "_s + unreadableSays(window, panel);
        else if (row.startsWith(u"stopped share, typed path"_s)) {
            // From a local folder, the share not asked for a while; or from
            // the share's own folder.
            if (row.contains(u"from a local folder"_s)) {
                panel->navigateTo(tree.local());
                if (!QTest::qWaitFor([&] { return unreadableListed(window, panel, 1); }, UnreadablePromptlyMs))
                    problem = u"the local folder is not listed: "_s + unreadableSays(window, panel);
            }
            if (problem.isEmpty()) {
                // A box here would wait for an answer nobody gives: it is
                // answered, and what it said fails the row.
                PelmoraTest::ModalBoxAnswerer boxes(QMessageBox::Ok);
                problem = unreadableStoppedTyped(window, panel, tree, share, english);
                for (const PelmoraTest::SeenBox &box : std::as_const(boxes.boxes))
                    problem = u"the panel answered the typed path with a box \"%1\": %2; "_s.arg(box.title, box.text)
                              + problem;
            }
        }
        else if (row.startsWith(u"share killed, typed path"_s)) {
            PelmoraTest::ModalBoxAnswerer boxes(QMessageBox::Ok);
            problem = unreadableKilledTyped(window, panel, tree, share, english);
            for (const PelmoraTest::SeenBox &box : std::as_const(boxes.boxes))
                problem = u"the panel answered the typed path with a box \"%1\": %2; "_s.arg(box.title, box.text)
                          + problem;
        }
        else if (row.startsWith(u"share killed, F2"_s) || row.startsWith(u"share killed, new folder"_s)) {
            PelmoraTest::ModalBoxAnswerer boxes(QMessageBox::Ok);
            problem = unreadableKilledCommand(window, panel, tree, share, english, row.contains(u"F2"_s));
            for (const PelmoraTest::SeenBox &box : std::as_const(boxes.boxes))
                problem = u"a box \"%1\": %2; "_s.arg(box.title, box.text) + problem;
        }
        else if (row.startsWith(u"share killed while a paste waits"_s))
            problem = unreadableKilled(window, panel, tree, share, english);
        else
            problem = u"no such row: %1"_s.arg(row);
        // A daemon that ended instead of waiting explains a row that met a
        // lost share where it stopped one.
        if (!problem.isEmpty())
            problem += u" (the share's daemon: %1)"_s.arg(share.daemonState());
        share.resume();
    }
    QThreadPool::globalInstance()->waitForDone();
    return problem;
}

int unreadableHelper(const QStringList &arguments)
{
    UnreadableTree tree;
    tree.root = arguments.value(0);
    const QString row = arguments.value(1);
    return PelmoraTest::runInPrivateMountNamespace("panels-unreadable-share-helper",
                                                   [&tree, &row] { return unreadableScenario(tree, row); });
}

} // namespace

class TestPanelOnUnreadableShare : public QObject
{
    Q_OBJECT
private slots:
    void panelSaysWhyItShowsNoRows_data()
    {
        QTest::addColumn<QString>("row");
        for (const char *row : {"stopped share, typed path", "stopped share, typed path (English)",
                                "stopped share, typed path from a local folder",
                                "share killed while a paste waits", "share killed while a paste waits (English)",
                                "share killed, typed path", "share killed, typed path (English)",
                                "share killed, F2 and Return", "share killed, F2 and Return (English)",
                                "share killed, new folder"})
            QTest::newRow(row) << QString::fromLatin1(row);
    }
    void panelSaysWhyItShowsNoRows()
    {
        QFETCH(QString, row);
        static int rowNumber = 0;
        PelmoraTest::useFreshDataRoot(u"unreadable-share-%1"_s.arg(++rowNumber));
        QTemporaryDir dir(PelmoraTest::sandboxRoot() + u"/unreadable-share-XXXXXX"_s);
        QVERIFY(dir.isValid());
        const int limitMs = unreadableLimitMs();
        const int watchMs = 3000 * unreadableLostRetries();
        const PelmoraTest::HelperResult result =
            PelmoraTest::runHelper({dir.path(), row}, 150000 + 10 * limitMs + 2 * watchMs);
        QVERIFY(result.started);
        QVERIFY2(result.exitStatus == QProcess::NormalExit, result.standardError.right(2000).constData());
        qInfo().noquote() << row << ":" << QString::fromLocal8Bit(result.standardOutput.trimmed());
        QVERIFY2(result.exitCode == 0, (result.standardOutput + result.standardError.right(2000)).constData());
    }
};

PELMORA_TEST_MAIN_WITH_HELPER(TestPanelOnUnreadableShare, unreadableHelper)
#include "tst_panelonunreadableshare.moc"
