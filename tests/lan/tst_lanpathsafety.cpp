#include "TestSupport.h"

#include "lan/protocol/LanPathSafety.h"
#include "lan/protocol/LanProtocol.h"
#include "lan/protocol/TransferItemType.h"

class TestLanPathSafety : public QObject
{
    Q_OBJECT
private slots:
    void reservedNames_data();
    void reservedNames();
    void relativePaths_data();
    void relativePaths();
    void fileNames_data();
    void fileNames();
    void errorTexts();
    void itemTypes();
};

void TestLanPathSafety::reservedNames_data()
{
    QTest::addColumn<QString>("segment");
    QTest::addColumn<bool>("reserved");
    QTest::newRow("con") << "con" << true;
    QTest::newRow("Con.txt") << "Con.txt" << true;
    QTest::newRow("aux.tar.gz") << "aux.tar.gz" << true;
    QTest::newRow("nul with trailing dots and blanks") << "nul . " << true;
    QTest::newRow("lpt9") << "LPT9" << true;
    QTest::newRow(".con") << ".con" << false;
    QTest::newRow("COM0") << "COM0" << false;
    QTest::newRow("COM10") << "COM10" << false;
    QTest::newRow("LPT") << "LPT" << false;
    QTest::newRow("empty") << "" << false;
}

void TestLanPathSafety::reservedNames()
{
    QFETCH(QString, segment);
    QFETCH(bool, reserved);
    QCOMPARE(LanPathSafety::isReservedWindowsName(segment), reserved);
}

void TestLanPathSafety::relativePaths_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("error");
    const QString absolute = QStringLiteral("absolute or native path is not allowed");
    const QString empty = QStringLiteral("empty relative path");
    const QString traversal = QStringLiteral("path traversal is not allowed");
    const QString unsafe = QStringLiteral("unsafe path segment");
    QTest::newRow("empty") << "" << empty;
    QTest::newRow("blanks") << "   " << empty;
    QTest::newRow("lone slash") << "/" << absolute;
    QTest::newRow("rooted") << "/etc/passwd" << absolute;
    QTest::newRow("drive") << "C:/x" << absolute;
    QTest::newRow("colon inside") << "a/b:c" << absolute;
    QTest::newRow("unc") << "\\\\server\\share" << absolute;
    QTest::newRow("double slash") << "a//b" << QString();
    QTest::newRow("blanks around") << "  a/b  " << QString();
    QTest::newRow("backslashes") << "a\\b" << QString();
    QTest::newRow("climbing") << "a/../b" << traversal;
    QTest::newRow("dot segment") << "a/./b" << traversal;
    QTest::newRow("question mark") << "a/b?" << unsafe;
    QTest::newRow("control character") << QStringLiteral("a/b\x01") << unsafe;
    QTest::newRow("device name") << "a/com1.txt" << unsafe;
    QTest::newRow("COM10 and b..c") << "COM10/b..c" << QString();
    QTest::newRow("three periods") << "..." << QString();
}

void TestLanPathSafety::relativePaths()
{
    QFETCH(QString, path);
    QFETCH(QString, error);
    QString reason = QStringLiteral("untouched");
    QCOMPARE(LanPathSafety::isSafeRelativePath(path, &reason), error.isEmpty());
    QCOMPARE(reason, error.isEmpty() ? QStringLiteral("untouched") : error);
    QCOMPARE(LanPathSafety::isSafeRelativePath(path, nullptr), error.isEmpty());
}

void TestLanPathSafety::fileNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error");
    QTest::newRow("slash") << "a/b" << "name must be a single path segment";
    QTest::newRow("backslash") << "a\\b" << "name must be a single path segment";
    QTest::newRow("blanks") << "  " << "empty name";
    QTest::newRow("two periods") << ".." << "path traversal is not allowed";
    QTest::newRow("CON") << "CON" << "unsafe path segment";
    QTest::newRow("blanks around a good name") << " x.txt " << QString();
    QTest::newRow("japanese") << QStringLiteral("新しいフォルダー") << QString();
}

void TestLanPathSafety::fileNames()
{
    QFETCH(QString, name);
    QFETCH(QString, error);
    QString reason;
    QCOMPARE(LanPathSafety::isSafeFileName(name, &reason), error.isEmpty());
    QCOMPARE(reason, error);
}

void TestLanPathSafety::errorTexts()
{
    QCOMPARE(LanProtocol::userErrorMessage(QStringLiteral("timeout")), QStringLiteral("接続が切れました。"));
    QCOMPARE(LanProtocol::userErrorMessage(QStringLiteral("disconnected")), QStringLiteral("接続が切れました。"));
    QCOMPARE(LanProtocol::userErrorMessage(QStringLiteral("io_error")), QStringLiteral("保存先がありません。"));
    QCOMPARE(LanProtocol::userErrorMessage(QStringLiteral("Disk_Full")), QStringLiteral("操作に失敗しました。"));
    QCOMPARE(LanProtocol::userErrorMessage(QStringLiteral(" disk_full")), QStringLiteral("操作に失敗しました。"));
    QCOMPARE(LanProtocol::userErrorMessage(QString()), QStringLiteral("操作に失敗しました。"));
    QCOMPARE(LanProtocol::userErrorMessage(QStringLiteral("disk_full")), QStringLiteral("空き容量が不足しています。"));
}

void TestLanPathSafety::itemTypes()
{
    QCOMPARE(transferItemTypeId(TransferItemType::Directory), QStringLiteral("directory"));
    QCOMPARE(transferItemTypeId(static_cast<TransferItemType>(7)), QStringLiteral("file"));
    for (const char *word : {"directory", "dir", "folder"})
        QCOMPARE(transferItemTypeFromId(QString::fromLatin1(word)), TransferItemType::Directory);
    for (const char *word : {"Folder", "", "file", " dir"})
        QCOMPARE(transferItemTypeFromId(QString::fromLatin1(word)), TransferItemType::File);
}

PELMORA_TEST_MAIN(TestLanPathSafety)
#include "tst_lanpathsafety.moc"
