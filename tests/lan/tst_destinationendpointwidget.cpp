#include "TestSupport.h"

#include "LanTestSetup.h"

#include "LanTestPeer.h"
#include "LanTestPeerProcess.h"
#include "LanTestTree.h"
#include "LayoutAudit.h"

#include "app/AppDataPaths.h"
#include "app/AppSettingsStore.h"
#include "lan/protocol/LanSecretStore.h"
#include "lan/protocol/LanSettings.h"
#include "lan/protocol/PeerRegistry.h"
#include "lan/service/LanTransferManager.h"
#include "lan/ui/DestinationEndpointWidget.h"
#include "lan/ui/RemoteFolderPickerDialog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace {

LanPeerInfo destinationWidgetPeer(const QString &id, const QString &name, bool trusted)
{
    LanPeerInfo peer;
    peer.deviceId = id;
    peer.displayName = name;
    peer.trusted = trusted;
    peer.lastKnownAddress = QStringLiteral("127.0.0.1");
    peer.port = 9; // never reached by these tests
    return peer;
}

// The peer file as the program keeps it, then read back by the registry.
void destinationWidgetWritePeers(const QList<LanPeerInfo> &peers)
{
    QJsonArray array;
    for (const LanPeerInfo &peer : peers)
        array.append(peer.toJson());
    QVERIFY(PelmoraTest::writeFile(LanSettings::peersFilePath(), QJsonDocument(array).toJson()));
    PeerRegistry::instance()->load();
}

// The settings file as the program keeps it, then read back by the store.
void destinationWidgetWriteSettings(const QJsonObject &settings)
{
    QVERIFY(PelmoraTest::writeFile(AppDataPaths::appSettingsFilePath(), QJsonDocument(settings).toJson()));
    QVERIFY(AppSettingsStore::reload());
}

QString destinationWidgetByTarget(const QList<QPair<QString, FileEndpointId>> &entries)
{
    QJsonObject object;
    for (const auto &entry : entries)
        object.insert(entry.first, entry.second.toSettingsJson());
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QStringList destinationWidgetKinds(const DestinationEndpointWidget &widget)
{
    QStringList kinds;
    for (int i = 0; i < widget.kindCombo()->count(); ++i)
        kinds << widget.kindCombo()->itemText(i) + QLatin1Char('=') + widget.kindCombo()->itemData(i).toString();
    return kinds;
}

void destinationWidgetChooseKind(DestinationEndpointWidget &widget, const QString &key)
{
    widget.kindCombo()->setCurrentIndex(widget.kindCombo()->findData(key));
}

// The usual peer set: one offline, one without a name, one untrusted, this
// PC itself, one whose name holds "(".
void destinationWidgetUsualPeers()
{
    destinationWidgetWritePeers({destinationWidgetPeer(QStringLiteral("p1"), QStringLiteral(" 居間PC "), true),
                                 destinationWidgetPeer(QStringLiteral("p2"), QString(), true),
                                 destinationWidgetPeer(QStringLiteral("p3"), QStringLiteral("未承認"), false),
                                 destinationWidgetPeer(LanSettings::deviceId(), QStringLiteral("自分"), true),
                                 destinationWidgetPeer(QStringLiteral("p4"), QStringLiteral("書斎 (2F)"), true)});
    PeerRegistry::instance()->setAvailability(QStringLiteral("p1"), LanPeerAvailability::Lost);
}

} // namespace

class TestDestinationEndpointWidget : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void freshWidget();
    void kindsFollowThePeers();
    void rememberedFromSettingsFile_data();
    void rememberedFromSettingsFile();
    void setDestinationShowsWithoutSignal();
    void refreshKeepsTheChoice();
    void browseOnPeerUsesPicker();
    void layoutInLanguages();
};

void TestDestinationEndpointWidget::init()
{
    PelmoraTest::useFreshDataRoot(QStringLiteral("destinationwidget"));
    AppSettingsStore::reload();
    LanSettings::setRuntimeOverrides({});
    LanSecretStore::clearSessionSecrets();
    PeerRegistry::instance()->load();
}

void TestDestinationEndpointWidget::cleanup()
{
    LanTransferManager::instance()->shutdown();
    LanSettings::setRuntimeOverrides({});
    PeerRegistry::instance()->setPeers({});
}

void TestDestinationEndpointWidget::freshWidget()
{
    DestinationEndpointWidget widget;
    QCOMPARE(destinationWidgetKinds(widget), QStringList{QStringLiteral("このPC=local")});
    QVERIFY(widget.pathEdit()->text().isEmpty());
    QVERIFY(!widget.pathEdit()->isReadOnly());
    QVERIFY(!widget.destination().isValid());
    QVERIFY(widget.displayLabel().isEmpty());
    // A typed path is the destination once editing ends.
    QSignalSpy changed(&widget, &DestinationEndpointWidget::destinationChanged);
    widget.pathEdit()->setText(QStringLiteral("  /srv/録画  "));
    emit widget.pathEdit()->editingFinished();
    QCOMPARE(changed.size(), 1);
    QCOMPARE(widget.destination(), FileEndpointId::local(QStringLiteral("/srv/録画")));
    QCOMPARE(widget.displayLabel(), QStringLiteral("このPC / /srv/録画"));
}

// Trusted peers other than this PC, in registry order, the offline one
// marked; the list follows peersChanged.
void TestDestinationEndpointWidget::kindsFollowThePeers()
{
    destinationWidgetUsualPeers();
    DestinationEndpointWidget widget;
    QCOMPARE(destinationWidgetKinds(widget),
             (QStringList{QStringLiteral("このPC=local"), QStringLiteral("居間PC (オフライン)=p1"), QStringLiteral("p2=p2"),
                          QStringLiteral("書斎 (2F)=p4")}));
    QSignalSpy changed(&widget, &DestinationEndpointWidget::destinationChanged);
    PeerRegistry::instance()->setAvailability(QStringLiteral("p1"), LanPeerAvailability::Ready);
    PeerRegistry::instance()->upsert(destinationWidgetPeer(QStringLiteral("p5"), QStringLiteral("新PC"), true));
    emit LanTransferManager::instance()->peersChanged();
    QCOMPARE(changed.size(), 1);
    QCOMPARE(destinationWidgetKinds(widget),
             (QStringList{QStringLiteral("このPC=local"), QStringLiteral("居間PC=p1"), QStringLiteral("p2=p2"),
                          QStringLiteral("書斎 (2F)=p4"), QStringLiteral("新PC=p5")}));
}

void TestDestinationEndpointWidget::rememberedFromSettingsFile_data()
{
    QTest::addColumn<QJsonObject>("settings");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<FileEndpointId>("destination");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("label");

    const FileEndpointId localA = FileEndpointId::local(QStringLiteral("/srv/a"));
    const FileEndpointId lanP1 = FileEndpointId::lan(QStringLiteral("p1"), QStringLiteral("rec"), QStringLiteral("Shows/s1"));
    QJsonObject full;
    full.insert(QStringLiteral("sort/lastDistributionDestinationByTarget"),
                destinationWidgetByTarget({{QStringLiteral("local"), localA}, {QStringLiteral("lan:p1"), lanP1},
                                           // stored under p2's key but naming p1: not taken for p2
                                           {QStringLiteral("lan:p2"), lanP1}}));
    full.insert(QStringLiteral("sort/lastFolderDistributionDestination"), QStringLiteral("/srv/fallback"));
    QJsonObject fallback;
    fallback.insert(QStringLiteral("sort/lastFolderDistributionDestination"), QStringLiteral("/srv/fallback"));
    QJsonObject damaged;
    damaged.insert(QStringLiteral("sort/lastDistributionDestinationByTarget"), QStringLiteral("{not json"));

    QTest::newRow("this PC") << full << QStringLiteral("local") << localA << QStringLiteral("/srv/a")
                             << QStringLiteral("このPC / /srv/a");
    QTest::newRow("peer with memory") << full << QStringLiteral("p1") << lanP1 << QStringLiteral("rec/Shows/s1")
                                      << QStringLiteral("居間PC / rec / Shows / s1");
    QTest::newRow("peer with a memory of another peer")
        << full << QStringLiteral("p2") << FileEndpointId::lan(QStringLiteral("p2"), QString(), QString()) << QString()
        << QStringLiteral("p2 / ");
    QTest::newRow("peer whose name holds a bracket")
        << full << QStringLiteral("p4") << FileEndpointId::lan(QStringLiteral("p4"), QString(), QString()) << QString()
        << QStringLiteral("書斎 / ");
    QTest::newRow("this PC from the folder fallback")
        << fallback << QStringLiteral("local") << FileEndpointId::local(QStringLiteral("/srv/fallback"))
        << QStringLiteral("/srv/fallback") << QStringLiteral("このPC / /srv/fallback");
    QTest::newRow("damaged memory") << damaged << QStringLiteral("local") << FileEndpointId() << QString() << QString();
    QTest::newRow("peer with damaged memory")
        << damaged << QStringLiteral("p1") << FileEndpointId::lan(QStringLiteral("p1"), QString(), QString()) << QString()
        << QStringLiteral("居間PC / ");
}

// Each kind shows what the settings file remembers for it; a peer's field
// is read-only, this PC's editable; a peer without a folder is no valid
// destination. The widget writes nothing to the file.
void TestDestinationEndpointWidget::rememberedFromSettingsFile()
{
    QFETCH(QJsonObject, settings);
    QFETCH(QString, kind);
    QFETCH(FileEndpointId, destination);
    QFETCH(QString, field);
    QFETCH(QString, label);
    destinationWidgetUsualPeers();
    destinationWidgetWriteSettings(settings);
    // This PC's own id is made and kept on first use; nothing else is written.
    LanSettings::deviceId();
    const QJsonObject before = QJsonDocument::fromJson(PelmoraTest::readFile(AppDataPaths::appSettingsFilePath())).object();

    DestinationEndpointWidget widget;
    QSignalSpy changed(&widget, &DestinationEndpointWidget::destinationChanged);
    if (kind != QLatin1String("local")) {
        destinationWidgetChooseKind(widget, kind);
        QCOMPARE(changed.size(), 1);
    }
    QCOMPARE(widget.destination(), destination);
    QCOMPARE(widget.destination().isValid(), destination.isValid());
    QCOMPARE(widget.pathEdit()->text(), field);
    QCOMPARE(widget.pathEdit()->isReadOnly(), kind != QLatin1String("local"));
    QCOMPARE(widget.displayLabel(), label);
    // Back to this PC and again to the kind: the memories come back.
    destinationWidgetChooseKind(widget, QStringLiteral("local"));
    destinationWidgetChooseKind(widget, kind);
    QCOMPARE(widget.destination(), destination);
    QCOMPARE(QJsonDocument::fromJson(PelmoraTest::readFile(AppDataPaths::appSettingsFilePath())).object(), before);
}

void TestDestinationEndpointWidget::setDestinationShowsWithoutSignal()
{
    destinationWidgetUsualPeers();
    DestinationEndpointWidget widget;
    QSignalSpy changed(&widget, &DestinationEndpointWidget::destinationChanged);
    const FileEndpointId gone = FileEndpointId::lan(QStringLiteral("gone"), QStringLiteral("s"), QStringLiteral("x/y"));
    widget.setDestination(gone);
    QCOMPARE(widget.kindCombo()->currentText(), QStringLiteral("gone"));
    QCOMPARE(widget.kindCombo()->currentData().toString(), QStringLiteral("gone"));
    QCOMPARE(widget.destination(), gone);
    QVERIFY(widget.pathEdit()->isReadOnly());
    QCOMPARE(widget.pathEdit()->text(), QStringLiteral("s/x/y"));
    // A listed peer keeps its list entry, offline note and all.
    const FileEndpointId p1 = FileEndpointId::lan(QStringLiteral("p1"), QStringLiteral("rec"), QString());
    widget.setDestination(p1);
    QCOMPARE(widget.kindCombo()->currentText(), QStringLiteral("居間PC (オフライン)"));
    QCOMPARE(widget.displayLabel(), QStringLiteral("居間PC / rec"));
    widget.setDestination(FileEndpointId::local(QStringLiteral("/srv/b")));
    QCOMPARE(widget.kindCombo()->currentIndex(), 0);
    QVERIFY(!widget.pathEdit()->isReadOnly());
    QCOMPARE(widget.destination(), FileEndpointId::local(QStringLiteral("/srv/b")));
    QCOMPARE(changed.size(), 0);
}

// Peers change state all the time; a refresh keeps what the user chose for
// the kind on show (a typed path, a peer's folder) instead of putting the
// remembered one back, and keeps a chosen peer that left the list.
void TestDestinationEndpointWidget::refreshKeepsTheChoice()
{
    destinationWidgetUsualPeers();
    QJsonObject settings;
    settings.insert(QStringLiteral("sort/lastDistributionDestinationByTarget"),
                    destinationWidgetByTarget({{QStringLiteral("local"), FileEndpointId::local(QStringLiteral("/srv/a"))},
                                               {QStringLiteral("lan:p1"),
                                                FileEndpointId::lan(QStringLiteral("p1"), QStringLiteral("rec"), QString())}}));
    destinationWidgetWriteSettings(settings);
    LanTransferManager *manager = LanTransferManager::instance();
    DestinationEndpointWidget widget;
    QCOMPARE(widget.pathEdit()->text(), QStringLiteral("/srv/a"));
    widget.pathEdit()->setText(QStringLiteral("/srv/typed"));
    emit manager->peersChanged();
    QCOMPARE(widget.pathEdit()->text(), QStringLiteral("/srv/typed"));
    QCOMPARE(widget.destination(), FileEndpointId::local(QStringLiteral("/srv/typed")));

    const FileEndpointId chosen = FileEndpointId::lan(QStringLiteral("p1"), QStringLiteral("rec"), QStringLiteral("Movies"));
    widget.setDestination(chosen);
    emit manager->peersChanged();
    QCOMPARE(widget.destination(), chosen);
    QCOMPARE(widget.pathEdit()->text(), QStringLiteral("rec/Movies"));
    QVERIFY(widget.pathEdit()->isReadOnly());

    // p1 left the list: still chosen, named from the registry.
    QList<LanPeerInfo> peers = PeerRegistry::instance()->peers();
    for (LanPeerInfo &peer : peers) {
        if (peer.deviceId == QLatin1String("p1")) {
            peer.trusted = false;
            peer.availability = LanPeerAvailability::Paired;
        }
    }
    PeerRegistry::instance()->setPeers(peers);
    emit manager->peersChanged();
    QCOMPARE(widget.kindCombo()->currentData().toString(), QStringLiteral("p1"));
    QCOMPARE(widget.kindCombo()->currentText(), QStringLiteral("居間PC"));
    QCOMPARE(widget.destination(), chosen);
}

// Browsing a peer opens the remote folder picker on that peer (the real
// service against the test peer); the choice becomes the destination, a
// cancelled pick changes nothing, and later peer changes keep the choice.
void TestDestinationEndpointWidget::browseOnPeerUsesPicker()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString rec = root.filePath(QStringLiteral("rec"));
    QVERIFY(QDir().mkpath(rec + QStringLiteral("/Shows/s1")));
    QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("old/Archive"))));
    LanTestPeerProcess::ServicePeer peer;
    QVERIFY(peer.start(QStringLiteral("tst_destinationendpointwidget"),
                       PelmoraTest::sandboxRoot() + QStringLiteral("/destinationwidget-peer"),
                       {QStringLiteral("--share-readonly"), QStringLiteral("Old:%1").arg(root.filePath(QStringLiteral("old"))),
                        QStringLiteral("--share"), QStringLiteral("Rec:%1").arg(rec)}));
    QString recId;
    for (const QJsonObject &line : peer.lines) {
        if (line.value(QStringLiteral("event")).toString() == QLatin1String("share")
            && line.value(QStringLiteral("shareId")).toString().startsWith(QStringLiteral("rec"), Qt::CaseInsensitive))
            recId = line.value(QStringLiteral("shareId")).toString();
    }
    QVERIFY(!recId.isEmpty());

    QVERIFY(lanTestPairManager(peer.port));
    LanTransferManager *manager = LanTransferManager::instance();

    DestinationEndpointWidget widget;
    QTRY_VERIFY(widget.kindCombo()->findData(peer.deviceId) > 0);
    destinationWidgetChooseKind(widget, peer.deviceId);
    QVERIFY(!widget.destination().isValid());
    QSignalSpy changed(&widget, &DestinationEndpointWidget::destinationChanged);

    // The picker refuses the read-only share and takes Rec/Shows.
    bool sawReadOnly = false;
    auto *driver = new QTimer;
    connect(driver, &QTimer::timeout, driver, [driver, &sawReadOnly] {
        auto *dialog = qobject_cast<RemoteFolderPickerDialog *>(QApplication::activeModalWidget());
        if (!dialog || dialog->tree()->topLevelItemCount() < 2)
            return;
        for (int i = 0; i < dialog->tree()->topLevelItemCount(); ++i)
            if (dialog->tree()->topLevelItem(i)->text(0).startsWith(QStringLiteral("Old")))
                sawReadOnly = !(dialog->tree()->topLevelItem(i)->flags() & Qt::ItemIsEnabled);
        QTreeWidgetItem *recItem = nullptr;
        for (int i = 0; i < dialog->tree()->topLevelItemCount(); ++i)
            if (dialog->tree()->topLevelItem(i)->text(0) == QLatin1String("Rec"))
                recItem = dialog->tree()->topLevelItem(i);
        if (!recItem)
            return;
        recItem->setExpanded(true);
        for (int i = 0; i < recItem->childCount(); ++i) {
            if (recItem->child(i)->text(0) == QLatin1String("Shows")) {
                dialog->tree()->setCurrentItem(recItem->child(i));
                driver->stop();
                driver->deleteLater();
                dialog->okButton()->click();
                return;
            }
        }
    });
    driver->start(20);
    QTest::mouseClick(widget.browseButton(), Qt::LeftButton);
    QVERIFY(sawReadOnly);
    const FileEndpointId chosen = FileEndpointId::lan(peer.deviceId, recId, QStringLiteral("Shows"));
    QCOMPARE(widget.destination(), chosen);
    QVERIFY(widget.destination().isValid());
    QCOMPARE(widget.pathEdit()->text(), QStringLiteral("Rec/Shows")); // the share by its name, not its id
    QVERIFY(widget.pathEdit()->isReadOnly());
    QVERIFY(changed.size() >= 1);
    // The picker let go of the session it held.
    QCOMPARE(manager->browseHolderCount(peer.deviceId), 0);

    // A cancelled pick changes nothing (the list refreshes meanwhile, as the
    // picker's session comes and goes).
    QTimer::singleShot(0, &widget, [] {
        auto *again = new QTimer;
        QObject::connect(again, &QTimer::timeout, again, [again] {
            if (auto *dialog = qobject_cast<RemoteFolderPickerDialog *>(QApplication::activeModalWidget())) {
                again->stop();
                again->deleteLater();
                dialog->reject();
            }
        });
        again->start(20);
    });
    QTest::mouseClick(widget.browseButton(), Qt::LeftButton);
    QCOMPARE(widget.destination(), chosen);
    QCOMPARE(widget.pathEdit()->text(), QStringLiteral("Rec/Shows")); // the share by its name, not its id

    // Peer state changes afterwards keep the choice.
    emit manager->peersChanged();
    QCOMPARE(widget.destination(), chosen);
}

void TestDestinationEndpointWidget::layoutInLanguages()
{
    destinationWidgetUsualPeers();
    const QStringList problems = PelmoraTest::auditInLanguages(
        []() -> std::unique_ptr<QWidget> {
            auto host = std::make_unique<QWidget>();
            auto *layout = new QVBoxLayout(host.get());
            auto *local = new DestinationEndpointWidget(host.get());
            local->setDestination(FileEndpointId::local(QStringLiteral("/srv/録画")));
            layout->addWidget(local);
            auto *lan = new DestinationEndpointWidget(host.get());
            lan->setDestination(FileEndpointId::lan(QStringLiteral("p1"), QStringLiteral("rec"), QStringLiteral("Shows")));
            layout->addWidget(lan);
            host->resize(460, host->sizeHint().height());
            return host;
        },
        {}, {QStringLiteral("ja"), QStringLiteral("en")}, QStringLiteral("destinationendpointwidget"));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

static int destinationEndpointWidgetHelper(const QStringList &arguments)
{
    return LanTestPeer::run(arguments);
}

PELMORA_TEST_MAIN_WITH_HELPER(TestDestinationEndpointWidget, destinationEndpointWidgetHelper)
#include "tst_destinationendpointwidget.moc"
