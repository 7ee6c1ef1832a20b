#include "TestSupport.h"

#include "LayoutAudit.h"
#include "mainwindow/ActivityStatus.h"
#include "mainwindow/LogAlertTracker.h"

class TestLogAlertTracker : public QObject
{
    Q_OBJECT
private slots:
    void collapsedPresentation_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("tooltip");
        QTest::addColumn<QString>("alert");

        const QString errorTip = QStringLiteral("未確認のエラーがあります。クリックしてログを表示");
        const QString warningTip = QStringLiteral("未確認の警告があります。クリックしてログを表示");
        QTest::newRow("nothing") << QStringList{} << QStringLiteral("ログ ▲") << QStringLiteral("ログを表示")
                                 << QString();
        QTest::newRow("three plain lines")
            << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}
            << QStringLiteral("ログ (3) ▲") << QStringLiteral("ログを表示") << QString();
        QTest::newRow("FAIL is an error") << QStringList{QStringLiteral("[Transfer] FAIL x")}
                                          << QStringLiteral("ログ ● ▲") << errorTip << QStringLiteral("error");
        QTest::newRow("エラー is an error") << QStringList{QStringLiteral("コピーでエラー")}
                                          << QStringLiteral("ログ ● ▲") << errorTip << QStringLiteral("error");
        QTest::newRow("失敗 is an error") << QStringList{QStringLiteral("転送に失敗しました")}
                                        << QStringLiteral("ログ ● ▲") << errorTip << QStringLiteral("error");
        QTest::newRow("Error is an error") << QStringList{QStringLiteral("Error: x")} << QStringLiteral("ログ ● ▲")
                                           << errorTip << QStringLiteral("error");
        QTest::newRow("lower-case error is not") << QStringList{QStringLiteral("error: x")}
                                                 << QStringLiteral("ログ (1) ▲") << QStringLiteral("ログを表示")
                                                 << QString();
        QTest::newRow("警告 is a warning") << QStringList{QStringLiteral("警告: 容量")} << QStringLiteral("ログ ● ▲")
                                         << warningTip << QStringLiteral("warning");
        QTest::newRow("Warning is a warning") << QStringList{QStringLiteral("Warning x")}
                                              << QStringLiteral("ログ ● ▲") << warningTip << QStringLiteral("warning");
        QTest::newRow("中断 is a warning") << QStringList{QStringLiteral("処理を中断")} << QStringLiteral("ログ ● ▲")
                                         << warningTip << QStringLiteral("warning");
        QTest::newRow("a later warning keeps the error")
            << QStringList{QStringLiteral("FAIL"), QStringLiteral("Warning")} << QStringLiteral("ログ ● ▲")
            << errorTip << QStringLiteral("error");
        QTest::newRow("a later error wins over a warning")
            << QStringList{QStringLiteral("Warning"), QStringLiteral("FAIL")} << QStringLiteral("ログ ● ▲")
            << errorTip << QStringLiteral("error");
    }
    void collapsedPresentation()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, text);
        QFETCH(QString, tooltip);
        QFETCH(QString, alert);
        LogAlertTracker tracker;
        for (const QString &line : lines)
            tracker.noteUnseenLine(line);
        const LogAlertTracker::Presentation p = tracker.present(false);
        QCOMPARE(p.text, text);
        QCOMPARE(p.tooltip, tooltip);
        QCOMPARE(p.alertProperty, alert);
        QCOMPARE(tracker.unseenCount(), int(lines.size()));
    }

    void expandedPresentationAndReset()
    {
        LogAlertTracker tracker;
        tracker.noteUnseenLine(QStringLiteral("FAIL"));
        const LogAlertTracker::Presentation p = tracker.present(true);
        QCOMPARE(p.text, QStringLiteral("ログ ▼"));
        QCOMPARE(p.tooltip, QStringLiteral("ログを隠す"));
        QCOMPARE(p.alertProperty, QString());
        tracker.reset();
        QCOMPARE(tracker.unseenCount(), 0);
        QVERIFY(!tracker.unseenError());
        QCOMPARE(tracker.present(false).text, QStringLiteral("ログ ▲"));
    }

    void englishWordsAreMatchedInEnglish()
    {
        QVERIFY(PelmoraTest::switchLanguage(QStringLiteral("en")));
        QCOMPARE(LogAlertTracker::classify(QStringLiteral("Copy failed")), LogAlertTracker::Alert::Error);
        QCOMPARE(LogAlertTracker::classify(QStringLiteral("Interrupted by the user")),
                 LogAlertTracker::Alert::Warning);
        QCOMPARE(LogAlertTracker::classify(QStringLiteral("FAIL")), LogAlertTracker::Alert::Error);
        PelmoraTest::switchLanguage(QStringLiteral("ja"));
    }

    void activityRules_data()
    {
        QTest::addColumn<bool>("transfer");
        QTest::addColumn<QString>("transferText");
        QTest::addColumn<bool>("lanBusy");
        QTest::addColumn<QString>("lanText");
        QTest::addColumn<bool>("lanTransfer");
        QTest::addColumn<bool>("search");
        QTest::addColumn<int>("hits");
        QTest::addColumn<int>("reservations");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("tooltip");

        QTest::newRow("idle") << false << QString() << false << QString() << false << false << 0 << 0
                              << QStringLiteral("準備完了") << false;
        QTest::newRow("transfer without a line") << true << QString() << false << QString() << false << false << 0
                                                 << 0 << QStringLiteral("転送中") << true;
        QTest::newRow("transfer with its line") << true << QStringLiteral("3/10 files") << false << QString() << false
                                                << false << 0 << 0 << QStringLiteral("3/10 files") << true;
        QTest::newRow("LAN preparing a distribution") << false << QString() << true << QString() << false << false
                                                      << 0 << 0 << QStringLiteral("振り分け準備中") << true;
        QTest::newRow("LAN transfer") << false << QString() << true << QString() << true << false << 0 << 0
                                      << QStringLiteral("LAN転送中") << true;
        QTest::newRow("search with 12 hits") << false << QString() << false << QString() << false << true << 12 << 0
                                             << QStringLiteral("検索中… 12件") << false;
        QTest::newRow("three reservations") << false << QString() << false << QString() << false << false << 0 << 3
                                            << QStringLiteral("転送予約 3件") << false;
        QTest::newRow("transfer wins over search") << true << QString() << false << QString() << false << true << 5
                                                   << 2 << QStringLiteral("転送中") << true;
    }
    void activityRules()
    {
        QFETCH(bool, transfer);
        QFETCH(QString, transferText);
        QFETCH(bool, lanBusy);
        QFETCH(QString, lanText);
        QFETCH(bool, lanTransfer);
        QFETCH(bool, search);
        QFETCH(int, hits);
        QFETCH(int, reservations);
        QFETCH(QString, text);
        QFETCH(bool, tooltip);
        ActivityStatus::Inputs in;
        in.transferRunning = transfer;
        in.transferActivity = transferText;
        in.lanBusy = lanBusy;
        in.lanActivity = lanText;
        in.lanTransferBusy = lanTransfer;
        in.searchRunning = search;
        in.searchHits = hits;
        in.reservationCount = reservations;
        const ActivityStatus::Result r = ActivityStatus::resolve(in);
        QCOMPARE(r.text, text);
        QCOMPARE(r.tooltip.isEmpty(), !tooltip);
        if (tooltip)
            QCOMPARE(r.tooltip, QStringLiteral("クリックで進捗ウィンドウを表示"));
    }
};

PELMORA_TEST_MAIN(TestLogAlertTracker)
#include "tst_logalerttracker.moc"
