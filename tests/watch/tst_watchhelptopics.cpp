#include "TestSupport.h"

#include "mainwindow/HelpContentProvider.h"
#include "app/AppSettingsStore.h"
#include "watch/WatchBatchTemplates.h"
#include "watch/WatchHelpTopics.h"

#include <QRegularExpression>
#include <QTextDocument>

using namespace Qt::StringLiterals;

// The twelve auto-sort help chapters: titles in both languages and as
// identifiers, the chapter of each script template, the generated scripts
// shown literally, the elements the bodies use, and their place at the end
// of the help's twenty topics.
class TestWatchHelpTopics : public QObject
{
    Q_OBJECT
private slots:
    void titlesInChapterOrder_data();
    void titlesInChapterOrder();
    void outOfRangeIsTheOverview_data();
    void outOfRangeIsTheOverview();
    void chapterForTemplate_data();
    void chapterForTemplate();
    void scriptsShownAsGenerated_data();
    void scriptsShownAsGenerated();
    void verificationExampleOnlyInJapanese();
    void bodiesUseTheAgreedElements();
    void helpListsTwentyTopics_data();
    void helpListsTwentyTopics();
};

namespace {

QString plain(const QString &html)
{
    QTextDocument document;
    document.setHtml(html);
    return document.toPlainText();
}

} // namespace

void TestWatchHelpTopics::titlesInChapterOrder_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<QStringList>("titles");
    QTest::newRow("ja") << false
                        << QStringList{u"自動振り分け"_s, u"自動振り分け：最初の設定"_s,
                                       u"自動振り分け：フォルダ監視のみ"_s, u"自動振り分け：TVRock連携"_s,
                                       u"自動振り分け：EDCB連携"_s, u"自動振り分け：その他の録画ソフト"_s,
                                       u"自動振り分け：バッチの保存・登録"_s, u"自動振り分け：バッチ・マクロの凡例"_s,
                                       u"自動振り分け：動作確認"_s, u"自動振り分け：録画中ファイルの安全性"_s,
                                       u"自動振り分け：移動と元ファイル削除"_s, u"自動振り分け：トラブルシューティング"_s};
    QTest::newRow("en") << true
                        << QStringList{u"Auto Sort Watch"_s, u"Auto Sort: First Setup"_s,
                                       u"Auto Sort: Folder Watch Only"_s, u"Auto Sort: TVRock"_s, u"Auto Sort: EDCB"_s,
                                       u"Auto Sort: Other Recorders"_s, u"Auto Sort: Saving Batches"_s,
                                       u"Auto Sort: Batch Glossary"_s, u"Auto Sort: Verification"_s,
                                       u"Auto Sort: Recording Safety"_s, u"Auto Sort: Move and Delete"_s,
                                       u"Auto Sort: Troubleshooting"_s};
}

void TestWatchHelpTopics::titlesInChapterOrder()
{
    QFETCH(bool, english);
    QFETCH(QStringList, titles);
    const QList<WatchHelpTopic> topics = watchHelpTopics(english);
    QCOMPARE(topics.size(), 12);
    for (int i = 0; i < 12; ++i) {
        QCOMPARE(topics.at(i).title, titles.at(i));
        QCOMPARE(watchHelpTopicTitle(WatchHelpChapter(i), english), titles.at(i));
        QCOMPARE(topics.at(i).html, watchHelpTopicHtml(WatchHelpChapter(i), english));
        QVERIFY(!topics.at(i).html.isEmpty());
    }
}

void TestWatchHelpTopics::outOfRangeIsTheOverview_data()
{
    QTest::addColumn<int>("value");
    QTest::newRow("12") << 12;
    QTest::newRow("-1") << -1;
}

void TestWatchHelpTopics::outOfRangeIsTheOverview()
{
    QFETCH(int, value);
    QCOMPARE(watchHelpTopicTitle(WatchHelpChapter(value), false), u"自動振り分け"_s);
    QCOMPARE(watchHelpTopicTitle(WatchHelpChapter(value), true), u"Auto Sort Watch"_s);
    QCOMPARE(watchHelpTopicHtml(WatchHelpChapter(value), true), watchHelpTopicHtml(WatchHelpChapter::Overview, true));
}

void TestWatchHelpTopics::chapterForTemplate_data()
{
    QTest::addColumn<int>("templateId");
    QTest::addColumn<int>("chapter");
    for (int t : {0, 1, 7})
        QTest::addRow("TVRock %d", t) << t << 3;
    for (int t : {2, 3, 4, 8, 9})
        QTest::addRow("EDCB %d", t) << t << 4;
    QTest::newRow("generic") << 5 << 5;
    QTest::newRow("folder watch only") << 6 << 2;
    QTest::newRow("-1") << -1 << 6;
    QTest::newRow("10") << 10 << 6;
}

void TestWatchHelpTopics::chapterForTemplate()
{
    QFETCH(int, templateId);
    QFETCH(int, chapter);
    QCOMPARE(int(watchHelpChapterForBatchTemplate(templateId)), chapter);
}

void TestWatchHelpTopics::scriptsShownAsGenerated_data()
{
    QTest::addColumn<int>("chapter");
    QTest::addColumn<bool>("english");
    QTest::addColumn<QList<int>>("templates");
    QTest::newRow("TVRock ja") << 3 << false << QList<int>{0, 1};
    QTest::newRow("TVRock en") << 3 << true << QList<int>{0, 1};
    QTest::newRow("EDCB ja") << 4 << false << QList<int>{2, 3, 4};
    QTest::newRow("EDCB en") << 4 << true << QList<int>{2};
    QTest::newRow("generic ja") << 5 << false << QList<int>{5};
    QTest::newRow("generic en") << 5 << true << QList<int>{5};
}

void TestWatchHelpTopics::scriptsShownAsGenerated()
{
    QFETCH(int, chapter);
    QFETCH(bool, english);
    QFETCH(QList<int>, templates);
    const QString html = watchHelpTopicHtml(WatchHelpChapter(chapter), english);
    for (int t : templates) {
        const QString script = watchBatchContents(WatchBatchTemplate(t), watchHelpExampleExePath());
        QVERIFY(!script.isEmpty());
        // Escaped into the page, shown back literally ("<", ">", "&" and
        // quotes included).
        QVERIFY2(html.contains(u"<pre>"_s + script.toHtmlEscaped() + u"</pre>"_s), qPrintable(QString::number(t)));
        QVERIFY(plain(html).contains(QString(script).remove(u'\r').trimmed()));
    }
    QVERIFY(html.contains(u"C:\\Path\\To\\Pelmora.exe"_s));
}

void TestWatchHelpTopics::verificationExampleOnlyInJapanese()
{
    const QString ja = watchHelpTopicHtml(WatchHelpChapter::Verification, false);
    const QString en = watchHelpTopicHtml(WatchHelpChapter::Verification, true);
    QVERIFY(ja.contains(u"<pre>"_s));
    QVERIFY(ja.contains(u"--watch-event finished"_s));
    QVERIFY(ja.contains(u"次の起動時に受け取られます"_s));
    QVERIFY(!en.contains(u"<pre>"_s));
}

void TestWatchHelpTopics::bodiesUseTheAgreedElements()
{
    static const QRegularExpression tag(u"<\\s*/?\\s*([a-zA-Z0-9]+)"_s);
    const QSet<QString> allowed{u"h2"_s, u"h3"_s, u"p"_s, u"ol"_s, u"ul"_s, u"li"_s, u"table"_s, u"tr"_s,
                                u"th"_s, u"td"_s, u"b"_s, u"code"_s, u"pre"_s};
    for (bool english : {false, true}) {
        for (const WatchHelpTopic &topic : watchHelpTopics(english)) {
            QCOMPARE(topic.html.count(u"<h2>"_s), 1);
            auto it = tag.globalMatch(topic.html);
            while (it.hasNext()) {
                const QString name = it.next().captured(1).toLower();
                QVERIFY2(allowed.contains(name), qPrintable(topic.title + u": "_s + name));
            }
            QVERIFY2(!topic.html.contains(u" > "_s), qPrintable(topic.title));
        }
    }
}

void TestWatchHelpTopics::helpListsTwentyTopics_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("english");
    QTest::newRow("ja") << u"ja"_s << false;
    QTest::newRow("en") << u"en"_s << true;
}

void TestWatchHelpTopics::helpListsTwentyTopics()
{
    QFETCH(QString, language);
    QFETCH(bool, english);
    AppSettingsStore::setValue(u"startup/language"_s, language);
    const QList<HelpContentProvider::Topic> topics = HelpContentProvider::topics();
    AppSettingsStore::setValue(u"startup/language"_s, u"ja"_s);
    QCOMPARE(topics.size(), 20);
    const QList<WatchHelpTopic> chapters = watchHelpTopics(english);
    for (int i = 0; i < 12; ++i) {
        QCOMPARE(topics.at(8 + i).title, chapters.at(i).title);
        QVERIFY(topics.at(8 + i).html.contains(chapters.at(i).html));
    }
}

PELMORA_TEST_MAIN(TestWatchHelpTopics)
#include "tst_watchhelptopics.moc"
