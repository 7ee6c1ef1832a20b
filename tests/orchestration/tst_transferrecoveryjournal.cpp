#include "TestSupport.h"

#include "app/JsonFileIO.h"
#include "app/JsonTranslator.h"
#include "orchestration/TransferRecoveryJournal.h"
#include "platform/NativePath.h"
#include "platform/PathText.h"
#include "reservations/TransferTask.h"
#include "transfer/engine/PlacedFileRecord.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kRunId = QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301");
const QString kOtherRunId = QStringLiteral("9a1b2c3d-0000-4000-8000-00000000beef");

QString journalPath()
{
    return TransferRecoveryJournal::filePath();
}

void writeJournal(const QByteArray &bytes)
{
    QVERIFY(PelmoraTest::writeFile(journalPath(), bytes));
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

TransferReservationItem journalLocalItem(const QStringList &sources, const QString &destination)
{
    TransferReservationItem item;
    item.sourcePaths = sources;
    item.destinationDir = destination;
    return item;
}

QJsonObject minimalJournal()
{
    return QJsonObject{{u"schemaVersion"_qs, 1},
                       {u"executionId"_qs, kRunId},
                       {u"phase"_qs, u"transferring"_qs},
                       {u"requestId"_qs, u"r1"_qs},
                       {u"peerDeviceId"_qs, u"d1"_qs},
                       {u"createdAtMs"_qs, 1000.0},
                       {u"updatedAtMs"_qs, 2000.0},
                       {u"items"_qs, QJsonArray{journalLocalItem({u"/rec/a.ts"_qs}, u"/out"_qs).toJson()}}};
}

QStringList brokenCopies()
{
    const QDir dir(QFileInfo(journalPath()).absolutePath());
    return dir.entryList({QStringLiteral("active_transfer.json.broken-*")}, QDir::Files | QDir::Hidden);
}

bool makeJournalFile(const QString &path, const QByteArray &bytes = QByteArrayLiteral("partial"))
{
    return PelmoraTest::writeFile(path, bytes);
}

bool present(const QString &path)
{
    struct stat st {};
    return ::lstat(NativePath::encode(path).constData(), &st) == 0;
}

// Crash-mode child: dies by SIGKILL at the chosen point of the journal save.
JsonFileIO::CommitStage g_killStage = JsonFileIO::CommitStage::BeforeCommit;

void killAtStage(const QString &path, JsonFileIO::CommitStage stage)
{
    if (stage == g_killStage && path.endsWith(QLatin1String("active_transfer.json")))
        ::raise(SIGKILL);
}

int journalCrashHelper(const QStringList &args)
{
    // <phase|begin> <before|after>
    if (args.size() != 2)
        return 2;
    g_killStage = args.at(1) == QLatin1String("after") ? JsonFileIO::CommitStage::AfterCommit
                                                       : JsonFileIO::CommitStage::BeforeCommit;
    JsonFileIO::setCommitHookForTesting(&killAtStage);
    if (args.at(0) == QLatin1String("phase"))
        TransferRecoveryJournal::updatePhase(QStringLiteral("transferring"), QStringLiteral("req-new"));
    else
        TransferRecoveryJournal::begin({journalLocalItem({u"/rec/new.ts"_qs}, u"/out/new"_qs)}, {}, {},
                                       ReservationKind::Transfer, QString());
    return 3; // only reached when the hook did not fire
}

} // namespace

class TestTransferRecoveryJournal : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void missingJournal();
    void validity_data();
    void validity();
    void tolerantKeys();
    void typeSwappedNeverCrash();
    void roundTripIsStable();

    void beginWritesCompactJournal();
    void beginReplacesAValidJournal();
    void updatePhaseKeepsOrMoves();
    void updatePhaseWithoutJournal();
    void markRestored();
    void brokenJournalKeptAsideOnce_data();
    void brokenJournalKeptAsideOnce();
    void brokenCopyNotRepeated();

    void detailText_data();
    void detailText();
    void phaseLabels_data();
    void phaseLabels();
    void phaseFromSessionStatus_data();
    void phaseFromSessionStatus();
    void englishTexts();
    void journalPathIsAFolder();

    void itemsForRestore();
    void placedFilesRecorded();

    void removeOwnedPartials();
    void removeOwnedPartialsOnlyWhereTheRunWrote();
    void namesKeepTheirSpaces_data();
    void namesKeepTheirSpaces();
    void leftoverSavesGo_data();
    void leftoverSavesGo();
    void removeOwnedPartialsRefusesOddIds_data();
    void removeOwnedPartialsRefusesOddIds();

    void crashDuringSave_data();
    void crashDuringSave();
};

void TestTransferRecoveryJournal::init()
{
    PelmoraTest::useFreshDataRoot(QStringLiteral("journal"));
}

void TestTransferRecoveryJournal::missingJournal()
{
    const TransferRecoveryState state = TransferRecoveryJournal::load();
    QVERIFY(!state.valid);
    QVERIFY(state.errorMessage.isEmpty());
    QVERIFY(!TransferRecoveryJournal::exists());
    QVERIFY(TransferRecoveryJournal::currentExecutionId().isEmpty());
    QVERIFY(TransferRecoveryJournal::clear());
    QVERIFY(!QFileInfo::exists(QFileInfo(journalPath()).absolutePath()));
}

void TestTransferRecoveryJournal::validity_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("executionId");
    QTest::addColumn<int>("schemaVersion");

    QJsonObject schema2 = minimalJournal();
    schema2.insert(u"schemaVersion"_qs, 2);
    QJsonObject schemaText = minimalJournal();
    schemaText.insert(u"schemaVersion"_qs, u"1"_qs);
    QJsonObject noItems = minimalJournal();
    noItems.insert(u"items"_qs, QJsonArray());
    QJsonObject itemsNotArray = minimalJournal();
    itemsNotArray.insert(u"items"_qs, u"x"_qs);
    QJsonObject noId = minimalJournal();
    noId.remove(u"executionId"_qs);
    QJsonObject idNumber = minimalJournal();
    idNumber.insert(u"executionId"_qs, 5);
    const QByteArray full = compact(minimalJournal());

    QTest::newRow("valid") << full << true << kRunId << 1;
    QTest::newRow("schemaVersion 2") << compact(schema2) << false << QString() << 2;
    QTest::newRow("schemaVersion as text") << compact(schemaText) << false << QString() << 0;
    QTest::newRow("array root") << QByteArray("[1]") << false << QString() << 1;
    QTest::newRow("not JSON") << QByteArray("this is not json") << false << QString() << 1;
    QTest::newRow("truncated") << full.left(full.size() / 2) << false << QString() << 1;
    QTest::newRow("empty file") << QByteArray() << false << QString() << 1;
    QTest::newRow("no items") << compact(noItems) << false << kRunId << 1;
    QTest::newRow("items not an array") << compact(itemsNotArray) << false << kRunId << 1;
    QTest::newRow("no executionId") << compact(noId) << false << QString() << 1;
    QTest::newRow("executionId a number") << compact(idNumber) << false << QString() << 1;
}

void TestTransferRecoveryJournal::validity()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, valid);
    QFETCH(QString, executionId);
    QFETCH(int, schemaVersion);
    writeJournal(content);
    const TransferRecoveryState state = TransferRecoveryJournal::load();
    QCOMPARE(state.valid, valid);
    QCOMPARE(state.errorMessage.isEmpty(), valid);
    if (!valid)
        QCOMPARE(state.errorMessage, u"前回の転送情報を読み込めません。"_qs);
    QCOMPARE(state.schemaVersion, schemaVersion);
    QVERIFY(TransferRecoveryJournal::exists());
    QCOMPARE(TransferRecoveryJournal::currentExecutionId(), executionId);
    // Reading never copies or changes anything.
    QCOMPARE(PelmoraTest::readFile(journalPath()), content);
    QVERIFY(brokenCopies().isEmpty());
}

void TestTransferRecoveryJournal::tolerantKeys()
{
    QJsonObject o = minimalJournal();
    o.insert(u"kind"_qs, u"SortDistribution"_qs);
    o.insert(u"createdAtMs"_qs, 1234.9);
    o.insert(u"updatedAtMs"_qs, u"5"_qs);
    o.insert(u"cleanlyCompleted"_qs, 1);
    o.insert(u"restoredToReservation"_qs, true);
    o.insert(u"ownedPartialPaths"_qs, QJsonArray{u""_qs, u"/out/a.ts.pelmora-partial.X"_qs, 5});
    o.insert(u"ruleSets"_qs, u"not an array"_qs);
    o.insert(u"dictionaries"_qs, QJsonArray{QJsonObject{{u"name"_qs, u"d"_qs}}});
    o.insert(u"items"_qs, QJsonArray{journalLocalItem({u"/a"_qs}, u"/b"_qs).toJson(), 7, u"x"_qs});
    o.insert(u"phase"_qs, 3);
    writeJournal(compact(o));
    const TransferRecoveryState state = TransferRecoveryJournal::load();
    QVERIFY(state.valid);
    QCOMPARE(state.kind, ReservationKind::Transfer);
    QCOMPARE(state.createdAtMs, qint64(1234));
    QCOMPARE(state.updatedAtMs, qint64(0));
    QVERIFY(!state.cleanlyCompleted);
    QVERIFY(state.restoredToReservation);
    QCOMPARE(state.ownedPartialPaths, QStringList{u"/out/a.ts.pelmora-partial.X"_qs});
    QVERIFY(state.ruleSets.isEmpty());
    QCOMPARE(state.dictionaries.size(), 1);
    QCOMPARE(state.items.size(), 3);
    QCOMPARE(state.items.at(1).toJson(), TransferReservationItem().toJson());
    QVERIFY(state.phase.isEmpty());

    o.insert(u"kind"_qs, u"sortDistribution"_qs);
    writeJournal(compact(o));
    QCOMPARE(TransferRecoveryJournal::load().kind, ReservationKind::SortDistribution);
}

void TestTransferRecoveryJournal::typeSwappedNeverCrash()
{
    const QList<QJsonValue> odd = {QJsonValue(QJsonValue::Null), QJsonValue(1e300), QJsonValue(-1),
                                   QJsonValue(u"x"_qs), QJsonValue(QJsonArray{1, u"a"_qs, QJsonArray()}),
                                   QJsonValue(QJsonObject{{u"k"_qs, 1}}), QJsonValue(true)};
    const QJsonObject base = minimalJournal();
    const QJsonObject item = base.value(u"items"_qs).toArray().first().toObject();
    int loads = 0;
    const QStringList journalKeys = {u"schemaVersion"_qs, u"executionId"_qs, u"createdAtMs"_qs,
                                     u"updatedAtMs"_qs, u"cleanlyCompleted"_qs, u"restoredToReservation"_qs,
                                     u"kind"_qs, u"phase"_qs, u"peerDeviceId"_qs, u"requestId"_qs,
                                     u"items"_qs, u"ruleSets"_qs, u"dictionaries"_qs,
                                     u"ownedPartialPaths"_qs};
    for (const QString &key : journalKeys) {
        for (const QJsonValue &value : odd) {
            QJsonObject o = base;
            o.insert(key, value);
            writeJournal(compact(o));
            const TransferRecoveryState state = TransferRecoveryJournal::load();
            TransferRecoveryJournal::detailText(state);
            TransferRecoveryJournal::itemsForRestore(state);
            ++loads;
        }
    }
    for (const QString &key : item.keys()) {
        for (const QJsonValue &value : odd) {
            QJsonObject broken = item;
            broken.insert(key, value);
            QJsonObject o = base;
            o.insert(u"items"_qs, QJsonArray{broken});
            writeJournal(compact(o));
            const TransferRecoveryState state = TransferRecoveryJournal::load();
            QVERIFY2(state.valid, qPrintable(key));
            TransferRecoveryJournal::detailText(state);
            state.items.first().summaryText();
            state.items.first().listDisplayText({});
            ++loads;
        }
    }
    // Every cut of a real journal.
    const QByteArray full = compact(base);
    for (qsizetype cut = 0; cut < full.size(); cut += 7) {
        writeJournal(full.left(cut));
        QVERIFY(!TransferRecoveryJournal::load().valid);
        ++loads;
    }
    QVERIFY(loads > 200);
}

void TestTransferRecoveryJournal::roundTripIsStable()
{
    TransferReservationItem item = journalLocalItem({u"/rec/a.ts"_qs, u"/rec/\u00e9.ts"_qs}, u"/out"_qs);
    item.kind = ReservationKind::SortDistribution;
    item.applySortRules = true;
    item.recoveredRuleSets = QJsonArray{QJsonObject{{u"name"_qs, u"Anime"_qs}}};
    QJsonObject o = minimalJournal();
    o.insert(u"items"_qs, QJsonArray{item.toJson(), 3});
    o.insert(u"ruleSets"_qs, QJsonArray{QJsonObject{{u"name"_qs, u"News"_qs}}});
    o.insert(u"ownedPartialPaths"_qs, QJsonArray{u"/out/a.ts.pelmora-partial.x"_qs});
    o.insert(u"extra"_qs, u"ignored"_qs);
    const QJsonObject once = TransferRecoveryJournal::stateToJson(TransferRecoveryJournal::stateFromJson(o));
    const QJsonObject twice = TransferRecoveryJournal::stateToJson(TransferRecoveryJournal::stateFromJson(once));
    QCOMPARE(once.size(), 14);
    QCOMPARE(twice, once);
    QVERIFY(!once.contains(u"extra"_qs));
    QCOMPARE(once.value(u"items"_qs).toArray().size(), 2);
}

void TestTransferRecoveryJournal::beginWritesCompactJournal()
{
    TransferReservationItem item = journalLocalItem({u"/rec/a.ts"_qs}, u"/out"_qs);
    item.kind = ReservationKind::SortDistribution;
    const QJsonArray rules{QJsonObject{{u"name"_qs, u"Anime"_qs}}};
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(u"^\\[Recovery\\] journal created id=[0-9a-f-]{36} phase=queued file=.*active_transfer\\.json$"_qs));
    QVERIFY(TransferRecoveryJournal::begin({item}, rules, QJsonArray{QJsonObject{{u"name"_qs, u"dict"_qs}}},
                                           ReservationKind::SortDistribution, u"peer-1"_qs));
    const QByteArray bytes = PelmoraTest::readFile(journalPath());
    QVERIFY(!bytes.contains('\n'));
    const QJsonObject o = QJsonDocument::fromJson(bytes).object();
    QCOMPARE(o.size(), 14);
    QCOMPARE(o.value(u"schemaVersion"_qs).toInt(), 1);
    QCOMPARE(o.value(u"cleanlyCompleted"_qs), QJsonValue(false));
    QCOMPARE(o.value(u"ownedPartialPaths"_qs).toArray(), QJsonArray());

    const TransferRecoveryState state = TransferRecoveryJournal::load();
    QVERIFY(state.valid);
    QVERIFY(TransferRecoveryJournal::isCanonicalExecutionId(state.executionId));
    QCOMPARE(state.phase, u"queued"_qs);
    QCOMPARE(state.kind, ReservationKind::SortDistribution);
    QCOMPARE(state.peerDeviceId, u"peer-1"_qs);
    QVERIFY(state.requestId.isEmpty());
    QVERIFY(state.createdAtMs > 0);
    QVERIFY(state.updatedAtMs >= state.createdAtMs);
    QVERIFY(!state.restoredToReservation);
    QCOMPARE(state.items.size(), 1);
    QCOMPARE(state.items.first().toJson(), item.toJson());
    QCOMPARE(state.ruleSets, rules);
    QCOMPARE(TransferRecoveryJournal::currentExecutionId(), state.executionId);
}

void TestTransferRecoveryJournal::beginReplacesAValidJournal()
{
    QVERIFY(TransferRecoveryJournal::begin({journalLocalItem({u"/a"_qs}, u"/b"_qs)}, {}, {}, ReservationKind::Transfer, {}));
    const QString first = TransferRecoveryJournal::currentExecutionId();
    QVERIFY(TransferRecoveryJournal::begin({journalLocalItem({u"/c"_qs}, u"/d"_qs)}, {}, {}, ReservationKind::Transfer, {}));
    const TransferRecoveryState state = TransferRecoveryJournal::load();
    QVERIFY(state.executionId != first);
    QCOMPARE(state.items.first().sourcePaths, QStringList{u"/c"_qs});
    QVERIFY(brokenCopies().isEmpty());
    QVERIFY(TransferRecoveryJournal::clear());
    QVERIFY(!TransferRecoveryJournal::exists());
}

void TestTransferRecoveryJournal::updatePhaseKeepsOrMoves()
{
    writeJournal(compact(minimalJournal()));
    const QByteArray before = PelmoraTest::readFile(journalPath());
    // Nothing changes: no write, updatedAtMs stays.
    QVERIFY(TransferRecoveryJournal::updatePhase(u"transferring"_qs, QString(), QString()));
    QCOMPARE(PelmoraTest::readFile(journalPath()), before);

    QTest::ignoreMessage(QtInfoMsg, "[Recovery] phase=finishing request=r1");
    QVERIFY(TransferRecoveryJournal::updatePhase(u"finishing"_qs, QString(), QString()));
    TransferRecoveryState state = TransferRecoveryJournal::load();
    QCOMPARE(state.phase, u"finishing"_qs);
    QCOMPARE(state.requestId, u"r1"_qs);
    QCOMPARE(state.peerDeviceId, u"d1"_qs);
    QVERIFY(state.updatedAtMs > 2000);
    QCOMPARE(state.createdAtMs, qint64(1000));
    QCOMPARE(state.executionId, kRunId);

    QVERIFY(TransferRecoveryJournal::updatePhase(u"finishing"_qs, u"r2"_qs, u"d2"_qs));
    state = TransferRecoveryJournal::load();
    QCOMPARE(state.requestId, u"r2"_qs);
    QCOMPARE(state.peerDeviceId, u"d2"_qs);

    // An unreadable journal is neither updated nor replaced.
    writeJournal("{broken");
    QTest::ignoreMessage(QtWarningMsg, "[Recovery] failed to update phase=transferring (journal unreadable)");
    QVERIFY(!TransferRecoveryJournal::updatePhase(u"transferring"_qs));
    QCOMPARE(PelmoraTest::readFile(journalPath()), QByteArray("{broken"));
}

void TestTransferRecoveryJournal::updatePhaseWithoutJournal()
{
    QVERIFY(!TransferRecoveryJournal::updatePhase(u"transferring"_qs, u"r"_qs, u"p"_qs));
    QVERIFY(!TransferRecoveryJournal::exists());
}

void TestTransferRecoveryJournal::markRestored()
{
    QTest::ignoreMessage(QtWarningMsg, "[Recovery] failed to mark restored (journal unreadable)");
    QVERIFY(!TransferRecoveryJournal::markRestoredToReservation());
    QVERIFY(!TransferRecoveryJournal::exists());
    writeJournal(compact(minimalJournal()));
    QVERIFY(TransferRecoveryJournal::markRestoredToReservation());
    const TransferRecoveryState state = TransferRecoveryJournal::load();
    QVERIFY(state.restoredToReservation);
    QVERIFY(TransferRecoveryJournal::detailText(state).endsWith(u"転送予約へ復元済み（未実行）"_qs));
}

void TestTransferRecoveryJournal::brokenJournalKeptAsideOnce_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("viaBegin");
    QJsonObject schema2 = minimalJournal();
    schema2.insert(u"schemaVersion"_qs, 2);
    QTest::newRow("not JSON, begin") << QByteArray("{\"schemaVersion\":1,") << true;
    QTest::newRow("not JSON, clear") << QByteArray("garbage") << false;
    QTest::newRow("other schema, begin") << compact(schema2) << true;
    QTest::newRow("other schema, clear") << compact(schema2) << false;
    QTest::newRow("array root, clear") << QByteArray("[1]") << false;
}

void TestTransferRecoveryJournal::brokenJournalKeptAsideOnce()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, viaBegin);
    writeJournal(content);
    QVERIFY(!TransferRecoveryJournal::load().valid);
    QVERIFY(!TransferRecoveryJournal::load().valid);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^\\[Recovery\\] unreadable journal kept as .*active_transfer\\.json\\.broken-"_qs));
    QVERIFY(brokenCopies().isEmpty()); // loading keeps nothing aside

    if (viaBegin) {
        QVERIFY(TransferRecoveryJournal::begin({journalLocalItem({u"/a"_qs}, u"/b"_qs)}, {}, {}, ReservationKind::Transfer, {}));
        QVERIFY(TransferRecoveryJournal::load().valid);
    } else {
        QVERIFY(TransferRecoveryJournal::clear()); // the user's "削除"
        QVERIFY(!TransferRecoveryJournal::exists());
        QVERIFY(TransferRecoveryJournal::clear());
    }
    const QStringList copies = brokenCopies();
    QCOMPARE(copies.size(), 1);
    const QString copyPath = QFileInfo(journalPath()).absolutePath() + QLatin1Char('/') + copies.first();
    QCOMPARE(PelmoraTest::readFile(copyPath), content);
    // A valid journal is replaced and cleared without copies.
    QVERIFY(TransferRecoveryJournal::begin({journalLocalItem({u"/c"_qs}, u"/d"_qs)}, {}, {}, ReservationKind::Transfer, {}));
    QVERIFY(TransferRecoveryJournal::clear());
    QCOMPARE(brokenCopies().size(), 1);
}

void TestTransferRecoveryJournal::brokenCopyNotRepeated()
{
    // A copy with the same bytes exists already (an earlier begin that failed
    // after keeping it): no second copy.
    writeJournal("not json");
    QVERIFY(PelmoraTest::writeFile(journalPath() + u".broken-20260101000000"_qs, "not json"));
    QVERIFY(TransferRecoveryJournal::clear());
    QCOMPARE(brokenCopies(), QStringList{u"active_transfer.json.broken-20260101000000"_qs});
    // Different bytes are kept as well.
    writeJournal("not json either");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"unreadable journal kept as"_qs));
    QVERIFY(TransferRecoveryJournal::clear());
    QCOMPARE(brokenCopies().size(), 2);
}

void TestTransferRecoveryJournal::detailText_data()
{
    QTest::addColumn<QJsonObject>("journal");
    QTest::addColumn<QStringList>("lines");

    QJsonObject empty{{u"schemaVersion"_qs, 1}};
    QTest::newRow("no items, no phase") << empty
                                        << QStringList{u"転送元: "_qs, u"転送先: "_qs, u"処理: コピー"_qs,
                                                       u"同名処理: 転送しない"_qs, u"最後の状態: 不明"_qs};

    TransferReservationItem item = journalLocalItem({u"/rec/a.ts"_qs, u"/rec/b.ts"_qs}, u"/media/out"_qs);
    item.operation = TransferOperation::Move;
    item.conflictPolicy = TransferConflictPolicy::AutoRename;
    QJsonObject full{{u"schemaVersion"_qs, 1},
                     {u"executionId"_qs, kRunId},
                     {u"phase"_qs, u"transferring"_qs},
                     {u"restoredToReservation"_qs, true},
                     {u"ruleSets"_qs, QJsonArray{QJsonObject{{u"name"_qs, u" Anime "_qs}}, QJsonObject{{u"name"_qs, u" "_qs}},
                                                 7, QJsonObject{{u"name"_qs, u"News"_qs}}}},
                     {u"items"_qs, QJsonArray{item.toJson()}}};
    QTest::newRow("full") << full
                          << QStringList{u"転送元: 切り取り: 2 件 → /media/out"_qs, u"転送先: /media/out"_qs,
                                         u"処理: 切り取り"_qs, u"同名処理: 名前を変更"_qs, u"ルール: Anime, News"_qs,
                                         u"最後の状態: ファイル転送中"_qs, u"executionId: "_qs + kRunId,
                                         u"転送予約へ復元済み（未実行）"_qs};

    TransferReservationItem shown = item;
    shown.sourceDisplay = u"録画"_qs;
    shown.destinationDisplay = u"ビデオ"_qs;
    shown.conflictPolicy = TransferConflictPolicy::Overwrite;
    QJsonObject displays{{u"schemaVersion"_qs, 1}, {u"phase"_qs, u"custom"_qs}, {u"items"_qs, QJsonArray{shown.toJson()}}};
    QTest::newRow("display texts") << displays
                                   << QStringList{u"転送元: 録画"_qs, u"転送先: ビデオ"_qs, u"処理: 切り取り"_qs,
                                                  u"同名処理: 上書き"_qs, u"最後の状態: custom"_qs};
}

void TestTransferRecoveryJournal::detailText()
{
    QFETCH(QJsonObject, journal);
    QFETCH(QStringList, lines);
    const TransferRecoveryState state = TransferRecoveryJournal::stateFromJson(journal);
    QCOMPARE(TransferRecoveryJournal::detailText(state).split(QLatin1Char('\n')), lines);

    TransferRecoveryState started = state;
    started.createdAtMs = QDateTime(QDate(2026, 3, 4), QTime(5, 6)).toMSecsSinceEpoch();
    const QStringList withStart = TransferRecoveryJournal::detailText(started).split(QLatin1Char('\n'));
    QCOMPARE(withStart.size(), lines.size() + 1);
    QVERIFY(withStart.contains(u"前回開始: "_qs + QLocale().toString(QDateTime(QDate(2026, 3, 4), QTime(5, 6)), QLocale::ShortFormat)));
}

void TestTransferRecoveryJournal::phaseLabels_data()
{
    QTest::addColumn<QString>("phase");
    QTest::addColumn<QString>("label");
    QTest::newRow("queued") << u"queued"_qs << u"実行待ち"_qs;
    QTest::newRow("enumerating") << u"enumerating"_qs << u"対象ファイルを確認中"_qs;
    QTest::newRow("evaluatingRules") << u"evaluatingRules"_qs << u"振り分けルールを判定中"_qs;
    QTest::newRow("buildingPlan") << u"buildingPlan"_qs << u"転送計画を作成中"_qs;
    QTest::newRow("sendingManifest") << u"sendingManifest"_qs << u"転送内容を確認中"_qs;
    QTest::newRow("waitingManifestReady") << u"waitingManifestReady"_qs << u"転送内容を確認中"_qs;
    QTest::newRow("transferring") << u"transferring"_qs << u"ファイル転送中"_qs;
    QTest::newRow("waitingCompleteAck") << u"waitingCompleteAck"_qs << u"転送結果を確認中"_qs;
    QTest::newRow("finishing") << u"finishing"_qs << u"終了処理中"_qs;
    QTest::newRow("empty") << QString() << u"不明"_qs;
    QTest::newRow("capital T unchanged") << u"Transferring"_qs << u"Transferring"_qs;
}

void TestTransferRecoveryJournal::phaseLabels()
{
    QFETCH(QString, phase);
    QFETCH(QString, label);
    QCOMPARE(TransferRecoveryJournal::phaseLabel(phase), label);
}

void TestTransferRecoveryJournal::phaseFromSessionStatus_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("phase");
    const QString manifest = u"waitingManifestReady"_qs;
    for (int s = 0; s <= 16; ++s) {
        QString expected;
        switch (static_cast<TransferSessionStatus>(s)) {
        case TransferSessionStatus::Preparing:
        case TransferSessionStatus::WaitingAccept:
        case TransferSessionStatus::WaitingManifestReady:
        case TransferSessionStatus::ReceivingManifest:
        case TransferSessionStatus::ValidatingManifest:
            expected = manifest;
            break;
        case TransferSessionStatus::Transferring:
            expected = u"transferring"_qs;
            break;
        case TransferSessionStatus::Completing:
        case TransferSessionStatus::WaitingCompleteAck:
            expected = u"waitingCompleteAck"_qs;
            break;
        case TransferSessionStatus::SendingManifest:
            expected = u"sendingManifest"_qs;
            break;
        default:
            break;
        }
        QTest::addRow("status %d", s) << s << expected;
    }
}

void TestTransferRecoveryJournal::phaseFromSessionStatus()
{
    QFETCH(int, status);
    QFETCH(QString, phase);
    QCOMPARE(TransferRecoveryJournal::phaseFromSessionStatus(static_cast<TransferSessionStatus>(status)), phase);
}

void TestTransferRecoveryJournal::englishTexts()
{
    JsonTranslator translator;
    QVERIFY(translator.loadLanguage(u"en"_qs));
    QCoreApplication::installTranslator(&translator);
    QStringList labels;
    for (const char *phase : {"", "queued", "enumerating", "evaluatingRules", "buildingPlan", "sendingManifest",
                              "waitingManifestReady", "transferring", "waitingCompleteAck", "finishing"})
        labels << TransferRecoveryJournal::phaseLabel(QString::fromLatin1(phase));
    TransferRecoveryState state;
    state.executionId = kRunId;
    state.createdAtMs = 1000;
    state.restoredToReservation = true;
    state.ruleSets = QJsonArray{QJsonObject{{u"name"_qs, u"Anime"_qs}}};
    state.items = {journalLocalItem({u"/rec/a.ts"_qs}, u"/out"_qs)};
    const QString detail = TransferRecoveryJournal::detailText(state);
    const QString body = TransferRecoveryJournal::warningBody();
    writeJournal("garbage");
    const QString error = TransferRecoveryJournal::load().errorMessage;
    QCoreApplication::removeTranslator(&translator);

    // No Japanese left in any of them.
    static const QRegularExpression japanese(u"[\\x{3040}-\\x{30ff}\\x{4e00}-\\x{9fff}\\x{ff08}\\x{ff09}]"_qs);
    for (const QString &text : labels + QStringList{detail, body, error})
        QVERIFY2(!japanese.match(text).hasMatch(), qPrintable(text));
    QCOMPARE(labels.at(7), u"Transferring files"_qs);
    QVERIFY(detail.startsWith(u"Source: Copy: a.ts → /out\nDestination: /out\nOperation: Copy\nName conflicts: Do not transfer\nRules: Anime\n"_qs));
}

void TestTransferRecoveryJournal::journalPathIsAFolder()
{
    // Something that is not a file sits where the journal belongs: nothing
    // reads, replaces or deletes it.
    QVERIFY(QDir().mkpath(journalPath() + u"/inner"_qs));
    const TransferRecoveryState state = TransferRecoveryJournal::load();
    QVERIFY(!state.valid);
    QVERIFY(!state.errorMessage.isEmpty());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"unreadable journal kept in place"_qs));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"failed to create execution journal"_qs));
    QVERIFY(!TransferRecoveryJournal::begin({journalLocalItem({u"/a"_qs}, u"/b"_qs)}, {}, {}, ReservationKind::Transfer, {}));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"unreadable journal kept in place"_qs));
    QTest::ignoreMessage(QtInfoMsg, "[Recovery] journal cleared ok=0");
    QVERIFY(!TransferRecoveryJournal::clear());
    QVERIFY(QFileInfo(journalPath() + u"/inner"_qs).isDir());
}

// The files a run is putting in place are recorded in its journal (every
// one, past a thousand, from any thread, one or a batch a save), read back exactly, and handed with a
// restored item to the run that resumes it; another run's journal is left
// alone, and a journal with them still reads as before.
void TestTransferRecoveryJournal::placedFilesRecorded()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = QFileInfo(dir.path()).canonicalFilePath();
    const QString recording = folder + u"/rec/ep.ts"_qs;
    QVERIFY(PelmoraTest::writeFile(recording, QByteArray(100, 'a')));
    QStringList sources;
    for (int i = 0; i < 1026; ++i)
        sources.append(folder + u"/rec/ep%1.ts"_qs.arg(i));
    const QString other = folder + u"/other.ts"_qs;
    QVERIFY(PelmoraTest::writeFile(other, "other"));
    QVERIFY(TransferRecoveryJournal::begin({journalLocalItem({folder + u"/rec"_qs}, u"/out"_qs),
                                            journalLocalItem({other}, u"/out"_qs)},
                                           {}, {}, ReservationKind::Transfer, QString()));
    const QString id = TransferRecoveryJournal::currentExecutionId();
    QList<PlacedFileRecord> written;
    for (const QString &source : std::as_const(sources)) {
        struct stat st;
        QVERIFY(::lstat(NativePath::encode(recording).constData(), &st) == 0);
        // Numbers past 53 bits survive too.
        st.st_ino = ino_t(0xfedcba9876543210ULL);
        st.st_ctim.tv_nsec = 999999999;
        written.append(PlacedFileRecord::of(source, u"/out/"_qs + PathText::fileName(source), true, st, st));
    }
    // Written from a transfer thread, as a run does: a folder's files in
    // batches, then single files one by one, past a thousand.
    const QList<QList<PlacedFileRecord>> saves = {written.mid(0, 300), written.mid(300, written.size() - 302),
                                                  written.mid(written.size() - 2, 1), written.mid(written.size() - 1)};
    for (const QList<PlacedFileRecord> &save : saves) {
        bool saved = false;
        QThread *writer = QThread::create([&] {
            saved = save.size() == 1 ? TransferRecoveryJournal::notePlacedFile(save.first(), id)
                                     : TransferRecoveryJournal::notePlacedFiles(save, id);
        });
        writer->start();
        QVERIFY(writer->wait(10000));
        delete writer;
        QVERIFY(saved);
    }
    QVERIFY(!TransferRecoveryJournal::notePlacedFile(written.first(), u"7d1c1c9e-3a55-4d1e-9d8e-2b7d1e0f4a11"_qs));

    const TransferRecoveryState state = TransferRecoveryJournal::load();
    QVERIFY(state.valid);
    QCOMPARE(state.placedFiles.size(), written.size());
    for (int i = 0; i < state.placedFiles.size(); ++i) {
        const PlacedFileRecord &back = state.placedFiles.at(i);
        const PlacedFileRecord &expected = written.at(i);
        QCOMPARE(back.toJson(), expected.toJson());
        QCOMPARE(back.sourceInode, quint64(0xfedcba9876543210ULL));
        QCOMPARE(back.sourceCtimeNsec, qint64(999999999));
    }
    // The records go with the item whose sources hold them.
    const QList<TransferReservationItem> restored = TransferRecoveryJournal::itemsForRestore(state);
    QCOMPARE(restored.size(), 2);
    QCOMPARE(restored.at(0).recoveredPlacements.size(), written.size());
    QVERIFY(restored.at(1).recoveredPlacements.isEmpty());
    QCOMPARE(TransferReservationItem::fromJson(restored.at(0).toJson()).recoveredPlacements,
             restored.at(0).recoveredPlacements);
    // A later phase keeps them.
    QVERIFY(TransferRecoveryJournal::updatePhase(u"finishing"_qs));
    QCOMPARE(TransferRecoveryJournal::load().placedFiles.size(), written.size());
    // A source the run released ends its record; the others stand.
    QVERIFY(TransferRecoveryJournal::noteReleasedSources({written.first().source}, id));
    QCOMPARE(TransferRecoveryJournal::load().placedFiles.size(), written.size() - 1);
    QCOMPARE(TransferRecoveryJournal::load().placedFiles.first().source, written.at(1).source);
}

void TestTransferRecoveryJournal::itemsForRestore()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString here = dir.filePath(u"here.ts"_qs);
    const QString gone = dir.filePath(u"gone.ts"_qs);
    QVERIFY(makeJournalFile(here));
    const QJsonArray journalRules{QJsonObject{{u"name"_qs, u"Journal"_qs}}};
    const QJsonArray journalDicts{QJsonObject{{u"name"_qs, u"JournalDict"_qs}}};
    const QJsonArray ownRules{QJsonObject{{u"name"_qs, u"Own"_qs}}};
    const QJsonArray ownDicts{QJsonObject{{u"name"_qs, u"OwnDict"_qs}}};

    TransferReservationItem own = journalLocalItem({here}, u"/out"_qs);
    own.applySortRules = true;
    own.recoveredRuleSets = ownRules;
    own.recoveredDictionaries = ownDicts;
    TransferReservationItem rulesNoSnapshot = journalLocalItem({here}, u"/out"_qs);
    rulesNoSnapshot.applySortRules = true;
    TransferReservationItem sortKind = journalLocalItem({here}, u"/out"_qs);
    sortKind.kind = ReservationKind::SortDistribution;
    TransferReservationItem plain = journalLocalItem({here}, u"/out"_qs);
    TransferReservationItem pasted = journalLocalItem({here, gone}, u"/out"_qs);
    pasted.sourceEndpointIds = {u"local:"_qs + here, u"local:"_qs + gone};
    pasted.destinationEndpointId = u"local:/out"_qs;
    TransferReservationItem arrived = journalLocalItem({gone}, u"/out"_qs);
    arrived.operation = TransferOperation::Move;
    arrived.sourceEndpointIds = {u"local:"_qs + gone};
    TransferReservationItem lanOnly;
    lanOnly.sourceEndpointIds = {u"lan:dev:share:in/a.ts"_qs};
    lanOnly.destinationEndpointId = u"local:/out"_qs;

    TransferRecoveryState state;
    state.executionId = kRunId;
    state.items = {own, rulesNoSnapshot, sortKind, plain, pasted, arrived, lanOnly};
    state.ruleSets = journalRules;
    state.dictionaries = journalDicts;

    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(u"^\\[Recovery\\] not restored, its sources no longer exist: 切り取り: gone\\.ts → /out$"_qs));
    const QList<TransferReservationItem> restored = TransferRecoveryJournal::itemsForRestore(state);
    QCOMPARE(restored.size(), 6);
    for (const TransferReservationItem &item : restored)
        QVERIFY(item.recoveredFromUnfinished);
    QCOMPARE(restored.at(0).recoveredRuleSets, ownRules);
    QCOMPARE(restored.at(0).recoveredDictionaries, ownDicts);
    QCOMPARE(restored.at(1).recoveredRuleSets, journalRules);
    QCOMPARE(restored.at(1).recoveredDictionaries, journalDicts);
    QVERIFY(restored.at(2).applySortRules);
    QCOMPARE(restored.at(2).recoveredRuleSets, journalRules);
    QVERIFY(!restored.at(3).applySortRules);
    QVERIFY(restored.at(3).recoveredRuleSets.isEmpty());
    QVERIFY(restored.at(3).recoveredDictionaries.isEmpty());
    QCOMPARE(restored.at(4).sourcePaths, QStringList{here});
    QCOMPARE(restored.at(4).sourceEndpointIds, QStringList{u"local:"_qs + here});
    QCOMPARE(restored.at(5).sourceEndpointIds, lanOnly.sourceEndpointIds);
    for (const TransferReservationItem &item : restored)
        QVERIFY(item.isValid());

    // Without a journal snapshot a rule item keeps what it had.
    state.ruleSets = QJsonArray();
    const QList<TransferReservationItem> noSnapshot = TransferRecoveryJournal::itemsForRestore({state});
    QVERIFY(noSnapshot.at(1).recoveredRuleSets.isEmpty());
    QVERIFY(noSnapshot.at(1).applySortRules);
}

void TestTransferRecoveryJournal::removeOwnedPartials()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString dest = dir.filePath(u"dest"_qs);
    const QString viaEndpoint = dir.filePath(u"endpoint-dest"_qs);
    const QString outside = dir.filePath(u"outside"_qs);
    const QString src = dir.filePath(u"src"_qs);
    const QString own = u".pelmora-partial."_qs + kRunId;
    const QString other = u".pelmora-partial."_qs + kOtherRunId;

    const QStringList deleted = {dest + u"/a.ts"_qs + own,
                                 dest + u"/.hidden.ts"_qs + own,
                                 dest + u"/.hiddendir/c.ts"_qs + own,
                                 dest + u"/sub/deep/b.ts"_qs + own,
                                 dest + u"/listed.ts"_qs + own,
                                 viaEndpoint + u"/e.ts"_qs + own};
    const QStringList kept = {dest + u"/other.ts"_qs + other,
                              dest + u"/final.ts"_qs,
                              dest + u"/a.ts"_qs + own + u".txt"_qs,
                              outside + u"/x.ts"_qs + own,
                              outside + u"/y.ts"_qs + own,
                              outside + u"/z.ts"_qs + own,
                              src + u"/s.ts"_qs + own,
                              dest + u"/kept.ts"_qs,
                              dest + u"/kept.ts.pelmora-replace-bak"_qs};
    for (const QString &path : deleted + kept)
        QVERIFY2(makeJournalFile(path), qPrintable(path));
    // A name that is not UTF-8.
    const QByteArray rawName = NativePath::encode(dest) + QByteArray("/\xff\xfe-rec.ts") + NativePath::encode(own);
    const int fd = ::open(rawName.constData(), O_CREAT | O_WRONLY, 0644);
    QVERIFY(fd >= 0);
    ::close(fd);
    // Links: to an own partial outside, to an outside folder, to an own partial inside.
    QVERIFY(QFile::link(outside + u"/x.ts"_qs + own, dest + u"/link.ts"_qs + own));
    QVERIFY(QFile::link(outside, dest + u"/linkdir"_qs));
    QVERIFY(makeJournalFile(dest + u"/target.ts"_qs + own));
    QVERIFY(QFile::link(dest + u"/target.ts"_qs + own, dest + u"/sub/link-to-own.ts"_qs + own));
    // A replace that stopped with the old file set aside.
    QVERIFY(makeJournalFile(dest + u"/show.ts.pelmora-replace-bak"_qs, "old recording"));

    TransferReservationItem first = journalLocalItem({src + u"/s.ts"_qs}, dest);
    TransferReservationItem second;
    second.sourceEndpointIds = {u"local:"_qs + src + u"/s.ts"_qs};
    second.destinationEndpointId = u"LOCAL:"_qs + viaEndpoint;
    TransferReservationItem lan = journalLocalItem({src + u"/s.ts"_qs}, QString());
    lan.sourceEndpointIds = {u"local:/x"_qs};
    lan.destinationEndpointId = u"lan:dev:share:/x"_qs;
    TransferReservationItem nested = journalLocalItem({src + u"/s.ts"_qs}, dest + u"/sub"_qs);

    TransferRecoveryState state;
    state.executionId = u"  "_qs + kRunId + u" "_qs;
    state.items = {first, second, lan, nested, first};
    state.ownedPartialPaths = {dest + u"/listed.ts"_qs + own,
                               dest + u"//listed.ts"_qs + own,          // the same file again
                               outside + u"/y.ts"_qs + own,             // outside every root
                               dest + u"/../outside/x.ts"_qs + own,     // climbs out
                               dest + u"/linkdir/z.ts"_qs + own,        // through a link out
                               u"relative/r.ts"_qs + own};

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"listed partial file outside the destinations ignored"_qs));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"listed partial file outside the destinations ignored"_qs));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"listed partial file outside the destinations ignored"_qs));
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(u"restored orphaned backup"_qs));
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(u"^\\[Recovery\\] removed 8 owned partial files id="_qs + kRunId + u"$"_qs));
    const int removed = TransferRecoveryJournal::removeOwnedPartials(state);
    QCOMPARE(removed, 8); // six listed above, the non-UTF-8 one and target.ts

    for (const QString &path : deleted)
        QVERIFY2(!present(path), qPrintable(path));
    QVERIFY(!present(dest + u"/target.ts"_qs + own));
    struct stat st {};
    QVERIFY(::lstat(rawName.constData(), &st) != 0);
    for (const QString &path : kept)
        QVERIFY2(present(path), qPrintable(path));
    // Links stay links, their targets stay.
    QVERIFY(QFileInfo(dest + u"/link.ts"_qs + own).isSymLink());
    QVERIFY(QFileInfo(dest + u"/linkdir"_qs).isSymLink());
    QVERIFY(QFileInfo(dest + u"/sub/link-to-own.ts"_qs + own).isSymLink());
    // The orphaned backup is back under its name; the other backup is untouched.
    QCOMPARE(PelmoraTest::readFile(dest + u"/show.ts"_qs), QByteArray("old recording"));
    QVERIFY(!present(dest + u"/show.ts.pelmora-replace-bak"_qs));
    QVERIFY(present(dest + u"/kept.ts.pelmora-replace-bak"_qs));

    // A second clean-up finds nothing (and ignores the same listed paths).
    for (int i = 0; i < 3; ++i)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"listed partial file outside the destinations ignored"_qs));
    QCOMPARE(TransferRecoveryJournal::removeOwnedPartials(state), 0);
}

// A run whose tasks were planned noted the folders they write into: only
// those are searched (a folder task's below it, a file's folder alone), not
// everything below its destination.
void TestTransferRecoveryJournal::removeOwnedPartialsOnlyWhereTheRunWrote()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString dest = QDir(dir.path()).canonicalPath() + u"/dest"_qs;
    const QString own = u".pelmora-partial."_qs + kRunId;
    QVERIFY(TransferRecoveryJournal::begin({journalLocalItem({u"/rec/a.ts"_qs}, dest)}, {}, {},
                                           ReservationKind::SortDistribution, {}));
    const QString id = TransferRecoveryJournal::currentExecutionId();
    const QString runOwn = u".pelmora-partial."_qs + id;
    const QStringList deleted = {dest + u"/drama/a.ts"_qs + runOwn, dest + u"/drama/a (2).ts"_qs + runOwn,
                                 dest + u"/show/deep/c.ts"_qs + runOwn, dest + u"/top.ts"_qs + runOwn};
    // A folder task's own folder lies in dest, so dest is read, but not below.
    const QStringList kept = {dest + u"/drama/sub/x.ts"_qs + runOwn, dest + u"/other/b.ts"_qs + runOwn,
                              dest + u"/drama/a.ts"_qs,
                              dest + u"/drama/d.ts"_qs + own};
    for (const QString &path : deleted + kept)
        QVERIFY2(makeJournalFile(path), qPrintable(path));

    TransferTask file;
    file.sourcePath = u"/rec/a.ts"_qs;
    file.destinationPath = dest + u"/drama/a.ts"_qs;
    file.size = 1000;
    TransferTask again = file;
    again.destinationPath = dest + u"/drama//a.ts"_qs;
    TransferTask folder;
    folder.sourcePath = u"/rec/show"_qs;
    folder.destinationPath = dest + u"/show"_qs;
    TransferTask inside = file;
    inside.destinationPath = dest + u"/show/deep/c.ts"_qs;
    QVERIFY(TransferRecoveryJournal::noteWriteFolders({file, again, folder, inside}));
    QVERIFY(TransferRecoveryJournal::updatePhase(u"transferring"_qs));
    const TransferRecoveryState state = TransferRecoveryJournal::load();
    QVERIFY(state.valid);
    QCOMPARE(state.writeFolders, QStringList({dest, dest + u"/drama"_qs}));
    QCOMPARE(state.writeTrees, QStringList({dest + u"/show"_qs}));
    // Kept as they are through a save and a load.
    QCOMPARE(TransferRecoveryJournal::stateFromJson(TransferRecoveryJournal::stateToJson(state)).writeFolders,
             state.writeFolders);

    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(u"^\\[Recovery\\] removed 4 owned partial files"_qs));
    QCOMPARE(TransferRecoveryJournal::removeOwnedPartials(state), 4);
    for (const QString &path : deleted)
        QVERIFY2(!present(path), qPrintable(path));
    for (const QString &path : kept)
        QVERIFY2(present(path), qPrintable(path));
    QVERIFY(TransferRecoveryJournal::clear());
}

// A folder's name is kept as it is, spaces at its ends included: a run that
// wrote into "show " has that folder searched, not "show" (another of the
// user's), whether its tasks noted the folder or only its item names it.
void TestTransferRecoveryJournal::namesKeepTheirSpaces_data()
{
    QTest::addColumn<bool>("noted");
    QTest::newRow("a folder task noted it") << true;
    QTest::newRow("only the item's destination names it") << false;
}

void TestTransferRecoveryJournal::namesKeepTheirSpaces()
{
    QFETCH(bool, noted);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString base = QDir(dir.path()).canonicalPath();
    const QString spaced = base + u"/show "_qs;
    const QString plain = base + u"/show"_qs;
    QVERIFY(TransferRecoveryJournal::begin({journalLocalItem({u"/rec/ show "_qs}, spaced)}, {}, {},
                                           ReservationKind::Transfer, {}));
    const QString runOwn = u".pelmora-partial."_qs + TransferRecoveryJournal::currentExecutionId();
    const QString partial = spaced + u"/ep 1.ts "_qs + runOwn;
    const QStringList kept{plain + u"/ep 1.ts"_qs + runOwn, spaced + u"/ep 1.ts "_qs, plain + u"/ep 1.ts"_qs};
    for (const QString &path : kept + QStringList{partial})
        QVERIFY2(makeJournalFile(path), qPrintable(path));
    if (noted) {
        TransferTask folder;
        folder.sourcePath = u"/rec/ show "_qs;
        folder.destinationPath = spaced;
        QVERIFY(TransferRecoveryJournal::noteWriteFolders({folder}));
    }
    const TransferRecoveryState state = TransferRecoveryJournal::load();
    QVERIFY(state.valid);
    QCOMPARE(state.writeTrees, noted ? QStringList{spaced} : QStringList());
    QCOMPARE(state.items.value(0).destinationDir, spaced);

    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(u"^\\[Recovery\\] removed 1 owned partial files"_qs));
    QCOMPARE(TransferRecoveryJournal::removeOwnedPartials(state), 1);
    QVERIFY(!present(partial));
    for (const QString &path : kept)
        QVERIFY2(present(path), qPrintable(path));
    QVERIFY(TransferRecoveryJournal::clear());
}

// A save killed between the link of its new content and its rename leaves
// "<file>.XXXXXX" beside the file: the next save, or the next start, removes
// it, as one a kill cut while it was written long ago, and nothing else
// (other names, a link named so, a recent file that holds no whole JSON
// document, as a save under way elsewhere has, the broken copies kept aside).
void TestTransferRecoveryJournal::leftoverSavesGo_data()
{
    QTest::addColumn<bool>("atStart");
    QTest::newRow("at the next save") << false;
    QTest::newRow("at the next start") << true;
}

void TestTransferRecoveryJournal::leftoverSavesGo()
{
    QFETCH(bool, atStart);
    QVERIFY(TransferRecoveryJournal::begin({journalLocalItem({u"/rec/a.ts"_qs}, u"/out"_qs)}, {}, {},
                                           ReservationKind::Transfer, {}));
    const QString journal = journalPath();
    const QByteArray whole = PelmoraTest::readFile(journal);
    const QString leftover = journal + u".qsfonG"_qs;
    const QString another = journal + u".X9a0Bc"_qs;
    QTemporaryDir userDir;
    QVERIFY(userDir.isValid());
    const QString userFile = userDir.filePath(u"notes.json"_qs);
    QVERIFY(makeJournalFile(userFile, "{}"));
    const QString link = journal + u".LinkEd"_qs;
    QVERIFY(QFile::link(userFile, link));
    const QStringList kept{journal + u".broken-20260101000000"_qs, journal + u".qsfon"_qs, journal + u".qsfonGG"_qs,
                           journal + u".qs-onG"_qs, journal + u".TornUp"_qs,
                           QFileInfo(journal).absolutePath() + u"/other.json.qsfonG"_qs};
    QVERIFY(makeJournalFile(leftover, whole));
    QVERIFY(makeJournalFile(another, "[]"));
    // Cut while it was written, an hour ago: no save is under way with it.
    const QString cut = journal + u".Cut0ff"_qs;
    QVERIFY(makeJournalFile(cut, "{\"items\":["));
    const timespec anHourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    QCOMPARE(::utimensat(AT_FDCWD, NativePath::encode(cut).constData(), anHourAgo, 0), 0);
    for (const QString &path : kept)
        QVERIFY(makeJournalFile(path, path.endsWith(u"TornUp"_qs) ? QByteArray("{\"items\":[") : whole));

    for (int i = 0; i < 3; ++i)
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(u"^\\[Paths\\] removed the temporary file"_qs));
    if (atStart)
        QCOMPARE(TransferRecoveryJournal::removeLeftoverSaves(), 3);
    else
        QVERIFY(TransferRecoveryJournal::updatePhase(u"transferring"_qs));
    QVERIFY(!present(leftover));
    QVERIFY(!present(another));
    QVERIFY(!present(cut));
    QVERIFY(present(link));
    QCOMPARE(PelmoraTest::readFile(userFile), QByteArray("{}"));
    for (const QString &path : kept)
        QVERIFY2(present(path), qPrintable(path));
    QVERIFY(TransferRecoveryJournal::load().valid);
}

void TestTransferRecoveryJournal::removeOwnedPartialsRefusesOddIds_data()
{
    QTest::addColumn<QString>("executionId");
    QTest::addColumn<QString>("warning");
    QTest::newRow("blank") << u"  "_qs << u"[Recovery] skip partial cleanup: missing executionId"_qs;
    QTest::newRow("short text") << u"ts"_qs << u"[Recovery] skip partial cleanup: executionId is not a UUID id=ts"_qs;
    QTest::newRow("braces") << u"{"_qs + kRunId + u"}"_qs
                            << u"[Recovery] skip partial cleanup: executionId is not a UUID id={"_qs + kRunId + u"}"_qs;
    QTest::newRow("upper case") << kRunId.toUpper()
                                << u"[Recovery] skip partial cleanup: executionId is not a UUID id="_qs + kRunId.toUpper();
    QTest::newRow("wildcard-like") << u"*"_qs << u"[Recovery] skip partial cleanup: executionId is not a UUID id=*"_qs;
}

void TestTransferRecoveryJournal::removeOwnedPartialsRefusesOddIds()
{
    QFETCH(QString, executionId);
    QFETCH(QString, warning);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(u"a.ts.pelmora-partial."_qs + executionId.trimmed());
    QVERIFY(makeJournalFile(file));
    TransferRecoveryState state;
    state.executionId = executionId;
    state.items = {journalLocalItem({u"/src/a.ts"_qs}, dir.path())};
    state.ownedPartialPaths = {file};
    QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    QCOMPARE(TransferRecoveryJournal::removeOwnedPartials(state), 0);
    QVERIFY(present(file));
}

void TestTransferRecoveryJournal::crashDuringSave_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("stage");
    QTest::newRow("phase update, killed before commit") << u"phase"_qs << u"before"_qs;
    QTest::newRow("phase update, killed after commit") << u"phase"_qs << u"after"_qs;
    QTest::newRow("begin, killed before commit") << u"begin"_qs << u"before"_qs;
    QTest::newRow("begin, killed after commit") << u"begin"_qs << u"after"_qs;
}

void TestTransferRecoveryJournal::crashDuringSave()
{
    QFETCH(QString, operation);
    QFETCH(QString, stage);
    QVERIFY(TransferRecoveryJournal::begin({journalLocalItem({u"/rec/old.ts"_qs}, u"/out/old"_qs)}, {}, {},
                                           ReservationKind::Transfer, u"peer"_qs));
    const TransferRecoveryState old = TransferRecoveryJournal::load();
    QVERIFY(old.valid);

    const PelmoraTest::HelperResult child = PelmoraTest::runHelper({operation, stage});
    QVERIFY(child.started);
    QCOMPARE(child.exitStatus, QProcess::CrashExit);

    const QByteArray bytes = PelmoraTest::readFile(journalPath());
    QVERIFY(!bytes.isEmpty());
    const TransferRecoveryState now = TransferRecoveryJournal::load();
    QVERIFY2(now.valid, bytes.constData());
    const bool committed = stage == QLatin1String("after");
    if (operation == QLatin1String("phase")) {
        QCOMPARE(now.executionId, old.executionId);
        QCOMPARE(now.phase, committed ? u"transferring"_qs : u"queued"_qs);
        QCOMPARE(now.requestId, committed ? u"req-new"_qs : QString());
    } else {
        QCOMPARE(now.executionId != old.executionId, committed);
        QCOMPARE(now.items.first().sourcePaths.first(), committed ? u"/rec/new.ts"_qs : u"/rec/old.ts"_qs);
    }
}

PELMORA_TEST_MAIN_WITH_HELPER(TestTransferRecoveryJournal, journalCrashHelper)
#include "tst_transferrecoveryjournal.moc"
