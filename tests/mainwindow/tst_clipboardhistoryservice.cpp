#include "TestSupport.h"

#include "mainwindow/ClipboardHistoryService.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QSignalSpy>

namespace {
QStringList historyTexts(const ClipboardHistoryService &service)
{
    QStringList texts;
    for (const ClipboardItem &item : service.historyItems())
        texts << item.text;
    return texts;
}

// A service whose clock and source are counters, so each entry tells when
// and from where it was recorded.
struct CountingClipboardService
{
    ClipboardHistoryService service;
    int tick = 0;
    QString source = QStringLiteral("/usr/bin/editor");
    CountingClipboardService()
    {
        service.setClockForTesting([this]() { return QStringLiteral("t%1").arg(++tick); });
        service.setActiveProcessProviderForTesting([this]() { return source; });
    }
};

void putClipboardText(const QString &text, bool secret = false)
{
    auto *data = new QMimeData;
    data->setText(text);
    if (secret)
        data->setData(QStringLiteral("x-kde-passwordManagerHint"), "secret");
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}
} // namespace

class TestClipboardHistoryService : public QObject
{
    Q_OBJECT
private slots:
    void orderAndDeduplication()
    {
        CountingClipboardService counted;
        ClipboardHistoryService &service = counted.service;
        QSignalSpy changed(&service, &ClipboardHistoryService::historyChanged);
        service.addText(QStringLiteral("A"));
        counted.source = QStringLiteral("/usr/bin/browser");
        service.addText(QStringLiteral("B"));
        service.addText(QStringLiteral("A"));
        QCOMPARE(historyTexts(service), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
        QCOMPARE(service.historyItems().first().timestamp, QStringLiteral("t3"));
        QCOMPARE(service.historyItems().first().sourceApp, QStringLiteral("/usr/bin/browser"));
        QCOMPARE(changed.count(), 3);
        service.addText(QString());
        QCOMPARE(changed.count(), 3);
        service.addText(QStringLiteral("   "));
        QCOMPARE(service.historyItems().first().text, QStringLiteral("   "));
    }

    void holdsTheNewestHundred()
    {
        CountingClipboardService counted;
        for (int i = 0; i < 101; ++i)
            counted.service.addText(QStringLiteral("text %1").arg(i));
        const QStringList texts = historyTexts(counted.service);
        QCOMPARE(texts.size(), 100);
        QCOMPARE(texts.first(), QStringLiteral("text 100"));
        QCOMPARE(texts.last(), QStringLiteral("text 1"));
        QVERIFY(!texts.contains(QStringLiteral("text 0")));
    }

    void unknownSourceIsNamed()
    {
        CountingClipboardService counted;
        counted.source.clear();
        counted.service.addText(QStringLiteral("x"));
        QCOMPARE(counted.service.historyItems().first().sourceApp, QStringLiteral("不明なアプリ"));
    }

    void editsKeepTimeAndSource()
    {
        CountingClipboardService counted;
        ClipboardHistoryService &service = counted.service;
        service.addText(QStringLiteral("A"));
        service.addText(QStringLiteral("B"));
        QSignalSpy changed(&service, &ClipboardHistoryService::historyChanged);
        service.updateTextAt(1, QStringLiteral("A"));
        QCOMPARE(changed.count(), 0);
        service.updateTextAt(1, QStringLiteral("B"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(service.historyItems().at(1).timestamp, QStringLiteral("t1"));
        QCOMPARE(historyTexts(service), (QStringList{QStringLiteral("B"), QStringLiteral("B")}));
        // A later add removes only the newer of the two equal entries.
        service.addText(QStringLiteral("B"));
        QCOMPARE(historyTexts(service), (QStringList{QStringLiteral("B"), QStringLiteral("B")}));
        QCOMPARE(service.historyItems().first().timestamp, QStringLiteral("t3"));
        QCOMPARE(service.historyItems().at(1).timestamp, QStringLiteral("t1"));
        service.updateTextAt(5, QStringLiteral("x"));
        service.removeAt(-1);
        service.removeAt(2);
        QCOMPARE(changed.count(), 2);
        service.removeAt(0);
        service.clearHistory();
        QCOMPARE(changed.count(), 4);
        service.clearHistory();
        QCOMPARE(changed.count(), 4);
    }

    void watchesTheSystemClipboard()
    {
        putClipboardText(QStringLiteral("already there"));
        CountingClipboardService counted;
        ClipboardHistoryService &service = counted.service;
        service.startMonitoring();
        QVERIFY(service.isMonitoring());
        QCOMPARE(historyTexts(service), QStringList{QStringLiteral("already there")});

        putClipboardText(QStringLiteral("second"));
        QTRY_COMPARE(historyTexts(service).size(), 2);
        // The same text again leaves the entry and its time alone.
        putClipboardText(QStringLiteral("second"));
        QCoreApplication::processEvents();
        QCOMPARE(historyTexts(service).size(), 2);
        QCOMPARE(service.historyItems().first().timestamp, QStringLiteral("t2"));

        // A password manager's secret is never recorded.
        putClipboardText(QStringLiteral("hunter2"), true);
        QCoreApplication::processEvents();
        QVERIFY(!historyTexts(service).contains(QStringLiteral("hunter2")));

        auto *image = new QMimeData;
        image->setData(QStringLiteral("image/png"), "png");
        QGuiApplication::clipboard()->setMimeData(image);
        QCoreApplication::processEvents();
        QCOMPARE(historyTexts(service).size(), 2);

        service.startMonitoring();
        QCOMPARE(historyTexts(service).size(), 2);
    }

    void secretHint_data()
    {
        QTest::addColumn<QByteArray>("hint");
        QTest::addColumn<bool>("secret");
        QTest::newRow("secret") << QByteArray("secret") << true;
        QTest::newRow("secret with newline") << QByteArray("secret\n") << true;
        QTest::newRow("other value") << QByteArray("public") << false;
        QTest::newRow("no hint") << QByteArray() << false;
    }

    void secretHint()
    {
        QFETCH(QByteArray, hint);
        QFETCH(bool, secret);
        QMimeData data;
        data.setText(QStringLiteral("x"));
        if (!hint.isNull())
            data.setData(QStringLiteral("x-kde-passwordManagerHint"), hint);
        QCOMPARE(ClipboardHistoryService::isSecret(&data), secret);
    }

    void realSourceWhileThisProgramIsActive()
    {
        ClipboardHistoryService service;
        const QString source = service.getActiveProcessInfo();
        // Offscreen there is no window manager to ask: this program when
        // active, otherwise unknown.
        if (QGuiApplication::applicationState() == Qt::ApplicationActive)
            QCOMPARE(source, QStringLiteral("Pelmora"));
        else
            QVERIFY(source.isEmpty() || source == QStringLiteral("Pelmora"));
    }
};

PELMORA_TEST_MAIN(TestClipboardHistoryService)
#include "tst_clipboardhistoryservice.moc"
