#include "TestSupport.h"

#include "app/AppSettingsStore.h"
#include "mainwindow/MainWindow.h"
#include "orchestration/ReservationQueueRunner.h"
#include "orchestration/SystemPowerActions.h"
#include "orchestration/TransferExecutionManager.h"
#include "orchestration/TransferProgressWindow.h"
#include "orchestration/TransferRecoveryJournal.h"
#include "panels/FilePanelManager.h"
#include "reservations/TransferReservationItem.h"
#include "reservations/TransferReservationStore.h"
#include "ruleeditor/SubfolderDictionaryDialog.h"
#include "settings/SettingsAccessors.h"
#include "tools/BatchRenameWindow.h"
#include "orchestration/TransferReservationWorker.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QAction>
#include <QApplication>
#include <QInputDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSemaphore>
#include <QStatusBar>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

namespace {
void storeWiringSetting(const QString &key, const QVariant &value)
{
    AppSettingsStore::setValue(key, value);
    AppSettingsStore::save();
}

std::unique_ptr<MainWindow> wiringWindow()
{
    auto window = std::make_unique<MainWindow>();
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    return window;
}

bool waitTransfersIdle()
{
    return QTest::qWaitFor(
        []() {
            const TransferExecutionManager *m = TransferExecutionManager::instance();
            return !m->isRunning() && !m->isPlanning();
        },
        60000);
}

// Answers the next modal window as soon as it shows; `answered` turns true
// once the answer ran.
void answerNextModal(QObject *context, std::function<void(QWidget *)> answer, bool *answered = nullptr)
{
    auto *timer = new QTimer(context);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, context, [timer, answer, answered]() {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        answer(modal);
        if (answered)
            *answered = true;
    });
    timer->start();
}

QAction *menuEntry(MainWindow *window, const QString &text)
{
    for (QMenu *menu : window->menuBar()->findChildren<QMenu *>()) {
        for (QAction *action : menu->actions()) {
            if (action->text() == text)
                return action;
        }
    }
    return nullptr;
}

QList<BatchRenameWindow *> renameWindows(MainWindow *window)
{
    return window->findChildren<BatchRenameWindow *>();
}

QStringList wiringLogLines(MainWindow *window)
{
    return window->logView()->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A transfer worker that stops inside its first file until released.
struct HeldTransfer
{
    QSemaphore entered;
    QSemaphore release;
    std::atomic<bool> holdOnce{true};

    HeldTransfer()
    {
        TransferExecutionManager::setWorkerPreparationForTesting([this](TransferReservationWorker *worker) {
            worker->setAfterReadHookForTesting([this](const QString &) {
                if (!holdOnce.exchange(false))
                    return;
                entered.release();
                release.acquire();
            });
        });
    }
    ~HeldTransfer()
    {
        release.release(8);
        TransferExecutionManager::setWorkerPreparationForTesting({});
    }
};
} // namespace

class TestMainWindowWiring : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Closing a window must not end the test program.
        TransferExecutionManager::setQuitFunctionForTesting([this]() { ++m_quits; });
        SystemPowerActions::setQuitFunction([this]() { ++m_powerQuits; });
    }
    void cleanupTestCase()
    {
        TransferExecutionManager::setQuitFunctionForTesting({});
        SystemPowerActions::setQuitFunction({});
    }
    void init()
    {
        storeWiringSetting(QStringLiteral("startup/language"), QStringLiteral("ja"));
        storeWiringSetting(QStringLiteral("startup/panelCount"), 1);
        m_quits = 0;
        m_powerQuits = 0;
        QVERIFY(waitTransfersIdle());
    }
    void cleanup()
    {
        if (SubfolderDictionaryDialog *open = SubfolderDictionaryDialog::openInstance())
            delete open;
        TransferRecoveryJournal::clear();
        if (TransferProgressWindow *progress = TransferExecutionManager::instance()->progressWindow())
            progress->hide();
    }

    void finishedFeaturesAreEnabled_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("menuText");
        QTest::newRow("dictionary") << QStringLiteral("sort.dictionarySettings")
                                    << QStringLiteral("サブフォルダ辞書設定...");
        QTest::newRow("batch rename") << QStringLiteral("file.batchRename") << QStringLiteral("一括リネーム");
        QTest::newRow("progress") << QStringLiteral("transfer.showProgress") << QString();
    }
    void finishedFeaturesAreEnabled()
    {
        QFETCH(QString, id);
        QFETCH(QString, menuText);
        auto window = wiringWindow();
        QVERIFY(window);
        auto *action = window->findChild<QAction *>(id);
        QVERIFY(action);
        QVERIFY(action->isEnabled());
        if (!menuText.isEmpty()) {
            QAction *entry = menuEntry(window.get(), menuText);
            QVERIFY(entry);
            QVERIFY(entry->isEnabled());
        }
    }

    void dictionaryCommandOpensOneSharedWindow()
    {
        auto window = wiringWindow();
        QVERIFY(window);
        QVERIFY(window->ruleRepository());
        menuEntry(window.get(), QStringLiteral("サブフォルダ辞書設定..."))->trigger();
        QPointer<SubfolderDictionaryDialog> first = SubfolderDictionaryDialog::openInstance();
        QVERIFY(first);
        QTRY_VERIFY(first->isVisible());
        window->findChild<QAction *>(QStringLiteral("sort.dictionarySettings"))->trigger();
        QCOMPARE(SubfolderDictionaryDialog::openInstance(), first.data());
    }

    void dictionaryQuestionComesBeforeTheWindowCloses()
    {
        auto window = wiringWindow();
        QVERIFY(window);
        window->onOpenSubfolderDictionaryDialog();
        QPointer<SubfolderDictionaryDialog> dialog = SubfolderDictionaryDialog::openInstance();
        QVERIFY(dialog);
        bool answered = false;
        answerNextModal(this, [](QWidget *modal) {
            if (auto *input = qobject_cast<QInputDialog *>(modal)) {
                input->setTextValue(QStringLiteral("Drama"));
                input->accept();
            }
        }, &answered);
        QPushButton *add = nullptr;
        for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
            if (button->text() == QStringLiteral("＋追加"))
                add = button;
        }
        QVERIFY(add);
        add->click();
        QTRY_VERIFY(answered);
        QVERIFY(dialog->hasUnsavedChanges());

        // Cancelling the dictionary's own question keeps both windows open.
        answered = false;
        answerNextModal(this, [](QWidget *modal) {
            if (auto *box = qobject_cast<QMessageBox *>(modal))
                box->button(QMessageBox::Cancel)->click();
        }, &answered);
        QVERIFY(!window->close());
        QVERIFY(answered);
        QVERIFY(window->isVisible());
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(m_quits, 0);

        // Saving lets the close go on; with nothing running the program may end.
        answered = false;
        answerNextModal(this, [](QWidget *modal) {
            if (auto *box = qobject_cast<QMessageBox *>(modal))
                box->button(QMessageBox::Save)->click();
        }, &answered);
        QVERIFY(window->close());
        QVERIFY(answered);
        QVERIFY(!window->isVisible());
        QTRY_VERIFY(!dialog);
    }

    void batchRenameRequestsOpenIndependentWindows()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("a.ts"));
        PelmoraTest::writeFile(file, QByteArray("x"));
        auto window = wiringWindow();
        QVERIFY(window);
        emit window->panelManager()->batchRenameRequested({file});
        emit window->panelManager()->batchRenameRequested({file});
        QList<BatchRenameWindow *> windows = renameWindows(window.get());
        QCOMPARE(windows.size(), 2);
        for (BatchRenameWindow *rename : windows) {
            QVERIFY(rename->isVisible());
            QVERIFY(rename->isWindow());
            QVERIFY(rename->testAttribute(Qt::WA_DeleteOnClose));
        }
        QPointer<BatchRenameWindow> closed = windows.first();
        closed->close();
        QTRY_VERIFY(!closed);
        QCOMPARE(renameWindows(window.get()).size(), 1);
        QVERIFY(renameWindows(window.get()).first()->isVisible());
    }

    void batchRenameCommandOpensAnEmptyWindowWithoutSelection()
    {
        auto window = wiringWindow();
        QVERIFY(window);
        window->findChild<QAction *>(QStringLiteral("file.batchRename"))->trigger();
        QCOMPARE(renameWindows(window.get()).size(), 1);
        QVERIFY(renameWindows(window.get()).first()->isVisible());
    }

    void progressCommandShowsTheProgressWindow()
    {
        auto window = wiringWindow();
        QVERIFY(window);
        window->findChild<QAction *>(QStringLiteral("transfer.showProgress"))->trigger();
        TransferProgressWindow *progress = TransferExecutionManager::instance()->progressWindow();
        QVERIFY(progress);
        QTRY_VERIFY(progress->isVisible());
    }

    void persistRequestWritesTheLayoutAtOnce()
    {
        auto window = wiringWindow();
        QVERIFY(window);
        const PanelLayoutMode own = window->panelLayoutMode();
        const PanelLayoutMode other =
            own == PanelLayoutMode::Automatic ? PanelLayoutMode::SideBySide : PanelLayoutMode::Automatic;
        SettingsAccessors::savePanelLayoutMode(other);
        emit TransferExecutionManager::instance()->persistStateRequested();
        QCOMPARE(SettingsAccessors::loadPanelLayoutMode(), own);
    }

    void closeDuringATransferHidesAndProgressBringsItBack()
    {
        QTemporaryDir dir;
        QDir(dir.path()).mkpath(QStringLiteral("target"));
        const QString source = dir.filePath(QStringLiteral("big.ts"));
        PelmoraTest::writeFile(source, QByteArray(4096, 'x'));
        HeldTransfer held;
        auto window = wiringWindow();
        QVERIFY(window);
        window->startDirectFileTransfer({source}, dir.filePath(QStringLiteral("target")), TransferOperation::Copy,
                                        nullptr, false, false);
        QVERIFY(held.entered.tryAcquire(1, 30000));
        QVERIFY(window->isTransferBusy());

        QVERIFY(!window->close());
        QVERIFY(!window->isVisible());
        QCOMPARE(window->statusBar()->currentMessage(),
                 QStringLiteral("転送は進捗ウィンドウで継続します。そこから Pelmora を再表示できます。"));
        TransferProgressWindow *progress = TransferExecutionManager::instance()->progressWindow();
        QVERIFY(progress);
        QTRY_VERIFY(progress->isVisible());
        QCOMPARE(m_quits, 0);

        emit TransferExecutionManager::instance()->mainWindowRequested();
        QTRY_VERIFY(window->isVisible());

        held.release.release();
        QVERIFY(waitTransfersIdle());
        QTRY_VERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("target/big.ts"))));
        QVERIFY(!window->isTransferBusy());
    }

    void declinedJournalQuestionEndsTheQueueRun()
    {
        // A file where the journal's folder belongs: the journal cannot be written.
        const QString folder = QFileInfo(TransferRecoveryJournal::filePath()).absolutePath();
        QDir(folder).removeRecursively();
        PelmoraTest::writeFile(folder, QByteArray("x"));
        auto window = wiringWindow();
        QVERIFY(window);
        ReservationQueueRunner *runner = window->reservationQueueRunner();
        QVERIFY(runner);

        bool busyWhileAsked = false;
        QString title;
        bool answered = false;
        MainWindow *raw = window.get();
        answerNextModal(this, [&busyWhileAsked, &title, raw](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            if (!box)
                return;
            busyWhileAsked = raw->isTransferBusy();
            title = box->windowTitle();
            box->button(QMessageBox::No)->click();
        }, &answered);
        TransferReservationItem item;
        item.sourcePaths = {folder};
        runner->start({item}, TransferPostAction::ExitApp, window->ruleRepository(), window->reservationStore(),
                      window.get());
        QFile::remove(folder);
        QVERIFY(answered);
        QCOMPARE(title, QStringLiteral("転送の復旧情報"));
        QVERIFY(busyWhileAsked);
        QVERIFY(!runner->isRunning());
        QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("予約の実行をキャンセルしました。"));
        QVERIFY(wiringLogLines(window.get()).contains(QStringLiteral("予約の実行をキャンセルしました。")));
        QCOMPARE(m_powerQuits, 0);  // a cancelled run skips the post action
    }

    void runEndAppliesThePostActionOnlyAfterSuccess_data()
    {
        QTest::addColumn<bool>("success");
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<int>("quits");
        QTest::newRow("succeeded") << true << false << 1;
        QTest::newRow("cancelled") << false << true << 0;
        QTest::newRow("failed") << false << false << 0;
    }
    void runEndAppliesThePostActionOnlyAfterSuccess()
    {
        QFETCH(bool, success);
        QFETCH(bool, cancelled);
        QFETCH(int, quits);
        auto window = wiringWindow();
        QVERIFY(window);
        emit window->reservationQueueRunner()->finished(success, cancelled, QStringLiteral("おわり"),
                                                        TransferPostAction::ExitApp);
        QCOMPARE(m_powerQuits, quits);
        QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("おわり"));
        QVERIFY(wiringLogLines(window.get()).contains(QStringLiteral("おわり")));
    }

    void unreadableJournalIsOfferedOnTheFirstTurn_data()
    {
        QTest::addColumn<bool>("remove");
        QTest::newRow("delete") << true;
        QTest::newRow("later") << false;
    }
    void unreadableJournalIsOfferedOnTheFirstTurn()
    {
        QFETCH(bool, remove);
        const QString path = TransferRecoveryJournal::filePath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        PelmoraTest::writeFile(path, QByteArray("{ not json"));
        QVERIFY(TransferRecoveryJournal::exists());
        QString title;
        bool answered = false;
        answerNextModal(this, [&title, remove](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            if (!box)
                return;
            title = box->windowTitle();
            const QString wanted = remove ? QStringLiteral("削除") : QStringLiteral("キャンセル");
            for (QAbstractButton *button : box->buttons()) {
                if (button->text() == wanted)
                    button->click();
            }
        }, &answered);
        auto window = wiringWindow();
        QVERIFY(window);
        QTRY_VERIFY(answered);
        QCOMPARE(title, QStringLiteral("前回の転送情報を読み込めません"));
        QCOMPARE(TransferRecoveryJournal::exists(), !remove);
    }

    void smokeTestRunAsksNothingAboutAJournal()
    {
        const QString path = TransferRecoveryJournal::filePath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        PelmoraTest::writeFile(path, QByteArray("{ not json"));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        child.start(PelmoraTest::pelmoraExecutable(), {QStringLiteral("--smoke-test")});
        QVERIFY(child.waitForStarted(60000));
        // A question would hold the run open until it is answered.
        if (!child.waitForFinished(300000)) {
            child.kill();
            child.waitForFinished();
            QFAIL("the smoke-test run did not end");
        }
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QVERIFY(!child.readAllStandardError().contains("[Recovery]"));
        QVERIFY(TransferRecoveryJournal::exists());
    }

    void restoredJournalKeepsItsItemsInTheList()
    {
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("drama 01.ts"));
        PelmoraTest::writeFile(source, QByteArray("recording"));
        TransferReservationItem item;
        item.sourcePaths = {source};
        item.destinationDir = dir.filePath(QStringLiteral("library"));
        item.operation = TransferOperation::Move;
        QVERIFY(TransferRecoveryJournal::begin({item}, {}, {}, ReservationKind::Transfer, QString()));
        bool answered = false;
        answerNextModal(this, [](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            if (!box)
                return;
            for (QAbstractButton *button : box->buttons()) {
                if (button->text() == QStringLiteral("転送予約へ復元"))
                    button->click();
            }
        }, &answered);
        auto window = wiringWindow();
        QVERIFY(window);
        QTRY_VERIFY(answered);
        // The items wait in the list and the journal stays until they leave it.
        QCOMPARE(window->reservationStore()->items().size(), 1);
        QCOMPARE(window->reservationStore()->items().first().sourcePaths, item.sourcePaths);
        QVERIFY(TransferRecoveryJournal::exists());
    }

private:
    int m_quits = 0;
    int m_powerQuits = 0;
};

PELMORA_TEST_MAIN(TestMainWindowWiring)
#include "tst_mainwindowwiring.moc"
