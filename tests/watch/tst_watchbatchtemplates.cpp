#include "TestSupport.h"

#include "platform/NativePath.h"
#include "watch/WatchBatchTemplates.h"

#include <QRegularExpression>

#include <cstdio>

using namespace Qt::StringLiterals;

// The recorder hook scripts: catalogue, byte-exact texts and the writer.
class TestWatchBatchTemplates : public QObject
{
    Q_OBJECT
private slots:
    void catalogue_data();
    void catalogue();
    void scriptsAreByteExact_data();
    void scriptsAreByteExact();
    void noScript_data();
    void noScript();
    void writesTheFile_data();
    void writesTheFile();
    void writeFailsCleanly();

private:
    QTemporaryDir m_dir;
};

namespace {

QByteArray crlf(std::initializer_list<const char *> lines)
{
    QByteArray out;
    for (const char *line : lines) {
        out += line;
        out += "\r\n";
    }
    return out;
}

// The script texts as a recorder must see them, with "@EXE@" where the
// executable goes.
QByteArray tvRockEnd()
{
    return crlf({"@echo off", "REM Pelmora / TVRock 録画終了通知",
                 "REM 登録例: CE:\"%~f0\" \"%1\"  または  TN:\"%~f0\" \"%1\"", "REM %1 = ファイル名フルパス",
                 "if \"%~1\"==\"\" exit /b 0", "@EXE@ --recording-event finished --source tvrock --path \"%~1\""});
}

QByteArray tvRockStart()
{
    return crlf({"@echo off", "REM Pelmora / TVRock 録画開始通知", "REM 登録例: CS:\"%~f0\" \"%1\"",
                 "if \"%~1\"==\"\" exit /b 0", "@EXE@ --recording-event started --source tvrock --path \"%~1\""});
}

QByteArray edcbEnd()
{
    return crlf({"@echo off", "REM Pelmora / EDCB 録画終了通知", "REM マクロ $FilePath$ と $Result$ は EDCB が置換します。",
                 "set \"FILE=$FilePath$\"", "set \"RESULT=$Result$\"", "if \"%FILE%\"==\"\" exit /b 0",
                 "if \"%FILE%\"==\"$FilePath$\" exit /b 0",
                 "@EXE@ --recording-event finished --source edcb --path \"%FILE%\" --result \"%RESULT%\""});
}

QByteArray edcbStart()
{
    return crlf({"@echo off", "REM Pelmora / EDCB 録画開始通知", "set \"FILE=$FilePath$\"",
                 "if \"%FILE%\"==\"\" exit /b 0", "if \"%FILE%\"==\"$FilePath$\" exit /b 0",
                 "@EXE@ --recording-event started --source edcb --path \"%FILE%\""});
}

QByteArray genericEnd()
{
    return crlf({"@echo off", "REM Pelmora / 汎用録画終了通知",
                 "REM 録画ソフトの外部コマンドから、録画ファイルのフルパスを第1引数で渡してください。",
                 "REM マクロ名はソフトごとに異なるため、利用中のソフトのマニュアルで確認してください。",
                 "if \"%~1\"==\"\" exit /b 0", "@EXE@ --watch-event finished --source generic --path \"%~1\""});
}

QByteArray powerShellEnd()
{
    return crlf({"# Pelmora / mirvek PostRecEnd.ps1", "if ($env:RecMode -eq '4') { exit 0 }",
                 "if ([string]::IsNullOrWhiteSpace($env:FilePath)) { exit 0 }",
                 "& '@EXE@' --recording-event finished --source edcb --path $env:FilePath --result $env:Result"});
}

QByteArray powerShellStart()
{
    return crlf({"# Pelmora / mirvek PostRecStart.ps1", "if ($env:RecMode -eq '4') { exit 0 }",
                 "if ([string]::IsNullOrWhiteSpace($env:FilePath)) { exit 0 }",
                 "& '@EXE@' --recording-event started --source edcb --path $env:FilePath"});
}

} // namespace

void TestWatchBatchTemplates::catalogue_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("0") << 0 << u"TVRock 録画終了"_s << u"Pelmora_TVRock_CE_finished.bat"_s;
    QTest::newRow("1") << 1 << u"TVRock 録画開始"_s << u"Pelmora_TVRock_CS_started.bat"_s;
    QTest::newRow("2") << 2 << u"EDCB 標準 録画後バッチ"_s << u"EpgTimer_Bon_RecEnd.bat"_s;
    QTest::newRow("3") << 3 << u"EDCB mirvek 録画終了"_s << u"PostRecEnd.bat"_s;
    QTest::newRow("4") << 4 << u"EDCB mirvek 録画開始"_s << u"PostRecStart.bat"_s;
    QTest::newRow("5") << 5 << u"その他の録画ソフト（汎用）"_s << u"Pelmora_Generic_finished.bat"_s;
    QTest::newRow("6") << 6 << u"フォルダ監視のみ（バッチ不要）"_s << QString();
    QTest::newRow("7") << 7 << u"TVRock チューナー終了 (TN:)"_s << u"Pelmora_TVRock_TN_finished.bat"_s;
    QTest::newRow("8") << 8 << u"EDCB mirvek 録画終了 (ps1)"_s << u"PostRecEnd.ps1"_s;
    QTest::newRow("9") << 9 << u"EDCB mirvek 録画開始 (ps1)"_s << u"PostRecStart.ps1"_s;
}

void TestWatchBatchTemplates::catalogue()
{
    QFETCH(int, value);
    QFETCH(QString, name);
    QFETCH(QString, fileName);
    const QList<WatchBatchTemplateInfo> list = watchBatchTemplates();
    QCOMPARE(list.size(), 10);
    const WatchBatchTemplateInfo &info = list.at(value);
    QCOMPARE(int(info.id), value);
    QCOMPARE(info.name, name);
    QCOMPARE(info.fileName, fileName);
    QVERIFY(!info.description.isEmpty());
}

void TestWatchBatchTemplates::scriptsAreByteExact_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("templateLength"); // characters with "__EXE__" in place

    struct Template
    {
        int value;
        QByteArray text;
        int length;
    };
    const QList<Template> templates{{0, tvRockEnd(), 195},   {1, tvRockStart(), 153},  {2, edcbEnd(), 280},
                                    {3, edcbEnd(), 280},     {4, edcbStart(), 190},    {5, genericEnd(), 213},
                                    {7, tvRockEnd(), 195},   {8, powerShellEnd(), 230}, {9, powerShellStart(), 210}};
    struct Exe
    {
        const char *label;
        QString path;
        QByteArray inBatch;
        QByteArray inPowerShell;
    };
    const QList<Exe> executables{
        {"plain", u"C:/Program Files/Pelmora/Pelmora.exe"_s, "\"C:\\Program Files\\Pelmora\\Pelmora.exe\"",
         "C:\\Program Files\\Pelmora\\Pelmora.exe"},
        {"quote", u"C:/Users/O'Brien/Pelmora.exe"_s, "\"C:\\Users\\O'Brien\\Pelmora.exe\"",
         "C:\\Users\\O''Brien\\Pelmora.exe"},
        {"Japanese with quotes", u"D:/ツール/録画's 'x'/Pelmora.exe"_s,
         "\"D:\\ツール\\録画's 'x'\\Pelmora.exe\"", "D:\\ツール\\録画''s ''x''\\Pelmora.exe"},
        {"backslashes kept", u"E:\\apps\\Pelmora.exe"_s, "\"E:\\apps\\Pelmora.exe\"", "E:\\apps\\Pelmora.exe"},
    };
    for (const Template &t : templates) {
        for (const Exe &e : executables) {
            const bool ps = t.value >= 8;
            QByteArray expected = t.text;
            expected.replace("@EXE@", ps ? e.inPowerShell : e.inBatch);
            QTest::addRow("%d, %s", t.value, e.label) << t.value << e.path << expected << t.length;
        }
    }
}

void TestWatchBatchTemplates::scriptsAreByteExact()
{
    QFETCH(int, value);
    QFETCH(QString, executable);
    QFETCH(QByteArray, expected);
    QFETCH(int, templateLength);
    const QString text = watchBatchContents(WatchBatchTemplate(value), executable);
    QCOMPARE(text.toUtf8(), expected);
    // The texts' own length: "__EXE__" stands where the path goes.
    QString withPlaceholder = watchBatchContents(WatchBatchTemplate(value), u"__EXE__"_s);
    if (value < 8)
        withPlaceholder.replace(u"\"__EXE__\""_s, u"__EXE__"_s);
    QCOMPARE(withPlaceholder.size(), templateLength);
    QVERIFY(text.endsWith(u"\r\n"_s));
    QVERIFY(!text.contains(QRegularExpression(u"[^\\r]\\n"_s)));
}

void TestWatchBatchTemplates::noScript_data()
{
    QTest::addColumn<int>("value");
    QTest::newRow("folder watch only") << 6;
    QTest::newRow("out of range") << 10;
    QTest::newRow("negative") << -1;
}

void TestWatchBatchTemplates::noScript()
{
    QFETCH(int, value);
    QVERIFY(watchBatchContents(WatchBatchTemplate(value), u"C:/Pelmora.exe"_s).isEmpty());
}

void TestWatchBatchTemplates::writesTheFile_data()
{
    QTest::addColumn<QByteArray>("relativeTarget");
    QTest::addColumn<int>("value");
    QTest::newRow("new folders, batch") << QByteArray("new/deeper/Pelmora_TVRock_CE_finished.bat") << 0;
    QTest::newRow("Japanese folder with quote, ps1") << QByteArray("録画's/PostRecEnd.ps1") << 8;
    QTest::newRow("folder name not UTF-8") << QByteArray("\x98\x5e\x89\xe6/PostRecStart.bat") << 4;
}

void TestWatchBatchTemplates::writesTheFile()
{
    QFETCH(QByteArray, relativeTarget);
    QFETCH(int, value);
    QVERIFY(m_dir.isValid());
    const QByteArray target = QFile::encodeName(m_dir.path()) + '/' + relativeTarget;
    const QString path = NativePath::decode(target);
    const QString contents = watchBatchContents(WatchBatchTemplate(value), u"C:/Pelmora/Pelmora.exe"_s);

    // Written once, then replaced by a second write.
    QVERIFY(watchWriteBatchFile(path, u"old\r\n"_s));
    QVERIFY(watchWriteBatchFile(path, contents));
    FILE *f = std::fopen(target.constData(), "rb");
    QVERIFY(f);
    QByteArray bytes(4096, '\0');
    bytes.resize(qsizetype(std::fread(bytes.data(), 1, size_t(bytes.size()), f)));
    std::fclose(f);
    QCOMPARE(bytes, contents.toUtf8());
    QVERIFY(bytes.startsWith(value >= 8 ? "#" : "@")); // no byte-order mark
    // No temporary file left beside it.
    const QByteArray folder = target.left(target.lastIndexOf('/'));
    QCOMPARE(QDir(NativePath::decode(folder)).entryList(QDir::Files | QDir::Hidden).size() <= 1, true);
}

void TestWatchBatchTemplates::writeFailsCleanly()
{
    QVERIFY(m_dir.isValid());
    // The target is a folder.
    const QString folderTarget = m_dir.path() + u"/is-a-folder.bat"_s;
    QVERIFY(QDir().mkpath(folderTarget));
    QVERIFY(!watchWriteBatchFile(folderTarget, u"x"_s));
    QVERIFY(QFileInfo(folderTarget).isDir());
    // A file stands where a folder is needed.
    QVERIFY(PelmoraTest::writeFile(m_dir.path() + u"/plain"_s, "keep"));
    QVERIFY(!watchWriteBatchFile(m_dir.path() + u"/plain/x.bat"_s, u"x"_s));
    QCOMPARE(PelmoraTest::readFile(m_dir.path() + u"/plain"_s), QByteArray("keep"));
    QVERIFY(!watchWriteBatchFile(QString(), u"x"_s));
    // Nothing half-written is left in the folder.
    const QStringList hidden = QDir(m_dir.path()).entryList(QStringList{u".pelmora-script-*"_s}, QDir::Files | QDir::Hidden);
    QVERIFY(hidden.isEmpty());
}

PELMORA_TEST_MAIN(TestWatchBatchTemplates)
#include "tst_watchbatchtemplates.moc"
