#include "TestSupport.h"

#include "LanTestSetup.h"

#include "LanTestPeer.h"
#include "LanTestPeerProcess.h"
#include "LanTestTree.h"
#include "LayoutAudit.h"
#include "ModalBoxAnswerer.h"

#include "app/AppSettingsStore.h"
#include "lan/protocol/LanSecretStore.h"
#include "lan/protocol/LanSettings.h"
#include "lan/protocol/PeerRegistry.h"
#include "lan/service/LanTransferManager.h"
#include "lan/ui/RemoteFolderPickerDialog.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QItemSelectionModel>
#include <QTreeWidget>

#include <functional>
#include <memory>

namespace {

const QString RemoteFolderPickerFakeDevice = QStringLiteral("picker-unknown-device");

QStringList remoteFolderPickerChildTexts(const QTreeWidgetItem *item)
{
    QStringList texts;
    for (int i = 0; i < item->childCount(); ++i)
        texts << item->child(i)->text(0);
    return texts;
}

QStringList remoteFolderPickerTopTexts(const QTreeWidget *tree)
{
    QStringList texts;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        texts << tree->topLevelItem(i)->text(0);
    return texts;
}

QTreeWidgetItem *remoteFolderPickerTop(const QTreeWidget *tree, const QString &text)
{
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        if (tree->topLevelItem(i)->text(0).startsWith(text))
            return tree->topLevelItem(i);
    }
    return nullptr;
}

QTreeWidgetItem *remoteFolderPickerChild(const QTreeWidgetItem *item, const QString &text)
{
    for (int i = 0; item && i < item->childCount(); ++i) {
        if (item->child(i)->text(0) == text)
            return item->child(i);
    }
    return nullptr;
}

// True while only the placeholder hangs below the item: nothing was loaded.
bool remoteFolderPickerUnloaded(const QTreeWidgetItem *item)
{
    return item->childCount() == 1 && item->child(0)->text(0).isEmpty();
}

bool remoteFolderPickerSharesShown(const RemoteFolderPickerDialog *dialog)
{
    return dialog->statusLabel()->text() == QCoreApplication::translate("RemoteFolderPickerDialog", "共有フォルダを選んでください");
}

// Calls `step` on the open modal picker every few milliseconds until it
// answers true (the step then has closed the picker or is done with it).
void remoteFolderPickerDrive(std::function<bool(RemoteFolderPickerDialog *)> step)
{
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, step] {
        auto *dialog = qobject_cast<RemoteFolderPickerDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        if (step(dialog)) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(20);
}

// A successful share list from the fake device with one writable share "s"
// shown as "S".
LanShareListResult remoteFolderPickerOneShare(const QString &requestId = QString())
{
    LanShareListResult result;
    result.deviceId = RemoteFolderPickerFakeDevice;
    result.requestId = requestId;
    result.ok = true;
    LanShareInfo share;
    share.id = QStringLiteral("s");
    share.displayName = QStringLiteral("S");
    share.writable = true;
    result.shares = {share};
    return result;
}

RemoteFileEntry remoteFolderPickerEntry(const QString &name, const QString &relativePath,
                                        RemoteEntryType type = RemoteEntryType::Directory)
{
    RemoteFileEntry entry;
    entry.name = name;
    entry.relativePath = relativePath;
    entry.type = type;
    return entry;
}

// A successful folder listing answering `requestId`.
LanDirectoryListResult remoteFolderPickerListing(const QString &deviceId, const QString &requestId,
                                                 const QString &shareId, const QList<RemoteFileEntry> &entries)
{
    LanDirectoryListResult result;
    result.deviceId = deviceId;
    result.requestId = requestId;
    result.shareId = shareId;
    result.ok = true;
    result.entries = entries;
    return result;
}

} // namespace

class TestRemoteFolderPicker : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void lazyFoldersFromThePeer();
    void readOnlyShares_data();
    void readOnlyShares();
    void reloadIgnoresOutstandingAnswers();
    void pickReturnsTheChoice();
    void pickCancelledLeavesOutStrings();
    void unsafeListedNamesDropped_data();
    void unsafeListedNamesDropped();
    void shareListOutcomes_data();
    void shareListOutcomes();
    void okWithoutSelection_data();
    void okWithoutSelection();
    void unreachablePeer();
    void sessionComingUpAfterFailureLoads();
    void answersInAnyOrder();
    void layoutInLanguages();

private:
    QTemporaryDir m_root;
    std::unique_ptr<LanTestPeerProcess::ServicePeer> m_peer;
    QString m_recId;
    QString m_oldId;
    int m_sessionsHeld = 0;
};

// One test peer for the whole class, paired once, with a read-write share
// "Rec" and a read-only share "Old".
void TestRemoteFolderPicker::initTestCase()
{
    lanTestFreshState(QStringLiteral("remotefolderpicker"));
    LanSecretStore::clearSessionSecrets();
    QVERIFY(m_root.isValid());
    const QString rec = m_root.filePath(QStringLiteral("rec"));
    const QString old = m_root.filePath(QStringLiteral("old"));
    for (const QString &folder : {QStringLiteral("Shows/s1"), QStringLiteral("Shows/s2/x"), QStringLiteral("Movies/m1"),
                                  QStringLiteral("番組")})
        QVERIFY(QDir().mkpath(rec + QLatin1Char('/') + folder));
    QVERIFY(lanTestWriteFile(rec + QStringLiteral("/a.ts"), QByteArray("a")));
    QVERIFY(lanTestWriteFile(rec + QStringLiteral("/Shows/s1/e1.ts"), QByteArray("e1")));
    QVERIFY(QDir().mkpath(old + QStringLiteral("/Archive")));

    m_peer = std::make_unique<LanTestPeerProcess::ServicePeer>();
    QVERIFY(m_peer->start(QStringLiteral("tst_remotefolderpicker"),
                          PelmoraTest::sandboxRoot() + QStringLiteral("/remotefolderpicker-peer"),
                          {QStringLiteral("--share"), QStringLiteral("Rec:%1").arg(rec), QStringLiteral("--share-readonly"),
                           QStringLiteral("Old:%1").arg(old)}));
    const QStringList shares = lanTestPeerShareIds(m_peer->lines);
    QCOMPARE(shares.size(), 2);
    m_recId = shares.at(0);
    m_oldId = shares.at(1);

    QVERIFY(lanTestPairManager(m_peer->port));
    QVERIFY(PeerRegistry::instance()->contains(m_peer->deviceId));
    // Sessions open only when a test asks for one, not on the timer's beat.
    LanTransferManager::instance()->stopAutoConnectTimerForTesting();
    m_sessionsHeld = lanTestManagerSessionCount();
}

// A test ends once the sessions it opened have closed: no more are left
// than the manager held after pairing.
void TestRemoteFolderPicker::cleanup()
{
    QTRY_VERIFY_WITH_TIMEOUT(lanTestManagerSessionCount() <= m_sessionsHeld, 60000);
}

void TestRemoteFolderPicker::cleanupTestCase()
{
    LanTransferManager::instance()->shutdown();
    LanSettings::setRuntimeOverrides({});
    m_peer.reset();
}

// Shares first, each folder's subfolders only when it is expanded; files
// never show; a folder without subfolders loses its expand indicator; two
// folders expanded at once each get their own; the browse session is held
// while the picker is open and let go when it closes.
void TestRemoteFolderPicker::lazyFoldersFromThePeer()
{
    LanTransferManager *manager = LanTransferManager::instance();
    const int holdersBefore = manager->browseHolderCount(m_peer->deviceId);
    RemoteFolderPickerDialog dialog(m_peer->deviceId, QString(), QString(), true,
                                    RemoteFolderPickerPurpose::TransferDestination);
    QVERIFY(dialog.isHoldingBrowseSession());
    QCOMPARE(manager->browseHolderCount(m_peer->deviceId), holdersBefore + 1);
    QVERIFY(!dialog.reloadButton()->isEnabled());
    dialog.show();
    QTRY_VERIFY2_WITH_TIMEOUT(remoteFolderPickerSharesShown(&dialog), qPrintable(dialog.statusLabel()->text()), 60000);
    QVERIFY(dialog.reloadButton()->isEnabled());
    QCOMPARE(remoteFolderPickerTopTexts(dialog.tree()),
             (QStringList{QStringLiteral("Rec"), QStringLiteral("Old（読み取り専用）")}));
    QTreeWidgetItem *rec = remoteFolderPickerTop(dialog.tree(), QStringLiteral("Rec"));
    QVERIFY(remoteFolderPickerUnloaded(rec));
    QVERIFY(dialog.pendingFolderRequestIds().isEmpty());

    rec->setExpanded(true);
    QCOMPARE(dialog.pendingFolderRequestIds().size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(remoteFolderPickerChildTexts(rec),
                              (QStringList{QStringLiteral("Movies"), QStringLiteral("Shows"), QStringLiteral("番組")}),
                              60000);
    QTreeWidgetItem *shows = remoteFolderPickerChild(rec, QStringLiteral("Shows"));
    QTreeWidgetItem *movies = remoteFolderPickerChild(rec, QStringLiteral("Movies"));
    QVERIFY(remoteFolderPickerUnloaded(shows) && remoteFolderPickerUnloaded(movies));
    // Expanding an already loaded folder asks nothing again.
    rec->setExpanded(false);
    rec->setExpanded(true);
    QVERIFY(dialog.pendingFolderRequestIds().isEmpty());

    shows->setExpanded(true);
    movies->setExpanded(true);
    QCOMPARE(dialog.pendingFolderRequestIds().size(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(remoteFolderPickerChildTexts(shows), (QStringList{QStringLiteral("s1"), QStringLiteral("s2")}),
                              60000);
    QTRY_COMPARE_WITH_TIMEOUT(remoteFolderPickerChildTexts(movies), QStringList{QStringLiteral("m1")}, 60000);
    QTreeWidgetItem *s1 = remoteFolderPickerChild(shows, QStringLiteral("s1"));
    s1->setExpanded(true);
    QTRY_VERIFY_WITH_TIMEOUT(dialog.pendingFolderRequestIds().isEmpty(), 60000);
    QCOMPARE(s1->childCount(), 0); // only a file inside: no expand indicator

    dialog.tree()->setCurrentItem(s1);
    QCOMPARE(dialog.selectedShareId(), m_recId);
    QCOMPARE(dialog.selectedRelativePath(), QStringLiteral("Shows/s1"));
    QCOMPARE(dialog.displayPath(), m_recId + QStringLiteral("/Shows/s1"));
    dialog.tree()->setCurrentItem(rec);
    QCOMPARE(dialog.displayPath(), m_recId);

    dialog.reject();
    QVERIFY(!dialog.isHoldingBrowseSession());
    QCOMPARE(manager->browseHolderCount(m_peer->deviceId), holdersBefore);
}

void TestRemoteFolderPicker::readOnlyShares_data()
{
    QTest::addColumn<bool>("requireWritable");
    QTest::addColumn<QString>("initialShare"); // "rec", "old" or empty
    QTest::addColumn<QString>("choose");       // the share made current, if any
    QTest::addColumn<bool>("accepted");

    QTest::newRow("destination: read-only share chosen") << true << QString() << QStringLiteral("old") << false;
    QTest::newRow("destination: read-only initial share") << true << QStringLiteral("old") << QString() << false;
    QTest::newRow("destination: writable initial share") << true << QStringLiteral("rec") << QString() << true;
    QTest::newRow("source: read-only share chosen") << false << QString() << QStringLiteral("old") << true;
    QTest::newRow("source: read-only initial share") << false << QStringLiteral("old") << QString() << true;
}

// A destination picker shows read-only shares disabled, never pre-selects
// one and never confirms one; a source picker takes them like any share.
void TestRemoteFolderPicker::readOnlyShares()
{
    QFETCH(bool, requireWritable);
    QFETCH(QString, initialShare);
    QFETCH(QString, choose);
    QFETCH(bool, accepted);
    const auto idOf = [this](const QString &which) {
        return which == QLatin1String("rec") ? m_recId : which == QLatin1String("old") ? m_oldId : QString();
    };
    RemoteFolderPickerDialog dialog(m_peer->deviceId, idOf(initialShare), QString(), requireWritable,
                                    RemoteFolderPickerPurpose::TransferDestination);
    dialog.show();
    QTRY_VERIFY2_WITH_TIMEOUT(remoteFolderPickerSharesShown(&dialog), qPrintable(dialog.statusLabel()->text()), 60000);
    QTreeWidgetItem *old = remoteFolderPickerTop(dialog.tree(), QStringLiteral("Old"));
    QVERIFY(old);
    QCOMPARE(old->text(0), requireWritable ? QStringLiteral("Old（読み取り専用）") : QStringLiteral("Old"));
    QCOMPARE(bool(old->flags() & Qt::ItemIsEnabled), !requireWritable);
    QCOMPARE(old->toolTip(0), requireWritable ? QStringLiteral("この共有は読み取り専用です") : QString());

    if (!initialShare.isEmpty()) {
        QTreeWidgetItem *initial = remoteFolderPickerTop(dialog.tree(), initialShare == QLatin1String("rec")
                                                                            ? QStringLiteral("Rec")
                                                                            : QStringLiteral("Old"));
        const bool preselected = dialog.tree()->currentItem() == initial;
        QCOMPARE(preselected, accepted);
        if (preselected) {
            // Made current and expanded: its folders load at once.
            QVERIFY(initial->isExpanded());
            QTRY_VERIFY_WITH_TIMEOUT(!remoteFolderPickerUnloaded(initial), 60000);
        }
    }
    // Straight through the selection model: the view itself never lets a
    // disabled item become current, this checks what OK does if one is.
    if (!choose.isEmpty()) {
        dialog.tree()->selectionModel()->setCurrentIndex(dialog.tree()->model()->index(1, 0),
                                                         QItemSelectionModel::ClearAndSelect);
        QCOMPARE(dialog.tree()->currentItem(), old);
    }
    QCOMPARE(dialog.selectedShareId(), idOf(choose.isEmpty() ? initialShare : choose));

    PelmoraTest::ModalBoxAnswerer answerer(QMessageBox::Ok);
    dialog.tryAccept();
    QCOMPARE(dialog.result() == QDialog::Accepted, accepted);
    if (!accepted) {
        QCOMPARE(answerer.boxes.size(), 1);
        QCOMPARE(answerer.boxes.first().title, QStringLiteral("LAN"));
        QCOMPARE(answerer.boxes.first().text, QStringLiteral("この共有は読み取り専用です"));
        QVERIFY(dialog.isVisible());
    } else {
        QVERIFY(answerer.boxes.isEmpty());
    }
}

// Reload starts over from the connection; answers to folder requests made
// before it are ignored, and the tree is filled again.
void TestRemoteFolderPicker::reloadIgnoresOutstandingAnswers()
{
    LanTransferManager *manager = LanTransferManager::instance();
    RemoteFolderPickerDialog dialog(m_peer->deviceId, QString(), QString(), true,
                                    RemoteFolderPickerPurpose::TransferDestination);
    dialog.show();
    QTRY_VERIFY2_WITH_TIMEOUT(remoteFolderPickerSharesShown(&dialog), qPrintable(dialog.statusLabel()->text()), 60000);
    QSignalSpy listings(manager, &LanTransferManager::directoryListReceived);
    remoteFolderPickerTop(dialog.tree(), QStringLiteral("Rec"))->setExpanded(true);
    const QStringList stale = dialog.pendingFolderRequestIds();
    QCOMPARE(stale.size(), 1);

    QTest::mouseClick(dialog.reloadButton(), Qt::LeftButton);
    QVERIFY(dialog.pendingFolderRequestIds().isEmpty());
    QCOMPARE(dialog.tree()->topLevelItemCount(), 0);
    QVERIFY(!dialog.reloadButton()->isEnabled());
    QCOMPARE(dialog.statusLabel()->text(), QStringLiteral("相手PCに接続しています..."));

    QTRY_VERIFY2_WITH_TIMEOUT(remoteFolderPickerSharesShown(&dialog), qPrintable(dialog.statusLabel()->text()), 60000);
    // The stale answer came (it was sent first) and changed nothing.
    QTRY_VERIFY_WITH_TIMEOUT(!listings.isEmpty(), 60000);
    QCOMPARE(listings.first().first().value<LanDirectoryListResult>().requestId, stale.first());
    QCOMPARE(remoteFolderPickerTopTexts(dialog.tree()),
             (QStringList{QStringLiteral("Rec"), QStringLiteral("Old（読み取り専用）")}));
    QTreeWidgetItem *rec = remoteFolderPickerTop(dialog.tree(), QStringLiteral("Rec"));
    QVERIFY(remoteFolderPickerUnloaded(rec));
    QVERIFY(remoteFolderPickerSharesShown(&dialog));

    // A late answer with a known id but after the tree was cleared again
    // is dropped just the same.
    rec->setExpanded(true);
    const QStringList second = dialog.pendingFolderRequestIds();
    QCOMPARE(second.size(), 1);
    dialog.reloadButton()->click();
    emit manager->directoryListReceived(remoteFolderPickerListing(
        m_peer->deviceId, second.first(), m_recId,
        {remoteFolderPickerEntry(QStringLiteral("Shows"), QStringLiteral("Shows"))}));
    QCOMPARE(dialog.tree()->topLevelItemCount(), 0);
    QTRY_VERIFY2_WITH_TIMEOUT(remoteFolderPickerSharesShown(&dialog), qPrintable(dialog.statusLabel()->text()), 60000);
}

// pick: the chosen share and folder come out, and the picker's hold on the
// browse session ends with it.
void TestRemoteFolderPicker::pickReturnsTheChoice()
{
    LanTransferManager *manager = LanTransferManager::instance();
    const int holdersBefore = manager->browseHolderCount(m_peer->deviceId);
    int holdersWhileOpen = -1;
    remoteFolderPickerDrive([&](RemoteFolderPickerDialog *dialog) {
        holdersWhileOpen = manager->browseHolderCount(m_peer->deviceId);
        if (!remoteFolderPickerSharesShown(dialog))
            return false;
        QTreeWidgetItem *rec = remoteFolderPickerTop(dialog->tree(), QStringLiteral("Rec"));
        if (!rec->isExpanded())
            rec->setExpanded(true);
        QTreeWidgetItem *folder = remoteFolderPickerChild(rec, QStringLiteral("番組"));
        if (!folder)
            return false;
        dialog->tree()->setCurrentItem(folder);
        dialog->okButton()->click();
        return true;
    });
    QString shareId;
    QString path;
    QVERIFY(RemoteFolderPickerDialog::pick(nullptr, m_peer->deviceId, QString(), QString(), true, &shareId, &path,
                                           RemoteFolderPickerPurpose::TransferDestination));
    QCOMPARE(shareId, m_recId);
    QCOMPARE(path, QStringLiteral("番組"));
    QCOMPARE(holdersWhileOpen, holdersBefore + 1);
    QCOMPARE(manager->browseHolderCount(m_peer->deviceId), holdersBefore);
    // Null out strings are skipped.
    remoteFolderPickerDrive([](RemoteFolderPickerDialog *dialog) {
        dialog->okButton()->click(); // the initial choice, before anything loaded
        return true;
    });
    QVERIFY(RemoteFolderPickerDialog::pick(nullptr, m_peer->deviceId, m_recId, QStringLiteral("Shows"), true, nullptr,
                                           nullptr, RemoteFolderPickerPurpose::TransferDestination));
}

void TestRemoteFolderPicker::pickCancelledLeavesOutStrings()
{
    LanTransferManager *manager = LanTransferManager::instance();
    const int holdersBefore = manager->browseHolderCount(m_peer->deviceId);
    remoteFolderPickerDrive([](RemoteFolderPickerDialog *dialog) {
        if (!remoteFolderPickerSharesShown(dialog))
            return false;
        dialog->tree()->setCurrentItem(remoteFolderPickerTop(dialog->tree(), QStringLiteral("Rec")));
        dialog->reject();
        return true;
    });
    QString shareId = QStringLiteral("keep-share");
    QString path = QStringLiteral("keep/path");
    QVERIFY(!RemoteFolderPickerDialog::pick(nullptr, m_peer->deviceId, m_recId, QString(), true, &shareId, &path,
                                            RemoteFolderPickerPurpose::CollectionSource));
    QCOMPARE(shareId, QStringLiteral("keep-share"));
    QCOMPARE(path, QStringLiteral("keep/path"));
    QCOMPARE(manager->browseHolderCount(m_peer->deviceId), holdersBefore);
}

void TestRemoteFolderPicker::unsafeListedNamesDropped_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("relativePath"); // as the peer sends it
    QTest::addColumn<bool>("kept");

    QTest::newRow("plain") << QStringLiteral("ok") << QStringLiteral("base/ok") << true;
    QTest::newRow("no path sent") << QStringLiteral("ok") << QString() << true;
    QTest::newRow("Japanese") << QStringLiteral("録画") << QStringLiteral("base/録画") << true;
    QTest::newRow("dot") << QStringLiteral(".") << QStringLiteral("base") << false;
    QTest::newRow("dot dot") << QStringLiteral("..") << QStringLiteral("") << false;
    QTest::newRow("slash inside") << QStringLiteral("a/b") << QStringLiteral("base/a/b") << false;
    QTest::newRow("backslash inside") << QStringLiteral("a\\b") << QStringLiteral("base/a\\b") << false;
    QTest::newRow("parent in name") << QStringLiteral("../x") << QStringLiteral("x") << false;
    QTest::newRow("absolute") << QStringLiteral("/abs") << QStringLiteral("/abs") << false;
    QTest::newRow("drive") << QStringLiteral("C:x") << QStringLiteral("base/C:x") << false;
    QTest::newRow("colon") << QStringLiteral("a:b") << QStringLiteral("base/a:b") << false;
    QTest::newRow("empty") << QString() << QStringLiteral("base") << false;
    QTest::newRow("control character") << QStringLiteral("a\nb") << QStringLiteral("base/a\nb") << false;
    QTest::newRow("path elsewhere") << QStringLiteral("ok") << QStringLiteral("../ok") << false;
    QTest::newRow("path in another folder") << QStringLiteral("ok") << QStringLiteral("other/ok") << false;
}

// Entries the peer lists with names that could leave the folder are dropped
// with a log line; the kept ones live in the share and folder asked for,
// whatever share the answer names.
void TestRemoteFolderPicker::unsafeListedNamesDropped()
{
    QFETCH(QString, name);
    QFETCH(QString, relativePath);
    QFETCH(bool, kept);
    LanTransferManager *manager = LanTransferManager::instance();
    RemoteFolderPickerDialog dialog(RemoteFolderPickerFakeDevice, QString(), QString(), false,
                                    RemoteFolderPickerPurpose::CollectionSource);
    emit manager->shareListReceived(remoteFolderPickerOneShare());
    QTreeWidgetItem *top = dialog.tree()->topLevelItem(0);
    QVERIFY(top);
    top->setExpanded(true);
    QVERIFY(remoteFolderPickerUnloaded(top) == false);
    // One level down, so the folder part of the path matters.
    emit manager->directoryListReceived(remoteFolderPickerListing(
        RemoteFolderPickerFakeDevice, dialog.pendingFolderRequestIds().value(0), QStringLiteral("s"),
        {remoteFolderPickerEntry(QStringLiteral("base"), QStringLiteral("base"))}));
    QTreeWidgetItem *baseItem = remoteFolderPickerChild(top, QStringLiteral("base"));
    QVERIFY(baseItem);
    baseItem->setExpanded(true);

    QSignalSpy logs(manager, &LanTransferManager::logLine);
    LanDirectoryListResult answer = remoteFolderPickerListing(
        RemoteFolderPickerFakeDevice, dialog.pendingFolderRequestIds().value(0), QStringLiteral("another-share"),
        {remoteFolderPickerEntry(name, relativePath),
         remoteFolderPickerEntry(QStringLiteral("f.ts"), QStringLiteral("base/f.ts"), RemoteEntryType::File)});
    answer.relativePath = QStringLiteral("base");
    emit manager->directoryListReceived(answer);
    QVERIFY(dialog.pendingFolderRequestIds().isEmpty());

    if (kept) {
        QCOMPARE(remoteFolderPickerChildTexts(baseItem), QStringList{name});
        dialog.tree()->setCurrentItem(baseItem->child(0));
        QCOMPARE(dialog.selectedShareId(), QStringLiteral("s"));
        QCOMPARE(dialog.selectedRelativePath(), QStringLiteral("base/") + name);
        QVERIFY(logs.isEmpty());
    } else {
        QCOMPARE(baseItem->childCount(), 0);
        QCOMPARE(logs.size(), 1);
        QVERIFY(logs.first().first().toString().startsWith(QStringLiteral("[LAN] Dropped unsafe listed entry device=")));
        QVERIFY(!logs.first().first().toString().contains(QLatin1Char('\n')));
    }
}

void TestRemoteFolderPicker::shareListOutcomes_data()
{
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("errorMessage");
    QTest::addColumn<bool>("withShare");
    QTest::addColumn<QString>("status");

    QTest::newRow("no shares") << true << QString() << false
                               << QStringLiteral("共有フォルダが設定されていません。相手PCのネットワーク設定を確認してください。");
    QTest::newRow("refused with text") << false << QStringLiteral("共有フォルダが見つかりません。") << false
                                       << QStringLiteral("共有フォルダが見つかりません。");
    QTest::newRow("refused without text") << false << QString() << false
                                          << QStringLiteral("共有フォルダを取得できませんでした。");
    QTest::newRow("one share") << true << QString() << true << QStringLiteral("共有フォルダを選んでください");
}

void TestRemoteFolderPicker::shareListOutcomes()
{
    QFETCH(bool, ok);
    QFETCH(QString, errorMessage);
    QFETCH(bool, withShare);
    QFETCH(QString, status);
    RemoteFolderPickerDialog dialog(RemoteFolderPickerFakeDevice, QString(), QString(), true,
                                    RemoteFolderPickerPurpose::TransferDestination);
    LanShareListResult result;
    result.deviceId = RemoteFolderPickerFakeDevice;
    result.ok = ok;
    result.errorMessage = errorMessage;
    if (withShare) {
        LanShareInfo share;
        share.id = QStringLiteral("s");
        share.displayName = QString();
        share.writable = true;
        result.shares = {share};
    }
    // An answer for another device changes nothing.
    LanShareListResult other = result;
    other.deviceId = QStringLiteral("someone-else");
    emit LanTransferManager::instance()->shareListReceived(other);
    QCOMPARE(dialog.statusLabel()->text(), QStringLiteral("相手PCに接続できませんでした。\nオフライン"));
    emit LanTransferManager::instance()->shareListReceived(result);
    QCOMPARE(dialog.statusLabel()->text(), status);
    QCOMPARE(remoteFolderPickerTopTexts(dialog.tree()), withShare ? QStringList{QStringLiteral("s")} : QStringList());
    QVERIFY(dialog.reloadButton()->isEnabled());
}

void TestRemoteFolderPicker::okWithoutSelection_data()
{
    QTest::addColumn<int>("purpose");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("windowTitle");
    QTest::newRow("destination") << int(RemoteFolderPickerPurpose::TransferDestination) << QStringLiteral("振り分け")
                                 << QStringLiteral("転送先フォルダを指定してください。")
                                 << QStringLiteral("転送先フォルダを選択 — %1");
    QTest::newRow("collection") << int(RemoteFolderPickerPurpose::CollectionSource) << QStringLiteral("LAN差分回収")
                                << QStringLiteral("回収元フォルダを指定してください。")
                                << QStringLiteral("回収元フォルダを選択 — %1");
    QTest::newRow("unknown value") << 7 << QStringLiteral("振り分け")
                                   << QStringLiteral("転送先フォルダを指定してください。")
                                   << QStringLiteral("転送先フォルダを選択 — %1");
}

void TestRemoteFolderPicker::okWithoutSelection()
{
    QFETCH(int, purpose);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(QString, windowTitle);
    RemoteFolderPickerDialog dialog(RemoteFolderPickerFakeDevice, QString(), QString(), true,
                                    RemoteFolderPickerPurpose(purpose));
    QCOMPARE(dialog.windowTitle(), windowTitle.arg(RemoteFolderPickerFakeDevice));
    dialog.show();
    PelmoraTest::ModalBoxAnswerer answerer(QMessageBox::Ok);
    dialog.okButton()->click();
    QCOMPARE(answerer.boxes.size(), 1);
    QCOMPARE(answerer.boxes.first().title, title);
    QCOMPARE(answerer.boxes.first().text, text);
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

// A peer that cannot be browsed: the failure text with its reason, reload
// enabled, nothing listed.
void TestRemoteFolderPicker::unreachablePeer()
{
    RemoteFolderPickerDialog dialog(RemoteFolderPickerFakeDevice, QStringLiteral("s"), QStringLiteral("p"), true,
                                    RemoteFolderPickerPurpose::TransferDestination);
    QCOMPARE(dialog.statusLabel()->text(), QStringLiteral("相手PCに接続できませんでした。\nオフライン"));
    QVERIFY(dialog.reloadButton()->isEnabled());
    QCOMPARE(dialog.tree()->topLevelItemCount(), 0);
    emit LanTransferManager::instance()->browseDisconnected(RemoteFolderPickerFakeDevice, QStringLiteral("  "));
    QCOMPARE(dialog.statusLabel()->text(), QStringLiteral("相手PCに接続できませんでした。"));
    // The initial choice stays what OK confirms.
    QCOMPARE(dialog.displayPath(), QStringLiteral("s/p"));
}

// The end of a session closed just before can be reported as a loss while a
// new one connects: a session that is ready after a failure still loads,
// and only the answer to the picker's own share request counts then.
void TestRemoteFolderPicker::sessionComingUpAfterFailureLoads()
{
    LanTransferManager *manager = LanTransferManager::instance();
    RemoteFolderPickerDialog dialog(RemoteFolderPickerFakeDevice, QString(), QString(), true,
                                    RemoteFolderPickerPurpose::TransferDestination);
    QCOMPARE(dialog.statusLabel()->text(), QStringLiteral("相手PCに接続できませんでした。\nオフライン"));
    emit manager->browseReady(QStringLiteral("someone-else"));
    QCOMPARE(dialog.statusLabel()->text(), QStringLiteral("相手PCに接続できませんでした。\nオフライン"));
    emit manager->browseReady(RemoteFolderPickerFakeDevice);
    QCOMPARE(dialog.statusLabel()->text(), QStringLiteral("共有フォルダを取得しています..."));

    emit manager->shareListReceived(remoteFolderPickerOneShare(QStringLiteral("not-the-pickers")));
    QCOMPARE(dialog.tree()->topLevelItemCount(), 0);
    QCOMPARE(dialog.statusLabel()->text(), QStringLiteral("共有フォルダを取得しています..."));

    // Once browsing, a ready that someone else's open re-announces changes
    // nothing.
    dialog.reloadButton()->click(); // connecting again: fails at once (unknown device)
    emit manager->shareListReceived(remoteFolderPickerOneShare()); // taken: no request of the picker is outstanding
    QCOMPARE(remoteFolderPickerTopTexts(dialog.tree()), QStringList{QStringLiteral("S")});
    emit manager->browseReady(RemoteFolderPickerFakeDevice);
    QCOMPARE(remoteFolderPickerTopTexts(dialog.tree()), QStringList{QStringLiteral("S")});
    QVERIFY(remoteFolderPickerSharesShown(&dialog));
}

// Two folders expanded one after the other each get their own subfolders,
// whatever the order of the answers.
void TestRemoteFolderPicker::answersInAnyOrder()
{
    LanTransferManager *manager = LanTransferManager::instance();
    RemoteFolderPickerDialog dialog(RemoteFolderPickerFakeDevice, QString(), QString(), false,
                                    RemoteFolderPickerPurpose::CollectionSource);
    LanShareListResult shares;
    shares.deviceId = RemoteFolderPickerFakeDevice;
    shares.ok = true;
    for (const QString &id : {QStringLiteral("a"), QStringLiteral("b")}) {
        LanShareInfo share;
        share.id = id;
        share.displayName = id.toUpper();
        shares.shares << share;
    }
    emit manager->shareListReceived(shares);
    QTreeWidgetItem *a = remoteFolderPickerTop(dialog.tree(), QStringLiteral("A"));
    QTreeWidgetItem *b = remoteFolderPickerTop(dialog.tree(), QStringLiteral("B"));
    a->setExpanded(true);
    const QString forA = dialog.pendingFolderRequestIds().value(0);
    b->setExpanded(true);
    QCOMPARE(dialog.pendingFolderRequestIds().size(), 2);
    QString forB;
    for (const QString &id : dialog.pendingFolderRequestIds())
        if (id != forA)
            forB = id;
    const auto answer = [](const QString &requestId, const QString &name) {
        return remoteFolderPickerListing(RemoteFolderPickerFakeDevice, requestId, QString(),
                                         {remoteFolderPickerEntry(name, name)});
    };
    emit manager->directoryListReceived(answer(forB, QStringLiteral("fromB")));
    emit manager->directoryListReceived(answer(forA, QStringLiteral("fromA")));
    QCOMPARE(remoteFolderPickerChildTexts(a), QStringList{QStringLiteral("fromA")});
    QCOMPARE(remoteFolderPickerChildTexts(b), QStringList{QStringLiteral("fromB")});
    dialog.tree()->setCurrentItem(b->child(0));
    QCOMPARE(dialog.displayPath(), QStringLiteral("b/fromB"));
    // A failed listing: the message, and the folder keeps no children.
    a->child(0)->setExpanded(true);
    LanDirectoryListResult failed;
    failed.deviceId = RemoteFolderPickerFakeDevice;
    failed.requestId = dialog.pendingFolderRequestIds().value(0);
    emit manager->directoryListReceived(failed);
    QCOMPARE(a->child(0)->childCount(), 0);
    QCOMPARE(dialog.statusLabel()->text(), QStringLiteral("フォルダ一覧を取得できませんでした。"));
}

void TestRemoteFolderPicker::layoutInLanguages()
{
    const QString deviceId = m_peer->deviceId;
    const QStringList problems = PelmoraTest::auditInLanguages(
        [deviceId]() -> std::unique_ptr<QWidget> {
            auto dialog = std::make_unique<RemoteFolderPickerDialog>(deviceId, QString(), QString(), true,
                                                                     RemoteFolderPickerPurpose::TransferDestination);
            dialog->show();
            if (!QTest::qWaitFor([&] { return remoteFolderPickerSharesShown(dialog.get()); }, 60000))
                return dialog;
            QTreeWidgetItem *rec = remoteFolderPickerTop(dialog->tree(), QStringLiteral("Rec"));
            rec->setExpanded(true);
            (void)QTest::qWaitFor([&] { return !remoteFolderPickerUnloaded(rec) && dialog->pendingFolderRequestIds().isEmpty(); },
                            60000);
            return dialog;
        },
        {}, {QStringLiteral("ja"), QStringLiteral("en")}, QStringLiteral("remotefolderpicker"));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    // The failure state too: the two-line status.
    const QStringList failed = PelmoraTest::auditInLanguages(
        []() -> std::unique_ptr<QWidget> {
            return std::make_unique<RemoteFolderPickerDialog>(RemoteFolderPickerFakeDevice, QString(), QString(), true,
                                                              RemoteFolderPickerPurpose::CollectionSource);
        },
        {}, {QStringLiteral("ja"), QStringLiteral("en")}, QStringLiteral("remotefolderpicker-failed"));
    QVERIFY2(failed.isEmpty(), qPrintable(failed.join(QLatin1Char('\n'))));
}

static int remoteFolderPickerHelper(const QStringList &arguments)
{
    return LanTestPeer::run(arguments);
}

PELMORA_TEST_MAIN_WITH_HELPER(TestRemoteFolderPicker, remoteFolderPickerHelper)
#include "tst_remotefolderpicker.moc"
