#include "FuseShare.h"
#include "GuiGapProbe.h"
#include "ModalBoxAnswerer.h"
#include "PrivateMountNamespace.h"
#include "RenameDialogAnswerer.h"
#include "TestSupport.h"

#include "app/AppSettingsStore.h"
#include "mainwindow/MainWindow.h"
#include "orchestration/TransferExecutionManager.h"
#include "panels/FilePanel.h"
#include "panels/FilePanelFileOperations.h"
#include "panels/FilePanelManager.h"
#include "panels/RenameDialog.h"
#include "platform/NativePath.h"
#include "tools/BatchRenameFileBrowser.h"
#include "tools/BatchRenameModel.h"
#include "tools/BatchRenameWindow.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QDialog>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QPushButton>
#include <QMenu>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QStatusBar>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// Every command a user can give a file panel on or toward a folder on a share
// that has just stopped answering (a FUSE file system whose daemon is
// stopped), each in a fresh window: the window keeps answering while the
// share is stopped, and once it answers again the files are as the command
// should leave them: a transfer complete once and whole, a command that
// failed at once with its message having changed nothing.
namespace {

// The longest the window may not answer (the real gaps are far shorter).
constexpr qint64 CmdShareLongestGapMs = 1500;
// How long the share stays stopped after the command, in turns of the
// event loop's 20 ms probe (about two seconds): what the command left to
// do later happens while the share still does not answer.
constexpr int CmdShareStoppedTicks = 100;
// A window held up by the share gets it back after this long, so that the
// row can report how long the window waited instead of hanging.
constexpr auto CmdShareRescueAfter = std::chrono::seconds(8);
constexpr qint64 CmdShareFileBytes = 256 * 1024;
// A rename dialog still up this long after it was answered refused the name.
constexpr qint64 CmdShareRenameDialogMs = 3000;
// Longer than the kernel keeps a FUSE share's answers.
constexpr qint64 CmdShareKernelCacheMs = 1500;

bool cmdShareMakeFolder(const QString &path)
{
    return ::mkdir(NativePath::encode(path).constData(), 0755) == 0;
}

QByteArray cmdShareContent(char fill)
{
    QByteArray bytes(CmdShareFileBytes, fill);
    for (qsizetype i = 0; i < bytes.size(); i += 997)
        bytes[i] = char('a' + (i / 997) % 26);
    return bytes;
}

bool cmdShareHolds(const QString &path, const QByteArray &content)
{
    return QFileInfo::exists(path) && PelmoraTest::readFile(path) == content;
}

bool cmdShareTransfersIdle()
{
    const TransferExecutionManager *manager = TransferExecutionManager::instance();
    return !manager->isRunning() && !manager->isPlanning();
}

QAction *cmdShareFindAction(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->menu()) {
            if (QAction *inner = cmdShareFindAction(action->menu(), text))
                return inner;
        }
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Brings the share back if the window waits on it so long that the test
// could not go on: the row then reports the wait as its gap.
class CmdShareRescue
{
public:
    explicit CmdShareRescue(pid_t daemon)
        : m_thread([this, daemon] {
            std::unique_lock lock(m_mutex);
            if (!m_wake.wait_for(lock, CmdShareRescueAfter, [this] { return m_done; })) {
                m_fired = true;
                ::kill(daemon, SIGCONT);
            }
        })
    {
    }
    ~CmdShareRescue() { finish(); }
    void finish()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }
    bool fired() const { return m_fired; }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    std::atomic_bool m_fired{false};
    std::thread m_thread;
};

// Closes what a command opens and the test does not answer otherwise:
// dialogs other than message boxes and rename dialogs (answered by their own
// answerers) are rejected, and their titles recorded.
class CmdShareDialogCloser : public QObject
{
public:
    CmdShareDialogCloser()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!dialog || qobject_cast<QMessageBox *>(dialog))
                return;
            // A rename dialog is answered by its answerer; one that stays up
            // after its answer (the name refused) is closed here, so that
            // the row ends.
            if (qobject_cast<RenameDialog *>(dialog)) {
                // A dialog that says it waits for the share is left to its
                // command, which ends once the share answers.
                auto *wait = dialog->findChild<QLabel *>(u"RenameWaitLabel"_s);
                if (dialog != m_renameDialog || (wait && wait->isVisible())) {
                    m_renameDialog = dialog;
                    m_renameSince.start();
                    return;
                }
                if (m_renameSince.elapsed() < CmdShareRenameDialogMs)
                    return;
                // The usual message of a create or rename that failed
                // stands in the dialog, which stays up for another try.
                auto *error = dialog->findChild<QLabel *>(u"RenameErrorLabel"_s);
                if (error && error->isVisible() && !error->text().isEmpty())
                    refusals << error->text();
                else
                    seen << dialog->windowTitle() + u" (left open after its answer)"_s;
            } else if (auto *files = qobject_cast<QFileDialog *>(dialog)) {
                // Where the dialog started, and what it said about it.
                auto *notice = files->findChild<QLabel *>(u"FileDialogStartNotice"_s);
                fileDialogs << u"%1 | %2"_s.arg(files->directory().absolutePath(),
                                                notice && notice->isVisible() ? notice->text() : QString());
            } else {
                seen << dialog->windowTitle();
            }
            dialog->reject();
        });
        m_timer.start(20);
    }
    QStringList seen;
    QStringList refusals; // what rename dialogs said when they refused
    QStringList fileDialogs; // "start folder | notice" of each file dialog

private:
    QTimer m_timer;
    QPointer<QDialog> m_renameDialog;
    QElapsedTimer m_renameSince;
};

struct CmdShareTree
{
    QString root;
    QString source() const { return root + u"/source"_s; }
    QString share() const { return root + u"/the share"_s; }
    QString shown() const { return share() + u"/shown"_s; }
    QString shownSource() const { return source() + u"/shown"_s; }
    QString healthySource() const { return root + u"/healthy source"_s; }
    QString healthy() const { return root + u"/healthy share"_s; }
    QString local() const { return root + u"/local"_s; }
};

struct CmdShareRun
{
    MainWindow *window = nullptr;
    FilePanel *onShare = nullptr;
    FilePanel *other = nullptr;
    PelmoraTest::GuiGapProbe *probe = nullptr;
    PelmoraTest::ModalBoxAnswerer *boxes = nullptr;
    CmdShareDialogCloser *dialogs = nullptr;
    BatchRenameWindow *batchRename = nullptr;
    QString saidWhileStopped; // what the window said just before the share answered
};

BatchRenameWindow *cmdShareBatchRenameWindow()
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<BatchRenameWindow *>(top); window && window->isVisible())
            return window;
    }
    return nullptr;
}

QString cmdShareRowPoint(FilePanel *panel, const QString &path, QPoint *point)
{
    panel->selectFileInCurrentView(path);
    QAbstractItemView *view = panel->currentItemView();
    if (!view || !view->currentIndex().isValid())
        return u"the row %1 is not shown"_s.arg(path);
    *point = view->visualRect(view->currentIndex()).center();
    return QString();
}

// Opens the context menu at point of the panel's view and triggers the
// entry named `entry` (none: only the menu).
void cmdShareContextMenu(FilePanel *panel, const QPoint &point, const QString &entry, QStringList *entries)
{
    FilePanel::setContextMenuHookForTesting([entry, entries](QMenu *menu) {
        for (QAction *action : menu->actions())
            entries->append(action->text());
        if (entry.isEmpty())
            return;
        if (QAction *action = cmdShareFindAction(menu, entry))
            action->trigger();
        else
            entries->append(u"(no entry %1)"_s.arg(entry));
    });
    QAbstractItemView *view = panel->currentItemView();
    emit view->customContextMenuRequested(point);
    FilePanel::setContextMenuHookForTesting({});
}

QString cmdShareDrop(FilePanel *panel, const QString &path)
{
    QAbstractItemView *view = panel->currentItemView();
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    const QPoint empty(5, view->viewport()->height() - 5);
    // As a drag does: it enters, then drops.
    QDragEnterEvent enter(empty, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::ControlModifier);
    QCoreApplication::sendEvent(view->viewport(), &enter);
    QDropEvent drop(empty, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::ControlModifier);
    QCoreApplication::sendEvent(view->viewport(), &drop);
    return drop.isAccepted() ? QString() : u"the panel did not take the drop"_s;
}

// Runs the command of the row while the share is stopped.
QString cmdShareCommand(const QString &command, const CmdShareTree &tree, CmdShareRun &run, QStringList *notes)
{
    const QString file = tree.shown() + u"/file.txt"_s;
    const QString localFile = tree.local() + u"/local.txt"_s;
    QPoint point;
    if (command == u"paste into share"_s || command == u"cut+paste into share"_s
        || command == u"add to transfer reservation"_s) {
        QMetaObject::invokeMethod(run.onShare, "pasteClipboardContents");
    } else if (command == u"drag local to share"_s) {
        if (const QString why = cmdShareDrop(run.onShare, localFile); !why.isEmpty())
            return why;
    } else if (command == u"paste share to local"_s || command == u"cut+paste share to local"_s
               || command == u"paste share to healthy share"_s) {
        QMetaObject::invokeMethod(run.other, "pasteClipboardContents");
    } else if (command == u"drag share to local"_s) {
        if (const QString why = cmdShareDrop(run.other, file); !why.isEmpty())
            return why;
    } else if (command == u"delete confirmed"_s) {
        run.onShare->deleteSelectedItems();
    } else if (command == u"rename F2"_s) {
        PelmoraTest::answerRenameDialog(u"renamed"_s);
        QMetaObject::invokeMethod(run.onShare, "renameSelectedItem");
    } else if (command == u"new folder"_s) {
        PelmoraTest::answerRenameDialog(u"made folder"_s);
        QMetaObject::invokeMethod(run.onShare, "createNewFolder");
    } else if (command == u"new text file"_s) {
        // The dialog keeps the extension of the new name aside.
        PelmoraTest::answerRenameDialog(u"made file"_s);
        if (const QString why = cmdShareRowPoint(run.onShare, file, &point); !why.isEmpty())
            return why;
        cmdShareContextMenu(run.onShare, point, u"テキスト ドキュメント"_s, notes);
    } else if (command == u"properties"_s) {
        if (const QString why = cmdShareRowPoint(run.onShare, file, &point); !why.isEmpty())
            return why;
        cmdShareContextMenu(run.onShare, point, u"プロパティ"_s, notes);
    } else if (command == u"context menu on a row"_s) {
        if (const QString why = cmdShareRowPoint(run.onShare, file, &point); !why.isEmpty())
            return why;
        cmdShareContextMenu(run.onShare, point, QString(), notes);
    } else if (command == u"context menu on empty space"_s) {
        QAbstractItemView *view = run.onShare->currentItemView();
        view->clearSelection();
        cmdShareContextMenu(run.onShare, QPoint(5, view->viewport()->height() - 5), QString(), notes);
    } else if (command == u"copy path"_s) {
        QMetaObject::invokeMethod(run.onShare, "copySelectedPath");
    } else if (command == u"open a search result in a new panel"_s) {
        QMetaObject::invokeMethod(run.window, "onOpenInNewPanel", Q_ARG(QString, file));
    } else if (command == u"copy (Ctrl+C)"_s) {
        QMetaObject::invokeMethod(run.onShare, "copySelectedItems");
    } else if (command == u"cut (Ctrl+X)"_s) {
        QMetaObject::invokeMethod(run.onShare, "cutSelectedItems");
    } else if (command == u"sort this folder"_s) {
        QAbstractItemView *view = run.onShare->currentItemView();
        view->clearSelection();
        cmdShareContextMenu(run.onShare, QPoint(5, view->viewport()->height() - 5),
                            u"現在のフォルダ内のファイルを振り分ける"_s, notes);
    } else if (command == u"merge same-named folders"_s) {
        if (const QString why = cmdShareRowPoint(run.onShare, tree.shown() + u"/folder"_s, &point); !why.isEmpty())
            return why;
        cmdShareContextMenu(run.onShare, point, u"同名フォルダを統合"_s, notes);
    } else if (command == u"batch rename window's folder list"_s) {
        auto *browser = run.batchRename->findChild<BatchRenameFileBrowser *>();
        if (!browser)
            return u"the batch rename window has no folder list"_s;
        browser->navigateToFolder(tree.shown());
    } else if (command == u"batch rename window's rename"_s) {
        auto *execute = run.batchRename->findChild<QPushButton *>(u"BrExecuteButton"_s);
        if (!execute)
            return u"the batch rename window has no run button"_s;
        execute->click();
    } else if (command == u"create an archive"_s || command == u"create an archive, choosing where"_s) {
        if (const QString why = cmdShareRowPoint(run.onShare, file, &point); !why.isEmpty())
            return why;
        cmdShareContextMenu(run.onShare, point, u"圧縮..."_s, notes);
    } else if (command == u"extract an archive"_s) {
        if (const QString why = cmdShareRowPoint(run.onShare, tree.shown() + u"/archive.zip"_s, &point);
            !why.isEmpty())
            return why;
        cmdShareContextMenu(run.onShare, point, u"ここに展開"_s, notes);
    } else if (command == u"batch rename"_s) {
        if (const QString why = cmdShareRowPoint(run.onShare, file, &point); !why.isEmpty())
            return why;
        cmdShareContextMenu(run.onShare, point, u"一括リネーム"_s, notes);
    } else if (command == u"up out of the share's top folder"_s) {
        run.onShare->goUp();
    } else {
        return u"no such command: %1"_s.arg(command);
    }
    return QString();
}

// What the row does before the share stops: the clipboard, the selection,
// the settings the command reads.
QString cmdSharePrepare(const QString &command, const CmdShareTree &tree, CmdShareRun &run)
{
    const QString file = tree.shown() + u"/file.txt"_s;
    const QString localFile = tree.local() + u"/local.txt"_s;
    if (command == u"paste into share"_s || command == u"add to transfer reservation"_s)
        FilePanelFileOperations::setClipboardData({localFile}, u"copy"_s, run.other);
    else if (command == u"cut+paste into share"_s)
        FilePanelFileOperations::setClipboardData({localFile}, u"cut"_s, run.other);
    else if (command == u"paste share to local"_s || command == u"paste share to healthy share"_s)
        FilePanelFileOperations::setClipboardData({file}, u"copy"_s, run.onShare);
    else if (command == u"cut+paste share to local"_s)
        FilePanelFileOperations::setClipboardData({file}, u"cut"_s, run.onShare);
    if (command == u"add to transfer reservation"_s)
        AppSettingsStore::setValue(u"operation/pasteToReservation"_s, true);
    if (command == u"delete confirmed"_s || command == u"rename F2"_s || command == u"copy path"_s
        || command == u"copy (Ctrl+C)"_s || command == u"cut (Ctrl+X)"_s)
        run.onShare->selectFileInCurrentView(file);
    if (command == u"batch rename window's rename"_s || command == u"batch rename window's folder list"_s) {
        // The window is open on the file, with a "Z" before its name, before
        // the share stops.
        QPoint point;
        if (const QString why = cmdShareRowPoint(run.onShare, file, &point); !why.isEmpty())
            return why;
        QStringList entries;
        cmdShareContextMenu(run.onShare, point, u"一括リネーム"_s, &entries);
        if (!QTest::qWaitFor([&] { return (run.batchRename = cmdShareBatchRenameWindow()) != nullptr; }, 10000))
            return u"no batch rename window opened"_s;
        BatchRenameModel *model = run.batchRename->model();
        if (!QTest::qWaitFor([&] { return model->rowCount() == 1; }, 20000))
            return u"the batch rename window lists %1 files, not 1"_s.arg(model->rowCount());
        model->applyManualNames({u"Zfile.txt"_s});
        run.batchRename->syncUiFromModel();
        if (!QTest::qWaitFor([&] { return !model->waitingForShare(); }, 20000))
            return u"the batch rename window never had the share's names"_s;
        if (model->entries().value(0).status != BatchRenameModel::Pending)
            return u"the new name is not pending: %1"_s.arg(model->entries().value(0).message);
    }
    if (command == u"create an archive"_s) {
        const QString archive = tree.shown() + u"/packed.zip"_s;
        FilePanel::setSaveDialogHookForTesting([archive](const QString &, const QString &, QString *) {
            return archive;
        });
    }
    return QString();
}

// Whether what the command left, once the share answers again, is whole:
// empty when it is, else what is wrong. `failedAtOnce`: a message box other
// than a confirmation was answered.
QString cmdShareCheckOutcome(const QString &command, const CmdShareTree &tree, CmdShareRun &run, bool failedAtOnce)
{
    const QByteArray shareContent = cmdShareContent('s');
    const QByteArray localContent = cmdShareContent('l');
    const QString shownFile = tree.shownSource() + u"/file.txt"_s;
    const QString localFile = tree.local() + u"/local.txt"_s;
    const auto waitFor = [](const std::function<bool()> &done) { return QTest::qWaitFor(done, 30000); };
    const auto entries = [](const QString &folder) {
        return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    };
    const QStringList shownAtStart{u"archive.zip"_s, u"file.txt"_s, u"folder"_s};
    if (command == u"paste into share"_s || command == u"drag local to share"_s
        || command == u"cut+paste into share"_s) {
        const bool cut = command == u"cut+paste into share"_s;
        const QString copied = tree.shownSource() + u"/local.txt"_s;
        if (!waitFor([&] { return cmdShareHolds(copied, localContent) && cmdShareTransfersIdle(); }))
            return u"the file did not arrive whole on the share"_s;
        if (cut == QFileInfo::exists(localFile))
            return cut ? u"the moved file is still in its folder"_s : u"the copied file left its folder"_s;
        const QStringList now = entries(tree.shownSource());
        if (now != QStringList{u"archive.zip"_s, u"file.txt"_s, u"folder"_s, u"local.txt"_s})
            return u"the share holds %1"_s.arg(now.join(u", "_s));
        return QString();
    }
    if (command == u"paste share to local"_s || command == u"drag share to local"_s
        || command == u"cut+paste share to local"_s || command == u"paste share to healthy share"_s) {
        const bool cut = command == u"cut+paste share to local"_s;
        const QString folder = command == u"paste share to healthy share"_s ? tree.healthySource() : tree.local();
        const QString copied = folder + u"/file.txt"_s;
        if (!waitFor([&] { return cmdShareHolds(copied, shareContent) && cmdShareTransfersIdle(); }))
            return u"the file did not arrive whole"_s;
        if (cut == QFileInfo::exists(shownFile))
            return cut ? u"the moved file is still on the share"_s : u"the copied file left the share"_s;
        const QStringList now = entries(folder);
        const QStringList expected = folder == tree.local() ? QStringList{u"file.txt"_s, u"local.txt"_s}
                                                            : QStringList{u"file.txt"_s};
        if (now != expected)
            return u"the target holds %1"_s.arg(now.join(u", "_s));
        return QString();
    }
    if (command == u"delete confirmed"_s) {
        if (failedAtOnce)
            return cmdShareHolds(shownFile, shareContent) ? QString() : u"a deletion that failed took the file"_s;
        if (!waitFor([&] { return !QFileInfo::exists(shownFile); }))
            return u"the file was not deleted once the share answered"_s;
        return QString();
    }
    if (command == u"rename F2"_s || command == u"new folder"_s || command == u"new text file"_s) {
        const QString made = command == u"rename F2"_s    ? u"renamed.txt"_s
                             : command == u"new folder"_s ? u"made folder"_s
                                                          : u"made file.txt"_s;
        const QString madePath = tree.shownSource() + u"/"_s + made;
        if (failedAtOnce) {
            // Nothing done later either: a few turns of the loop after the
            // share answered.
            const int until = run.probe->ticks() + 25;
            (void)QTest::qWaitFor([&] { return run.probe->ticks() >= until; }, 20000);
            if (QFileInfo::exists(madePath) || !cmdShareHolds(shownFile, shareContent))
                return u"a command that failed at once changed the share later"_s;
            return QString();
        }
        if (!waitFor([&] { return QFileInfo::exists(madePath); }))
            return u"%1 was not made, and no message said so"_s.arg(made);
        if (command == u"rename F2"_s && QFileInfo::exists(shownFile))
            return u"the renamed file is still there under its old name"_s;
        return QString();
    }
    if (command == u"create an archive, choosing where"_s) {
        // The dialog starts at home and says why; nothing is made.
        const QString expected = QDir::homePath() + u" | "_s;
        if (run.dialogs->fileDialogs.size() != 1 || !run.dialogs->fileDialogs.constFirst().startsWith(expected)
            || !run.dialogs->fileDialogs.constFirst().contains(tree.share()))
            return u"the file dialogs were: %1"_s.arg(run.dialogs->fileDialogs.join(u"; "_s));
        if (entries(tree.shownSource()) != shownAtStart)
            return u"the share holds %1"_s.arg(entries(tree.shownSource()).join(u", "_s));
        return QString();
    }
    if (command == u"batch rename window's folder list"_s) {
        // The share's folder is shown once it answers.
        auto *view = run.batchRename->findChild<QAbstractItemView *>(u"BrBrowserTree"_s);
        if (!view || !waitFor([&] {
                return view->isVisible() && view->model()->rowCount(view->rootIndex()) == 3
                       && view->rootIndex().data(Qt::ToolTipRole).toString() == tree.shown();
            }))
            return u"the folder list never showed the share's folder (%1, %2 rows of %3)"_s.arg(
                view && view->isVisible() ? u"shown"_s : u"not shown"_s,
                QString::number(view ? view->model()->rowCount(view->rootIndex()) : -1),
                view ? view->rootIndex().data(Qt::ToolTipRole).toString() : QString());
        return QString();
    }
    if (command == u"batch rename window's rename"_s) {
        if (!run.saidWhileStopped.contains(tree.shown()))
            return u"while the share was stopped the batch rename window said: %1"_s.arg(run.saidWhileStopped);
        const auto seen = [&run](const QString &part) {
            for (const PelmoraTest::SeenBox &box : std::as_const(run.boxes->boxes)) {
                if (box.title.contains(part) || box.text.contains(part))
                    return true;
            }
            return false;
        };
        // Renamed once after its question, or refused with the report.
        if (!waitFor([&] { return seen(u"リネーム完了"_s); }))
            return u"no report of the rename came once the share answered"_s;
        if (!seen(u"1件のファイル名を変更します。"_s))
            return u"the rename ran without its question"_s;
        const QString renamed = tree.shownSource() + u"/Zfile.txt"_s;
        if (seen(u"一部失敗"_s))
            return cmdShareHolds(shownFile, shareContent) && !QFileInfo::exists(renamed)
                       ? QString()
                       : u"a refused rename changed the share"_s;
        const QStringList now = entries(tree.shownSource());
        if (!cmdShareHolds(renamed, shareContent)
            || now != QStringList{u"Zfile.txt"_s, u"archive.zip"_s, u"folder"_s})
            return u"after the rename the share holds %1"_s.arg(now.join(u", "_s));
        return QString();
    }
    if (command == u"up out of the share's top folder"_s) {
        const int expected = int(entries(tree.root).size());
        if (!waitFor([&] { return run.onShare->currentPath() == tree.root && run.onShare->itemCount() == expected; }))
            return u"the panel shows %1 with %2 entries, not %3 with %4"_s.arg(
                run.onShare->currentPath(), QString::number(run.onShare->itemCount()), tree.root,
                QString::number(expected));
        return QString();
    }
    if (command == u"add to transfer reservation"_s) {
        if (!waitFor([&] { return run.window->reservationPanel() != nullptr; }))
            return u"no reservation was added"_s;
    }
    if ((command == u"copy (Ctrl+C)"_s || command == u"cut (Ctrl+X)"_s)
        && FilePanelFileOperations::clipboardPaths() != QStringList{tree.shown() + u"/file.txt"_s})
        return u"the clipboard holds %1"_s.arg(FilePanelFileOperations::clipboardPaths().join(u", "_s));
    if (command == u"copy path"_s && QApplication::clipboard()->text() != tree.shown() + u"/file.txt"_s)
        return u"the clipboard holds %1"_s.arg(QApplication::clipboard()->text());
    // Commands that only look or ask: the share's files are as they were.
    if (!cmdShareHolds(shownFile, shareContent) || !QFileInfo::exists(tree.shownSource() + u"/folder/inner.txt"_s))
        return u"the share's files changed"_s;
    for (const QString &name : entries(tree.shownSource())) {
        if (!shownAtStart.contains(name) && name != u"packed.zip"_s && name != u"packed.txt"_s)
            return u"the share holds %1 as well"_s.arg(name);
    }
    return QString();
}

QString cmdShareBuildTree(const CmdShareTree &tree)
{
    for (const QString &folder : {tree.source(), tree.share(), tree.shownSource(), tree.shownSource() + u"/folder"_s,
                                  tree.healthySource(), tree.healthy(), tree.local()}) {
        if (!cmdShareMakeFolder(folder))
            return u"cannot make %1"_s.arg(folder);
    }
    if (!PelmoraTest::writeFile(tree.shownSource() + u"/file.txt"_s, cmdShareContent('s'))
        || !PelmoraTest::writeFile(tree.shownSource() + u"/folder/inner.txt"_s, "inner")
        || !PelmoraTest::writeFile(tree.local() + u"/local.txt"_s, cmdShareContent('l'))
        || !PelmoraTest::writeFile(tree.root + u"/packed.txt"_s, "packed"))
        return u"cannot write the files"_s;
    QProcess zip;
    zip.setWorkingDirectory(tree.root);
    zip.start(u"7zz"_s, {u"a"_s, u"-tzip"_s, tree.shownSource() + u"/archive.zip"_s, u"packed.txt"_s});
    if (!zip.waitForFinished(30000) || zip.exitCode() != 0)
        return u"cannot make the archive with 7zz"_s;
    if (!QFile::remove(tree.root + u"/packed.txt"_s))
        return u"cannot remove the archived file"_s;
    return QString();
}

QString cmdShareRun(const QString &command, const CmdShareTree &tree, PelmoraTest::FuseShare &share,
                    qint64 *longestGap, QString *longestIn)
{
    MainWindow window;
    window.resize(1400, 900);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return u"the window is not shown"_s;
    FilePanelManager *panels = window.panelManager();
    if (!QTest::qWaitFor([&] { return panels->panels().size() >= 2; }, 20000))
        return u"the window has %1 panels, not 2"_s.arg(panels->panels().size());
    CmdShareRun run;
    run.window = &window;
    run.onShare = panels->mainPanel();
    for (FilePanel *panel : panels->panels()) {
        if (panel != run.onShare)
            run.other = panel;
    }
    const bool atTop = command == u"up out of the share's top folder"_s;
    const bool toHealthy = command == u"paste share to healthy share"_s;
    run.onShare->navigateTo(atTop ? tree.share() : tree.shown());
    run.other->navigateTo(toHealthy ? tree.healthy() : tree.local());
    const int shareRows = atTop ? 1 : 3;
    const int otherRows = toHealthy ? 0 : 1;
    if (!QTest::qWaitFor([&] { return run.onShare->itemCount() == shareRows && run.other->itemCount() == otherRows; },
                         20000))
        return u"the panels list %1 and %2 entries, not %3 and %4"_s.arg(
            QString::number(run.onShare->itemCount()), QString::number(run.other->itemCount()),
            QString::number(shareRows), QString::number(otherRows));
    if (const QString why = cmdSharePrepare(command, tree, run); !why.isEmpty())
        return why;
    // The kernel answers from what a FUSE share told it for a second
    // (entry and attribute timeouts): the command must meet the share, as
    // it does when the share stopped long after the folder was listed.
    QElapsedTimer listed;
    listed.start();
    (void)QTest::qWaitFor([&] { return listed.elapsed() > CmdShareKernelCacheMs; }, 10000);

    PelmoraTest::GuiGapProbe probe;
    PelmoraTest::ModalBoxAnswerer boxes(QMessageBox::Yes);
    CmdShareDialogCloser dialogs;
    run.probe = &probe;
    run.boxes = &boxes;
    run.dialogs = &dialogs;
    QStringList notes;
    probe.setStep(u"stopping the share"_s);
    if (!share.stop())
        return u"the share's daemon could not be stopped: %1"_s.arg(share.daemonState());
    probe.setStep(command);
    CmdShareRescue rescue(share.pid());
    // A rename or new-item dialog waits for the share inside its own event
    // loop, with the window answering, so the command has not returned when
    // the share is to answer again: the share is let go from that loop,
    // after as many turns as below.
    const int stoppedUntil = probe.ticks() + CmdShareStoppedTicks;
    bool resumedFromDialog = false;
    QTimer resumeFromDialog;
    QObject::connect(&resumeFromDialog, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<RenameDialog *>(QApplication::activeModalWidget());
        if (dialog && dialog->isWaitingForShare() && probe.ticks() >= stoppedUntil) {
            probe.setStep(u"share answering again"_s);
            share.resume();
            resumedFromDialog = true;
        }
    });
    resumeFromDialog.start(20);
    if (const QString why = cmdShareCommand(command, tree, run, &notes); !why.isEmpty()) {
        rescue.finish();
        return why;
    }
    probe.setStep(command + u" (afterwards)"_s);
    resumeFromDialog.stop();
    const int until = probe.ticks() + CmdShareStoppedTicks;
    (void)QTest::qWaitFor([&] { return probe.ticks() >= until; }, 60000);
    rescue.finish();
    *longestGap = probe.longestMs();
    *longestIn = probe.report();
    if (run.batchRename) {
        if (auto *notice = run.batchRename->findChild<QLabel *>(u"BrShareNotice"_s); notice && notice->isVisible())
            run.saidWhileStopped = notice->text();
        std::printf("batch rename window said: %s\n", qPrintable(run.saidWhileStopped));
    }
    // Whether the share waited, stopped, all along: a daemon that ended
    // meanwhile makes every call fail with ENOTCONN instead.
    const QString daemonWhileStopped = share.daemonState();
    probe.setStep(u"share answering again"_s);
    share.resume();
    std::printf("the share's daemon before it was let go: %s\n", qPrintable(daemonWhileStopped));

    bool failedAtOnce = false;
    for (const PelmoraTest::SeenBox &box : std::as_const(boxes.boxes)) {
        std::printf("box: %s: %s\n", qPrintable(box.title), qPrintable(box.text.left(160).replace(u'\n', u' ')));
        if (box.title != u"削除確認"_s && box.title != u"上書き確認"_s)
            failedAtOnce = true;
    }
    for (const QString &title : std::as_const(dialogs.seen))
        std::printf("dialog closed: %s\n", qPrintable(title));
    for (const QString &refusal : std::as_const(dialogs.refusals)) {
        std::printf("refused in the dialog: %s\n", qPrintable(refusal));
        failedAtOnce = true;
    }
    if (!notes.isEmpty())
        std::printf("menu: %s\n", qPrintable(notes.join(u" | "_s)));
    const QString outcome = cmdShareCheckOutcome(command, tree, run, failedAtOnce);
    // Windows the command opened beside the main window go.
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top != &window && top->isVisible() && !qobject_cast<QMenu *>(top)) {
            std::printf("window closed: %s\n", qPrintable(top->windowTitle()));
            top->close();
        }
    }
    (void)QTest::qWaitFor([] { return cmdShareTransfersIdle(); }, 60000);
    FilePanel::setSaveDialogHookForTesting({});
    // The row is about a stopped share: one whose daemon ended meanwhile
    // (every call then fails with ENOTCONN) tells nothing about it.
    if (!rescue.fired() && !resumedFromDialog && daemonWhileStopped != u"stopped"_s)
        return u"the share's daemon, to stay stopped during the command, was %1 (the row met a lost share)"_s.arg(
                   daemonWhileStopped)
               + (outcome.isEmpty() ? QString() : u"; then: "_s + outcome);
    if (rescue.fired())
        return u"the window waited on the share until the test let the share answer (%1 ms in %2)"_s.arg(
                   QString::number(*longestGap), *longestIn)
               + (outcome.isEmpty() ? QString() : u"; then: "_s + outcome);
    if (*longestGap > CmdShareLongestGapMs)
        return u"the window did not answer for %1 ms (%2)"_s.arg(QString::number(*longestGap), *longestIn)
               + (outcome.isEmpty() ? QString() : u"; then: "_s + outcome);
    return outcome;
}

// Runs in a mount namespace of its own, where the shares are seen by
// nothing else on the machine; they end with this process.
QString cmdShareScenario(const CmdShareTree &tree, const QString &command)
{
    AppSettingsStore::setValue(u"startup/language"_s, u"ja"_s);
    AppSettingsStore::setValue(u"startup/panelCount"_s, 2);
    AppSettingsStore::setValue(u"update/checkOnStartup"_s, false);
    AppSettingsStore::setValue(u"operation/deleteConfirmation"_s, true);
    AppSettingsStore::setValue(u"operation/pasteToReservation"_s, false);
    AppSettingsStore::save();
    // As on a machine with two cores.
    QThreadPool::globalInstance()->setMaxThreadCount(2);
    if (const QString problem = cmdShareBuildTree(tree); !problem.isEmpty())
        return problem;
    PelmoraTest::FuseShare share;
    PelmoraTest::FuseShare healthy;
    QString why;
    if (!share.mount(tree.source(), tree.share(), &why) || !healthy.mount(tree.healthySource(), tree.healthy(), &why))
        return u"the FUSE share cannot be mounted: %1"_s.arg(why);
    qint64 longestGap = -1;
    QString longestIn;
    const QString problem = cmdShareRun(command, tree, share, &longestGap, &longestIn);
    share.resume();
    QThreadPool::globalInstance()->waitForDone();
    std::printf("longest GUI gap %lld ms: %s\n", static_cast<long long>(longestGap), qPrintable(longestIn));
    return problem;
}

int cmdShareHelper(const QStringList &arguments)
{
    CmdShareTree tree;
    tree.root = arguments.value(0);
    const QString command = arguments.value(1);
    return PelmoraTest::runInPrivateMountNamespace("panels-commands-share-helper",
                                                   [&tree, &command] { return cmdShareScenario(tree, command); });
}

// Runs one command in a fresh window of a helper child and fails with what
// the child reports.
void cmdShareRunRow(const QString &command)
{
    // A fresh instance per command, as users met it: its own settings too.
    static int rowNumber = 0;
    PelmoraTest::useFreshDataRoot(u"commands-on-share-%1"_s.arg(++rowNumber));
    QTemporaryDir dir(PelmoraTest::sandboxRoot() + u"/commands-on-share-XXXXXX"_s);
    QVERIFY(dir.isValid());
    const PelmoraTest::HelperResult result = PelmoraTest::runHelper({dir.path(), command}, 70000);
    QVERIFY(result.started);
    QVERIFY2(result.exitStatus == QProcess::NormalExit, result.standardError.right(2000).constData());
    qInfo().noquote() << command << ":" << QString::fromLocal8Bit(result.standardOutput.trimmed());
    QVERIFY2(result.exitCode == 0, (result.standardOutput + result.standardError.right(2000)).constData());
}

void cmdShareRows(std::initializer_list<const char *> commands)
{
    QTest::addColumn<QString>("command");
    for (const char *command : commands)
        QTest::newRow(command) << QString::fromLatin1(command);
}

} // namespace

// The rows are grouped so that each group stays well within a test
// function's time limit (QtTest's 300 s) also on a machine loaded to 50, where
// a row, a fresh window in a helper child, takes half a minute: at most five
// rows a group. Every row is a fresh window on a freshly stopped share.
class TestPanelCommandsOnStoppedShare : public QObject
{
    Q_OBJECT
private slots:
    void transfersIntoShareKeepWindowAnswering_data()
    {
        cmdShareRows({"paste into share", "cut+paste into share", "drag local to share",
                      "add to transfer reservation"});
    }
    void transfersIntoShareKeepWindowAnswering()
    {
        QFETCH(QString, command);
        cmdShareRunRow(command);
    }

    void transfersFromShareKeepWindowAnswering_data()
    {
        cmdShareRows({"paste share to local", "cut+paste share to local", "paste share to healthy share",
                      "drag share to local"});
    }
    void transfersFromShareKeepWindowAnswering()
    {
        QFETCH(QString, command);
        cmdShareRunRow(command);
    }

    void fileCommandsKeepWindowAnswering_data()
    {
        cmdShareRows({"delete confirmed", "rename F2", "new folder", "new text file", "properties"});
    }
    void fileCommandsKeepWindowAnswering()
    {
        QFETCH(QString, command);
        cmdShareRunRow(command);
    }

    void clipboardAndUpKeepWindowAnswering_data()
    {
        cmdShareRows({"copy path", "copy (Ctrl+C)", "cut (Ctrl+X)", "up out of the share's top folder",
                      "open a search result in a new panel"});
    }
    void clipboardAndUpKeepWindowAnswering()
    {
        QFETCH(QString, command);
        cmdShareRunRow(command);
    }

    void menusKeepWindowAnswering_data()
    {
        cmdShareRows({"context menu on a row", "context menu on empty space", "sort this folder",
                      "merge same-named folders"});
    }
    void menusKeepWindowAnswering()
    {
        QFETCH(QString, command);
        cmdShareRunRow(command);
    }

    void archivesKeepWindowAnswering_data()
    {
        cmdShareRows({"create an archive", "create an archive, choosing where", "extract an archive"});
    }
    void archivesKeepWindowAnswering()
    {
        QFETCH(QString, command);
        cmdShareRunRow(command);
    }

    void batchRenameKeepsWindowAnswering_data()
    {
        cmdShareRows({"batch rename", "batch rename window's rename", "batch rename window's folder list"});
    }
    void batchRenameKeepsWindowAnswering()
    {
        QFETCH(QString, command);
        cmdShareRunRow(command);
    }
};

PELMORA_TEST_MAIN_WITH_HELPER(TestPanelCommandsOnStoppedShare, cmdShareHelper)
#include "tst_panelcommandsonstoppedshare.moc"
