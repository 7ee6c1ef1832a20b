#pragma once

// Setting up the LAN tests that run against the test peer: a fresh state for
// this process, free folders, and this process's manager paired with the
// peer.

#include "TestSupport.h"

#include "LanTestTree.h"

#include "app/AppSettingsStore.h"
#include "lan/protocol/LanSettings.h"
#include "lan/protocol/PeerRegistry.h"
#include "lan/service/LanNetworkWorker.h"
#include "lan/service/LanTransferManager.h"

#include <QJsonObject>
#include <QList>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QThread>

#include <type_traits>

// A data folder of its own, the settings re-read, no LAN overrides and the
// peer list as that folder has it (none).
inline void lanTestFreshState(const QString &name)
{
    PelmoraTest::useFreshDataRoot(name);
    AppSettingsStore::reload();
    LanSettings::setRuntimeOverrides({});
    PeerRegistry::instance()->load();
}

// A folder path below the sandbox used by nobody yet: `area/name-N`.
inline QString lanTestFreshDir(const char *area, const char *name)
{
    static int counter = 0;
    return PelmoraTest::sandboxRoot()
           + QStringLiteral("/%1/%2-%3").arg(QLatin1String(area), QLatin1String(name)).arg(++counter);
}

// The ids of the shares the test peer announced at its start ("share"
// lines), in the order of its --share arguments; empty if one failed.
inline QStringList lanTestPeerShareIds(const QList<QJsonObject> &peerLines)
{
    QStringList ids;
    for (const QJsonObject &line : peerLines) {
        if (line.value(QStringLiteral("event")).toString() != QLatin1String("share"))
            continue;
        if (!line.value(QStringLiteral("error")).toString().isEmpty())
            return {};
        ids << line.value(QStringLiteral("shareId")).toString();
    }
    return ids;
}

namespace LanTestSetupDetail {

// Connects for pairing, trusts the peer at the prompt and waits for the
// outcome: the steps pairing takes on a worker and on the manager alike.
template<typename Pairer>
bool pair(Pairer *pairer, quint16 port, int timeoutMs)
{
    const auto fail = [](const QString &what) {
        qWarning("pairing with the test peer: %s", qPrintable(what));
        return false;
    };
    QSignalSpy prompts(pairer, &Pairer::pairingPrompt);
    QSignalSpy paired(pairer, &Pairer::pairingFinished);
    if constexpr (std::is_same_v<Pairer, LanNetworkWorker>)
        pairer->connectForPair(QStringLiteral("127.0.0.1"), port);
    else
        pairer->connectAndPair(QStringLiteral("127.0.0.1"), port);
    if (!QTest::qWaitFor([&prompts] { return prompts.size() == 1; }, timeoutMs))
        return fail(QStringLiteral("no pairing prompt"));
    pairer->completePairing(prompts.at(0).at(0).template value<LanPairingPrompt>().connectionId, true, true);
    if (!QTest::qWaitFor([&paired] { return paired.size() == 1; }, timeoutMs))
        return fail(QStringLiteral("pairing did not finish"));
    if (!paired.at(0).at(0).toBool())
        return fail(paired.at(0).at(1).toString());
    return true;
}

} // namespace LanTestSetupDetail

// Pairs `worker` with the test peer listening on `port`, trusting it.
// False, with a warning saying which step failed, if any step does not
// complete within `timeoutMs`.
inline bool lanTestPairWorker(LanNetworkWorker &worker, quint16 port, int timeoutMs = 20000)
{
    return LanTestSetupDetail::pair(&worker, port, timeoutMs);
}

// Switches the LAN on over 127.0.0.1 and pairs this process's manager with
// the peer listening on `port`, trusting it. False, with a warning saying
// which step failed, if any step does not complete within `timeoutMs`.
inline bool lanTestPairManager(quint16 port, int timeoutMs = 20000)
{
    lanTestUseLoopback();
    LanTransferManager *manager = LanTransferManager::instance();
    manager->initialize();
    if (!QTest::qWaitFor([manager] { return manager->isListening(); }, timeoutMs)) {
        qWarning("pairing with the test peer: not listening");
        return false;
    }
    return LanTestSetupDetail::pair(manager, port, timeoutMs);
}

// The sessions the manager's LAN worker holds, counted on the worker's own
// thread; 0 while the manager has no worker. A test waits for 0 before it
// ends, so no session of it closes (and logs) while the next one starts.
inline int lanTestManagerSessionCount()
{
    LanNetworkWorker *worker = LanTransferManager::instance()->workerForTesting();
    if (!worker)
        return 0;
    if (worker->thread() == QThread::currentThread())
        return worker->sessionCount();
    int count = 0;
    QMetaObject::invokeMethod(
        worker, [worker] { return worker->sessionCount(); }, Qt::BlockingQueuedConnection, &count);
    return count;
}
