#include "lan/service/LanDiscoveryClient.h"

#include "lan/protocol/LanPeerAddress.h"
#include "lan/protocol/LanSettings.h"
#include "platform/UdpBroadcastOption.h"

#include <QHostAddress>
#include <QTimer>
#include <QUdpSocket>
#include <QUuid>

namespace {
// GUI thread only, like every client.
std::function<QList<LanDiscoveryBroadcastTarget>()> &lanDiscoveryClientDefaultTargets()
{
    static std::function<QList<LanDiscoveryBroadcastTarget>()> source;
    return source;
}
} // namespace

void LanDiscoveryClient::setDefaultBroadcastTargetSourceForTest(
    std::function<QList<LanDiscoveryBroadcastTarget>()> source)
{
    lanDiscoveryClientDefaultTargets() = std::move(source);
}

LanDiscoveryClient::LanDiscoveryClient(QObject *parent)
    : QObject(parent)
    , m_resendTimer(new QTimer(this))
    , m_finishTimer(new QTimer(this))
    , m_targetSource(lanDiscoveryClientDefaultTargets())
{
    m_resendTimer->setInterval(ResendIntervalMs);
    m_finishTimer->setInterval(SearchDurationMs);
    m_finishTimer->setSingleShot(true);
    connect(m_resendTimer, &QTimer::timeout, this, &LanDiscoveryClient::onResend);
    connect(m_finishTimer, &QTimer::timeout, this, &LanDiscoveryClient::onFinish);
}

LanDiscoveryClient::~LanDiscoveryClient()
{
    m_resendTimer->stop();
    m_finishTimer->stop();
    closeSocket();
}

quint16 LanDiscoveryClient::localPort() const
{
    return m_socket ? m_socket->localPort() : 0;
}

void LanDiscoveryClient::log(const QString &line)
{
    LanDiscoveryProtocol::logLanDiscovery(line);
    emit logMessage(line);
}

void LanDiscoveryClient::closeSocket()
{
    if (!m_socket)
        return;
    m_socket->disconnect(this);
    m_socket->close();
    delete m_socket;
    m_socket = nullptr;
}

void LanDiscoveryClient::stopSearch()
{
    m_resendTimer->stop();
    m_finishTimer->stop();
    closeSocket();
}

void LanDiscoveryClient::startSearch(quint16 port)
{
    stopSearch();
    m_devices.clear();
    m_deviceIndex.clear();
    m_port = port;
    m_resendCount = 0;
    m_requestId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_localDeviceId = LanSettings::deviceId();
    emit devicesChanged();
    if (port != 0)
        ensureSocket();
    if (port == 0 || !m_socket) {
        onFinish();
        return;
    }
    log(QStringLiteral("[LAN][Discovery] search started request=%1").arg(m_requestId));
    sendRequests();
    m_resendTimer->start();
    m_finishTimer->start();
}

void LanDiscoveryClient::ensureSocket()
{
    if (m_socket)
        return;
    auto *socket = new QUdpSocket(this);
    if (!socket->bind(QHostAddress::AnyIPv4, 0, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
        log(QStringLiteral("[LAN][Discovery] search socket failed error=%1").arg(socket->errorString()));
        delete socket;
        return;
    }
    enableUdpBroadcast(socket->socketDescriptor());
    m_socket = socket;
    connect(m_socket, &QUdpSocket::readyRead, this, &LanDiscoveryClient::onReadyRead);
}

void LanDiscoveryClient::sendRequests()
{
    if (!m_socket || m_port == 0 || m_requestId.isEmpty())
        return;
    const QByteArray datagram = LanDiscoveryProtocol::buildDiscoverRequest(m_requestId);
    if (datagram.isEmpty())
        return;
    const QList<LanDiscoveryBroadcastTarget> targets =
        m_targetSource ? m_targetSource() : lanDiscoveryBroadcastTargets();
    for (const LanDiscoveryBroadcastTarget &target : targets) {
        const qint64 sent = m_socket->writeDatagram(datagram, QHostAddress(target.broadcastAddress), m_port);
        if (sent == datagram.size())
            log(QStringLiteral("[LAN][Discovery] request sent interface=%1 broadcast=%2")
                    .arg(target.interfaceName, target.broadcastAddress));
        else
            log(QStringLiteral("[LAN][Discovery] request send failed interface=%1 broadcast=%2 error=%3")
                    .arg(target.interfaceName, target.broadcastAddress, m_socket->errorString()));
    }
}

void LanDiscoveryClient::onResend()
{
    sendRequests();
    ++m_resendCount;
    if (m_resendCount > 1)
        m_resendTimer->stop();
}

void LanDiscoveryClient::onReadyRead()
{
    while (m_socket && m_socket->hasPendingDatagrams()) {
        const qint64 size = m_socket->pendingDatagramSize();
        if (size < 0)
            break;
        if (size <= LanDiscoveryProtocol::MaxDatagramBytes) {
            QByteArray datagram(int(size), Qt::Uninitialized);
            QHostAddress sender;
            const qint64 read = m_socket->readDatagram(datagram.data(), datagram.size(), &sender);
            if (read >= 0) {
                datagram.truncate(int(read));
                ingestResponse(datagram, sender);
            }
        } else {
            // Oversized: read it away, never look at it.
            QByteArray discard(int(qMin<qint64>(size, 65507)), Qt::Uninitialized);
            m_socket->readDatagram(discard.data(), discard.size());
        }
    }
}

bool LanDiscoveryClient::ingestResponse(const QByteArray &datagram, const QHostAddress &sender)
{
    if (m_requestId.isEmpty())
        return false;
    const QString ip = LanDiscoveryProtocol::senderIpv4Address(sender);
    if (ip.isEmpty() || QHostAddress(ip).isLoopback())
        return false;
    LanDiscoveryProtocol::LanDiscoveredDevice device = LanDiscoveryProtocol::parseDiscoverResponse(datagram);
    if (device.deviceId.isEmpty())
        return false;
    if (device.requestId != m_requestId)
        return false;
    if (!m_localDeviceId.isEmpty() && m_localDeviceId == device.deviceId)
        return false;
    device.address = ip;
    const auto found = m_deviceIndex.constFind(device.deviceId);
    if (found == m_deviceIndex.constEnd()) {
        device.addresses = {ip};
        m_devices.append(device);
        m_deviceIndex.insert(device.deviceId, int(m_devices.size()) - 1);
        log(QStringLiteral("[LAN][Discovery] response device=%1 name=%2 address=%3 port=%4")
                .arg(device.deviceId, device.deviceName, LanPeerAddress::text(ip), QString::number(device.tcpPort)));
    } else {
        LanDiscoveryProtocol::LanDiscoveredDevice &stored = m_devices[found.value()];
        QStringList addresses = stored.addresses;
        if (!addresses.contains(ip))
            addresses.append(ip);
        stored = device;
        stored.addresses = addresses;
        log(QStringLiteral("[LAN][Discovery] duplicate response updated device=%1").arg(device.deviceId));
    }
    emit devicesChanged();
    return true;
}

void LanDiscoveryClient::onFinish()
{
    m_resendTimer->stop();
    const int count = int(m_devices.size());
    log(QStringLiteral("[LAN][Discovery] search finished devices=%1").arg(count));
    if (count == 0)
        log(QStringLiteral("[LAN][Discovery] no responses. Check that peers are running with discovery enabled, "
                           "and that the firewall allows Pelmora UDP on private networks."));
    emit searchFinished(count);
}
