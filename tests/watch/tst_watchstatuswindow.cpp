#include "TestSupport.h"

#include "LayoutAudit.h"
#include "sortrules/SortRuleRepository.h"
#include "sortrules/SortRuleSet.h"
#include "watch/WatchCanonicalPath.h"
#include "watch/WatchHistoryStore.h"
#include "watch/WatchProfileStore.h"
#include "watch/WatchService.h"
#include "watch/WatchStatusWindow.h"

#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;

// The watch status window offscreen with a real service over real folders:
// buttons and their states, the profile combo keeping its selection, the
// include-existing question, the tables filled, and the look in both
// languages with filled tables.
class TestWatchStatusWindow : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void withoutService();
    void comboKeepsSelection();
    void includeExistingAsksForMoveProfiles_data();
    void includeExistingAsksForMoveProfiles();
    void filledTablesLookRight();

private:
    WatchProfile profile(const QString &name, WatchExecutionMode mode, bool enabled = true);
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_root;
};

namespace {

QPushButton *button(QWidget *window, const QString &text)
{
    for (QPushButton *b : window->findChildren<QPushButton *>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

// Answers the next modal box with the given button (or closes it).
void answerNextBox(QMessageBox::StandardButton answer, QString *seenText)
{
    QTimer::singleShot(0, [answer, seenText]() {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        if (seenText)
            *seenText = box->text();
        if (answer == QMessageBox::NoButton)
            box->reject();
        else
            box->button(answer)->click();
    });
}

} // namespace

void TestWatchStatusWindow::init()
{
    PelmoraTest::useFreshDataRoot(u"watchstatus"_s);
    m_dir = std::make_unique<QTemporaryDir>(PelmoraTest::sandboxRoot() + u"/status-XXXXXX"_s);
    m_root = watchCanonicalPath(m_dir->path());
    WatchProfileStore::instance()->setPaused(false);
    WatchProfileStore::instance()->setProfiles({WatchProfileStore::makeDefaultProfile()});
}

WatchProfile TestWatchStatusWindow::profile(const QString &name, WatchExecutionMode mode, bool enabled)
{
    WatchProfile p = WatchProfileStore::makeDefaultProfile();
    p.name = name;
    p.enabled = enabled;
    p.watchFolder = m_root + u"/"_s + name;
    p.destinationFolder = m_root + u"/out-"_s + name;
    QDir().mkpath(p.watchFolder);
    QDir().mkpath(p.destinationFolder);
    p.ruleSetIds = {u"set"_s};
    p.executionMode = mode;
    return p;
}

void TestWatchStatusWindow::withoutService()
{
    WatchStatusWindow window(nullptr, nullptr);
    QCOMPARE(window.windowTitle(), u"自動振り分け：録画整理"_s);
    QCOMPARE(window.findChild<QLabel *>(u"WatchStatusSummary"_s)->text(), u"監視サービス未接続"_s);
    QVERIFY(!button(&window, u"スキャンをキャンセル"_s)->isEnabled());
    QVERIFY(button(&window, u"確認後に実行（現在のモード）"_s)->isHidden());
    // Pausing works without a service.
    button(&window, u"自動処理を一時停止"_s)->click();
    QVERIFY(WatchProfileStore::instance()->isPaused());
    QVERIFY(button(&window, u"自動処理を再開"_s));
    button(&window, u"自動処理を再開"_s)->click();
    QVERIFY(!WatchProfileStore::instance()->isPaused());
}

void TestWatchStatusWindow::comboKeepsSelection()
{
    const WatchProfile a = profile(u"a"_s, WatchExecutionMode::Preview);
    const WatchProfile b = profile(u"b"_s, WatchExecutionMode::Preview, false);
    WatchProfile unconfigured = WatchProfileStore::makeDefaultProfile();
    WatchProfileStore::instance()->setProfiles({a, b, unconfigured});
    WatchService service;
    WatchStatusWindow window(&service, nullptr);
    auto *combo = window.findChild<QComboBox *>();
    QCOMPARE(combo->count(), 2);
    QCOMPARE(combo->itemText(1), u"b (無効)"_s);
    combo->setCurrentIndex(1);
    window.reload();
    QCOMPARE(window.selectedProfileId(), b.id);
    WatchProfileStore::instance()->setProfiles({a});
    window.reload();
    QCOMPARE(window.selectedProfileId(), a.id);
    WatchProfileStore::instance()->setProfiles({unconfigured});
    window.reload();
    QCOMPARE(window.selectedProfileId(), QString());
    QString seen;
    answerNextBox(QMessageBox::Ok, &seen);
    button(&window, u"今すぐスキャン"_s)->click();
    QCOMPARE(seen, u"プロファイルを選択してください。"_s);
}

void TestWatchStatusWindow::includeExistingAsksForMoveProfiles_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("scanned");
    QTest::newRow("preview: no question") << int(WatchExecutionMode::Preview) << int(QMessageBox::NoButton) << false
                                          << true;
    QTest::newRow("move, yes") << int(WatchExecutionMode::Move) << int(QMessageBox::Yes) << true << true;
    QTest::newRow("move, no") << int(WatchExecutionMode::Move) << int(QMessageBox::No) << true << false;
    QTest::newRow("copy test, closed") << int(WatchExecutionMode::CopyTest) << int(QMessageBox::NoButton) << true
                                       << false;
}

void TestWatchStatusWindow::includeExistingAsksForMoveProfiles()
{
    QFETCH(int, mode);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(bool, scanned);
    const WatchProfile p = profile(u"rec"_s, WatchExecutionMode(mode));
    WatchProfileStore::instance()->setProfiles({p});
    WatchService service;
    WatchStatusWindow window(&service, nullptr);
    QString seen;
    answerNextBox(QMessageBox::StandardButton(answer), &seen);
    button(&window, u"既存ファイルも対象にしてスキャン"_s)->click();
    QCOMPARE(!seen.isEmpty(), asked);
    if (asked)
        QVERIFY(seen.contains(u"続けますか？"_s));
    QCOMPARE(service.lastNotificationText() == u"既存ファイルも対象にしてスキャンを開始しました（rec）"_s, scanned);
    if (scanned) {
        QTRY_VERIFY_WITH_TIMEOUT(service.existingScanAwaitingConfirm(), 20000);
        QVERIFY(button(&window, u"確認後に実行（現在のモード）"_s)->isVisibleTo(&window));
        QCOMPARE(window.findChild<QLabel *>(u"WatchStatusSummary"_s)->text(), u"既存ファイル候補の確認待ち"_s);
        button(&window, u"確認後に実行（現在のモード）"_s)->click();
        QVERIFY(!service.existingScanAwaitingConfirm());
        QVERIFY(button(&window, u"確認後に実行（現在のモード）"_s)->isHidden());
    }
}

void TestWatchStatusWindow::filledTablesLookRight()
{
    const WatchProfile p = profile(u"録画整理"_s, WatchExecutionMode::Preview);
    WatchProfileStore::instance()->setProfiles({p});
    for (int i = 0; i < 6; ++i)
        QVERIFY(PelmoraTest::writeFile(p.watchFolder + u"/ドラマ 第%1話 2026-12-14.ts"_s.arg(i), QByteArray(1000 * i, 'x')));
    WatchHistoryEntry entry;
    entry.timestamp = QDateTime::currentDateTime();
    entry.profileName = p.name;
    entry.watchFolder = p.watchFolder;
    entry.destinationFolder = p.destinationFolder;
    entry.ruleSetIds = {u"set-a"_s, u"set-b"_s};
    entry.successCount = 3;
    entry.message = u"プレビューのみ（ファイルは移動していません）"_s;
    QVERIFY(WatchHistoryStore::append(entry));

    WatchService service;
    service.start();
    QTRY_VERIFY_WITH_TIMEOUT(!service.firstRunPending() && !service.scanRunning(), 20000);
    service.requestManualScan(p.id, WatchScanKind::IncludeExisting);
    QTRY_COMPARE_WITH_TIMEOUT(service.snapshotCandidates().size(), 5, 20000); // the empty file is no recording

    {
        WatchStatusWindow window(&service, nullptr);
        auto *candidates = window.findChild<QTableWidget *>(u"WatchCandidateTable"_s);
        QCOMPARE(candidates->rowCount(), 5);
        QCOMPARE(window.findChild<QTableWidget *>(u"WatchProfileStatusTable"_s)->rowCount(), 1);
        auto *history = window.findChild<QTableWidget *>(u"WatchHistoryTable"_s);
        QCOMPARE(history->rowCount(), 1);
        QCOMPARE(history->item(0, 4)->text(), u"set-a,set-b"_s);
    }
    {
        // With the rules at hand the column names the sets; an id whose set
        // is gone stays as it is.
        SortRuleRepository rules;
        SortRuleSet named;
        named.id = u"set-a"_s;
        named.name = u"録画ルール"_s;
        QVERIFY(rules.upsert(named));
        service.attach(&rules, nullptr, nullptr);
        WatchStatusWindow window(&service, nullptr);
        auto *history = window.findChild<QTableWidget *>(u"WatchHistoryTable"_s);
        QCOMPARE(history->item(0, 4)->text(), u"録画ルール,set-b"_s);
        service.attach(nullptr, nullptr, nullptr);
    }

    const QStringList problems = PelmoraTest::auditInLanguages(
        [&service]() {
            auto window = std::make_unique<WatchStatusWindow>(&service, nullptr);
            window->resize(1100, 700);
            return std::unique_ptr<QWidget>(window.release());
        },
        {}, {u"ja"_s, u"en"_s}, u"watch-status-window"_s);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
}

PELMORA_TEST_MAIN(TestWatchStatusWindow)
#include "tst_watchstatuswindow.moc"
