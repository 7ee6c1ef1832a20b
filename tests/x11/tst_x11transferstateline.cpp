#include "LayoutAudit.h"
#include "X11Fixture.h"

#include "app/WholeTextLabel.h"
#include "orchestration/TransferProgressWindow.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QLabel>

#include <climits>
#include <memory>

using namespace Qt::StringLiterals;

// The transfer window on a real X server, placed and sized by the program
// on this screen: a state line with a long path (a resumed move's kept
// source deep in a recordings folder) is read whole in both languages:
// wrapped within the window, or with the path shortened in its middle and
// the whole line in its tooltip and in the log. So are the line of the file
// being worked on and the planning's detail line.
namespace {

// A path with spaces and Japanese (it wraps where a line ends), or one run
// without a place to break, wider than any line of the window.
QString stateLineLongPath(bool unbroken)
{
    if (unbroken)
        return u"/srv/nas/recordings/2026/DocumentarySpecialEpisodeTwelveCompleteEditionHighQualityArchive"
               u"CopyOriginallyBroadcastOnDecemberSeventeenthKeptFromTheInterruptedMoveOfRecordingR3.ts"_s;
    return u"/srv/nas/録画/2026年/ドラマ/連続テレビ小説 第112作 完全版 高画質 録画データ保管用/"
           u"2026-12-17 2300 ドキュメンタリー特集 第12回 完全版/interrupted-move-source-recording-r3.ts"_s;
}

// Every line of the label's text fits its width, and its height holds them.
QString stateLineFits(QLabel *label)
{
    const QFontMetrics metrics(label->font());
    const int width = label->contentsRect().width();
    const QRect needed = metrics.boundingRect(QRect(0, 0, width, INT_MAX), Qt::TextWordWrap, label->text());
    if (needed.width() > width)
        return u"%1 needs %2 px, has %3 px: \"%4\""_s.arg(label->objectName(), QString::number(needed.width()),
                                                          QString::number(width), label->text());
    if (needed.height() > label->contentsRect().height())
        return u"%1 needs %2 px of height, has %3 px: \"%4\""_s.arg(label->objectName(),
                                                                    QString::number(needed.height()),
                                                                    QString::number(label->contentsRect().height()),
                                                                    label->text());
    return QString();
}

} // namespace

class TestX11TransferStateLine : public QObject
{
    Q_OBJECT
private slots:
    void cleanup()
    {
        X11Script::closeEverythingOpen();
        PelmoraTest::switchLanguage(u"ja"_s);
    }

    void longStateLineIsWhole_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("unbroken");
        QTest::newRow("ja, path with spaces") << u"ja"_s << false;
        QTest::newRow("en, path with spaces") << u"en"_s << false;
        QTest::newRow("ja, path without a break") << u"ja"_s << true;
        QTest::newRow("en, path without a break") << u"en"_s << true;
    }
    void longStateLineIsWhole()
    {
        QFETCH(QString, language);
        QFETCH(bool, unbroken);
        const QString path = stateLineLongPath(unbroken);
        PelmoraTest::useFreshDataRoot(u"x11-state-line-%1-%2"_s.arg(language, unbroken ? u"run"_s : u"spaces"_s));
        QVERIFY(PelmoraTest::switchLanguage(language));
        const QString message =
            QCoreApplication::translate("MoveOperation",
                                        "前回中断した移動の移動元が読み取った時のままか確かめられないため、移動元を残しました: %1")
                .arg(path);
        auto window = std::make_unique<TransferProgressWindow>();
        window->resetForRun(3, 3000);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTRY_VERIFY(x11WindowSettled(window.get()));
        ProgressInfo info;
        info.overallPercent = 40;
        info.fileName = path;
        info.statusText = TransferProgressWindow::tr("移動中");
        window->applyProgress(info);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        // The file worked on, a long path: whole, or shortened in its middle.
        auto *file = window->findChild<WholeTextLabel *>(u"TransferProgressFileName"_s);
        QVERIFY(file && file->isVisible());
        QCOMPARE(file->wholeText(), path);
        QVERIFY2(file->text() == path || file->toolTip() == path,
                 qPrintable(file->text()));
        const QString fileFits = stateLineFits(file);
        QVERIFY2(fileFits.isEmpty(), qPrintable(fileFits));
        window->showCompletion(false, false, message, false);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();

        auto *state = window->findChild<WholeTextLabel *>(u"TransferProgressStatusLabel"_s);
        QVERIFY(state && state->isVisible());
        const QString whole = state->wholeText();
        QVERIFY2(whole.endsWith(message), qPrintable(whole));
        // Whole on the window, or shortened in the middle of the path with
        // the whole line in the tooltip; the log has it whole either way.
        const bool shortened = state->text() != whole;
        std::printf("%s, %s at %dx%d: window %dx%d, state line %d px wide in %d lines, %s\n", qPrintable(language),
                    unbroken ? "path without a break" : "path with spaces",
                    window->screen()->size().width(), window->screen()->size().height(), window->width(),
                    window->height(), state->width(), state->height() / qMax(1, state->fontMetrics().lineSpacing()),
                    shortened ? "path shortened in its middle" : "whole");
        std::fflush(stdout);
        if (shortened) {
            QCOMPARE(state->toolTip(), whole);
            QVERIFY2(state->text().contains(u"…"_s), qPrintable(state->text()));
            QVERIFY2(state->text().startsWith(whole.left(whole.indexOf(u'/'))), qPrintable(state->text()));
            QVERIFY2(state->text().endsWith(u".ts"_s), qPrintable(state->text()));
        }
        QVERIFY2(window->logText().contains(message), qPrintable(window->logText()));
        const QString fits = stateLineFits(state);
        QVERIFY2(fits.isEmpty(), qPrintable(fits));
        // Inside the screen, and the layout audit passes (it grabs the
        // window on this server).
        const QRect available = window->screen()->availableGeometry();
        QVERIFY2(available.contains(window->frameGeometry()),
                 qPrintable(u"%1 outside %2"_s.arg(QVariant(window->frameGeometry()).toString(),
                                                    QVariant(available).toString())));
        const QStringList problems = PelmoraTest::auditLayout(window.get());
        PelmoraTest::saveGrabArtifact(window.get(), u"x11-transfer-state-line-%1-%2-%3"_s.arg(
                                                         language, unbroken ? u"run"_s : u"spaces"_s,
                                                         QString::number(window->screen()->size().width())));
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    }
};

PELMORA_TEST_MAIN_ON_X11(TestX11TransferStateLine)
#include "tst_x11transferstateline.moc"
