#include "TestSupport.h"

#include "orchestration/TransferRecoveryController.h"
#include "orchestration/TransferRecoveryJournal.h"

#include <QUuid>

// A journal that parses as a journal (this schema, an id) but holds garbage
// where its items belong cannot be acted on. Like every unreadable store it
// is kept aside before the user's "削除" removes it, and the partial files
// of its run are still found by their owner tag and removed.

namespace {

QStringList keptCopies()
{
    const QDir dir(QFileInfo(TransferRecoveryJournal::filePath()).absolutePath());
    return dir.entryList({QStringLiteral("active_transfer.json.broken-*")}, QDir::Files | QDir::Hidden);
}

} // namespace

class TestRecoveryGarbageItems : public QObject
{
    Q_OBJECT

private slots:
    void garbageItemsKeptAsideAndPartialsRemoved_data();
    void garbageItemsKeptAsideAndPartialsRemoved();
};

void TestRecoveryGarbageItems::garbageItemsKeptAsideAndPartialsRemoved_data()
{
    QTest::addColumn<QString>("items");
    QTest::addColumn<bool>("listed");
    QTest::newRow("items a text, partial listed") << QStringLiteral("\"x\"") << true;
    QTest::newRow("items an object, partial listed") << QStringLiteral("{\"a\":1}") << true;
    QTest::newRow("items empty, partial listed") << QStringLiteral("[]") << true;
    QTest::newRow("items a number, nothing listed") << QStringLiteral("7") << false;
}

void TestRecoveryGarbageItems::garbageItemsKeptAsideAndPartialsRemoved()
{
    QFETCH(QString, items);
    QFETCH(bool, listed);
    PelmoraTest::useFreshDataRoot(QStringLiteral("garbage-") + QString::number(qHash(items)));
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString folder = QFileInfo(work.path()).canonicalFilePath() + QStringLiteral("/out");
    const QString partial = folder + QStringLiteral("/a.ts.pelmora-partial.") + id;
    const QString second = folder + QStringLiteral("/sub/b.ts.pelmora-partial.") + id;
    const QString foreign = folder + QStringLiteral("/c.ts.pelmora-partial.")
                            + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString whole = folder + QStringLiteral("/d.ts");
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/sub")));
    QVERIFY(PelmoraTest::writeFile(partial, "half"));
    QVERIFY(PelmoraTest::writeFile(second, "half too"));
    QVERIFY(PelmoraTest::writeFile(foreign, "another run's"));
    QVERIFY(PelmoraTest::writeFile(whole, "whole"));
    const QByteArray journal =
        QStringLiteral("{\"schemaVersion\":1,\"executionId\":\"%1\",\"phase\":\"transferring\",\"items\":%2,"
                       "\"ownedPartialPaths\":[%3]}")
            .arg(id, items, listed ? QLatin1Char('"') + partial + QLatin1Char('"') : QString())
            .toUtf8();
    QVERIFY(QDir().mkpath(QFileInfo(TransferRecoveryJournal::filePath()).absolutePath()));
    QVERIFY(PelmoraTest::writeFile(TransferRecoveryJournal::filePath(), journal));

    TransferRecoveryController controller;
    QCOMPARE(controller.inspect(), TransferRecoveryController::Situation::Unreadable);
    QVERIFY(TransferRecoveryJournal::exists()); // nothing goes without the user's word
    QVERIFY(keptCopies().isEmpty());

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[Recovery\\] unreadable journal kept as ")));
    QVERIFY(controller.discardUnreadable()); // the user's "削除"
    QVERIFY(!TransferRecoveryJournal::exists());
    const QStringList copies = keptCopies();
    QCOMPARE(copies.size(), 1);
    const QString copyPath = QFileInfo(TransferRecoveryJournal::filePath()).absolutePath() + QLatin1Char('/') + copies.first();
    QCOMPARE(PelmoraTest::readFile(copyPath), journal);

    // The run's own partial files go where the journal still names a place;
    // nothing else is touched.
    QCOMPARE(QFileInfo::exists(partial), !listed);
    QCOMPARE(QFileInfo::exists(second), !listed);
    QCOMPARE(PelmoraTest::readFile(foreign), QByteArray("another run's"));
    QCOMPARE(PelmoraTest::readFile(whole), QByteArray("whole"));
}

PELMORA_TEST_MAIN(TestRecoveryGarbageItems)
#include "tst_recoverygarbageitems.moc"
