#include "TestSupport.h"

#include "reservations/TransferReservationStore.h"

#include <QSignalSpy>

namespace {

TransferReservationItem copyItem(const QStringList &sources, const QString &destination)
{
    TransferReservationItem item;
    item.sourcePaths = sources;
    item.destinationDir = destination;
    return item;
}

// A reservation pasted from a panel: every source as path and as "local:" id.
TransferReservationItem pastedItem(const QStringList &sources, const QString &destination)
{
    TransferReservationItem item = copyItem(sources, destination);
    for (const QString &source : sources)
        item.sourceEndpointIds.append(QStringLiteral("local:") + source);
    item.destinationEndpointId = QStringLiteral("local:") + destination;
    return item;
}

QStringList sourcesOf(const TransferReservationStore &store)
{
    QStringList all;
    for (const TransferReservationItem &item : store.items())
        all.append(item.sourcePaths.join(QLatin1Char('|')));
    return all;
}

} // namespace

class TestTransferReservationStore : public QObject
{
    Q_OBJECT
private slots:
    void addItem_data();
    void addItem();
    void replaceItemAt_data();
    void replaceItemAt();
    void removeAtAndClear();

    void removeEquivalentByIdentity();
    void removeEquivalentFallsBackToEquivalence();
    void removeEquivalentTwiceIsHarmless();

    void removeSourcePathOnlyTouchesRunItems();
    void removeSourcePathRules_data();
    void removeSourcePathRules();
    void pastedReservationGoesWhenDone();
    void severalItemsEmptiedGiveOneSignal();
    void equivalentAddedDuringRunSurvives();
};

void TestTransferReservationStore::addItem_data()
{
    QTest::addColumn<TransferReservationItem>("item");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("valid") << copyItem({u"/a"_qs}, u"/b"_qs) << true;
    QTest::newRow("no sources") << copyItem({}, u"/b"_qs) << false;
    QTest::newRow("blank destination") << copyItem({u"/a"_qs}, u" "_qs) << false;
}

void TestTransferReservationStore::addItem()
{
    QFETCH(TransferReservationItem, item);
    QFETCH(bool, accepted);
    TransferReservationStore store;
    QSignalSpy spy(&store, &TransferReservationStore::changed);
    store.addItem(item);
    QCOMPARE(spy.count(), accepted ? 1 : 0);
    QCOMPARE(store.items().size(), accepted ? 1 : 0);
    if (accepted)
        QVERIFY(store.items().first().identity != 0);
}

void TestTransferReservationStore::replaceItemAt_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<TransferReservationItem>("item");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("index -1") << -1 << copyItem({u"/new"_qs}, u"/b"_qs) << false;
    QTest::newRow("index == count") << 2 << copyItem({u"/new"_qs}, u"/b"_qs) << false;
    QTest::newRow("invalid item") << 1 << copyItem({}, u"/b"_qs) << false;
    QTest::newRow("valid") << 1 << copyItem({u"/new"_qs}, u"/b"_qs) << true;
}

void TestTransferReservationStore::replaceItemAt()
{
    QFETCH(int, index);
    QFETCH(TransferReservationItem, item);
    QFETCH(bool, replaced);
    TransferReservationStore store;
    store.addItem(copyItem({u"/one"_qs}, u"/b"_qs));
    store.addItem(copyItem({u"/two"_qs}, u"/b"_qs));
    const quint64 identity = store.items().at(1).identity;
    QSignalSpy spy(&store, &TransferReservationStore::changed);
    item.identity = 999; // a caller's identity never overrides the stored one
    store.replaceItemAt(index, item);
    QCOMPARE(spy.count(), 0);
    QCOMPARE(sourcesOf(store), (QStringList{u"/one"_qs, replaced ? u"/new"_qs : u"/two"_qs}));
    QCOMPARE(store.items().at(1).identity, identity);
}

void TestTransferReservationStore::removeAtAndClear()
{
    TransferReservationStore store;
    QSignalSpy spy(&store, &TransferReservationStore::changed);
    store.clear();
    store.removeAt(0);
    QCOMPARE(spy.count(), 0);
    store.addItem(copyItem({u"/a"_qs}, u"/b"_qs));
    store.addItem(copyItem({u"/c"_qs}, u"/b"_qs));
    spy.clear();
    store.removeAt(2);
    store.removeAt(-1);
    QCOMPARE(spy.count(), 0);
    store.removeAt(0);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(sourcesOf(store), QStringList{u"/c"_qs});
    store.clear();
    QCOMPARE(spy.count(), 2);
    QVERIFY(store.items().isEmpty());
}

void TestTransferReservationStore::removeEquivalentByIdentity()
{
    TransferReservationStore store;
    store.addItem(copyItem({u"/a"_qs}, u"/b"_qs));
    store.addItem(copyItem({u"/a"_qs}, u"/b"_qs)); // equal reservation, other identity
    const TransferReservationItem second = store.items().at(1);
    QSignalSpy spy(&store, &TransferReservationStore::changed);
    store.removeEquivalentItems({second});
    QCOMPARE(spy.count(), 1);
    QCOMPARE(store.items().size(), 1);
    QVERIFY(store.items().first().identity != second.identity);
}

void TestTransferReservationStore::removeEquivalentFallsBackToEquivalence()
{
    TransferReservationStore store;
    store.addItem(copyItem({u"/a"_qs}, u"/b"_qs));
    store.addItem(copyItem({u"/a"_qs}, u"/b"_qs));
    store.addItem(copyItem({u"/x"_qs}, u"/b"_qs));
    const quint64 second = store.items().at(1).identity;
    QSignalSpy spy(&store, &TransferReservationStore::changed);
    TransferReservationItem given = copyItem({u"/a"_qs}, u"/b"_qs);
    given.conflictPolicy = TransferConflictPolicy::Overwrite; // not part of equivalence
    store.removeEquivalentItems({given});
    QCOMPARE(spy.count(), 1);
    QCOMPARE(store.items().size(), 2);
    QCOMPARE(store.items().first().identity, second); // the first equivalent went
    store.removeEquivalentItems({});
    store.removeEquivalentItems({copyItem({u"/none"_qs}, u"/b"_qs)});
    QCOMPARE(spy.count(), 1);
}

void TestTransferReservationStore::removeEquivalentTwiceIsHarmless()
{
    TransferReservationStore store;
    store.addItem(copyItem({u"/a"_qs}, u"/b"_qs));
    const QList<TransferReservationItem> run = store.items();
    store.addItem(copyItem({u"/a"_qs}, u"/b"_qs)); // added while the run executed
    QSignalSpy spy(&store, &TransferReservationStore::changed);
    store.removeEquivalentItems(run);
    store.removeEquivalentItems(run);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(store.items().size(), 1);
    QVERIFY(store.items().first().identity != run.first().identity);
}

void TestTransferReservationStore::removeSourcePathOnlyTouchesRunItems()
{
    TransferReservationStore store;
    store.addItem(copyItem({u"/rec/a.ts"_qs, u"/rec/b.ts"_qs}, u"/out"_qs));
    store.addItem(copyItem({u"/rec/a.ts"_qs, u"/rec/c.ts"_qs}, u"/out2"_qs));
    const QSet<quint64> run{store.items().first().identity};
    QSignalSpy spy(&store, &TransferReservationStore::changed);
    store.removeSourcePath(u"/rec/a.ts"_qs, run);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(sourcesOf(store), (QStringList{u"/rec/b.ts"_qs, u"/rec/a.ts|/rec/c.ts"_qs}));
    store.removeSourcePath(u"/rec/a.ts"_qs, {});
    QCOMPARE(spy.count(), 1);
}

void TestTransferReservationStore::removeSourcePathRules_data()
{
    QTest::addColumn<TransferReservationItem>("item");
    QTest::addColumn<QString>("completed");
    QTest::addColumn<bool>("signalled");
    QTest::addColumn<int>("remaining");
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QStringList>("ids");

    const TransferReservationItem plain = copyItem({u"/rec/a.ts"_qs, u"/rec"_qs}, u"/out"_qs);
    QTest::newRow("exact path goes") << plain << u"/rec/a.ts"_qs << true << 1 << QStringList{u"/rec"_qs} << QStringList();
    QTest::newRow("cleaned spelling matches") << plain << u"/rec//a.ts"_qs << true << 1 << QStringList{u"/rec"_qs} << QStringList();
    QTest::newRow("other letter case stays") << plain << u"/REC/a.ts"_qs << false << 1
                                             << QStringList{u"/rec/a.ts"_qs, u"/rec"_qs} << QStringList();
    QTest::newRow("file inside folder entry") << copyItem({u"/rec"_qs}, u"/out"_qs) << u"/rec/a.ts"_qs << false << 1
                                              << QStringList{u"/rec"_qs} << QStringList();
    const TransferReservationItem backslash = copyItem({u"/rec/a\\b.ts"_qs, u"/x"_qs}, u"/out"_qs);
    QTest::newRow("backslash is no separator") << backslash << u"/rec/a/b.ts"_qs << false << 1
                                               << QStringList{u"/rec/a\\b.ts"_qs, u"/x"_qs} << QStringList();
    QTest::newRow("last local source removes item") << copyItem({u"/rec/a.ts"_qs}, u"/out"_qs) << u"/rec/a.ts"_qs
                                                    << true << 0 << QStringList() << QStringList();

    TransferReservationItem withLan = copyItem({u"/rec/a.ts"_qs}, u"/out"_qs);
    withLan.sourceEndpointIds = {u"lan:dev:share:in/b.ts"_qs};
    withLan.destinationEndpointId = u"local:/out"_qs;
    QTest::newRow("LAN source keeps item") << withLan << u"/rec/a.ts"_qs << true << 1 << QStringList()
                                           << QStringList{u"lan:dev:share:in/b.ts"_qs};

    TransferReservationItem pasted = pastedItem({u"/rec/a.ts"_qs, u"/rec/b.ts"_qs}, u"/out"_qs);
    QTest::newRow("pasted: path and local id go") << pasted << u"/rec/a.ts"_qs << true << 1
                                                  << QStringList{u"/rec/b.ts"_qs} << QStringList{u"local:/rec/b.ts"_qs};

    TransferReservationItem idsOnly;
    idsOnly.sourceEndpointIds = {u"local:/rec/a.ts"_qs, u"local:/rec/b.ts"_qs};
    idsOnly.destinationEndpointId = u"local:/out"_qs;
    QTest::newRow("local ids only") << idsOnly << u"/rec/b.ts"_qs << true << 1 << QStringList()
                                    << QStringList{u"local:/rec/a.ts"_qs};
}

void TestTransferReservationStore::removeSourcePathRules()
{
    QFETCH(TransferReservationItem, item);
    QFETCH(QString, completed);
    QFETCH(bool, signalled);
    QFETCH(int, remaining);
    QFETCH(QStringList, paths);
    QFETCH(QStringList, ids);
    TransferReservationStore store;
    store.addItem(item);
    QSignalSpy spy(&store, &TransferReservationStore::changed);
    store.removeSourcePath(completed, TransferReservationStore::identitiesOf(store.items()));
    QCOMPARE(spy.count(), signalled ? 1 : 0);
    QCOMPARE(store.items().size(), remaining);
    if (remaining) {
        QCOMPARE(store.items().first().sourcePaths, paths);
        QCOMPARE(store.items().first().sourceEndpointIds, ids);
    }
}

void TestTransferReservationStore::pastedReservationGoesWhenDone()
{
    TransferReservationStore store;
    store.addItem(pastedItem({u"/rec/a.ts"_qs, u"/rec/b.ts"_qs}, u"/out"_qs));
    const QSet<quint64> run = TransferReservationStore::identitiesOf(store.items());
    QSignalSpy spy(&store, &TransferReservationStore::changed);
    store.removeSourcePath(u"/rec/a.ts"_qs, run);
    store.removeSourcePath(u"/rec/b.ts"_qs, run);
    QCOMPARE(spy.count(), 2);
    QVERIFY(store.items().isEmpty());
    // The run's end removes its items again: nothing left, nothing signalled.
    TransferReservationItem ran = pastedItem({u"/rec/a.ts"_qs, u"/rec/b.ts"_qs}, u"/out"_qs);
    ran.identity = *run.begin();
    store.removeEquivalentItems({ran});
    QCOMPARE(spy.count(), 2);
}

void TestTransferReservationStore::severalItemsEmptiedGiveOneSignal()
{
    TransferReservationStore store;
    store.addItem(copyItem({u"/rec/a.ts"_qs}, u"/out"_qs));
    store.addItem(copyItem({u"/rec/a.ts"_qs}, u"/out2"_qs));
    store.addItem(copyItem({u"/rec/z.ts"_qs}, u"/out"_qs));
    QSignalSpy spy(&store, &TransferReservationStore::changed);
    store.removeSourcePath(u"/rec/a.ts"_qs, TransferReservationStore::identitiesOf(store.items()));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(sourcesOf(store), QStringList{u"/rec/z.ts"_qs});
}

void TestTransferReservationStore::equivalentAddedDuringRunSurvives()
{
    TransferReservationStore store;
    store.addItem(copyItem({u"/rec/a.ts"_qs, u"/rec/b.ts"_qs}, u"/out"_qs));
    const QList<TransferReservationItem> run = store.items();
    const QSet<quint64> ids = TransferReservationStore::identitiesOf(run);
    // The user queues the same job again while the first one runs.
    store.addItem(copyItem({u"/rec/a.ts"_qs, u"/rec/b.ts"_qs}, u"/out"_qs));
    store.removeSourcePath(u"/rec/a.ts"_qs, ids);
    store.removeSourcePath(u"/rec/b.ts"_qs, ids);
    store.removeEquivalentItems(run);
    QCOMPARE(store.items().size(), 1);
    QCOMPARE(store.items().first().sourcePaths, (QStringList{u"/rec/a.ts"_qs, u"/rec/b.ts"_qs}));
}

PELMORA_TEST_MAIN(TestTransferReservationStore)
#include "tst_transferreservationstore.moc"
