#include "TestSupport.h"

#include "../distribution/DistributionTestRules.h"
#include "lan/protocol/LanSettings.h"
#include "mainwindow/AuxiliaryWindowCoordinator.h"
#include "mainwindow/MainWindow.h"
#include "marquee/MarqueeController.h"
#include "panels/FilePanelManager.h"
#include "platform/NativePath.h"
#include "settings/SettingsDialog.h"
#include "sortrules/SortRuleSetSelectionWidget.h"
#include "watch/WatchCandidateState.h"
#include "watch/WatchCanonicalPath.h"
#include "watch/WatchHistoryStore.h"
#include "watch/WatchProfileStore.h"
#include "watch/WatchService.h"
#include "watch/WatchSettingsWidget.h"
#include "watch/WatchStatusWindow.h"
#include "watch/WatchToast.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>

#include <functional>
#include <memory>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

// The folder watch inside the running main window (offscreen): the service
// exists from construction and starts on the first turn; a recording that
// the program's helper mode announces from a real child process is
// previewed in place by a preview profile; the same profile, switched to
// Move on the settings page, makes the running service file it into its
// folder by the saved rule through the window's own queue runner. The
// status window opens from its command, registers with the coordinator, and
// keeps its keys away from the file panels.
class TestMainWindowWatch : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void serviceStartsOnTheFirstTurn();
    void announcedRecordingPreviewedThenFiledAfterSettings();
    void statusWindowCommandAndKeys();

private:
    QString m_root;
    QString m_ruleSetId;
    std::unique_ptr<QTemporaryDir> m_runtime;
};

namespace {

std::unique_ptr<MainWindow> shownWatchWindow()
{
    auto window = std::make_unique<MainWindow>();
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    return window;
}

// Runs `inside` while the settings dialog opened by the command is up.
bool withWatchSettings(MainWindow *window, const std::function<void(SettingsDialog *, WatchSettingsWidget *)> &inside)
{
    bool ran = false;
    QTimer::singleShot(0, window, [window, &inside, &ran]() {
        auto *dialog = qobject_cast<SettingsDialog *>(window->openSettingsDialog());
        if (!dialog)
            return;
        auto *page = dialog->findChild<WatchSettingsWidget *>();
        if (!page) {
            dialog->reject();
            return;
        }
        ran = true;
        inside(dialog, page);
    });
    QAction *action = window->findChild<QAction *>(u"menu.autoSortSettings"_s);
    if (!action || !action->isEnabled())
        return false;
    action->trigger();
    return ran;
}

template<typename T>
T *pageChild(QWidget *page, const char *name)
{
    return page->findChild<T *>(QLatin1String(name));
}

WatchCandidateState stateOf(WatchService *service, const QString &path)
{
    for (const WatchCandidate &c : service->snapshotCandidates()) {
        if (c.path == path)
            return c.state;
    }
    return WatchCandidateState::Candidate;
}

} // namespace

void TestMainWindowWatch::init()
{
    m_root = PelmoraTest::useFreshDataRoot(u"mainwindowwatch"_s);
    m_runtime = std::make_unique<QTemporaryDir>(PelmoraTest::sandboxRoot() + u"/run-XXXXXX"_s);
    QVERIFY(m_runtime->isValid());
    QCOMPARE(::chmod(NativePath::encode(m_runtime->path()).constData(), 0700), 0);
    qputenv("XDG_RUNTIME_DIR", NativePath::encode(m_runtime->path()));
    // The LAN introduction would come up as a modal box 800 ms after start.
    LanSettings::setIntroShown(true);

    m_ruleSetId = DistributionTest::saveKeywordRuleSet(u"drama"_s);
    QVERIFY(!m_ruleSetId.isEmpty());
    WatchProfileStore::instance()->setPaused(false);
    WatchProfileStore::instance()->setProfiles({WatchProfileStore::makeDefaultProfile()});
}

void TestMainWindowWatch::cleanup()
{
    m_runtime.reset();
}

void TestMainWindowWatch::serviceStartsOnTheFirstTurn()
{
    auto window = std::make_unique<MainWindow>();
    WatchService *service = window->watchService();
    QVERIFY(service);
    QCOMPARE(MarqueeController::instance()->watchService(), service);
    QVERIFY(window->watchToast());
    QVERIFY(!service->isRunning()); // not before the event loop turns
    QTRY_VERIFY_WITH_TIMEOUT(service->isRunning(), 10000);
}

void TestMainWindowWatch::announcedRecordingPreviewedThenFiledAfterSettings()
{
    QTemporaryDir dir(PelmoraTest::sandboxRoot() + u"/watch-XXXXXX"_s);
    const QString root = watchCanonicalPath(dir.path());
    const QString watchFolder = root + u"/rec"_s;
    const QString destination = root + u"/out"_s;
    QVERIFY(QDir().mkpath(watchFolder));
    QVERIFY(QDir().mkpath(destination));

    auto window = shownWatchWindow();
    QVERIFY(window);
    WatchService *service = window->watchService();
    qint64 now = QDateTime::currentMSecsSinceEpoch();
    service->setClockForTesting([&now]() { return now; });
    QTRY_VERIFY_WITH_TIMEOUT(service->isRunning() && !service->firstRunPending(), 20000);

    // 1. A preview profile, saved on the settings page with OK.
    bool saved = false;
    QVERIFY(withWatchSettings(window.get(), [&](SettingsDialog *dialog, WatchSettingsWidget *page) {
        pageChild<QCheckBox>(page, "WatchEnabledCheck")->setChecked(true);
        pageChild<QLineEdit>(page, "WatchProfileNameEdit")->setText(u"ドラマ"_s);
        pageChild<QLineEdit>(page, "WatchFolderEdit")->setText(watchFolder);
        pageChild<QLineEdit>(page, "WatchDestinationEdit")->setText(destination);
        page->findChild<SortRuleSetSelectionWidget *>()->setSelectedIds({m_ruleSetId});
        pageChild<QSpinBox>(page, "WatchIdleSpin")->setValue(60);
        pageChild<QSpinBox>(page, "WatchIntervalSpin")->setValue(10);
        pageChild<QSpinBox>(page, "WatchCountSpin")->setValue(2);
        dialog->accept();
        saved = dialog->result() == QDialog::Accepted;
    }));
    QVERIFY(saved);
    const WatchProfile profile = WatchProfileStore::instance()->profiles().value(0);
    QVERIFY(profile.enabled);
    QCOMPARE(profile.executionMode, WatchExecutionMode::Preview);
    QTRY_VERIFY_WITH_TIMEOUT(!service->scanRunning(), 20000);

    // 2. The recording appears, and the program's helper mode announces it
    //    from a child process over the socket.
    const QString recording = watchFolder + u"/drama 第1話.ts"_s;
    QVERIFY(PelmoraTest::writeFile(recording, QByteArray(256 * 1024, 'r')));
    QProcess helper;
    helper.start(PelmoraTest::pelmoraExecutable(),
                 {u"--watch-event"_s, u"finished"_s, u"--source"_s, u"generic"_s, u"--path"_s, recording});
    QVERIFY(helper.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(helper.state() == QProcess::NotRunning, 20000);
    QCOMPARE(helper.exitCode(), 0);
    const auto announced = [service, &recording]() {
        for (const WatchCandidate &c : service->snapshotCandidates()) {
            if (c.path == recording && c.lastSource == WatchEventSource::Generic)
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(announced(), 20000);

    // 3. After the stability wait the preview leaves it where it is.
    QTRY_VERIFY_WITH_TIMEOUT((now += 11000, service->tickForTesting(),
                              stateOf(service, recording) == WatchCandidateState::PreviewCompleted),
                             30000);
    QVERIFY(QFileInfo::exists(recording));
    QVERIFY(PelmoraTest::filesUnder(destination).isEmpty());

    // 4. Switched to Move on the settings page (Apply, then Cancel keeps it):
    //    the running service files it by the saved rule.
    QSignalSpy history(service, &WatchService::historyChanged);
    QString message;
    QVERIFY(withWatchSettings(window.get(), [&](SettingsDialog *dialog, WatchSettingsWidget *page) {
        auto *mode = pageChild<QComboBox>(page, "WatchModeCombo");
        mode->setCurrentIndex(mode->findData(u"move"_s));
        dialog->apply();
        message = window->statusBar()->currentMessage();
        dialog->reject();
    }));
    QVERIFY2(message.startsWith(u"設定を適用しました。"_s), qPrintable(message));
    QVERIFY2(message.size() > QStringLiteral("設定を適用しました。").size(), qPrintable(message));
    QCOMPARE(WatchProfileStore::instance()->profiles().value(0).executionMode, WatchExecutionMode::Move);
    QTRY_VERIFY_WITH_TIMEOUT((now += 11000, service->tickForTesting(), history.size() == 1), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!service->isExecuting(), 20000);

    QVERIFY(!QFileInfo::exists(recording));
    QCOMPARE(PelmoraTest::filesUnder(destination), QStringList{u"drama/drama 第1話.ts"_s});
    // Newest first: the move, then the preview.
    const QList<WatchHistoryEntry> entries = WatchHistoryStore::load();
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.first().executionMode, WatchExecutionMode::Move);
    QCOMPARE(entries.last().executionMode, WatchExecutionMode::Preview);
    QCOMPARE(entries.first().successCount, 1);
    QCOMPARE(entries.first().deletedSourceCount, 1);
    QCOMPARE(entries.first().profileName, u"ドラマ"_s);
    // The notice went to the toast (no marquee yet).
    QVERIFY(window->watchToast()->isVisible());

    // 5. A copy-test rerun of a new recording under the same name meets the
    //    conflict policy (skip): the filed copy stays, the source stays.
    const QByteArray filedBytes = PelmoraTest::readFile(destination + u"/drama/drama 第1話.ts"_s);
    QVERIFY(withWatchSettings(window.get(), [&](SettingsDialog *dialog, WatchSettingsWidget *page) {
        auto *mode = pageChild<QComboBox>(page, "WatchModeCombo");
        mode->setCurrentIndex(mode->findData(u"copyTest"_s));
        auto *conflict = pageChild<QComboBox>(page, "WatchConflictCombo");
        conflict->setCurrentIndex(conflict->findData(u"skip"_s));
        dialog->accept();
    }));
    QTRY_VERIFY_WITH_TIMEOUT(!service->scanRunning(), 20000);
    QVERIFY(PelmoraTest::writeFile(recording, QByteArray(128 * 1024, 'n')));
    service->requestManualScan(profile.id, WatchScanKind::Normal);
    QTRY_VERIFY_WITH_TIMEOUT((now += 11000, service->tickForTesting(), history.size() == 2), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!service->isExecuting(), 20000);
    QCOMPARE(stateOf(service, recording), WatchCandidateState::SkippedConflict);
    QCOMPARE(PelmoraTest::readFile(recording), QByteArray(128 * 1024, 'n'));
    QCOMPARE(PelmoraTest::readFile(destination + u"/drama/drama 第1話.ts"_s), filedBytes);
    QCOMPARE(PelmoraTest::filesUnder(destination), QStringList{u"drama/drama 第1話.ts"_s});
    const WatchHistoryEntry copyTest = WatchHistoryStore::load().first();
    QCOMPARE(copyTest.executionMode, WatchExecutionMode::CopyTest);
    QCOMPARE(copyTest.skippedCount, 1);
    QCOMPARE(copyTest.deletedSourceCount, 0);
}

void TestMainWindowWatch::statusWindowCommandAndKeys()
{
    QTemporaryDir dir(PelmoraTest::sandboxRoot() + u"/keys-XXXXXX"_s);
    QVERIFY(PelmoraTest::writeFile(dir.path() + u"/kept.ts"_s, "data"));
    auto window = shownWatchWindow();
    QVERIFY(window);
    FilePanel *panel = window->panelManager()->activePanel();
    QVERIFY(panel);
    panel->navigateTo(dir.path());
    QTRY_VERIFY_WITH_TIMEOUT(panel->currentPath() == dir.path(), 10000);

    QAction *command = window->findChild<QAction *>(u"menu.autoSortStatus"_s);
    QVERIFY(command);
    QVERIFY(command->isEnabled());
    command->trigger();
    QPointer<WatchStatusWindow> status = window->watchStatusWindow();
    QVERIFY(status);
    QVERIFY(status->isVisible());
    QCOMPARE(AuxiliaryWindowCoordinator::instance()->windowFor(u"watch.status"_s), status.data());
    command->trigger(); // once only
    QCOMPARE(window->findChildren<WatchStatusWindow *>().size(), 1);

    // The panel's selection, copied with the user's key from the main window
    // and from the status window: only the first reaches the panel.
    QTRY_VERIFY_WITH_TIMEOUT((panel->selectAllItems(), !panel->selectedFilePaths().isEmpty()), 10000);
    window->activateWindow();
    panel->setFocus();
    QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget()->window() == window.get());
    QApplication::clipboard()->clear();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
    QTRY_VERIFY(QApplication::clipboard()->mimeData() && QApplication::clipboard()->mimeData()->hasUrls());

    QApplication::clipboard()->clear();
    auto *table = status->findChild<QTableWidget *>(u"WatchCandidateTable"_s);
    QVERIFY(table);
    status->activateWindow();
    table->setFocus();
    QTRY_VERIFY(QApplication::focusWidget() == table);
    QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(table, Qt::Key_Delete);
    const QMimeData *mime = QApplication::clipboard()->mimeData();
    QVERIFY(!mime || !mime->hasUrls());
    QVERIFY(QFileInfo::exists(dir.path() + u"/kept.ts"_s));
    QVERIFY(!QApplication::activeModalWidget());

    status->close();
    QTRY_VERIFY(!status);
    QVERIFY(!window->watchStatusWindow());
    QVERIFY(!AuxiliaryWindowCoordinator::instance()->windowFor(u"watch.status"_s));
}

PELMORA_TEST_MAIN(TestMainWindowWatch)
#include "tst_mainwindowwatch.moc"
