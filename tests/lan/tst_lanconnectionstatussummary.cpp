#include "TestSupport.h"

#include "lan/ui/LanConnectionStatusSummary.h"

#include <QTest>

namespace {

// "name=availability" pairs; an empty name stands for a peer without one.
QList<LanPeerInfo> lanStatusSummaryPeers(const QStringList &pairs)
{
    QList<LanPeerInfo> peers;
    int n = 0;
    for (const QString &pair : pairs) {
        LanPeerInfo peer;
        peer.deviceId = QStringLiteral("device-%1").arg(++n);
        peer.displayName = pair.section(QLatin1Char('='), 0, 0);
        peer.availability = static_cast<LanPeerAvailability>(pair.section(QLatin1Char('='), 1).toInt());
        peers.append(peer);
    }
    return peers;
}

} // namespace

class TestLanConnectionStatusSummary : public QObject
{
    Q_OBJECT
private slots:
    void statusRules_data();
    void statusRules();
    void peerNamesArePlainText();
};

void TestLanConnectionStatusSummary::statusRules_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QStringList>("peers");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("colour");
    QTest::addColumn<QStringList>("lines");

    using C = LanConnectionStatusSummary::Colour;
    QTest::newRow("LAN off") << false << QStringList{QStringLiteral("PC-A=1")} << QStringLiteral("LAN: 無効")
                             << int(C::LightGrey) << QStringList();
    QTest::newRow("one ready, one lost")
        << true << QStringList{QStringLiteral("PC-A=1"), QStringLiteral("PC-B=2")}
        << QStringLiteral("LAN: 接続済み（PC-A）") << int(C::Green)
        << QStringList{QStringLiteral("PC-A: 接続済み"), QStringLiteral("PC-B: 切断")};
    QTest::newRow("two ready") << true << QStringList{QStringLiteral("PC-A=1"), QStringLiteral("PC-B=1")}
                               << QStringLiteral("LAN: 2台接続済み") << int(C::Green)
                               << QStringList{QStringLiteral("PC-A: 接続済み"), QStringLiteral("PC-B: 接続済み")};
    QTest::newRow("reconnecting wins over re-pairing")
        << true << QStringList{QStringLiteral("PC-A=3"), QStringLiteral("PC-B=5")} << QStringLiteral("LAN: 再接続中")
        << int(C::Amber) << QStringList{QStringLiteral("PC-A: 再ペアリングが必要"), QStringLiteral("PC-B: 再接続中")};
    QTest::newRow("connecting") << true << QStringList{QStringLiteral("PC-A=4"), QStringLiteral("PC-B=6")}
                                << QStringLiteral("LAN: 接続中") << int(C::Amber)
                                << QStringList{QStringLiteral("PC-A: 接続中"), QStringLiteral("PC-B: 接続失敗")};
    QTest::newRow("probe failed") << true << QStringList{QStringLiteral("PC-A=6"), QStringLiteral("PC-B=3")}
                                  << QStringLiteral("LAN: 接続失敗") << int(C::Red)
                                  << QStringList{QStringLiteral("PC-A: 接続失敗"), QStringLiteral("PC-B: 再ペアリングが必要")};
    QTest::newRow("re-pairing") << true << QStringList{QStringLiteral("PC-A=3"), QStringLiteral("PC-B=0")}
                                << QStringLiteral("LAN: 再ペアリングが必要") << int(C::Red)
                                << QStringList{QStringLiteral("PC-A: 再ペアリングが必要"), QStringLiteral("PC-B: 未接続")};
    QTest::newRow("not yet determined") << true << QStringList{QStringLiteral("PC-A=0"), QStringLiteral("PC-B=2")}
                                        << QStringLiteral("LAN: 確認中") << int(C::Amber)
                                        << QStringList{QStringLiteral("PC-A: 未接続"), QStringLiteral("PC-B: 切断")};
    QTest::newRow("all lost or unknown") << true << QStringList{QStringLiteral("PC-A=2"), QStringLiteral("PC-B=9")}
                                         << QStringLiteral("LAN: オフライン") << int(C::Grey)
                                         << QStringList{QStringLiteral("PC-A: 切断"), QStringLiteral("PC-B: 未接続")};
    QTest::newRow("no peers") << true << QStringList() << QStringLiteral("LAN: 相手PC未登録") << int(C::Amber)
                              << QStringList();
    QTest::newRow("blank name shows the device id")
        << true << QStringList{QStringLiteral("   =1")} << QStringLiteral("LAN: 接続済み（device-1）") << int(C::Green)
        << QStringList{QStringLiteral("device-1: 接続済み")};
}

void TestLanConnectionStatusSummary::statusRules()
{
    QFETCH(bool, enabled);
    QFETCH(QStringList, peers);
    QFETCH(QString, status);
    QFETCH(int, colour);
    QFETCH(QStringList, lines);

    const LanConnectionStatusSummary summary =
        LanConnectionStatusSummary::compute(enabled, lanStatusSummaryPeers(peers));
    QCOMPARE(summary.statusText, status);
    QCOMPARE(int(summary.colour), colour);
    QCOMPARE(summary.peerLines, lines);
    QStringList tip{status};
    tip += lines;
    tip << QStringLiteral("クリックでネットワーク設定を開きます");
    QCOMPARE(summary.toolTipText(), tip.join(QLatin1Char('\n')));
}

// A name a peer chose cannot break lines, carry markup into the menu as a
// mnemonic, or grow without end.
void TestLanConnectionStatusSummary::peerNamesArePlainText()
{
    LanPeerInfo peer;
    peer.deviceId = QStringLiteral("id-1");
    peer.displayName = QStringLiteral("A&B\n<b>x</b>\u202Eevil\t") + QString(200, QLatin1Char('z'));
    peer.availability = LanPeerAvailability::Ready;

    const QString plain = LanConnectionStatusSummary::plainName(peer.displayName);
    QCOMPARE(plain.size(), LanConnectionStatusSummary::kMaxNameLength);
    QVERIFY(plain.startsWith(QStringLiteral("A&B<b>x</b>evil")));
    QVERIFY(plain.endsWith(QChar(0x2026)));

    const QString entry = LanConnectionStatusSummary::menuEntryText(peer);
    QVERIFY(entry.startsWith(QStringLiteral("A&&B<b>x</b>evil")));
    QVERIFY(!entry.contains(QLatin1Char('\n')));

    const LanConnectionStatusSummary summary = LanConnectionStatusSummary::compute(true, {peer});
    QCOMPARE(summary.peerLines.size(), 1);
    QVERIFY(!summary.peerLines.first().contains(QLatin1Char('\n')));
    QVERIFY(!summary.statusText.contains(QChar(0x202E)));

    // An empty display name: the device id; blanks stay as the peer gave them.
    LanPeerInfo unnamed;
    unnamed.deviceId = QStringLiteral("id&2");
    QCOMPARE(LanConnectionStatusSummary::menuEntryText(unnamed), QStringLiteral("id&&2"));
    unnamed.displayName = QStringLiteral("  ");
    QCOMPARE(LanConnectionStatusSummary::menuEntryText(unnamed), QStringLiteral("  "));
}

PELMORA_TEST_MAIN(TestLanConnectionStatusSummary)
#include "tst_lanconnectionstatussummary.moc"
