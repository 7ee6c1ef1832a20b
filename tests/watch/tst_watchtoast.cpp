#include "TestSupport.h"

#include "LayoutAudit.h"
#include "watch/WatchToast.h"

#include <QCoreApplication>
#include <QLabel>
#include <QScreen>

#include <memory>

using namespace Qt::StringLiterals;

// The watch toast offscreen: inside a shown host at its corner, pinned in a
// narrow host, floating at the screen corner without a host, clicks, a
// replacing message, long texts wrapping, and the look in both languages.
class TestWatchToast : public QObject
{
    Q_OBJECT
private slots:
    void placedInsideTheHost_data();
    void placedInsideTheHost();
    void floatsWithoutAShownHost();
    void clickAndReplacedMessage();
    void longTextWraps();
    void looksRightInBothLanguages();
};

namespace {

QString labelText(const WatchToast &toast, const char *name)
{
    return toast.findChild<QLabel *>(QLatin1String(name))->text();
}

} // namespace

void TestWatchToast::placedInsideTheHost_data()
{
    QTest::addColumn<int>("hostWidth");
    QTest::newRow("wide window") << 900;
    QTest::newRow("window narrower than the toast") << 200;
}

void TestWatchToast::placedInsideTheHost()
{
    QFETCH(int, hostWidth);
    QWidget host;
    host.resize(hostWidth, 500);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    auto *toast = new WatchToast(&host);
    toast->showMessage(u"自動振り分け：録画整理"_s, u"プレビュー完了: 3 件"_s, 5000);
    QVERIFY(toast->isVisible());
    QVERIFY(!toast->isFloating());
    QCOMPARE(toast->parentWidget(), &host);
    QCOMPARE(toast->x(), std::max(8, hostWidth - toast->width() - 16));
    QCOMPARE(toast->y(), std::max(8, 500 - toast->height() - 48));
    QVERIFY(toast->width() <= 340);
}

void TestWatchToast::floatsWithoutAShownHost()
{
    QWidget host; // never shown: like a minimised main window
    auto toast = std::make_unique<WatchToast>(&host);
    toast->showMessage(u"自動振り分け：録画整理"_s, u"キャンセルしました"_s, 0);
    QVERIFY(toast->isFloating());
    QVERIFY(toast->isWindow());
    QVERIFY(toast->windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(toast->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    QVERIFY(toast->testAttribute(Qt::WA_ShowWithoutActivating));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QCOMPARE(toast->pos(), QPoint(area.right() - toast->width() - 24, area.bottom() - toast->height() - 24));
    QVERIFY(!toast->hasFocus());
}

void TestWatchToast::clickAndReplacedMessage()
{
    QWidget host;
    host.resize(800, 500);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    auto *toast = new WatchToast(&host);
    QSignalSpy clicked(toast, &WatchToast::clicked);
    toast->showMessage(u"t"_s, u"first"_s, 5000);
    toast->showMessage(u"t2"_s, u"second"_s, 5000);
    QCOMPARE(labelText(*toast, "WatchToastTitle"), u"t2"_s);
    QCOMPARE(labelText(*toast, "WatchToastText"), u"second"_s);
    QTest::mouseClick(toast, Qt::RightButton);
    QCOMPARE(clicked.size(), 0);
    QTest::mouseClick(toast, Qt::LeftButton);
    QCOMPARE(clicked.size(), 1);
    QVERIFY(toast->isVisible());
    // The countdown hides it again (a short one here).
    toast->showMessage(u"t3"_s, u"third"_s, 50);
    QTRY_VERIFY(!toast->isVisible());
}

void TestWatchToast::longTextWraps()
{
    QWidget host;
    host.resize(900, 600);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    auto *toast = new WatchToast(&host);
    toast->showMessage(u"自動振り分け：録画整理"_s, QString(u"既存ファイルスキャン完了: 候補追加 120 件。"_s).repeated(4), 0);
    QVERIFY2(toast->width() <= 340 && toast->width() > 250, qPrintable(QString::number(toast->width())));
    QVERIFY(toast->height() > 60); // several lines
    const QStringList problems = PelmoraTest::auditLayout(&host);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
}

void TestWatchToast::looksRightInBothLanguages()
{
    const QStringList problems = PelmoraTest::auditInLanguages(
        []() {
            auto host = std::make_unique<QWidget>();
            host->resize(720, 420);
            auto *toast = new WatchToast(host.get());
            host->show();
            toast->showMessage(
                QCoreApplication::translate("WatchService", "自動振り分け：録画整理"),
                QCoreApplication::translate(
                    "WatchService",
                    "既存ファイルスキャン完了: 候補追加 %1 件。状態ウィンドウで確認してから実行してください。")
                    .arg(4),
                0);
            return host;
        },
        {}, {u"ja"_s, u"en"_s}, u"watch-toast"_s);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
}

PELMORA_TEST_MAIN(TestWatchToast)
#include "tst_watchtoast.moc"
