#include "TestSupport.h"

#include "platform/LocalTimeConverter.h"

#include <time.h>

// File times turned into local date and time once per plan must read exactly
// as Qt's own local time of the same instant, across zones and DST changes.
class TestLocalTimeConverter : public QObject
{
    Q_OBJECT
private slots:
    void cleanupTestCase();
    void sameAsQtLocalTime_data();
    void sameAsQtLocalTime();
};

void TestLocalTimeConverter::cleanupTestCase()
{
    qunsetenv("TZ");
    tzset();
}

void TestLocalTimeConverter::sameAsQtLocalTime_data()
{
    QTest::addColumn<QByteArray>("zone");
    for (const char *zone : {"Asia/Tokyo", "Europe/Berlin", "America/Sao_Paulo", "UTC", "Australia/Lord_Howe"})
        QTest::newRow(zone) << QByteArray(zone);
}

void TestLocalTimeConverter::sameAsQtLocalTime()
{
    QFETCH(QByteArray, zone);
    qputenv("TZ", zone);
    tzset();
    const LocalTimeConverter converter;
    const QList<qint64> instants{
        0,
        -500,  // half a second before the epoch
        QDateTime(QDate(2024, 3, 31), QTime(0, 59, 59, 999), Qt::UTC).toMSecsSinceEpoch(),
        QDateTime(QDate(2024, 3, 31), QTime(1, 0), Qt::UTC).toMSecsSinceEpoch(),
        QDateTime(QDate(2024, 10, 27), QTime(0, 59, 59), Qt::UTC).toMSecsSinceEpoch(),
        QDateTime(QDate(2024, 10, 27), QTime(1, 0, 0, 1), Qt::UTC).toMSecsSinceEpoch(),
        QDateTime(QDate(2023, 12, 31), QTime(14, 59, 59), Qt::UTC).toMSecsSinceEpoch(),
        QDateTime(QDate(2023, 12, 31), QTime(15, 0), Qt::UTC).toMSecsSinceEpoch(),
        QDateTime(QDate(2099, 7, 1), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch(),
        QDateTime::currentMSecsSinceEpoch()};
    for (qint64 ms : instants) {
        const QDateTime mine = converter.fromMSecsSinceEpoch(ms);
        const QDateTime qt = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
        QCOMPARE(mine, qt);
        QCOMPARE(mine.toMSecsSinceEpoch(), ms);
        QCOMPARE(mine.date(), qt.date());
        QCOMPARE(mine.time(), qt.time());
        QCOMPARE(mine.offsetFromUtc(), qt.offsetFromUtc());
    }
}

PELMORA_TEST_MAIN(TestLocalTimeConverter)
#include "tst_localtimeconverter.moc"
