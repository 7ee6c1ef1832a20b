#include "TestSupport.h"

#include "app/JsonTranslator.h"
#include "reservations/TransferReservationItem.h"

#include <QJsonArray>
#include <QMetaType>

namespace {

QJsonObject parseObject(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

TransferReservationItem localCopy(const QStringList &sources, const QString &destination)
{
    TransferReservationItem item;
    item.sourcePaths = sources;
    item.destinationDir = destination;
    return item;
}

// An item with every field away from its default.
TransferReservationItem fullItem()
{
    TransferReservationItem item;
    item.kind = ReservationKind::SortDistribution;
    item.sourcePaths = {u"/rec/a.ts"_qs, u"/rec/b \\ c.ts"_qs};
    item.destinationDir = u"/media/video"_qs;
    item.sourceEndpointIds = {u"local:/rec/a.ts"_qs, u"lan:dev:share:in/b.ts"_qs};
    item.destinationEndpointId = u"local:/media/video"_qs;
    item.sourceDisplay = u"二つの録画"_qs;
    item.destinationDisplay = u"ビデオ"_qs;
    item.operation = TransferOperation::Move;
    item.conflictPolicy = TransferConflictPolicy::Overwrite;
    item.applySortRules = true;
    item.selectedRuleSetIds = {u"r1"_qs, u"r2"_qs};
    item.recoveredFromUnfinished = true;
    item.recoveredRuleSets = QJsonArray{QJsonObject{{u"name"_qs, u"Anime"_qs}, {u"id"_qs, u"r1"_qs}}};
    item.recoveredDictionaries = QJsonArray{QJsonObject{{u"name"_qs, u"dict"_qs}}};
    item.autoWatchJob = true;
    item.autoWatchProfileId = u"p1"_qs;
    item.autoWatchProfileName = u"録画フォルダ"_qs;
    item.jobTitle = u"夜のニュース"_qs;
    return item;
}

} // namespace

class TestTransferReservationItem : public QObject
{
    Q_OBJECT
private slots:
    void validity_data();
    void validity();

    void tolerantReading_data();
    void tolerantReading();
    void stringListsKeepPlaces();
    void emptyObjectIsDefaultItem();
    void defaultItemWritesAllKeys();
    void roundTripAllKeys();
    void outOfRangeEnumsWriteDefaults();
    void identityIsNotStored();

    void summaryText_data();
    void summaryText();
    void listDisplayText_data();
    void listDisplayText();
    void ruleSummary_data();
    void ruleSummary();

    void equivalence_data();
    void equivalence();
    void lanUseAndDispatch_data();
    void lanUseAndDispatch();

    void metaTypesRegistered();
    void englishTexts();
};

void TestTransferReservationItem::validity_data()
{
    QTest::addColumn<TransferReservationItem>("item");
    QTest::addColumn<bool>("valid");

    QTest::newRow("local paths") << localCopy({u"/a"_qs}, u"/b"_qs) << true;
    QTest::newRow("blank destination") << localCopy({u"/a"_qs}, u"   "_qs) << false;
    QTest::newRow("no sources") << localCopy({}, u"/b"_qs) << false;

    TransferReservationItem endpoints = localCopy({u"/a"_qs, u"/b"_qs}, QString());
    endpoints.sourceEndpointIds = {u"local:/a"_qs};
    endpoints.destinationEndpointId = u"lan:dev:share:/x"_qs;
    QTest::newRow("endpoints carry a blank folder") << endpoints << true;

    TransferReservationItem blankEndpoint;
    blankEndpoint.sourceEndpointIds = {u"local:/a"_qs};
    blankEndpoint.destinationEndpointId = u"  "_qs;
    QTest::newRow("blank destination endpoint") << blankEndpoint << false;
    QTest::newRow("default") << TransferReservationItem() << false;
}

void TestTransferReservationItem::validity()
{
    QFETCH(TransferReservationItem, item);
    QFETCH(bool, valid);
    QCOMPARE(item.isValid(), valid);
}

void TestTransferReservationItem::tolerantReading_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("operation");
    QTest::addColumn<int>("policy");
    QTest::addColumn<bool>("applyRules");

    QTest::newRow("exact texts") << QByteArray(R"({"kind":"sortDistribution","operation":"move","conflictPolicy":"overwrite","applySortRules":true})")
                                 << 1 << 1 << 2 << true;
    QTest::newRow("kind capital S") << QByteArray(R"({"kind":"SortDistribution"})") << 0 << 0 << 0 << false;
    QTest::newRow("kind leading blank") << QByteArray(R"({"kind":" sortDistribution"})") << 0 << 0 << 0 << false;
    QTest::newRow("kind number") << QByteArray(R"({"kind":1})") << 0 << 0 << 0 << false;
    QTest::newRow("operation Move") << QByteArray(R"({"operation":"Move"})") << 0 << 0 << 0 << false;
    QTest::newRow("operation number") << QByteArray(R"({"operation":1})") << 0 << 0 << 0 << false;
    QTest::newRow("policy Auto-Rename blanks") << QByteArray(R"({"conflictPolicy":" Auto-Rename "})") << 0 << 0 << 1 << false;
    QTest::newRow("policy auto_rename") << QByteArray(R"({"conflictPolicy":"auto_rename"})") << 0 << 0 << 1 << false;
    QTest::newRow("policy rename") << QByteArray(R"({"conflictPolicy":"RENAME"})") << 0 << 0 << 1 << false;
    QTest::newRow("policy OVERWRITE") << QByteArray(R"({"conflictPolicy":"OVERWRITE"})") << 0 << 0 << 2 << false;
    QTest::newRow("policy number 2") << QByteArray(R"({"conflictPolicy":2})") << 0 << 0 << 0 << false;
    QTest::newRow("policy unknown") << QByteArray(R"({"conflictPolicy":"ask"})") << 0 << 0 << 0 << false;
    QTest::newRow("flag as text") << QByteArray(R"({"applySortRules":"true"})") << 0 << 0 << 0 << false;
    QTest::newRow("flag as number") << QByteArray(R"({"applySortRules":1})") << 0 << 0 << 0 << false;
}

void TestTransferReservationItem::tolerantReading()
{
    QFETCH(QByteArray, json);
    QFETCH(int, kind);
    QFETCH(int, operation);
    QFETCH(int, policy);
    QFETCH(bool, applyRules);
    const TransferReservationItem item = TransferReservationItem::fromJson(QJsonDocument::fromJson(json).object());
    QCOMPARE(int(item.kind), kind);
    QCOMPARE(int(item.operation), operation);
    QCOMPARE(int(item.conflictPolicy), policy);
    QCOMPARE(item.applySortRules, applyRules);
}

void TestTransferReservationItem::stringListsKeepPlaces()
{
    const TransferReservationItem item = TransferReservationItem::fromJson(parseObject(
        R"({"sourcePaths":["a",5,null],"sourceEndpointIds":"local:/x","selectedRuleSetIds":[" r1 ",{}],)"
        R"("destinationDir":7,"jobTitle":["t"],"recoveredRuleSets":{"name":"x"},"recoveredDictionaries":[1,"two"]})"));
    QCOMPARE(item.sourcePaths, QStringList({u"a"_qs, QString(), QString()}));
    QVERIFY(item.sourceEndpointIds.isEmpty());
    QCOMPARE(item.selectedRuleSetIds, QStringList({u" r1 "_qs, QString()}));
    QVERIFY(item.destinationDir.isEmpty());
    QVERIFY(item.jobTitle.isEmpty());
    QVERIFY(item.recoveredRuleSets.isEmpty());
    QCOMPARE(item.recoveredDictionaries, (QJsonArray{1, u"two"_qs}));
}

void TestTransferReservationItem::emptyObjectIsDefaultItem()
{
    const TransferReservationItem item = TransferReservationItem::fromJson(QJsonObject());
    QCOMPARE(item.toJson(), TransferReservationItem().toJson());
    QCOMPARE(item.kind, ReservationKind::Transfer);
    QCOMPARE(item.operation, TransferOperation::Copy);
    QCOMPARE(item.conflictPolicy, TransferConflictPolicy::Skip);
    QVERIFY(!item.isValid());
}

void TestTransferReservationItem::defaultItemWritesAllKeys()
{
    const QJsonObject o = TransferReservationItem().toJson();
    const QStringList keys = {u"kind"_qs, u"sourcePaths"_qs, u"destinationDir"_qs, u"sourceEndpointIds"_qs,
                              u"destinationEndpointId"_qs, u"sourceDisplay"_qs, u"destinationDisplay"_qs,
                              u"operation"_qs, u"conflictPolicy"_qs, u"applySortRules"_qs,
                              u"selectedRuleSetIds"_qs, u"recoveredFromUnfinished"_qs,
                              u"recoveredRuleSets"_qs, u"recoveredDictionaries"_qs, u"autoWatchJob"_qs,
                              u"autoWatchProfileId"_qs, u"autoWatchProfileName"_qs, u"jobTitle"_qs};
    QCOMPARE(o.size(), 18);
    for (const QString &key : keys)
        QVERIFY2(o.contains(key), qPrintable(key));
    QCOMPARE(o.value(u"kind"_qs).toString(), u"transfer"_qs);
    QCOMPARE(o.value(u"operation"_qs).toString(), u"copy"_qs);
    QCOMPARE(o.value(u"conflictPolicy"_qs).toString(), u"skip"_qs);
    QVERIFY(o.value(u"sourcePaths"_qs).isArray());
    QVERIFY(o.value(u"recoveredRuleSets"_qs).toArray().isEmpty());
    QCOMPARE(o.value(u"applySortRules"_qs), QJsonValue(false));
    QCOMPARE(o.value(u"jobTitle"_qs), QJsonValue(QString()));
}

void TestTransferReservationItem::roundTripAllKeys()
{
    const TransferReservationItem item = fullItem();
    const QJsonObject written = item.toJson();
    QCOMPARE(written.size(), 18);
    // Through text, as in the journal.
    const QByteArray text = QJsonDocument(written).toJson(QJsonDocument::Compact);
    const TransferReservationItem back = TransferReservationItem::fromJson(QJsonDocument::fromJson(text).object());
    QCOMPARE(back.kind, item.kind);
    QCOMPARE(back.sourcePaths, item.sourcePaths);
    QCOMPARE(back.destinationDir, item.destinationDir);
    QCOMPARE(back.sourceEndpointIds, item.sourceEndpointIds);
    QCOMPARE(back.destinationEndpointId, item.destinationEndpointId);
    QCOMPARE(back.sourceDisplay, item.sourceDisplay);
    QCOMPARE(back.destinationDisplay, item.destinationDisplay);
    QCOMPARE(back.operation, item.operation);
    QCOMPARE(back.conflictPolicy, item.conflictPolicy);
    QCOMPARE(back.applySortRules, item.applySortRules);
    QCOMPARE(back.selectedRuleSetIds, item.selectedRuleSetIds);
    QCOMPARE(back.recoveredFromUnfinished, item.recoveredFromUnfinished);
    QCOMPARE(back.recoveredRuleSets, item.recoveredRuleSets);
    QCOMPARE(back.recoveredDictionaries, item.recoveredDictionaries);
    QCOMPARE(back.autoWatchJob, item.autoWatchJob);
    QCOMPARE(back.autoWatchProfileId, item.autoWatchProfileId);
    QCOMPARE(back.autoWatchProfileName, item.autoWatchProfileName);
    QCOMPARE(back.jobTitle, item.jobTitle);
    QCOMPARE(back.toJson(), written);

    // Each policy survives on its own.
    for (TransferConflictPolicy policy : {TransferConflictPolicy::Skip, TransferConflictPolicy::AutoRename,
                                          TransferConflictPolicy::Overwrite}) {
        TransferReservationItem p = item;
        p.conflictPolicy = policy;
        QCOMPARE(TransferReservationItem::fromJson(p.toJson()).conflictPolicy, policy);
    }
}

void TestTransferReservationItem::outOfRangeEnumsWriteDefaults()
{
    TransferReservationItem item;
    item.kind = static_cast<ReservationKind>(7);
    item.operation = static_cast<TransferOperation>(-1);
    item.conflictPolicy = static_cast<TransferConflictPolicy>(9);
    const QJsonObject o = item.toJson();
    QCOMPARE(o.value(u"kind"_qs).toString(), u"transfer"_qs);
    QCOMPARE(o.value(u"operation"_qs).toString(), u"copy"_qs);
    QCOMPARE(o.value(u"conflictPolicy"_qs).toString(), u"skip"_qs);
}

void TestTransferReservationItem::identityIsNotStored()
{
    TransferReservationItem item = fullItem();
    item.identity = 42;
    const QJsonObject o = item.toJson();
    QVERIFY(!o.contains(u"identity"_qs));
    QCOMPARE(TransferReservationItem::fromJson(o).identity, quint64(0));
    TransferReservationItem other = fullItem();
    other.identity = 7;
    QVERIFY(reservationItemsEquivalent(item, other));
}

void TestTransferReservationItem::summaryText_data()
{
    QTest::addColumn<TransferReservationItem>("item");
    QTest::addColumn<QString>("expected");

    QTest::newRow("two files, count form") << localCopy({u"/video/a.ts"_qs, u"/video/b.ts"_qs}, u"/media/video"_qs)
                                           << u"コピー: 2 件 → /media/video"_qs;
    TransferReservationItem one = localCopy({u"/rec/show.ts"_qs}, u"/media/out"_qs);
    one.sourceDisplay = u"  "_qs;
    one.operation = TransferOperation::Move;
    QTest::newRow("one file shows its name") << one << u"切り取り: show.ts → /media/out"_qs;

    TransferReservationItem endpoints;
    endpoints.sourceEndpointIds = {u"lan:d:s:a"_qs, u"lan:d:s:b"_qs, u"lan:d:s:c"_qs};
    endpoints.destinationEndpointId = u"local:/x"_qs;
    QTest::newRow("endpoints only, empty destination") << endpoints << u"コピー: 3 件 → "_qs;

    TransferReservationItem displays = localCopy({u"/a"_qs, u"/b"_qs}, u"/c"_qs);
    displays.sourceDisplay = u"  録画  "_qs;
    displays.destinationDisplay = u" このPC / c "_qs;
    QTest::newRow("display texts trimmed") << displays << u"コピー: 録画 → このPC / c"_qs;

    TransferReservationItem backslash = localCopy({u"/rec/a\\b.ts"_qs}, u"/out\\dir"_qs);
    QTest::newRow("backslash is a name character") << backslash << u"コピー: a\\b.ts → /out\\dir"_qs;

    TransferReservationItem trailing = localCopy({u"/rec/folder/"_qs}, u"/out"_qs);
    QTest::newRow("folder with trailing slash") << trailing << u"コピー: folder → /out"_qs;
}

void TestTransferReservationItem::summaryText()
{
    QFETCH(TransferReservationItem, item);
    QFETCH(QString, expected);
    QCOMPARE(item.summaryText(), expected);
}

void TestTransferReservationItem::listDisplayText_data()
{
    QTest::addColumn<TransferReservationItem>("item");
    QTest::addColumn<QStringList>("ruleNames");
    QTest::addColumn<QString>("expected");

    TransferReservationItem rules = localCopy({u"/v/a.ts"_qs, u"/v/b.ts"_qs}, u"/media/video"_qs);
    rules.conflictPolicy = TransferConflictPolicy::AutoRename;
    rules.applySortRules = true;
    rules.selectedRuleSetIds = {u"r1"_qs, u"r2"_qs};
    QTest::newRow("rule names") << rules << QStringList{u"Anime"_qs, u"News"_qs}
                                << u"2 件 → /media/video  コピー  同名処理: 名前を変更  ルール: Anime, News"_qs;

    TransferReservationItem recovered = rules;
    recovered.recoveredFromUnfinished = true;
    QTest::newRow("recovered prefix") << recovered << QStringList{u"Anime"_qs, u"News"_qs}
                                      << u"前回の未完了転送  2 件 → /media/video  コピー  同名処理: 名前を変更  ルール: Anime, News"_qs;

    QTest::newRow("ids but no names") << rules << QStringList{u" "_qs}
                                      << u"2 件 → /media/video  コピー  同名処理: 名前を変更  2ルール"_qs;

    TransferReservationItem noRules = rules;
    noRules.applySortRules = false;
    noRules.conflictPolicy = TransferConflictPolicy::Overwrite;
    noRules.operation = TransferOperation::Move;
    QTest::newRow("rules off") << noRules << QStringList{u"Anime"_qs}
                               << u"2 件 → /media/video  切り取り  同名処理: 上書き"_qs;

    TransferReservationItem single = localCopy({u"/v/one.ts"_qs}, u"/out"_qs);
    single.applySortRules = true;
    QTest::newRow("no ids, no names") << single << QStringList()
                                      << u"one.ts → /out  コピー  同名処理: 転送しない"_qs;

    TransferReservationItem oddPolicy = single;
    oddPolicy.conflictPolicy = static_cast<TransferConflictPolicy>(5);
    QTest::newRow("unknown policy reads as skip") << oddPolicy << QStringList()
                                                  << u"one.ts → /out  コピー  同名処理: 転送しない"_qs;
}

void TestTransferReservationItem::listDisplayText()
{
    QFETCH(TransferReservationItem, item);
    QFETCH(QStringList, ruleNames);
    QFETCH(QString, expected);
    QCOMPARE(item.listDisplayText(ruleNames), expected);
}

void TestTransferReservationItem::ruleSummary_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("expected");
    QTest::newRow("none") << QStringList() << QString();
    QTest::newRow("two blanks") << QStringList{u" "_qs, QString()} << QString();
    QTest::newRow("trimmed pair") << QStringList{u" A "_qs, u"B"_qs} << u"A, B"_qs;
    QTest::newRow("three") << QStringList{u"A"_qs, u""_qs, u"B"_qs, u"C"_qs} << u"A, B, C"_qs;
    QTest::newRow("four") << QStringList{u"A"_qs, u"B"_qs, u"C"_qs, u"D"_qs} << u"4ルール"_qs;
    QTest::newRow("five") << QStringList{u"A"_qs, u"B"_qs, u"C"_qs, u"D"_qs, u"E"_qs} << u"5ルール"_qs;
}

void TestTransferReservationItem::ruleSummary()
{
    QFETCH(QStringList, names);
    QFETCH(QString, expected);
    QCOMPARE(formatReservationRuleSummary(names), expected);
}

void TestTransferReservationItem::equivalence_data()
{
    QTest::addColumn<TransferReservationItem>("a");
    QTest::addColumn<TransferReservationItem>("b");
    QTest::addColumn<bool>("equivalent");

    const TransferReservationItem base = fullItem();
    TransferReservationItem policy = base;
    policy.conflictPolicy = TransferConflictPolicy::Skip;
    policy.selectedRuleSetIds.clear();
    policy.recoveredRuleSets = QJsonArray();
    policy.sourceDisplay = u"x"_qs;
    policy.jobTitle = u"other"_qs;
    policy.autoWatchJob = false;
    QTest::newRow("policy, rules, texts differ") << base << policy << true;

    TransferReservationItem letterCase = base;
    letterCase.sourcePaths[0] = u"/REC/a.ts"_qs;
    QTest::newRow("letter case of a path") << base << letterCase << false;

    TransferReservationItem order = base;
    std::swap(order.sourcePaths[0], order.sourcePaths[1]);
    QTest::newRow("source order") << base << order << false;

    TransferReservationItem kind = base;
    kind.kind = ReservationKind::Transfer;
    QTest::newRow("kind") << base << kind << false;

    TransferReservationItem op = base;
    op.operation = TransferOperation::Copy;
    QTest::newRow("operation") << base << op << false;

    TransferReservationItem dest = base;
    dest.destinationDir += u"/"_qs;
    QTest::newRow("destination not normalised") << base << dest << false;

    TransferReservationItem endpoint = base;
    endpoint.sourceEndpointIds.removeLast();
    QTest::newRow("endpoint sources") << base << endpoint << false;

    TransferReservationItem destEndpoint = base;
    destEndpoint.destinationEndpointId = u"local:/media/other"_qs;
    QTest::newRow("destination endpoint") << base << destEndpoint << false;
}

void TestTransferReservationItem::equivalence()
{
    QFETCH(TransferReservationItem, a);
    QFETCH(TransferReservationItem, b);
    QFETCH(bool, equivalent);
    QCOMPARE(reservationItemsEquivalent(a, b), equivalent);
    QCOMPARE(reservationItemsEquivalent(b, a), equivalent);
}

void TestTransferReservationItem::lanUseAndDispatch_data()
{
    QTest::addColumn<TransferReservationItem>("item");
    QTest::addColumn<bool>("usesLan");
    QTest::addColumn<ReservationDispatchTarget>("target");

    QTest::newRow("local paths") << localCopy({u"/a"_qs}, u"/b"_qs) << false << ReservationDispatchTarget::LocalFilesystem;

    TransferReservationItem upper = localCopy({u"/a"_qs}, QString());
    upper.sourceEndpointIds = {u"local:/a"_qs};
    upper.destinationEndpointId = u"LAN:dev:share:/x"_qs;
    QTest::newRow("upper-case LAN") << upper << false << ReservationDispatchTarget::LocalFilesystem;

    TransferReservationItem padded = upper;
    padded.destinationEndpointId = u"  lan:dev:share:/x"_qs;
    QTest::newRow("blank before lan:") << padded << true << ReservationDispatchTarget::EndpointTransfer;

    TransferReservationItem source = localCopy({}, QString());
    source.sourceEndpointIds = {u"local:/a"_qs, u" lan:dev:share:b"_qs};
    source.destinationEndpointId = u"local:/out"_qs;
    QTest::newRow("LAN source") << source << true << ReservationDispatchTarget::EndpointTransfer;

    TransferReservationItem rules = padded;
    rules.applySortRules = true;
    QTest::newRow("transfer with rules stays transfer") << rules << true << ReservationDispatchTarget::EndpointTransfer;

    TransferReservationItem sort = padded;
    sort.kind = ReservationKind::SortDistribution;
    QTest::newRow("distribution on LAN") << sort << true << ReservationDispatchTarget::EndpointSort;

    TransferReservationItem localSort = localCopy({u"/a"_qs}, u"lan:dev:share:/x"_qs);
    localSort.kind = ReservationKind::SortDistribution;
    QTest::newRow("paths never looked at") << localSort << false << ReservationDispatchTarget::LocalFilesystem;
}

void TestTransferReservationItem::lanUseAndDispatch()
{
    QFETCH(TransferReservationItem, item);
    QFETCH(bool, usesLan);
    QFETCH(ReservationDispatchTarget, target);
    QCOMPARE(reservationItemUsesLan(item), usesLan);
    QCOMPARE(reservationDispatchTarget(item), target);
}

void TestTransferReservationItem::metaTypesRegistered()
{
    TransferReservationItem::registerMetaTypes();
    QVERIFY(QMetaType::fromName("TransferReservationItem").isValid());
    QVERIFY(QMetaType::fromName("QList<TransferReservationItem>").isValid());
    // A queued copy keeps every field.
    const QVariant v = QVariant::fromValue(QList<TransferReservationItem>{fullItem()});
    const auto back = v.value<QList<TransferReservationItem>>();
    QCOMPARE(back.size(), 1);
    QCOMPARE(back.first().toJson(), fullItem().toJson());
    QCOMPARE(reservationDispatchTargetName(ReservationDispatchTarget::EndpointSort), u"EndpointSort"_qs);
}

void TestTransferReservationItem::englishTexts()
{
    JsonTranslator translator;
    QVERIFY(translator.loadLanguage(u"en"_qs));
    QCoreApplication::installTranslator(&translator);
    TransferReservationItem item = localCopy({u"/v/a.ts"_qs, u"/v/b.ts"_qs}, u"/media/video"_qs);
    item.conflictPolicy = TransferConflictPolicy::AutoRename;
    item.applySortRules = true;
    item.recoveredFromUnfinished = true;
    item.selectedRuleSetIds = {u"1"_qs, u"2"_qs, u"3"_qs, u"4"_qs};
    const QString row = item.listDisplayText({u"A"_qs, u"B"_qs});
    const QString summary = item.summaryText();
    const QString many = formatReservationRuleSummary({u"A"_qs, u"B"_qs, u"C"_qs, u"D"_qs});
    TransferReservationItem other = item;
    other.conflictPolicy = TransferConflictPolicy::Overwrite;
    other.operation = TransferOperation::Move;
    const QString otherRow = other.listDisplayText({});
    TransferReservationItem skip = item;
    skip.conflictPolicy = TransferConflictPolicy::Skip;
    const QString skipRow = skip.listDisplayText({});
    QCoreApplication::removeTranslator(&translator);

    QCOMPARE(row, u"Unfinished previous transfer  2 items → /media/video  Copy  Name conflicts: Rename  Rules: A, B"_qs);
    QCOMPARE(summary, u"Copy: 2 items → /media/video"_qs);
    QCOMPARE(many, u"4 rules"_qs);
    QCOMPARE(otherRow, u"Unfinished previous transfer  2 items → /media/video  Cut  Name conflicts: Overwrite  4 rules"_qs);
    QCOMPARE(skipRow, u"Unfinished previous transfer  2 items → /media/video  Copy  Name conflicts: Do not transfer  4 rules"_qs);
}

PELMORA_TEST_MAIN(TestTransferReservationItem)
#include "tst_transferreservationitem.moc"
