#include "TestSupport.h"

#include "orchestration/PlanningStepView.h"
#include "orchestration/TransferProgressTexts.h"

#include <QLocale>

namespace {

const QString kPending = QStringLiteral("○ ");
const QString kCurrent = QStringLiteral("▶ ");
const QString kDone = QStringLiteral("✓ ");

QString extra(const QString &text)
{
    return QStringLiteral("\n  ") + text;
}

TransferPlanningProgress planningRecord(int phase, int current, int total, bool collection = false,
                                        bool withSort = false, const QStringList &rules = {})
{
    TransferPlanningProgress p;
    p.phase = PlanningPhase(phase);
    p.current = current;
    p.total = total;
    p.collectionMode = collection;
    p.collectionFlag = withSort;
    p.ruleNames = rules;
    return p;
}

} // namespace

class TestTransferProgressTexts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void elapsedTexts_data();
    void elapsedTexts();
    void remainingTimeCaptions_data();
    void remainingTimeCaptions();
    void healthLines_data();
    void healthLines();
    void speeds_data();
    void speeds();
    void titles();
    void watchdogStatus_data();
    void watchdogStatus();
    void finishedOverall_data();
    void finishedOverall();

    void sortSteps_data();
    void sortSteps();
    void collectionSteps_data();
    void collectionSteps();
    void detailLines();
};

void TestTransferProgressTexts::finishedOverall_data()
{
    QTest::addColumn<qint64>("totalBytes");
    QTest::addColumn<int>("totalFiles");
    QTest::addColumn<QString>("expected");
    QTest::newRow("bytes") << qint64(38'000'000) << 9 << QStringLiteral("全体: 36.24 MB / 36.24 MB  100%");
    QTest::newRow("files only") << qint64(0) << 9 << QStringLiteral("全体: 9 / 9  100%");
    QTest::newRow("no totals keep the line") << qint64(0) << 0 << QString();
}

// A run that ended well reads done == total on its overall line.
void TestTransferProgressTexts::finishedOverall()
{
    QFETCH(qint64, totalBytes);
    QFETCH(int, totalFiles);
    QFETCH(QString, expected);
    QCOMPARE(TransferProgressTexts::finishedOverallText(totalBytes, totalFiles), expected);
}

void TestTransferProgressTexts::elapsedTexts_data()
{
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<QString>("expected");
    QTest::newRow("zero keeps the label") << qint64(0) << QString();
    QTest::newRow("negative keeps the label") << qint64(-5) << QString();
    QTest::newRow("under a second") << qint64(999) << QStringLiteral("経過時間: 0 秒");
    QTest::newRow("59.999 s") << qint64(59999) << QStringLiteral("経過時間: 59 秒");
    QTest::newRow("one minute") << qint64(60000) << QStringLiteral("経過時間: 1 分 0 秒");
    QTest::newRow("125 s") << qint64(125000) << QStringLiteral("経過時間: 2 分 5 秒");
    QTest::newRow("59 min 59 s") << qint64(3599999) << QStringLiteral("経過時間: 59 分 59 秒");
    QTest::newRow("one hour") << qint64(3600000) << QStringLiteral("経過時間: 1 時間 0 分");
    QTest::newRow("3725 s") << qint64(3725000) << QStringLiteral("経過時間: 1 時間 2 分");
    QTest::newRow("26 hours") << qint64(26LL * 3600000 + 61000) << QStringLiteral("経過時間: 26 時間 1 分");
}

void TestTransferProgressTexts::elapsedTexts()
{
    QFETCH(qint64, elapsedMs);
    QFETCH(QString, expected);
    QCOMPARE(TransferProgressTexts::elapsedText(elapsedMs), expected);
}

void TestTransferProgressTexts::remainingTimeCaptions_data()
{
    QTest::addColumn<QString>("eta");
    QTest::addColumn<QString>("expected");
    QTest::newRow("LAN wording kept") << QStringLiteral("残り 約12秒") << QStringLiteral("残り 約12秒");
    QTest::newRow("engine wording wrapped") << QStringLiteral("約 3 分") << QStringLiteral("残り時間: 約 3 分");
    QTest::newRow("not computable") << QStringLiteral("計算不能") << QStringLiteral("残り時間: 計算不能");
    QTest::newRow("empty") << QString() << QStringLiteral("残り時間: 計算中");
    QTest::newRow("blank") << QStringLiteral("   ") << QStringLiteral("残り時間: 計算中");
    QTest::newRow("prefix without blank") << QStringLiteral("残り約5秒") << QStringLiteral("残り時間: 残り約5秒");
}

void TestTransferProgressTexts::remainingTimeCaptions()
{
    QFETCH(QString, eta);
    QFETCH(QString, expected);
    QCOMPARE(TransferProgressTexts::etaCaption(eta), expected);
}

void TestTransferProgressTexts::healthLines_data()
{
    QTest::addColumn<int>("health");
    QTest::addColumn<int>("idle");
    QTest::addColumn<QString>("expected");
    QTest::newRow("normal") << 0 << 0 << QString();
    QTest::newRow("waiting") << 1 << 75 << QStringLiteral("応答待ち... (75秒間進捗なし)");
    QTest::newRow("stalled") << 2 << 200 << QStringLiteral("転送が停止している可能性があります");
    QTest::newRow("awaiting user") << 3 << 0 << QStringLiteral("ユーザー確認待ち");
    QTest::newRow("aborting") << 4 << 0 << QStringLiteral("中止処理中...");
    QTest::newRow("unknown value") << 9 << 0 << QString();
}

void TestTransferProgressTexts::healthLines()
{
    QFETCH(int, health);
    QFETCH(int, idle);
    QFETCH(QString, expected);
    QCOMPARE(TransferProgressTexts::healthText(TransferHealth(health), idle), expected);
}

void TestTransferProgressTexts::speeds_data()
{
    QTest::addColumn<double>("bps");
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("stall");
    QTest::newRow("zero") << 0.0 << QStringLiteral("-") << QStringLiteral("0 B/s");
    QTest::newRow("negative") << -3.0 << QStringLiteral("-") << QStringLiteral("0 B/s");
    QTest::newRow("bytes") << 512.9 << QStringLiteral("512 bytes/秒") << QStringLiteral("512 bytes/s");
    QTest::newRow("kibibytes") << 1536.0 << QStringLiteral("1.50 kB/秒") << QStringLiteral("1.50 KB/s");
    QTest::newRow("mebibytes") << 110.0 * 1024 * 1024 << QStringLiteral("110.00 MB/秒")
                               << QStringLiteral("110.00 MB/s");
    QTest::newRow("gibibytes") << 2.5 * 1024 * 1024 * 1024 << QStringLiteral("2.50 GB/秒")
                               << QStringLiteral("2.50 GB/s");
}

void TestTransferProgressTexts::speeds()
{
    QFETCH(double, bps);
    QFETCH(QString, window);
    QFETCH(QString, stall);
    QCOMPARE(TransferProgressTexts::formatSpeed(bps), window);
    QCOMPARE(TransferProgressTexts::stallSpeedText(bps), stall);
}

void TestTransferProgressTexts::titles()
{
    QCOMPARE(TransferProgressTexts::effectiveTitle(QString(), false), QStringLiteral("LAN転送進捗 - Pelmora"));
    QCOMPARE(TransferProgressTexts::effectiveTitle(QString(), true), QStringLiteral("振り分け準備 - Pelmora"));
    QCOMPARE(TransferProgressTexts::effectiveTitle(QStringLiteral("録画の振り分け"), true),
             QStringLiteral("録画の振り分け"));
    QCOMPARE(TransferProgressTexts::stallSizeText(0), QStringLiteral("0 bytes"));
}

void TestTransferProgressTexts::watchdogStatus_data()
{
    QTest::addColumn<int>("health");
    QTest::addColumn<QString>("expected");
    QTest::newRow("normal keeps") << 0 << QStringLiteral("コピー中");
    QTest::newRow("waiting") << 1 << QStringLiteral("応答待ち...");
    QTest::newRow("stalled") << 2 << QStringLiteral("転送が停止している可能性があります");
    QTest::newRow("awaiting user keeps") << 3 << QStringLiteral("コピー中");
}

void TestTransferProgressTexts::watchdogStatus()
{
    QFETCH(int, health);
    QFETCH(QString, expected);
    QCOMPARE(TransferProgressTexts::watchdogStatusText(TransferHealth(health), QStringLiteral("コピー中")), expected);
}

// ---- planning steps -------------------------------------------------------

void TestTransferProgressTexts::sortSteps_data()
{
    QTest::addColumn<int>("phase");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("total");
    QTest::addColumn<QStringList>("steps"); // texts of steps 1-3
    QTest::addColumn<QList<bool>>("visible"); // steps 1-4

    const QString c1 = QStringLiteral("対象ファイルを確認");
    const QString c2 = QStringLiteral("このPCで振り分けルールを判定");
    const QString c3 = QStringLiteral("転送計画を作成");
    const QString manifest = kCurrent + QStringLiteral("相手PCと転送内容を確認中")
                             + extra(QStringLiteral("ファイルデータはまだ転送していません"));

    QTest::newRow("reset: phase 0") << 0 << 0 << 3 << QStringList{kPending + c1, kPending + c2, kPending + c3}
                                    << QList<bool>{true, false, false, false};
    QTest::newRow("phase 1 nothing counted")
        << 1 << 0 << 0 << QStringList{kCurrent + c1, kPending + c2, kPending + c3}
        << QList<bool>{true, true, true, false};
    QTest::newRow("phase 1 with 42")
        << 1 << 42 << 0 << QStringList{kCurrent + c1 + extra(QStringLiteral("42件確認")), kPending + c2, kPending + c3}
        << QList<bool>{true, true, true, false};
    QTest::newRow("phase 2")
        << 2 << 7 << 120
        << QStringList{kDone + c1 + extra(QStringLiteral("120件")), kCurrent + c2 + QStringLiteral("中") + extra(QStringLiteral("7件")),
                       kPending + c3}
        << QList<bool>{true, true, true, false};
    QTest::newRow("phase 2 without counts")
        << 2 << 0 << 0 << QStringList{kDone + c1, kCurrent + c2 + QStringLiteral("中"), kPending + c3}
        << QList<bool>{true, true, true, false};
    QTest::newRow("phase 3")
        << 3 << 15 << 120
        << QStringList{kDone + c1 + extra(QStringLiteral("120件")), kDone + c2,
                       kCurrent + c3 + QStringLiteral("中") + extra(QStringLiteral("15ファイル"))}
        << QList<bool>{true, true, true, false};
    QTest::newRow("phase 4 manifest")
        << 4 << 0 << 120 << QStringList{kDone + c1 + extra(QStringLiteral("120件")), kDone + c2, manifest}
        << QList<bool>{true, true, true, false};
    QTest::newRow("phase 5 hides all") << 5 << 3 << 120 << QStringList{QStringLiteral("準備中"), kPending + c2, kPending + c3}
                                       << QList<bool>{false, false, false, false};
}

void TestTransferProgressTexts::sortSteps()
{
    QFETCH(int, phase);
    QFETCH(int, current);
    QFETCH(int, total);
    QFETCH(QStringList, steps);
    QFETCH(QList<bool>, visible);
    const PlanningStepView view = PlanningStepView::fromProgress(planningRecord(phase, current, total));
    QCOMPARE(view.groupTitle, QStringLiteral("振り分け準備"));
    QCOMPARE(view.title, QStringLiteral("準備中"));
    QCOMPARE(view.compactText, QStringLiteral("振り分け準備中"));
    QCOMPARE(view.note, QStringLiteral("ファイルデータはまだ転送していません"));
    for (int i = 0; i < 3; ++i) {
        if (visible.at(i))
            QCOMPARE(view.steps[i], steps.at(i));
    }
    if (phase > 4)
        QCOMPARE(view.steps[0], steps.at(0));
    for (int i = 0; i < 4; ++i)
        QCOMPARE(view.stepVisible[i], visible.at(i));
}

void TestTransferProgressTexts::collectionSteps_data()
{
    QTest::addColumn<int>("phase");
    QTest::addColumn<bool>("withSort");
    QTest::addColumn<int>("current");
    QTest::addColumn<QStringList>("rules");
    QTest::addColumn<QStringList>("steps"); // an empty text: step hidden

    const QString s1 = QStringLiteral("相手PCのファイルを確認");
    const QString s2 = QStringLiteral("このPCのファイルを確認");
    const QString prep = QStringLiteral("転送準備");
    const QString rulesCaption = QStringLiteral("振り分けルールを確認");
    const QString manifest = QStringLiteral("相手PCと転送内容を確認中") + extra(QStringLiteral("ファイルデータはまだ転送していません"));
    const QString total = extra(QStringLiteral("9件"));

    QTest::newRow("plain phase 1") << 1 << false << 4 << QStringList()
                                   << QStringList{kCurrent + s1 + extra(QStringLiteral("4件確認")), kPending + s2,
                                                  kPending + prep, QString()};
    QTest::newRow("plain phase 3") << 3 << false << 0 << QStringList()
                                   << QStringList{kDone + s1 + total, kCurrent + s2 + QStringLiteral("中"),
                                                  kPending + prep, QString()};
    QTest::newRow("plain phase 2 marks the transfer step")
        << 2 << false << 0 << QStringList()
        << QStringList{kDone + s1 + total, kDone + s2, kCurrent + prep, QString()};
    QTest::newRow("plain phase 4") << 4 << false << 0 << QStringList()
                                   << QStringList{kDone + s1 + total, kDone + s2, kCurrent + manifest, QString()};
    QTest::newRow("plain other") << 0 << false << 0 << QStringList()
                                 << QStringList{kPending + s1, kPending + s2, kPending + prep, QString()};

    const QStringList two{QStringLiteral("ドラマ"), QStringLiteral("アニメ")};
    const QString used = extra(QStringLiteral("使用ルール: ドラマ / アニメ"));
    QTest::newRow("sort phase 1") << 1 << true << 0 << two
                                  << QStringList{kCurrent + s1, kPending + s2, kPending + rulesCaption + used,
                                                 kPending + prep};
    QTest::newRow("sort phase 3") << 3 << true << 0 << two
                                  << QStringList{kDone + s1 + total, kCurrent + s2 + QStringLiteral("中"),
                                                 kPending + rulesCaption + used, kPending + prep};
    QTest::newRow("sort phase 2")
        << 2 << true << 6 << two
        << QStringList{kDone + s1 + total, kDone + s2,
                       kCurrent + rulesCaption + QStringLiteral("中") + extra(QStringLiteral("6件")) + used,
                       kPending + prep};
    QTest::newRow("sort phase 4") << 4 << true << 0 << two
                                  << QStringList{kDone + s1 + total, kDone + s2, kDone + rulesCaption + used,
                                                 kCurrent + manifest};
    QTest::newRow("sort other, no rules") << 5 << true << 0 << QStringList()
                                          << QStringList{kPending + s1, kPending + s2, kPending + rulesCaption,
                                                         kPending + prep};
}

void TestTransferProgressTexts::collectionSteps()
{
    QFETCH(int, phase);
    QFETCH(bool, withSort);
    QFETCH(int, current);
    QFETCH(QStringList, rules);
    QFETCH(QStringList, steps);
    const PlanningStepView view =
        PlanningStepView::fromProgress(planningRecord(phase, current, 9, true, withSort, rules));
    QCOMPARE(view.groupTitle, QStringLiteral("差分回収の準備"));
    QCOMPARE(view.title, QStringLiteral("LAN差分回収"));
    QCOMPARE(view.compactText, withSort ? QStringLiteral("差分回収・振り分けあり") : QStringLiteral("差分回収・振り分けなし"));
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(view.stepVisible[i], !steps.at(i).isEmpty());
        if (!steps.at(i).isEmpty())
            QCOMPARE(view.steps[i], steps.at(i));
    }
}

void TestTransferProgressTexts::detailLines()
{
    TransferPlanningProgress p = planningRecord(1, 0, 0);
    p.directionText = QStringLiteral("  ");
    p.secondaryLabel = QStringLiteral("ルール: ドラマ");
    PlanningStepView view = PlanningStepView::fromProgress(p);
    QVERIFY(!view.detail1Visible);
    QVERIFY(view.detail2Visible);
    p.directionText = QStringLiteral("このPC → NAS");
    view = PlanningStepView::fromProgress(p);
    QVERIFY(view.detail1Visible);
    QCOMPARE(view.detail1, QStringLiteral("このPC → NAS"));
}

PELMORA_TEST_MAIN(TestTransferProgressTexts)
#include "tst_transferprogresstexts.moc"
