#include "lan/service/LanDiscoveryResponder.h"

#include "lan/protocol/LanClock.h"
#include "lan/protocol/LanProtocol.h"
#include "lan/protocol/LanSettings.h"
#include "lan/service/LanDiscoveryProtocol.h"

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QUdpSocket>

namespace {
constexpr qint64 kLanDiscoveryResponderMaxRead = 65507;
}

LanDiscoveryResponder::LanDiscoveryResponder(QObject *parent)
    : QObject(parent)
{
}

LanDiscoveryResponder::~LanDiscoveryResponder()
{
    stop();
}

bool LanDiscoveryResponder::start(quint16 port)
{
    stop();
    if (port == 0)
        return false;
    auto *socket = new QUdpSocket(this);
    // On Linux both hints come down to SO_REUSEADDR.
    if (!socket->bind(QHostAddress::AnyIPv4, port,
                      QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)) {
        delete socket;
        return false;
    }
    m_socket = socket;
    connect(m_socket, &QUdpSocket::readyRead, this, &LanDiscoveryResponder::onReadyRead);
    return true;
}

void LanDiscoveryResponder::stop()
{
    m_recentRequests.clear();
    m_windowStarts.clear();
    m_windowCounts.clear();
    if (!m_socket)
        return;
    QUdpSocket *socket = m_socket;
    m_socket = nullptr;
    socket->disconnect(this);
    socket->close();
    delete socket;
}

bool LanDiscoveryResponder::isRunning() const
{
    return m_socket && m_socket->state() == QAbstractSocket::BoundState;
}

quint16 LanDiscoveryResponder::boundPort() const
{
    return m_socket ? m_socket->localPort() : 0;
}

QByteArray LanDiscoveryResponder::responseFor(const QByteArray &datagram, const QHostAddress &sender)
{
    return evaluate(datagram, sender).response;
}

void LanDiscoveryResponder::onReadyRead()
{
    while (m_socket && m_socket->hasPendingDatagrams()) {
        const qint64 size = m_socket->pendingDatagramSize();
        if (size < 0)
            break;
        QByteArray buffer(int(qMin(size, kLanDiscoveryResponderMaxRead)), Qt::Uninitialized);
        QHostAddress sender;
        quint16 senderPort = 0;
        const qint64 read = m_socket->readDatagram(buffer.data(), buffer.size(), &sender, &senderPort);
        if (read < 0)
            continue;
        buffer.truncate(int(read));
        if (size > LanDiscoveryProtocol::MaxDatagramBytes) {
            noteInvalid();
            continue;
        }
        const Evaluation evaluation = evaluate(buffer, sender);
        if (evaluation.invalid)
            noteInvalid();
        if (!evaluation.response.isEmpty() && senderPort != 0 && m_socket)
            m_socket->writeDatagram(evaluation.response, sender, senderPort);
    }
}

LanDiscoveryResponder::Evaluation LanDiscoveryResponder::evaluate(const QByteArray &datagram,
                                                                  const QHostAddress &sender)
{
    Evaluation evaluation;
    if (!LanSettings::isEnabled() || !LanSettings::discoveryEnabled())
        return evaluation;
    // Someone outside the local networks is neither answered nor logged.
    if (!LanDiscoveryProtocol::isLocalNetworkSender(sender))
        return evaluation;
    const LanDiscoveryProtocol::DiscoverRequest request = LanDiscoveryProtocol::parseDiscoverRequest(datagram);
    if (!request.valid) {
        evaluation.invalid = !datagram.isEmpty();
        return evaluation;
    }
    if (rateLimited(sender, request.requestId))
        return evaluation;
    evaluation.response = LanDiscoveryProtocol::buildDiscoverResponse(
        request.requestId, LanSettings::deviceId(), LanSettings::deviceName(),
        QStringLiteral("desktop"), QStringLiteral("linux"), LanSettings::port(),
        LanProtocol::ProtocolVersion);
    return evaluation;
}

void LanDiscoveryResponder::pruneWindows(qint64 now)
{
    for (auto it = m_windowStarts.begin(); it != m_windowStarts.end();) {
        if (now - it.value() > WindowMs) {
            m_windowCounts.remove(it.key());
            it = m_windowStarts.erase(it);
        } else {
            ++it;
        }
    }
}

bool LanDiscoveryResponder::rateLimited(const QHostAddress &sender, const QString &requestId)
{
    const qint64 now = LanClock::nowMs();
    const QString ip = LanDiscoveryProtocol::senderIpv4Address(sender);
    if (ip.isEmpty() || requestId.isEmpty())
        return true;

    if (m_recentRequests.size() > PruneAbove) {
        for (auto it = m_recentRequests.begin(); it != m_recentRequests.end();) {
            if (it.value() < now - WindowMs)
                it = m_recentRequests.erase(it);
            else
                ++it;
        }
    }
    // A sender's window that ended can start afresh whenever it asks again,
    // so old windows are dropped the same way.
    if (m_windowStarts.size() > PruneAbove && !m_windowStarts.contains(ip))
        pruneWindows(now);

    qint64 start = m_windowStarts.value(ip, 0);
    if (start == 0 || now - start > WindowMs) {
        if (start == 0 && m_windowStarts.size() >= TableCap)
            return true;
        m_windowStarts.insert(ip, now);
        m_windowCounts.insert(ip, 0);
        start = now;
    } else if (m_windowCounts.value(ip, 0) >= MaxAnswersPerWindow) {
        return true;
    }

    const QString key = ip + QLatin1Char('|') + requestId;
    const qint64 last = m_recentRequests.value(key, 0);
    if (last != 0 && now - last <= RepeatMs - 1)
        return true;
    if (last == 0 && m_recentRequests.size() >= RecentCap)
        return true;

    m_recentRequests.insert(key, now);
    m_windowCounts[ip] += 1;
    return false;
}

void LanDiscoveryResponder::noteInvalid()
{
    const qint64 now = LanClock::nowMs();
    if (now - m_lastInvalidLogMs <= 1999)
        return;
    m_lastInvalidLogMs = now;
    const QString line = QStringLiteral("[LAN][Discovery] ignored invalid datagram");
    LanDiscoveryProtocol::logLanDiscovery(line);
    emit logMessage(line);
}
