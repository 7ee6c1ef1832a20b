#include "TestSupport.h"

#include "app/AppSettingsStore.h"
#include "transfer/engine/DirectTransferPrep.h"
#include "transfer/engine/FilePathTransfer.h"
#include "transfer/engine/TransferOperationContext.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

namespace {

QString makePathFile(const QString &path, const QByteArray &bytes = QByteArrayLiteral("data"))
{
    PelmoraTest::writeFile(path, bytes);
    return path;
}

} // namespace

class TestFilePathTransfer : public QObject
{
    Q_OBJECT
private slots:
    void optionsFromSettings_data();
    void optionsFromSettings();
    void optionsFromConflictPolicy_data();
    void optionsFromConflictPolicy();
    void transferCreatesTheFolderChain();
    void refusals();
    void reservationItems();
    void conflictsAreListed();
    void questionText();
    void noQuestionUnlessAskOverwrite();
    void questionAnswers();
};

void TestFilePathTransfer::optionsFromSettings_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("overwrite");
    QTest::addColumn<bool>("autoRename");
    QTest::addColumn<bool>("skipExisting");
    QTest::newRow("ask-overwrite") << u"ask-overwrite"_qs << true << false << false;
    QTest::newRow("auto-rename") << u"auto-rename"_qs << false << true << false;
    QTest::newRow("skip") << u"skip"_qs << false << false << true;
    QTest::newRow("unknown word") << u"sometimes"_qs << true << false << false;
}

void TestFilePathTransfer::optionsFromSettings()
{
    QFETCH(QString, stored);
    AppSettingsStore::setValue(u"operation/nameConflictPolicy"_qs, stored);
    const FileOperationService::CopyOptions o = FilePathTransfer::optionsFromSettings();
    QTEST(o.overwrite, "overwrite");
    QTEST(o.autoRename, "autoRename");
    QTEST(o.skipExisting, "skipExisting");
}

void TestFilePathTransfer::optionsFromConflictPolicy_data()
{
    QTest::addColumn<int>("policy");
    QTest::addColumn<bool>("overwrite");
    QTest::addColumn<bool>("autoRename");
    QTest::addColumn<bool>("skipExisting");
    QTest::newRow("skip") << 0 << false << false << true;
    QTest::newRow("auto-rename") << 1 << false << true << false;
    QTest::newRow("overwrite") << 2 << true << false << false;
    QTest::newRow("out of range") << 5 << false << false << false;
}

void TestFilePathTransfer::optionsFromConflictPolicy()
{
    QFETCH(int, policy);
    const FileOperationService::CopyOptions o = FilePathTransfer::optionsFromConflictPolicy(TransferConflictPolicy(policy));
    QTEST(o.overwrite, "overwrite");
    QTEST(o.autoRename, "autoRename");
    QTEST(o.skipExisting, "skipExisting");
}

void TestFilePathTransfer::transferCreatesTheFolderChain()
{
    QTemporaryDir dir;
    const QString source = makePathFile(dir.filePath(u"a.ts"_qs), "payload");
    TransferOperationContext op;
    FilePathTransfer::RunContext run;
    run.operationContext = &op;
    const QString destination = dir.filePath(u"x/y/z/a.ts"_qs);
    QString error;
    QVERIFY(FilePathTransfer::transferSourceToPath(source, destination, TransferOperation::Copy,
                                                   FilePathTransfer::optionsFromConflictPolicy(TransferConflictPolicy::Skip),
                                                   run, &error));
    QCOMPARE(PelmoraTest::readFile(destination), QByteArray("payload"));
    QVERIFY(op.options.skipExisting);
    // Existing name under skip: the engine's skip outcome comes back.
    QVERIFY(!FilePathTransfer::transferSourceToPath(source, destination, TransferOperation::Move,
                                                    FilePathTransfer::optionsFromConflictPolicy(TransferConflictPolicy::Skip),
                                                    run, &error));
    QCOMPARE(op.lastSkipReason, TransferSkipReason::DestinationExists);
    QVERIFY(FilePathTransfer::transferSourceToPath(source, dir.filePath(u"m/a.ts"_qs), TransferOperation::Move,
                                                   FilePathTransfer::optionsFromConflictPolicy(TransferConflictPolicy::Skip),
                                                   run, &error));
    QVERIFY(!QFile::exists(source));
}

void TestFilePathTransfer::refusals()
{
    QTemporaryDir dir;
    const QString source = makePathFile(dir.filePath(u"a.ts"_qs));
    FilePathTransfer::RunContext run;
    QString error;
    const auto options = FilePathTransfer::optionsFromConflictPolicy(TransferConflictPolicy::Overwrite);
    QVERIFY(!FilePathTransfer::transferSourceToPath(source, dir.filePath(u"b.ts"_qs), TransferOperation::Copy, options, run, &error));
    QCOMPARE(error, u"転送コンテキストが初期化されていません。"_qs);
    QVERIFY(!FilePathTransfer::runReservation({source}, dir.filePath(u"out"_qs), TransferOperation::Copy, options, run, &error));
    QCOMPARE(error, u"転送コンテキストが初期化されていません。"_qs);

    std::atomic<bool> cancel{true};
    TransferOperationContext op;
    run.operationContext = &op;
    run.cancelRequested = &cancel;
    QVERIFY(!FilePathTransfer::transferSourceToPath(source, dir.filePath(u"b.ts"_qs), TransferOperation::Copy, options, run, &error));
    QCOMPARE(error, u"緊急停止されました。"_qs);

    // A folder that cannot be created (a file is in the way).
    cancel = false;
    makePathFile(dir.filePath(u"blocker"_qs));
    QVERIFY(!FilePathTransfer::transferSourceToPath(source, dir.filePath(u"blocker/sub/b.ts"_qs), TransferOperation::Copy,
                                                    options, run, &error));
    QCOMPARE(error, u"転送先フォルダを作成できません: %1"_qs.arg(dir.filePath(u"blocker/sub"_qs)));
}

void TestFilePathTransfer::reservationItems()
{
    QTemporaryDir dir;
    const QString a = makePathFile(dir.filePath(u"src/a.ts"_qs), "a");
    makePathFile(dir.filePath(u"src/show/b.ts"_qs), "b");
    TransferOperationContext op;
    FilePathTransfer::RunContext run;
    run.operationContext = &op;
    QString error;
    const auto options = FilePathTransfer::optionsFromConflictPolicy(TransferConflictPolicy::AutoRename);
    QVERIFY(FilePathTransfer::runReservation({a, dir.filePath(u"src/show"_qs)}, dir.filePath(u"dst"_qs),
                                             TransferOperation::Copy, options, run, &error));
    QVERIFY(FilePathTransfer::runReservation({a, dir.filePath(u"src/show"_qs)}, dir.filePath(u"dst"_qs),
                                             TransferOperation::Move, options, run, &error));
    QCOMPARE(PelmoraTest::readFile(dir.filePath(u"dst/a (2).ts"_qs)), QByteArray("a"));
    QCOMPARE(PelmoraTest::readFile(dir.filePath(u"dst/show/b (2).ts"_qs)), QByteArray("b"));
    QVERIFY(!QFileInfo::exists(dir.filePath(u"src/show"_qs)));
}

void TestFilePathTransfer::conflictsAreListed()
{
    QTemporaryDir dir;
    const QString a = makePathFile(dir.filePath(u"src/a.ts"_qs));
    const QString show = dir.filePath(u"src/show"_qs);
    makePathFile(show + u"/deep/inner.ts"_qs);
    makePathFile(show + u"/.hidden"_qs);
    makePathFile(show + u"/fresh.ts"_qs);
    const QString destination = dir.filePath(u"dst"_qs);
    makePathFile(destination + u"/a.ts"_qs);
    makePathFile(destination + u"/show/deep/inner.ts"_qs);
    makePathFile(destination + u"/show/.hidden"_qs);
    const QStringList conflicts =
        DirectTransferPrep::conflictingPaths({a, show, dir.filePath(u"src/missing"_qs), a}, destination);
    QCOMPARE(conflicts, (QStringList{destination + u"/a.ts"_qs, destination + u"/show"_qs, destination + u"/show/deep"_qs,
                                     destination + u"/show/deep/inner.ts"_qs}));
}

void TestFilePathTransfer::questionText()
{
    QStringList seven;
    for (int i = 1; i <= 7; ++i)
        seven.append(u"/d/%1.ts"_qs.arg(i));
    QCOMPARE(DirectTransferPrep::questionText(seven, TransferOperation::Copy),
             u"同名ファイルまたはフォルダが既に存在します。上書きしてコピーしますか？\n\n/d/1.ts\n/d/2.ts\n/d/3.ts\n/d/4.ts\n/d/5.ts\n...他 2 件"_qs);
    QCOMPARE(DirectTransferPrep::questionText({u"/d/x"_qs}, TransferOperation::Move),
             u"同名の項目が存在します。上書きして移動しますか？\n\n/d/x"_qs);
}

void TestFilePathTransfer::noQuestionUnlessAskOverwrite()
{
    QTemporaryDir dir;
    const QString a = makePathFile(dir.filePath(u"src/a.ts"_qs));
    makePathFile(dir.filePath(u"dst/a.ts"_qs));
    AppSettingsStore::setValue(u"operation/nameConflictPolicy"_qs, u"auto-rename"_qs);
    // Would block on a modal box if it asked.
    QVERIFY(DirectTransferPrep::confirmNameConflicts(nullptr, {a}, dir.filePath(u"dst"_qs), TransferOperation::Copy));
    AppSettingsStore::setValue(u"operation/nameConflictPolicy"_qs, u"ask-overwrite"_qs);
    QVERIFY(DirectTransferPrep::confirmNameConflicts(nullptr, {a}, dir.filePath(u"elsewhere"_qs), TransferOperation::Copy));
}

void TestFilePathTransfer::questionAnswers()
{
    QTemporaryDir dir;
    const QString a = makePathFile(dir.filePath(u"src/a.ts"_qs));
    makePathFile(dir.filePath(u"dst/a.ts"_qs));
    AppSettingsStore::setValue(u"operation/nameConflictPolicy"_qs, u"ask-overwrite"_qs);
    for (const bool yes : {true, false}) {
        QString shownText;
        QTimer::singleShot(0, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(box);
            shownText = box->text();
            QCOMPARE(box->windowTitle(), u"上書き確認"_qs);
            box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
        });
        QCOMPARE(DirectTransferPrep::confirmNameConflicts(nullptr, {a}, dir.filePath(u"dst"_qs), TransferOperation::Move),
                 yes);
        QVERIFY(shownText.endsWith(dir.filePath(u"dst/a.ts"_qs)));
    }
}

PELMORA_TEST_MAIN(TestFilePathTransfer)
#include "tst_filepathtransfer.moc"
