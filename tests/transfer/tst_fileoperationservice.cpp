#include "TestSupport.h"

#include "transfer/engine/FileOperationService.h"

#include <QPromise>
#include <QSignalSpy>

class TestFileOperationService : public QObject
{
    Q_OBJECT
private slots:
    void idleAfterConstruction();
    void trackedCopyReportsItsOutcome();
    void copyWithoutResultIsAFailure();
};

void TestFileOperationService::idleAfterConstruction()
{
    QObject owner;
    auto *service = new FileOperationService(&owner);
    QCOMPARE(service->parent(), &owner);
    QVERIFY(!service->isBusy());
    QVERIFY(service->destinationDir().isEmpty());
    FileOperationService::CopyOptions options;
    QVERIFY(!options.overwrite && !options.autoRename && !options.skipExisting);
}

void TestFileOperationService::trackedCopyReportsItsOutcome()
{
    FileOperationService service;
    QSignalSpy started(&service, &FileOperationService::copyStarted);
    QSignalSpy finished(&service, &FileOperationService::copyFinished);

    QPromise<FileOperationService::CopyResult> promise;
    service.trackCopy(promise.future(), QStringLiteral("/data/out"));
    QCOMPARE(started.count(), 1);
    QVERIFY(service.isBusy());

    promise.start();
    promise.addResult(FileOperationService::CopyResult{true, QStringLiteral("done")});
    promise.finish();
    QTRY_COMPARE(finished.count(), 1);
    QVERIFY(!service.isBusy());
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QCOMPARE(finished.at(0).at(1).toString(), QStringLiteral("done"));
    QCOMPARE(finished.at(0).at(2).toString(), QStringLiteral("/data/out"));
}

void TestFileOperationService::copyWithoutResultIsAFailure()
{
    FileOperationService service;
    QSignalSpy finished(&service, &FileOperationService::copyFinished);
    QPromise<FileOperationService::CopyResult> promise;
    service.trackCopy(promise.future(), QStringLiteral("/data/out"));
    promise.start();
    promise.future().cancel();
    promise.finish();
    QTRY_COMPARE(finished.count(), 1);
    QVERIFY(!service.isBusy());
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    QCOMPARE(finished.at(0).at(1).toString(), QStringLiteral("コピーを完了できませんでした。"));
}

PELMORA_TEST_MAIN(TestFileOperationService)
#include "tst_fileoperationservice.moc"
