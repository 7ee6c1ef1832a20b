#include "lan/protocol/LanPairedDevices.h"

#include "lan/protocol/PeerRegistry.h"

#include <QMutex>
#include <QMutexLocker>

namespace {
QMutex &testMutex()
{
    static QMutex mutex;
    return mutex;
}

LanPairedDevices::Test &installedTest()
{
    static LanPairedDevices::Test test;
    return test;
}
} // namespace

bool LanPairedDevices::isPaired(const QString &deviceId)
{
    Test test;
    {
        QMutexLocker locker(&testMutex());
        test = installedTest();
    }
    if (deviceId.trimmed().isEmpty())
        return false;
    if (test)
        return test(deviceId);
    const LanPeerInfo peer = PeerRegistry::instance()->peer(deviceId);
    return !peer.deviceId.isEmpty() && peer.trusted;
}

void LanPairedDevices::setTest(Test test)
{
    QMutexLocker locker(&testMutex());
    installedTest() = std::move(test);
}
