#include "LayoutAudit.h"
#include "TestSupport.h"

#include "app/AppSettingsStore.h"
#include "mainwindow/FittingStatusBar.h"
#include "mainwindow/MainWindow.h"

#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QScreen>
#include <QStatusBar>

#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

// Every message of the main window's status bar fits the room beside the
// bar's permanent widgets: a long path in it is shortened in its middle so
// the sentence stays whole, and the whole message stays in the bar's
// tooltip (and in currentMessage(), which callers log).
namespace {

// 60 characters, as a NAS's recordings lie.
const QString LongPath = u"/mnt/nas/録画/2026年/連続ドラマ/月曜九時/第一シーズン/本編と特典映像/ディスク一の全話/予告編集の一覧"_s;

struct LongMessage
{
    const char *context;
    const char *source;
    // Where the sentence begins and ends around the path, in each language.
    QString jaStart, jaEnd, enStart, enEnd;
};

QList<LongMessage> longMessages()
{
    return {
        {"MainWindow",
         "先の転送が共有フォルダ「%1」の応答を待っているため、この転送は始めませんでした。先の転送が始まってから、もう一度実行してください。",
         u"先の転送が共有フォルダ「/mnt"_s, u"もう一度実行してください。"_s, u"This transfer was not started"_s,
         u"once that one has started."_s},
        {"ShareWaitingTransfers",
         "共有フォルダ「%1」の応答を待っています。応答があり次第、転送を始めます（待機中の転送 %2 件）。",
         u"共有フォルダ「/mnt"_s, u"（待機中の転送 12 件）。"_s, u"Waiting for the shared folder"_s,
         u"(12 transfers waiting)."_s},
        {"ShareWaitingTransfers", "「%1」への転送は、実行中の転送が終わり次第始めます。", u"「/mnt"_s,
         u"終わり次第始めます。"_s, QString(), QString()},
        {"DirectTransferCheck",
         "転送できませんでした。共有フォルダ「%1」への接続が切れています。何も転送していません。",
         u"転送できませんでした。"_s, u"何も転送していません。"_s, u"The transfer failed"_s,
         u"Nothing was transferred."_s},
        {"MainWindow", "現在: %1", u"現在: /mnt"_s, QString(), QString(), QString()},
    };
}

QString messageText(const LongMessage &message)
{
    QString text = QCoreApplication::translate(message.context, message.source);
    return text.contains(u"%2"_s) ? text.arg(LongPath, u"12"_s) : text.arg(LongPath);
}

// Runs in a child on a 1366 × 768 screen: the window fills it, in both
// languages, while the activity label says the share is waited for; each
// long message is shown, then the bar is audited. Prints one line per
// problem and answers their number.
int fittingStatusBarHelper(const QStringList &arguments)
{
    const QByteArray platform = "offscreen:configfile=" + arguments.value(0).toLocal8Bit();
    qputenv("QT_QPA_PLATFORM", platform);
    int argc = 1;
    char name[] = "mainwindow_tests";
    char *argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QStringList problems;
    const QSize screen = QGuiApplication::primaryScreen()->availableSize();
    for (const QString &language : {u"ja"_s, u"en"_s}) {
        const bool english = language == u"en"_s;
        AppSettingsStore::setValue(u"startup/language"_s, language);
        AppSettingsStore::setValue(u"startup/panelCount"_s, 2);
        AppSettingsStore::setValue(u"update/checkOnStartup"_s, false);
        AppSettingsStore::save();
        auto window = std::make_unique<MainWindow>();
        window->resize(screen);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get())) {
            problems << language + u": never exposed"_s;
            continue;
        }
        auto *bar = qobject_cast<FittingStatusBar *>(window->statusBar());
        if (!bar) {
            problems << language + u": the window's status bar does not fit its messages"_s;
            continue;
        }
        int number = 0;
        bool anyShortened = false;
        for (const LongMessage &message : longMessages()) {
            ++number;
            const QString text = messageText(message);
            const QString label = u"%1 \"%2\""_s.arg(language, text);
            // The longest the activity label says beside such a message.
            window->activityLabel()->setText(
                QCoreApplication::translate("ShareWaitingTransfers", "共有フォルダの応答待ち"));
            bar->showMessage(text);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
            const QString shown = bar->shownMessage();
            std::printf("%s at %d px: %s\n", qPrintable(language), bar->messageArea().width(), qPrintable(shown));
            const QStringList found = PelmoraTest::auditLayout(window.get(), {u"PathBar"_s});
            for (const QString &problem : found)
                problems << label + u": "_s + problem;
            const QString start = english ? message.enStart : message.jaStart;
            const QString end = english ? message.enEnd : message.jaEnd;
            if (!start.isEmpty() && !shown.startsWith(start))
                problems << label + u": shown as \"%1\", not from \"%2\" on"_s.arg(shown, start);
            if (!end.isEmpty() && !shown.endsWith(end))
                problems << label + u": shown as \"%1\", not up to \"%2\""_s.arg(shown, end);
            if (bar->currentMessage() != text || bar->toolTip() != text)
                problems << label + u": the whole message is not kept (tooltip \"%1\")"_s.arg(bar->toolTip());
            anyShortened = anyShortened || shown != text;
            // Nothing of the whole message shows past the fitted one: the
            // rest of its room is bare.
            const QImage painted = bar->grab().toImage();
            const QRect area = bar->messageArea();
            const int from = area.left() + bar->fontMetrics().horizontalAdvance(shown) + 4;
            bool bare = true;
            for (int x = from; x < area.right() && bare; ++x) {
                for (int y = 4; y < painted.height() - 4 && bare; ++y)
                    bare = painted.pixel(x, y) == painted.pixel(area.right() - 1, painted.height() / 2);
            }
            if (!bare)
                problems << label + u": something is painted past the fitted message"_s;
            PelmoraTest::saveGrabArtifact(window.get(), u"statusbar-%1-%2"_s.arg(language).arg(number));
            bar->clearMessage();
        }
        // The refusal, at least, is longer than the bar at this size: the
        // row did shorten something.
        if (!anyShortened)
            problems << language + u": no message needed shortening; the row checks nothing"_s;
    }
    // The control: a plain status bar with the refusal on the same screen is
    // reported by the audit as cut.
    {
        QMainWindow plain;
        plain.resize(screen);
        auto *state = new QLabel(QCoreApplication::translate("ShareWaitingTransfers", "共有フォルダの応答待ち"));
        plain.statusBar()->addPermanentWidget(state);
        plain.setCentralWidget(new QLabel(u"control"_s));
        plain.show();
        if (QTest::qWaitForWindowExposed(&plain)) {
            plain.statusBar()->showMessage(messageText(longMessages().constFirst()) + messageText(longMessages().constFirst()));
            QCoreApplication::processEvents();
            const QStringList found = PelmoraTest::auditLayout(&plain);
            if (!found.join(u'\n').contains(u"status message does not fit"_s))
                problems << u"control: the audit does not see a cut status message (%1)"_s.arg(found.join(u"; "_s));
        }
    }
    for (const QString &problem : std::as_const(problems))
        std::printf("%s\n", qPrintable(problem));
    return int(problems.size());
}

} // namespace

class TestFittingStatusBar : public QObject
{
    Q_OBJECT
private slots:
    void fitted_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("spare");          // room beyond the text without its path, in "x" widths
        QTest::addColumn<QString>("start");      // what the shown text begins with
        QTest::addColumn<QString>("end");        // ... and ends with
        QTest::addColumn<bool>("shortened");
        const QString sentence = u"先の転送が共有フォルダ「%1」の応答を待っているため、この転送は始めませんでした。"_s;
        QTest::newRow("fits: unchanged") << u"転送が既に実行中です。"_s << 1000 << u"転送が既に実行中です。"_s
                                         << u"転送が既に実行中です。"_s << false;
        QTest::newRow("quoted path: its middle goes")
            << sentence.arg(LongPath) << 20 << u"先の転送が共有フォルダ「/mnt/"_s << u"の一覧」の応答を待っているため、この転送は始めませんでした。"_s
            << true;
        QTest::newRow("English quotes")
            << u"Waiting for the shared folder \"%1\" to answer."_s.arg(LongPath) << 20
            << u"Waiting for the shared folder \"/mnt/"_s << u"の一覧\" to answer."_s << true;
        QTest::newRow("a path after a colon") << u"現在: %1"_s.arg(LongPath) << 20 << u"現在: /mnt/"_s
                                              << u"の一覧"_s << true;
        QTest::newRow("the longer of two paths gives first")
            << u"「/a/b」から「%1」へ"_s.arg(LongPath) << 20 << u"「/a/b」から「/mnt/"_s << u"の一覧」へ"_s << true;
        QTest::newRow("no path: cut at the end")
            << u"この文には短くできるパスがないので、収まらなければ最後が省かれます。この文には短くできるパスがありません。"_s << -20
            << u"この文には"_s << u"…"_s << true;
    }
    void fitted()
    {
        QFETCH(QString, text);
        QFETCH(int, spare);
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(bool, shortened);
        const QFontMetrics metrics(QApplication::font());
        // The room: the text without its longest quoted part, plus `spare`
        // widths of "x" (negative: less than the text without a path).
        QString bare = text;
        bare.replace(LongPath, QString());
        const int width = metrics.horizontalAdvance(bare) + spare * metrics.horizontalAdvance(u'x');
        const QString shown = FittingStatusBar::fitted(text, metrics, width);
        QVERIFY2(shown.startsWith(start), qPrintable(shown));
        QVERIFY2(shown.endsWith(end), qPrintable(shown));
        QCOMPARE(shown != text, shortened);
        QVERIFY2(metrics.horizontalAdvance(shown) <= width, qPrintable(shown));
        if (shortened && text.contains(LongPath))
            QVERIFY2(shown.contains(u'…'), qPrintable(shown));
    }

    // The window's bar at 1366 × 768 in both languages with the longest
    // messages it shows (a 60-character path), through the layout audit.
    void longMessagesFitALaptopScreen()
    {
        PelmoraTest::runHelperOnScreen(u"fitting-status-bar"_s, 1366, 768, {}, 240000);
    }
};

PELMORA_TEST_MAIN_WITH_HELPER(TestFittingStatusBar, fittingStatusBarHelper)
#include "tst_fittingstatusbar.moc"
