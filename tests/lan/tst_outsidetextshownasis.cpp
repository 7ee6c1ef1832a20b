// Names and addresses the program did not write itself (a PC's name or
// address, a rule set's or a file's name) appear in its windows and log
// lines exactly as they are: a "%2" or "%1" inside one is text, never a place
// where a number or another name goes.
#include "TestSupport.h"

#include "LanTestSetup.h"

#include "app/JsonFileIO.h"
#include "lan/protocol/LanPeerInfo.h"
#include "lan/protocol/LanSettings.h"
#include "lan/protocol/PeerRegistry.h"
#include "lan/ui/LanReceiveConfirmDialog.h"
#include "lan/ui/NetworkSettingsWidget.h"
#include "ruleeditor/SortRuleSetSidebar.h"
#include "ruleeditor/SortRuleSettingsDialog.h"
#include "sortrules/SortRuleRepository.h"
#include "sortrules/SortRuleSet.h"
#include "sortrules/SortRuleSetCondition.h"
#include "transfer/engine/SourceMetadataGuard.h"
#include "transfer/engine/SourceMetadataSnapshot.h"
#include "transfer/engine/TransferSkipReason.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLocale>
#include <QMetaObject>
#include <QTableWidget>
#include <QTreeWidget>

using namespace Qt::StringLiterals;

namespace {

// Where the outside text is shown.
enum OutsideTextSurface {
    TrustedPcAddress,    // 設定 > ネットワーク > 信頼済み端末, column 接続先
    CopiedRuleSetRow,    // the rule editor's sidebar row of a set's copy
    ReceiveConfirmation, // the question before files from another PC come in
    SkippedFileLogLine,  // the log line of a file skipped as changed
};

// The 接続先 a trusted PC stored at `address`, port 45820, shows in the table.
QString outsideTextTrustedPcAddress(const QString &address)
{
    LanPeerInfo peer;
    peer.deviceId = u"outside-text-pc"_s;
    peer.lastKnownAddress = address;
    peer.port = 45820;
    peer.trusted = true;
    const QJsonObject root{{u"peers"_s, QJsonArray{peer.toJson()}}};
    if (!JsonFileIO::save(LanSettings::peersFilePath(), QJsonDocument(root), nullptr, QJsonDocument::Indented))
        return u"(peers.json not written)"_s;
    PeerRegistry::instance()->load();
    NetworkSettingsWidget page;
    QTableWidget *table = page.peersTable();
    for (int row = 0; row < table->rowCount(); ++row) {
        if (table->item(row, 0) && table->item(row, 0)->data(Qt::UserRole).toString() == peer.deviceId)
            return table->item(row, 3) ? table->item(row, 3)->text() : QString();
    }
    return u"(no row)"_s;
}

// A set named `name` with one pattern, copied once before: the sidebar row
// of the copy made now.
QString outsideTextCopiedRuleSetRow(const QString &name)
{
    SortRuleRepository repository;
    repository.load();
    SortRuleSet set;
    set.id = u"outside-text-set"_s;
    set.name = name;
    SortRuleSetCondition pattern;
    pattern.id = u"outside-text-pattern"_s;
    pattern.parentFolderName = u"News"_s;
    pattern.fileNameCondition.firstCandidate = u"News"_s;
    set.conditions.append(pattern);
    SortRuleSet earlierCopy;
    earlierCopy.id = u"outside-text-earlier-copy"_s;
    earlierCopy.name = name + u" (コピー)"_s;
    if (!repository.upsert(set) || !repository.upsert(earlierCopy))
        return u"(rule sets not stored)"_s;

    SortRuleSettingsDialog dialog(&repository, nullptr, set.id, QString());
    dialog.show();
    QMetaObject::invokeMethod(dialog.sidebar(), "onDuplicateSetClicked");
    const QString copyId = dialog.currentSetId();
    if (copyId == set.id)
        return u"(not copied)"_s;
    QTreeWidget *tree = dialog.sidebar()->treeWidget();
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        if (tree->topLevelItem(i)->data(0, SortRuleSetSidebar::SetIdRole).toString() == copyId)
            return tree->topLevelItem(i)->text(0);
    }
    return u"(no row)"_s;
}

// The question shown when a PC named `peerName` offers three items.
QString outsideTextReceiveConfirmation(const QString &peerName)
{
    LanReceiveConfirmDialog dialog;
    dialog.setOffer(peerName, 3, 0, {});
    return dialog.summaryLabel()->text();
}

// The log line of a file named `fileName` that changed after it was planned.
QString outsideTextSkippedFileLogLine(const QString &fileName)
{
    const SourceMetadataSnapshot planned = SourceMetadataGuard::fromPlanned(100, 5000, true);
    SourceMetadataSnapshot current = planned;
    current.size = 120;
    current.mtimeMsUtc = 9000;
    return SourceMetadataGuard::logLine(fileName, planned, current, TransferSkipReason::SourceChanged);
}

} // namespace

class TestOutsideTextShownAsIs : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void shownAsIs_data();
    void shownAsIs();
};

void TestOutsideTextShownAsIs::init()
{
    lanTestFreshState(u"outsidetextshownasis"_s);
}

void TestOutsideTextShownAsIs::cleanup()
{
    PeerRegistry::instance()->setPeers({});
}

void TestOutsideTextShownAsIs::shownAsIs_data()
{
    QTest::addColumn<int>("surface");
    QTest::addColumn<QString>("outside");
    QTest::addColumn<QString>("shown");

    const QString noBytes = QLocale().formattedDataSize(0, 2, QLocale::DataSizeTraditionalFormat);
    QTest::newRow("trusted PC at an IPv6 address with a numeric scope id")
        << int(TrustedPcAddress) << u"fe80::1%2"_s << u"[fe80::1%2]:45820"_s;
    QTest::newRow("copy of a rule set named with %2")
        << int(CopiedRuleSetRow) << u"Rec%2"_s << u"Rec%2 (コピー 2) (1パターン)"_s;
    QTest::newRow("files from a PC named with %2")
        << int(ReceiveConfirmation) << u"居間%2"_s << u"居間%2 からファイルを受信します\n3 項目\n"_s + noBytes;
    QTest::newRow("files from a PC named with %1")
        << int(ReceiveConfirmation) << u"50%1"_s << u"50%1 からファイルを受信します\n3 項目\n"_s + noBytes;
    QTest::newRow("skipped file named with %2")
        << int(SkippedFileLogLine) << u"視聴率20%2倍.ts"_s
        << u"[Transfer] skip changed source file=視聴率20%2倍.ts plannedSize=100 currentSize=120 plannedMtime=5000 "
           "currentMtime=9000"_s;
}

void TestOutsideTextShownAsIs::shownAsIs()
{
    QFETCH(int, surface);
    QFETCH(QString, outside);
    QString shown;
    switch (OutsideTextSurface(surface)) {
    case TrustedPcAddress:
        shown = outsideTextTrustedPcAddress(outside);
        break;
    case CopiedRuleSetRow:
        shown = outsideTextCopiedRuleSetRow(outside);
        break;
    case ReceiveConfirmation:
        shown = outsideTextReceiveConfirmation(outside);
        break;
    case SkippedFileLogLine:
        shown = outsideTextSkippedFileLogLine(outside);
        break;
    }
    QTEST(shown, "shown");
}

PELMORA_TEST_MAIN(TestOutsideTextShownAsIs)
#include "tst_outsidetextshownasis.moc"
