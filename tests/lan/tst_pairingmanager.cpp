#include "TestSupport.h"

#include "lan/protocol/LanClock.h"
#include "lan/protocol/PairingManager.h"

#include <QUuid>

namespace {
const qint64 kPairingT0 = 1900000000000;
}

// Attempt windows and the pair slot, on the LAN clock.
class TestPairingManager : public QObject
{
    Q_OBJECT
private slots:
    void init() { LanClock::setManualTime(kPairingT0); }
    void cleanup() { LanClock::useSystemTime(); }
    void windows_data();
    void windows();
    void kindsApart();
    void authFailuresCountPerAddress();
    void tablesStayBounded();
    void refusalTexts();
    void pairSlot();
    void unifiedTrust();
    void peerPromptPause_data();
    void peerPromptPause();
};

// Each step: "<ms after T>:<action>" with action "check+" (allowed),
// "check-" (refused), "fail" or "ok"; the first check opens the window at T.
void TestPairingManager::windows_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("four failures do not block")
        << QStringLiteral("0:check+ 1:fail 2:fail 3:fail 4:fail 5:check+").split(QLatin1Char(' '));
    QTest::newRow("five failures block for 30 s after the fifth")
        << QStringLiteral("0:check+ 1:fail 2:fail 3:fail 4:fail 10000:fail 10001:check- 39999:check-").split(QLatin1Char(' '));
    QTest::newRow("re-blocks inside the window after the block")
        << QStringLiteral("0:check+ 1:fail 2:fail 3:fail 4:fail 10000:fail 39999:check- 45000:check- 74999:check- 80000:check+").split(QLatin1Char(' '));
    QTest::newRow("a check exactly at the end of the block goes on to the window")
        << QStringLiteral("0:check+ 1:fail 2:fail 3:fail 4:fail 50000:fail 79999:check- 80000:check+").split(QLatin1Char(' '));
    QTest::newRow("failure exactly 60000 ms after the start counts in the window")
        << QStringLiteral("0:check+ 1:fail 2:fail 3:fail 4:fail 60000:fail 60001:check-").split(QLatin1Char(' '));
    QTest::newRow("failure 60001 ms after the start opens a new window")
        << QStringLiteral("0:check+ 1:fail 2:fail 3:fail 4:fail 60001:fail 60002:check+ 60003:fail 60004:fail 60005:fail 60006:check+ 60007:fail 60008:check-").split(QLatin1Char(' '));
    QTest::newRow("success resets")
        << QStringLiteral("0:check+ 1:fail 2:fail 3:fail 4:fail 5:ok 6:fail 7:check+ 8:fail 9:fail 10:fail 11:check+").split(QLatin1Char(' '));
    QTest::newRow("failures without a check start a window")
        << QStringLiteral("100:fail 101:fail 102:fail 103:fail 104:fail 105:check-").split(QLatin1Char(' '));
}

void TestPairingManager::windows()
{
    QFETCH(QStringList, steps);
    PairingManager *manager = PairingManager::instance();
    const QString key = QUuid::createUuid().toString();
    for (const QString &step : steps) {
        const qint64 at = step.section(QLatin1Char(':'), 0, 0).toLongLong();
        const QString action = step.section(QLatin1Char(':'), 1);
        LanClock::setManualTime(kPairingT0 + at);
        if (action == QLatin1String("fail")) {
            manager->recordPairFailure(key);
        } else if (action == QLatin1String("ok")) {
            manager->recordPairSuccess(key);
        } else {
            QString error;
            const bool allowed = manager->allowPairAttempt(key, &error);
            QVERIFY2(allowed == (action == QLatin1String("check+")), qPrintable(step));
            QCOMPARE(error.isEmpty(), allowed);
        }
    }
}

void TestPairingManager::kindsApart()
{
    PairingManager *manager = PairingManager::instance();
    const QString id = QUuid::createUuid().toString();
    const QString at = QStringLiteral("192.0.2.1");
    for (int i = 0; i < 5; ++i)
        manager->recordAuthFailure(id, at);
    QVERIFY(!manager->allowAuthAttempt(id, at, nullptr));
    QVERIFY(manager->allowPairAttempt(id, nullptr));
    for (int i = 0; i < 5; ++i)
        manager->recordPairFailure(id);
    QVERIFY(!manager->allowPairAttempt(id, nullptr));
    manager->recordAuthSuccess(id, at);
    QVERIFY(manager->allowAuthAttempt(id, at, nullptr));
    QVERIFY(!manager->allowPairAttempt(id, nullptr));
    // Letter case makes another key.
    QVERIFY(manager->allowPairAttempt(id.toUpper(), nullptr));
}

// Strangers claiming a paired PC's id from their own addresses block only
// themselves; the PC proving itself from its address is never refused.
void TestPairingManager::authFailuresCountPerAddress()
{
    PairingManager *manager = PairingManager::instance();
    const QString id = QUuid::createUuid().toString();
    const QString stranger = QStringLiteral("192.0.2.66");
    const QString paired = QStringLiteral("192.0.2.7");
    for (int i = 0; i < 20; ++i)
        manager->recordAuthFailure(id, stranger);
    QString error;
    QVERIFY(!manager->allowAuthAttempt(id, stranger, &error));
    QCOMPARE(error, QStringLiteral("短時間に認証が失敗したため、しばらく待ってから再試行してください。"));
    QVERIFY(manager->allowAuthAttempt(id, paired, nullptr));
    manager->recordAuthSuccess(id, paired);
    // The real PC's success clears nothing of the stranger's record.
    QVERIFY(!manager->allowAuthAttempt(id, stranger, nullptr));
    // Another id at the stranger's address is another window.
    QVERIFY(manager->allowAuthAttempt(QUuid::createUuid().toString(), stranger, nullptr));
}

// Made-up ids and addresses cannot grow the tables without bound: windows
// that hold nothing any more are forgotten when a table is full, and a
// window that still blocks outlives the fresh ones pushing in.
void TestPairingManager::tablesStayBounded()
{
    PairingManager *manager = PairingManager::instance();
    const QString blockedId = QUuid::createUuid().toString();
    const QString address = QStringLiteral("192.0.2.99");
    for (int i = 0; i < PairingManager::FailureLimit; ++i) {
        manager->recordAuthFailure(blockedId, address);
        manager->recordPairFailure(blockedId);
    }
    LanClock::setManualTime(kPairingT0 + 1000);
    for (int i = 0; i < 2 * PairingManager::MaxWindows; ++i) {
        const QString id = QStringLiteral("made-up-%1").arg(i);
        manager->allowAuthAttempt(id, address, nullptr);
        manager->recordAuthFailure(id, address);
        manager->allowPairAttempt(id, nullptr);
    }
    QVERIFY(manager->authWindowCount() <= PairingManager::MaxWindows);
    QVERIFY(manager->pairWindowCount() <= PairingManager::MaxWindows);
    QVERIFY(!manager->allowAuthAttempt(blockedId, address, nullptr));
    QVERIFY(!manager->allowPairAttempt(blockedId, nullptr));

    // Long after, the key that finds a table full finds it full of windows
    // that hold nothing any more: they all go, only the new keys stay.
    LanClock::setManualTime(kPairingT0 + 10 * PairingManager::WindowMs);
    const int authLater = PairingManager::MaxWindows - manager->authWindowCount() + 1;
    for (int i = 0; i < authLater; ++i)
        manager->allowAuthAttempt(QStringLiteral("later-%1").arg(i), address, nullptr);
    QCOMPARE(manager->authWindowCount(), authLater);
    const int pairLater = PairingManager::MaxWindows - manager->pairWindowCount() + 1;
    for (int i = 0; i < pairLater; ++i)
        manager->allowPairAttempt(QStringLiteral("later-%1").arg(i), nullptr);
    QCOMPARE(manager->pairWindowCount(), pairLater);
}

void TestPairingManager::refusalTexts()
{
    PairingManager *manager = PairingManager::instance();
    const QString id = QUuid::createUuid().toString();
    for (int i = 0; i < 5; ++i) {
        manager->recordAuthFailure(id, QStringLiteral("192.0.2.1"));
        manager->recordPairFailure(id);
    }
    QString authError;
    QString pairError;
    QVERIFY(!manager->allowAuthAttempt(id, QStringLiteral("192.0.2.1"), &authError));
    QVERIFY(!manager->allowPairAttempt(id, &pairError));
    QCOMPARE(authError, QStringLiteral("短時間に認証が失敗したため、しばらく待ってから再試行してください。"));
    QCOMPARE(pairError, QStringLiteral("短時間にペアリングが失敗したため、しばらく待ってから再試行してください。"));
}

void TestPairingManager::pairSlot()
{
    PairingManager *manager = PairingManager::instance();
    const QString a = QStringLiteral("a-") + QUuid::createUuid().toString();
    const QString b = QStringLiteral("b-") + QUuid::createUuid().toString();
    QString error;
    QVERIFY(manager->tryBeginActivePairing(a, b, &error));
    QVERIFY(error.isEmpty());
    QVERIFY(manager->hasActivePairing(b, a));
    QVERIFY(!manager->tryBeginActivePairing(b, a, &error));
    QCOMPARE(error, QStringLiteral("ペアリング処理中です。"));
    QVERIFY(!manager->tryBeginActivePairing(a, b, nullptr));
    manager->endActivePairing(b, a);
    QVERIFY(!manager->hasActivePairing(a, b));
    QVERIFY(manager->tryBeginActivePairing(b, a, nullptr));
    manager->endActivePairing(a, b);
    // Ids differing in letter case are other devices.
    QVERIFY(manager->tryBeginActivePairing(a, b, nullptr));
    QVERIFY(manager->tryBeginActivePairing(a.toUpper(), b, nullptr));
    manager->endActivePairing(a, b);
    manager->endActivePairing(a.toUpper(), b);
    // An empty id never claims a slot.
    error.clear();
    QVERIFY(!manager->tryBeginActivePairing(QString(), b, &error));
    QCOMPARE(error, QStringLiteral("ペアリング処理中です。"));
    QVERIFY(!manager->hasActivePairing(QString(), b));
    manager->endActivePairing(QString(), QString());
}

void TestPairingManager::unifiedTrust()
{
    QVERIFY(PairingManager::unifiedPersistentTrust(true, true));
    QVERIFY(!PairingManager::unifiedPersistentTrust(true, false));
    QVERIFY(!PairingManager::unifiedPersistentTrust(false, true));
    QVERIFY(!PairingManager::unifiedPersistentTrust(false, false));
}

// Each step: "<ms after T>:<action>". "ask+" / "ask-": a peer's pairing
// asks to reach the user and may / may not; "refused" and "lapsed": the
// holder's prompt ended without the user accepting it (refused, or gone
// unanswered: the same to the pause); "accepted": the user accepted it;
// "unprompted": it ended before its prompt was shown; "user+": a pairing
// this PC's user starts claims its slot. "gap=<ms>": the pause set last.
void TestPairingManager::peerPromptPause_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("a refused prompt pauses the next for 3 s")
        << QStringLiteral("0:ask+ 10:refused 11:ask- 3009:ask- 3010:ask+").split(QLatin1Char(' '));
    QTest::newRow("a prompt that lapsed pauses the next for 3 s")
        << QStringLiteral("0:ask+ 180000:lapsed 180001:ask- 183000:ask+").split(QLatin1Char(' '));
    QTest::newRow("refusals in a row double the pause up to 60 s")
        << QStringLiteral("0:ask+ 0:refused gap=3000 2999:ask- 3000:ask+ 3000:lapsed gap=6000 8999:ask- 9000:ask+ "
                          "9000:refused gap=12000 21000:ask+ 21000:refused gap=24000 45000:ask+ 45000:refused "
                          "gap=48000 93000:ask+ 93000:refused gap=60000 152999:ask- 153000:ask+ 153000:lapsed gap=60000 "
                          "212999:ask- 213000:ask+")
               .split(QLatin1Char(' '));
    QTest::newRow("an accepted prompt ends the streak")
        << QStringLiteral("0:ask+ 0:refused 3000:ask+ 3000:refused gap=6000 9000:ask+ 9500:accepted gap=0 9501:ask+ "
                          "9502:refused gap=3000 12501:ask- 12502:ask+")
               .split(QLatin1Char(' '));
    QTest::newRow("a quiet minute after the pause ends the streak")
        << QStringLiteral("0:ask+ 0:refused 3000:ask+ 3000:refused gap=6000 69000:ask+ 69100:refused gap=3000 "
                          "72099:ask- 72100:ask+")
               .split(QLatin1Char(' '));
    QTest::newRow("asked just before a quiet minute, the pause grows")
        << QStringLiteral("0:ask+ 0:refused 3000:ask+ 3000:refused gap=6000 68999:ask+ 69100:refused gap=12000 "
                          "81099:ask- 81100:ask+")
               .split(QLatin1Char(' '));
    QTest::newRow("a pairing that ended before its prompt leaves no pause")
        << QStringLiteral("0:ask+ 5:unprompted 6:ask+ 7:unprompted gap=0 8:ask+").split(QLatin1Char(' '));
    QTest::newRow("one peer's pairing at a time")
        << QStringLiteral("0:ask+ 1:ask- 2:ask- 3:unprompted 4:ask+").split(QLatin1Char(' '));
    QTest::newRow("the user's own pairing never waits for the pause")
        << QStringLiteral("0:ask+ 0:refused 1:user+ 3000:ask+ 3000:refused 3001:user+ 3002:ask-")
               .split(QLatin1Char(' '));
}

void TestPairingManager::peerPromptPause()
{
    QFETCH(QStringList, steps);
    PairingManager *manager = PairingManager::instance();
    manager->resetPeerPromptPauseForTesting();
    const QString local = QStringLiteral("local-") + QUuid::createUuid().toString();
    quint64 holder = 0; // the pairing that reached the user, while it runs
    QList<quint64> claimed;
    const auto claim = [&](PairingManager::Claimant claimant) {
        const quint64 token
            = manager->claimActivePairing(local, QStringLiteral("peer-") + QUuid::createUuid().toString(), claimant);
        claimed << token;
        return token;
    };
    for (const QString &step : steps) {
        if (step.startsWith(QLatin1String("gap="))) {
            QCOMPARE(manager->peerPromptGapMs(), step.mid(4).toLongLong());
            continue;
        }
        const qint64 at = step.section(QLatin1Char(':'), 0, 0).toLongLong();
        const QString action = step.section(QLatin1Char(':'), 1);
        LanClock::setManualTime(kPairingT0 + at);
        if (action == QLatin1String("ask+") || action == QLatin1String("ask-")) {
            const quint64 token = claim(PairingManager::Claimant::Peer);
            QVERIFY(token != 0);
            const bool reached = manager->tryBeginPeerPairing(token);
            QVERIFY2(reached == (action == QLatin1String("ask+")), qPrintable(step));
            if (reached)
                holder = token;
        } else if (action == QLatin1String("user+")) {
            QVERIFY2(claim(PairingManager::Claimant::User) != 0, qPrintable(step));
        } else {
            QVERIFY2(holder != 0, qPrintable(step));
            const bool shown = action != QLatin1String("unprompted");
            manager->endPeerPairing(holder, shown, action == QLatin1String("accepted"));
            holder = 0;
        }
    }
    if (holder != 0)
        manager->endPeerPairing(holder, false, false);
    for (quint64 token : std::as_const(claimed))
        manager->releaseActivePairing(token);
    manager->resetPeerPromptPauseForTesting();
}

PELMORA_TEST_MAIN(TestPairingManager)
#include "tst_pairingmanager.moc"
