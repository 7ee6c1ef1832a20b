#include "TestSupport.h"

#include "app/ApplicationBusyTest.h"
#include "transfer/engine/FileOperationService.h"

#include <QPromise>

#include <memory>

class TestApplicationBusyTest : public QObject
{
    Q_OBJECT
private slots:
    void sourcesAnswerAndLeave();
    void fileOperationServiceCounts();
};

void TestApplicationBusyTest::sourcesAnswerAndLeave()
{
    QVERIFY(!ApplicationBusyTest::isBusy());
    bool first = false;
    bool second = true;
    auto a = std::make_unique<QObject>();
    QObject b;
    ApplicationBusyTest::addSource(a.get(), QStringLiteral("a"), [&first] { return first; });
    ApplicationBusyTest::addSource(&b, QStringLiteral("b"), [&second] { return second; });
    QCOMPARE(ApplicationBusyTest::busySources(), QStringList{QStringLiteral("b")});
    first = true;
    QCOMPARE(ApplicationBusyTest::busySources(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // A second registration replaces the first.
    ApplicationBusyTest::addSource(&b, QStringLiteral("b2"), [] { return false; });
    QCOMPARE(ApplicationBusyTest::busySources(), QStringList{QStringLiteral("a")});
    a.reset(); // a destroyed owner leaves
    QVERIFY(!ApplicationBusyTest::isBusy());
    ApplicationBusyTest::removeSource(&b);
    ApplicationBusyTest::addSource(nullptr, QStringLiteral("nobody"), [] { return true; });
    QVERIFY(!ApplicationBusyTest::isBusy());
}

void TestApplicationBusyTest::fileOperationServiceCounts()
{
    auto service = std::make_unique<FileOperationService>();
    QVERIFY(!ApplicationBusyTest::isBusy());
    QPromise<FileOperationService::CopyResult> promise;
    promise.start();
    service->trackCopy(promise.future(), QStringLiteral("/tmp"));
    QCOMPARE(ApplicationBusyTest::busySources(), QStringList{QStringLiteral("FileOperationService")});
    promise.addResult(FileOperationService::CopyResult{true, QString()});
    promise.finish();
    QTRY_VERIFY(!ApplicationBusyTest::isBusy());
    service->trackCopy(QPromise<FileOperationService::CopyResult>().future(), QString());
    service.reset();
    QVERIFY(!ApplicationBusyTest::isBusy());
}

PELMORA_TEST_MAIN(TestApplicationBusyTest)
#include "tst_applicationbusytest.moc"
