#include "lan/service/LanDiscoveryService.h"

#include "lan/protocol/LanSettings.h"
#include "lan/service/LanDiscoveryFirewall.h"
#include "lan/service/LanDiscoveryProtocol.h"
#include "lan/service/LanDiscoveryResponder.h"

#include <QHostAddress>

LanDiscoveryService::LanDiscoveryService(QObject *parent)
    : QObject(parent)
    , m_responder(new LanDiscoveryResponder(this))
{
    connect(m_responder, &LanDiscoveryResponder::logMessage, this, &LanDiscoveryService::logMessage);
}

LanDiscoveryService::~LanDiscoveryService()
{
    stop();
}

void LanDiscoveryService::applySettings()
{
    const quint16 port = LanSettings::port();
    if (!LanSettings::isEnabled() || !LanSettings::discoveryEnabled() || port == 0) {
        stop();
        return;
    }
    if (m_responder->isRunning() && m_responder->boundPort() == port)
        return;
    stop();
    ensureLanDiscoveryFirewallRule(port, [this](const QString &line) { log(line); });
    if (m_responder->start(port)) {
        log(QStringLiteral("[LAN][Discovery] responder started port=%1").arg(port));
    } else {
        log(QStringLiteral("[LAN][Discovery] responder bind failed port=%1").arg(port));
        log(QStringLiteral("[LAN][Discovery] firewall may be blocking Pelmora UDP on private networks"));
    }
}

void LanDiscoveryService::stop()
{
    if (!m_responder || !m_responder->isRunning())
        return;
    m_responder->stop();
    log(QStringLiteral("[LAN][Discovery] responder stopped"));
}

bool LanDiscoveryService::isRunning() const
{
    return m_responder && m_responder->isRunning();
}

quint16 LanDiscoveryService::boundPort() const
{
    return m_responder ? m_responder->boundPort() : 0;
}

QByteArray LanDiscoveryService::responseFor(const QByteArray &datagram, const QHostAddress &sender)
{
    return m_responder ? m_responder->responseFor(datagram, sender) : QByteArray();
}

void LanDiscoveryService::log(const QString &line)
{
    LanDiscoveryProtocol::logLanDiscovery(line);
    emit logMessage(line);
}
