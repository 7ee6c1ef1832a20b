#include "TestSupport.h"

#include "lan/protocol/LanClock.h"
#include "lan/protocol/LanTransferOutcomeStore.h"

#include <QUuid>

namespace {
QString lanOutcomeUnique(const char *stem)
{
    return QStringLiteral("%1-%2").arg(QLatin1String(stem), QUuid::createUuid().toString(QUuid::WithoutBraces));
}

LanTransferOutcomeRecord lanOutcomeRecord(const QString &requestId, const QString &executionId,
                                          LanTransferOutcomeStatus status, int files = 0, int skipped = 0)
{
    LanTransferOutcomeRecord record;
    record.requestId = requestId;
    record.executionId = executionId;
    record.status = status;
    record.filesTransferred = files;
    record.filesSkipped = skipped;
    return record;
}
} // namespace

// The one-day outcome table, on the LAN clock.
class TestLanTransferOutcomeStore : public QObject
{
    Q_OBJECT
private slots:
    void init() { LanClock::setManualTime(1800000000000); }
    void cleanup() { LanClock::useSystemTime(); }
    void lookupRules_data();
    void lookupRules();
    void agesOutAfterOneDay_data();
    void agesOutAfterOneDay();
    void replacingRestartsTheAge();
    void statusIds_data();
    void statusIds();
};

void TestLanTransferOutcomeStore::lookupRules_data()
{
    QTest::addColumn<QString>("storedRequest");
    QTest::addColumn<QString>("storedExecution");
    QTest::addColumn<QString>("askRequest");
    QTest::addColumn<QString>("askExecution");
    QTest::addColumn<bool>("found");

    QTest::newRow("both ids blank: not stored") << "  " << "" << "" << "" << false;
    QTest::newRow("request id only, asked by it") << "R" << "" << "R" << "whatever" << true;
    QTest::newRow("request id only, asked by execution") << "R" << "" << "" << "R" << false;
    QTest::newRow("both ids, asked by execution") << "R" << "E" << "unknown" << "E" << true;
    QTest::newRow("both ids, empty request asked") << "R" << "E" << "" << "E" << true;
    QTest::newRow("execution only") << "" << "E" << "" << "E" << true;
    QTest::newRow("blanks around the ids") << " R " << "" << "R\t" << "" << true;
    QTest::newRow("letter case differs") << "R" << "" << "r" << "" << false;
}

void TestLanTransferOutcomeStore::lookupRules()
{
    QFETCH(QString, storedRequest);
    QFETCH(QString, storedExecution);
    QFETCH(QString, askRequest);
    QFETCH(QString, askExecution);
    QFETCH(bool, found);
    // Ids unique to this row, with the row's blanks and letter case kept.
    const QString tag = lanOutcomeUnique("row");
    const auto unique = [&](const QString &id) {
        return id.trimmed().isEmpty() ? id : QString(id).replace(id.trimmed(), id.trimmed() + tag);
    };
    LanTransferOutcomeStore::record(
        lanOutcomeRecord(unique(storedRequest), unique(storedExecution), LanTransferOutcomeStatus::Success, 4, 1));
    const QString lowerTag = tag;
    QString request = unique(askRequest);
    if (askRequest == QLatin1String("r"))
        request = QStringLiteral("r") + lowerTag;
    const LanTransferOutcomeRecord got = LanTransferOutcomeStore::lookup(request, unique(askExecution));
    QCOMPARE(got.found, found);
    if (found) {
        QCOMPARE(got.status, LanTransferOutcomeStatus::Success);
        QCOMPARE(got.filesTransferred, 4);
        QCOMPARE(got.filesSkipped, 1);
        QCOMPARE(got.recordedAtMs, qint64(1800000000000));
        // The stored copy keeps the ids as they were given.
        QCOMPARE(got.requestId, unique(storedRequest));
    } else {
        QCOMPARE(got.status, LanTransferOutcomeStatus::Unknown);
        QCOMPARE(got.recordedAtMs, qint64(0));
        QVERIFY(got.requestId.isEmpty());
    }
}

void TestLanTransferOutcomeStore::agesOutAfterOneDay_data()
{
    QTest::addColumn<qint64>("age");
    QTest::addColumn<bool>("found");
    QTest::newRow("exactly 24 h") << qint64(86400000) << true;
    QTest::newRow("24 h and 1 ms") << qint64(86400001) << false;
    QTest::newRow("clock set back") << qint64(-5000) << true;
}

void TestLanTransferOutcomeStore::agesOutAfterOneDay()
{
    QFETCH(qint64, age);
    QFETCH(bool, found);
    const QString request = lanOutcomeUnique("age");
    const QString execution = lanOutcomeUnique("exec");
    LanTransferOutcomeStore::record(lanOutcomeRecord(request, execution, LanTransferOutcomeStatus::Failed));
    if (age >= 0)
        LanClock::advance(age);
    else
        LanClock::setManualTime(LanClock::nowMs() + age);
    QCOMPARE(LanTransferOutcomeStore::lookup(request, QString()).found, found);
    QCOMPARE(LanTransferOutcomeStore::lookup(QString(), execution).found, found);
}

void TestLanTransferOutcomeStore::replacingRestartsTheAge()
{
    const QString request = lanOutcomeUnique("again");
    LanTransferOutcomeStore::record(lanOutcomeRecord(request, QString(), LanTransferOutcomeStatus::CompleteSent, 1));
    LanClock::advance(80000000);
    LanTransferOutcomeStore::record(lanOutcomeRecord(request, QString(), LanTransferOutcomeStatus::Success, 9, 2));
    LanClock::advance(80000000);
    const LanTransferOutcomeRecord got = LanTransferOutcomeStore::lookup(request, QString());
    QVERIFY(got.found);
    QCOMPARE(got.status, LanTransferOutcomeStatus::Success);
    QCOMPARE(got.filesTransferred, 9);
    // A request id that is known wins over an execution id naming another record.
    const QString other = lanOutcomeUnique("other");
    const QString otherExecution = lanOutcomeUnique("otherExec");
    LanTransferOutcomeStore::record(lanOutcomeRecord(other, otherExecution, LanTransferOutcomeStatus::Failed));
    QCOMPARE(LanTransferOutcomeStore::lookup(request, otherExecution).status, LanTransferOutcomeStatus::Success);
}

void TestLanTransferOutcomeStore::statusIds_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("parsed");
    QTest::newRow("unknown") << 0 << "unknown" << 0;
    QTest::newRow("success") << 1 << "success" << 1;
    QTest::newRow("failed") << 2 << "failed" << 2;
    QTest::newRow("complete sent") << 3 << "complete_sent" << 3;
    QTest::newRow("out of range") << 7 << "unknown" << 0;
    QTest::newRow("capital letter") << -1 << "Success" << 0;
    QTest::newRow("blanks") << -1 << " success" << 0;
    QTest::newRow("empty") << -1 << "" << 0;
}

void TestLanTransferOutcomeStore::statusIds()
{
    QFETCH(int, status);
    QFETCH(QString, id);
    QFETCH(int, parsed);
    if (status >= 0)
        QCOMPARE(LanTransferOutcomeStore::statusId(LanTransferOutcomeStatus(status)), id);
    QCOMPARE(int(LanTransferOutcomeStore::statusFromId(id)), parsed);
}

PELMORA_TEST_MAIN(TestLanTransferOutcomeStore)
#include "tst_lantransferoutcomestore.moc"
