#include "TestSupport.h"

#include "lan/protocol/LanPairedDevices.h"
#include "platform/NativePath.h"
#include "panels/FilePanelFileOperations.h"
#include "transfer/engine/FileClipboard.h"
#include "transfer/engine/FileClipboardNotifier.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

namespace {
FileClipboardItem makeItem(const FileEndpointId &endpoint, const QString &name, TransferItemType type,
                           qint64 size)
{
    FileClipboardItem item;
    item.endpoint = endpoint;
    item.displayName = name;
    item.type = type;
    item.size = size;
    return item;
}

// Puts data on the system clipboard as another program (or another instance) would.
void putForeignData(const QByteArray &endpointData)
{
    auto *mime = new QMimeData;
    mime->setData(FileClipboard::endpointsMimeType(), endpointData);
    QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
}

QByteArray itemsJson(const QString &operation, const QString &source, const QJsonArray &items)
{
    const QJsonObject object{{QStringLiteral("operation"), operation},
                             {QStringLiteral("source"), source},
                             {QStringLiteral("sourceDisplayName"), QStringLiteral("Videos")},
                             {QStringLiteral("items"), items}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QJsonObject itemObject(const QString &endpoint, const QString &type = QStringLiteral("file"), qint64 size = 1)
{
    return QJsonObject{{QStringLiteral("endpoint"), endpoint},
                       {QStringLiteral("displayName"), endpoint.section(QLatin1Char('/'), -1)},
                       {QStringLiteral("type"), type},
                       {QStringLiteral("size"), size}};
}
} // namespace

class TestFileClipboard : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void localPayloadIsMirroredInPlainForms();
    void localPayloadWithoutItemsWritesOnlyOwnFormats();
    void remotePayloadClearsPanelStateAndShowsSummary();
    void inProcessPayloadWinsOverOtherApplications();
    void ownDataReadBackKeepsCut();
    void payloadOfAnotherInstanceIsRead();
    void craftedPayloadYieldsOnlyUsableItemsAndNeverAMove();
    void unreadableDataGivesNoItems_data();
    void unreadableDataGivesNoItems();
    void panelCopyAdoptsALocalPayload();
    void everyStoredPayloadIsAnnounced();
};

void TestFileClipboard::init()
{
    FileClipboard::adopt(FileClipboardPayload());
    FilePanelFileOperations::clearClipboardState();
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
    LanPairedDevices::setTest({});
}

void TestFileClipboard::cleanup()
{
    LanPairedDevices::setTest({});
}

void TestFileClipboard::localPayloadIsMirroredInPlainForms()
{
    FileClipboardPayload payload;
    payload.operation = QStringLiteral("cut");
    payload.source = FileEndpointId::local(QStringLiteral("/data/TV"));
    payload.sourceDisplayName = QStringLiteral("TV");
    payload.items = {makeItem(FileEndpointId::local(QStringLiteral("/data/TV/a.ts")), QStringLiteral("a.ts"),
                              TransferItemType::File, 1234),
                     makeItem(FileEndpointId::local(QStringLiteral("/data/TV/番組")), QStringLiteral("番組"),
                              TransferItemType::Directory, 0)};
    FileClipboard::set(payload);

    const QMimeData *mime = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    QVERIFY(mime);
    QCOMPARE(mime->text(), QStringLiteral("/data/TV/a.ts\n/data/TV/番組"));
    QCOMPARE(mime->urls(), (QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/data/TV/a.ts")),
                                        QUrl::fromLocalFile(QStringLiteral("/data/TV/番組"))}));
    QCOMPARE(mime->data(FileClipboard::operationMimeType()), QByteArray("cut"));

    // A name that is not UTF-8 goes out as its own bytes in the URL and is
    // shown with a replacement character in the text; the endpoint keeps it exactly.
    FileClipboardPayload odd = payload;
    const QString oddPath = NativePath::decode(QByteArray("/data/TV/rec\xff \x83\x6a.ts"));
    odd.items = {makeItem(FileEndpointId::local(oddPath), QStringLiteral("rec"), TransferItemType::File, 1)};
    FileClipboard::set(odd);
    const QMimeData *oddMime = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    QVERIFY(oddMime);
    QCOMPARE(oddMime->urls().size(), 1);
    QCOMPARE(oddMime->urls().first().toEncoded(), QByteArray("file:///data/TV/rec%FF%20%83j.ts"));
    QCOMPARE(oddMime->text(), NativePath::displayText(oddPath));
    QCOMPARE(FileClipboardPayload::fromJson(oddMime->data(FileClipboard::endpointsMimeType())).items.first().endpoint.path,
             oddPath);
    FileClipboard::set(payload);
    mime = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);

    const QByteArray json = mime->data(FileClipboard::endpointsMimeType());
    QVERIFY(!json.contains('\n'));
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    QCOMPARE(object.value(QStringLiteral("operation")).toString(), QStringLiteral("cut"));
    QCOMPARE(object.value(QStringLiteral("source")).toString(), QStringLiteral("local:/data/TV"));
    QCOMPARE(object.value(QStringLiteral("sourceDisplayName")).toString(), QStringLiteral("TV"));
    const QJsonArray items = object.value(QStringLiteral("items")).toArray();
    QCOMPARE(items.size(), 2);
    QCOMPARE(items.at(0).toObject(),
             (QJsonObject{{QStringLiteral("endpoint"), QStringLiteral("local:/data/TV/a.ts")},
                          {QStringLiteral("displayName"), QStringLiteral("a.ts")},
                          {QStringLiteral("type"), QStringLiteral("file")},
                          {QStringLiteral("size"), 1234}}));
    QCOMPARE(items.at(1).toObject().value(QStringLiteral("type")).toString(), QStringLiteral("directory"));

    const FileClipboardPayload current = FileClipboard::current();
    QCOMPARE(current.operation, QStringLiteral("cut"));
    QCOMPARE(current.items.size(), 2);
    QVERIFY(!current.isRemote());
    QVERIFY(FileClipboard::hasItems());
}

void TestFileClipboard::localPayloadWithoutItemsWritesOnlyOwnFormats()
{
    FileClipboardPayload payload;
    payload.operation = QStringLiteral("copy");
    FileClipboard::set(payload);
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    QVERIFY(mime);
    QStringList formats = mime->formats();
    formats.sort();
    QCOMPARE(formats, (QStringList{FileClipboard::endpointsMimeType(), FileClipboard::operationMimeType()}));
    QVERIFY(!FileClipboard::hasItems());
}

void TestFileClipboard::remotePayloadClearsPanelStateAndShowsSummary()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("local.ts"));
    QVERIFY(PelmoraTest::writeFile(file, "x"));
    FilePanelFileOperations::setClipboardData({file}, QStringLiteral("cut"), nullptr);
    QCOMPARE(FilePanelFileOperations::clipboardOperation(), QStringLiteral("cut"));

    // A LAN source makes the payload remote even though its items are local.
    FileClipboardPayload payload;
    payload.operation = QStringLiteral("copy");
    payload.source = FileEndpointId::lan(QStringLiteral("dev1"), QStringLiteral("share"), QStringLiteral("TV"));
    payload.sourceDisplayName = QStringLiteral("居間のPC");
    payload.items = {makeItem(FileEndpointId::local(file), QStringLiteral("local.ts"), TransferItemType::File, 1),
                     makeItem(FileEndpointId::local(dir.filePath(QStringLiteral("b"))), QStringLiteral("b"),
                              TransferItemType::File, 1)};
    QVERIFY(payload.isRemote());
    FileClipboard::set(payload);

    const QMimeData *mime = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    QVERIFY(mime);
    QVERIFY(!mime->hasUrls());
    QVERIFY(!mime->hasFormat(FileClipboard::operationMimeType()));
    QCOMPARE(mime->text(), QStringLiteral("居間のPC\n2 項目"));
    QVERIFY(FilePanelFileOperations::clipboardPaths().isEmpty());
    QCOMPARE(FilePanelFileOperations::clipboardOperation(), QStringLiteral("copy"));
}

void TestFileClipboard::inProcessPayloadWinsOverOtherApplications()
{
    FileClipboardPayload payload;
    payload.operation = QStringLiteral("cut");
    payload.source = FileEndpointId::lan(QStringLiteral("dev1"), QStringLiteral("share"), QString());
    payload.items = {makeItem(FileEndpointId::lan(QStringLiteral("dev1"), QStringLiteral("share"),
                                                  QStringLiteral("a.ts")),
                              QStringLiteral("a.ts"), TransferItemType::File, 5)};
    FileClipboard::set(payload);
    QGuiApplication::clipboard()->setText(QStringLiteral("text from an editor"));

    const FileClipboardPayload current = FileClipboard::current();
    QCOMPARE(current.operation, QStringLiteral("cut"));
    QCOMPARE(current.items.size(), 1);
    QCOMPARE(current.items.first().endpoint.toString(), QStringLiteral("lan:dev1:share:a.ts"));
}

void TestFileClipboard::ownDataReadBackKeepsCut()
{
    LanPairedDevices::setTest([](const QString &id) { return id == QLatin1String("dev1"); });
    FileClipboardPayload payload;
    payload.operation = QStringLiteral("cut");
    payload.items = {makeItem(FileEndpointId::lan(QStringLiteral("dev1"), QStringLiteral("share"),
                                                  QStringLiteral("a.ts")),
                              QStringLiteral("a.ts"), TransferItemType::File, 5)};
    FileClipboard::set(payload);
    FileClipboard::adopt(FileClipboardPayload());

    const FileClipboardPayload current = FileClipboard::current();
    QCOMPARE(current.items.size(), 1);
    QCOMPARE(current.operation, QStringLiteral("cut"));
}

void TestFileClipboard::payloadOfAnotherInstanceIsRead()
{
    LanPairedDevices::setTest([](const QString &id) { return id == QLatin1String("dev1"); });
    putForeignData(itemsJson(QStringLiteral("copy"), QStringLiteral("lan:dev1:share:TV"),
                             {itemObject(QStringLiteral("lan:dev1:share:TV/a.ts"), QStringLiteral("file"), 42),
                              itemObject(QStringLiteral("lan:dev1:share:TV/sub"), QStringLiteral("folder"), 0)}));
    const FileClipboardPayload current = FileClipboard::current();
    QCOMPARE(current.operation, QStringLiteral("copy"));
    QCOMPARE(current.source.toString(), QStringLiteral("lan:dev1:share:TV"));
    QCOMPARE(current.sourceDisplayName, QStringLiteral("Videos"));
    QCOMPARE(current.items.size(), 2);
    QCOMPARE(current.items.at(0).size, 42);
    QCOMPARE(current.items.at(0).displayName, QStringLiteral("a.ts"));
    QCOMPARE(current.items.at(1).type, TransferItemType::Directory);
    QVERIFY(current.isRemote());
    QVERIFY(FileClipboard::hasItems());
}

void TestFileClipboard::craftedPayloadYieldsOnlyUsableItemsAndNeverAMove()
{
    LanPairedDevices::setTest([](const QString &id) { return id == QLatin1String("paired"); });
    QJsonObject noType = itemObject(QStringLiteral("local:/data/no-type.ts"));
    noType.remove(QStringLiteral("type"));
    QJsonObject negative = itemObject(QStringLiteral("local:/data/negative.ts"), QStringLiteral("file"), -50);
    const QJsonArray items{
        itemObject(QStringLiteral("local:/data/good.ts")),
        noType,
        negative,
        itemObject(QStringLiteral("lan:paired:share:ok.ts")),
        itemObject(QStringLiteral("lan:stranger:share:evil.ts")),
        itemObject(QStringLiteral("lan:paired::noshare.ts")),
        itemObject(QStringLiteral("lan:paired")),
        itemObject(QStringLiteral("relative/path.ts")),
        itemObject(QStringLiteral("local:../../etc/passwd")),
        itemObject(QStringLiteral(":/translations/en.json")),
        itemObject(QStringLiteral("local::/translations/en.json")),
        itemObject(QStringLiteral("local::secret")),
        itemObject(QStringLiteral("local:/data/report ")),
        itemObject(QString()),
        QJsonValue(QStringLiteral("not an object")),
        QJsonValue(7),
    };
    putForeignData(itemsJson(QStringLiteral("cut"), QStringLiteral("lan:stranger:share:TV"), items));

    const FileClipboardPayload current = FileClipboard::current();
    QCOMPARE(current.operation, QStringLiteral("copy"));
    QVERIFY(!current.source.isValid());
    QVERIFY(current.sourceDisplayName.isEmpty());
    QStringList kept;
    for (const FileClipboardItem &item : current.items)
        kept << item.endpoint.toString();
    QCOMPARE(kept, (QStringList{QStringLiteral("local:/data/good.ts"), QStringLiteral("local:/data/no-type.ts"),
                                QStringLiteral("local:/data/negative.ts"), QStringLiteral("lan:paired:share:ok.ts"),
                                QStringLiteral("local:/data/report ")}));
    QCOMPARE(current.items.at(1).type, TransferItemType::File);
    QCOMPARE(current.items.at(2).size, 0);

    // With no device paired at all, LAN items never come through.
    LanPairedDevices::setTest({});
    QCOMPARE(FileClipboard::current().items.size(), 4);

    // A Qt resource path as the source folder is dropped like any unusable one.
    putForeignData(itemsJson(QStringLiteral("copy"), QStringLiteral(":/translations"),
                             {itemObject(QStringLiteral("local:/data/x"))}));
    QVERIFY(!FileClipboard::current().source.isValid());

    // Any operation word other than "copy" reads as a copy too.
    putForeignData(itemsJson(QStringLiteral("move"), QString(), {itemObject(QStringLiteral("local:/data/x"))}));
    QCOMPARE(FileClipboard::current().operation, QStringLiteral("copy"));
}

void TestFileClipboard::unreadableDataGivesNoItems_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("not json") << QByteArray("{broken");
    QTest::newRow("json array") << QByteArray("[1,2]");
    QTest::newRow("remote drag list") << QByteArray("lan:dev1:share:a.ts\nlan:dev1:share:b.ts");
    QTest::newRow("empty") << QByteArray();

    QByteArray huge = itemsJson(QStringLiteral("copy"), QString(), {itemObject(QStringLiteral("local:/data/a"))});
    huge.chop(1);
    huge += ",\"padding\":\"" + QByteArray(FileClipboard::MaxPayloadBytes, 'x') + "\"}";
    QTest::newRow("over the size cap") << huge;
}

void TestFileClipboard::unreadableDataGivesNoItems()
{
    QFETCH(QByteArray, data);
    putForeignData(data);
    const FileClipboardPayload current = FileClipboard::current();
    QCOMPARE(current.operation, QStringLiteral("copy"));
    QVERIFY(!current.source.isValid());
    QVERIFY(current.items.isEmpty());
    QVERIFY(!FileClipboard::hasItems());
}

void TestFileClipboard::panelCopyAdoptsALocalPayload()
{
    QTemporaryDir dir;
    QVERIFY(PelmoraTest::writeFile(dir.filePath(QStringLiteral("Rec/a.ts")), "12345"));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("Rec/sub"))));
    const QStringList paths{dir.filePath(QStringLiteral("Rec/a.ts")), dir.filePath(QStringLiteral("Rec/sub"))};
    FilePanelFileOperations::setClipboardData(paths, QStringLiteral("copy"), nullptr);

    const QMimeData *mime = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    QVERIFY(mime);
    QCOMPARE(mime->text(), paths.join(QLatin1Char('\n')));
    QCOMPARE(mime->data(FileClipboard::operationMimeType()), QByteArray("copy"));
    QVERIFY(!mime->hasFormat(FileClipboard::endpointsMimeType()));
    QCOMPARE(FilePanelFileOperations::clipboardPaths(), paths);

    const FileClipboardPayload current = FileClipboard::current();
    QCOMPARE(current.operation, QStringLiteral("copy"));
    QCOMPARE(current.source, FileEndpointId::local(dir.filePath(QStringLiteral("Rec"))));
    QCOMPARE(current.sourceDisplayName, QStringLiteral("Rec"));
    QCOMPARE(current.items.size(), 2);
    QCOMPARE(current.items.at(0).size, 5);
    QCOMPARE(current.items.at(0).type, TransferItemType::File);
    QCOMPARE(current.items.at(1).type, TransferItemType::Directory);
    QCOMPARE(current.items.at(1).size, 0);

    // With the panels' state gone, the plain clipboard forms still name the files.
    FilePanelFileOperations::clearClipboardState();
    QCOMPARE(FilePanelFileOperations::clipboardPaths(), paths);
    QCOMPARE(FilePanelFileOperations::clipboardOperation(), QStringLiteral("copy"));
}

void TestFileClipboard::everyStoredPayloadIsAnnounced()
{
    QSignalSpy spy(FileClipboardNotifier::instance(), &FileClipboardNotifier::payloadChanged);
    FileClipboardPayload local;
    local.operation = QStringLiteral("copy");
    local.items = {makeItem(FileEndpointId::local(QStringLiteral("/data/a.ts")), QStringLiteral("a.ts"),
                            TransferItemType::File, 1)};
    FileClipboard::set(local);
    FileClipboardPayload remote = local;
    remote.items.first().endpoint = FileEndpointId::lan(QStringLiteral("dev"), QStringLiteral("s"), QStringLiteral("a.ts"));
    FileClipboard::set(remote);
    FileClipboard::adopt(local);
    QCOMPARE(spy.count(), 3);
    QCOMPARE(spy.at(0).at(0).toBool(), false);
    QCOMPARE(spy.at(1).at(0).toBool(), true);
    QCOMPARE(spy.at(2).at(0).toBool(), false);
}

PELMORA_TEST_MAIN(TestFileClipboard)
#include "tst_fileclipboard.moc"
