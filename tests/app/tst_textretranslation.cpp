#include "TestSupport.h"

#include "app/TextRetranslation.h"

// A text a window shows, carried from one language into another through the
// built-in tables.
class TestTextRetranslation : public QObject
{
    Q_OBJECT
private slots:
    void convert_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QStringList>("contexts");
        QTest::addColumn<QString>("expected");

        const QStringList none;
        QTest::newRow("ja to en") << u"利用可能"_qs << u"ja"_qs << u"en"_qs << none << u"Available"_qs;
        QTest::newRow("en to ja") << u"Available"_qs << u"en"_qs << u"ja"_qs << none << u"利用可能"_qs;
        QTest::newRow("same language") << u"利用可能"_qs << u"ja"_qs << u"ja"_qs << none << u"利用可能"_qs;
        QTest::newRow("nearest context, ja to en")
            << u"分"_qs << u"ja"_qs << u"en"_qs << QStringList{u"ClockTimeEdit"_qs} << u"M"_qs;
        QTest::newRow("other context, ja to en")
            << u"分"_qs << u"ja"_qs << u"en"_qs << QStringList{u"AnalogClockWidget"_qs} << u"Min"_qs;
        QTest::newRow("nearest context, en to ja")
            << u"Extract Here"_qs << u"en"_qs << u"ja"_qs << QStringList{u"FilePanel"_qs} << u"ここに展開"_qs;
        QTest::newRow("pattern ja to en")
            << u"圧縮しました: 写真 2026.zip"_qs << u"ja"_qs << u"en"_qs << none << u"Compressed: 写真 2026.zip"_qs;
        QTest::newRow("pattern en to ja")
            << u"Compression failed: a.7z"_qs << u"en"_qs << u"ja"_qs << none << u"圧縮に失敗しました: a.7z"_qs;
        QTest::newRow("two arguments")
            << u"Zip archive (*.zip)"_qs << u"en"_qs << u"ja"_qs << none << u"Zipアーカイブ (*.zip)"_qs;
        QTest::newRow("marker in front")
            << u"○ 対象ファイルを確認"_qs << u"ja"_qs << u"en"_qs << none << u"○ Check the source files"_qs;
        QTest::newRow("escaped ampersand")
            << u"ドラッグ&&ドロップ既定"_qs << u"ja"_qs << u"en"_qs << none << u"Drag and drop default"_qs;
        QTest::newRow("lines")
            << u"利用可能\n○ 対象ファイルを確認"_qs << u"ja"_qs << u"en"_qs << none
            << u"Available\n○ Check the source files"_qs;
        QTest::newRow("argument that is a row")
            << u"圧縮しました: 利用可能"_qs << u"ja"_qs << u"en"_qs << none << u"Compressed: Available"_qs;
        QTest::newRow("user data stays") << u"録画 第01話.ts"_qs << u"ja"_qs << u"en"_qs << none << u"録画 第01話.ts"_qs;
        QTest::newRow("english user data stays")
            << u"holiday photos"_qs << u"en"_qs << u"ja"_qs << none << u"holiday photos"_qs;
        QTest::newRow("unknown language leaves text")
            << u"利用可能"_qs << u"ja"_qs << u"../../etc"_qs << none << u"利用可能"_qs;
        const QStringList folders{u"FolderDuplicateSearchWindow"_qs};
        QTest::newRow("count of one, ja to en")
            << u"削除候補をゴミ箱へ（1件）"_qs << u"ja"_qs << u"en"_qs << folders << u"Trash 1 candidate"_qs;
        QTest::newRow("count of three, ja to en")
            << u"削除候補をゴミ箱へ（3件）"_qs << u"ja"_qs << u"en"_qs << folders << u"Trash 3 candidates"_qs;
        QTest::newRow("count of one, en to ja")
            << u"Trash 1 candidate"_qs << u"en"_qs << u"ja"_qs << folders << u"削除候補をゴミ箱へ（1件）"_qs;
        QTest::newRow("count and argument, en to ja")
            << u"Scanned: 12 folders / Duplicate groups: 2"_qs << u"en"_qs << u"ja"_qs << folders
            << u"走査: 12 フォルダ / 重複グループ: 2"_qs;
        QTest::newRow("time of day, ja to en") << u"午前 09:05"_qs << u"ja"_qs << u"en"_qs
                                               << QStringList{u"ClockTimeEdit"_qs} << u"09:05 AM"_qs;
        // Lines with a space before a colon are no time of day.
        QTest::newRow("lines with colons")
            << u"おすすめの方法:\n1. GitHubから「a b.exe」をダウンロードしてください。\n\n推奨ファイル:\na b.exe"_qs << u"ja"_qs
            << u"en"_qs << QStringList{u"ManualUpdateGuide"_qs}
            << u"Recommended way:\n1. Download \"a b.exe\" from GitHub.\n\nRecommended file:\na b.exe"_qs;
        QTest::newRow("empty") << QString() << u"ja"_qs << u"en"_qs << none << QString();
    }

    void convert()
    {
        QFETCH(QString, text);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QStringList, contexts);
        QFETCH(QString, expected);
        QCOMPARE(TextRetranslation::convert(text, from, to, contexts), expected);
    }
};

PELMORA_TEST_MAIN(TestTextRetranslation)
#include "tst_textretranslation.moc"
