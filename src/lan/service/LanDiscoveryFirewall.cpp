#include "lan/service/LanDiscoveryFirewall.h"

#include "platform/DiscoveryFirewall.h"

#include <QCoreApplication>
#include <QDir>

namespace LanDiscoveryFirewall {
QString ruleName()
{
    return QStringLiteral("Pelmora Discovery UDP");
}

QString ruleDescription()
{
    return QStringLiteral("Pelmora device discovery (UDP, private networks only)");
}
} // namespace LanDiscoveryFirewall

void ensureLanDiscoveryFirewallRule(quint16 port, const std::function<void(const QString &)> &log)
{
    const auto write = [&log](const QString &line) {
        if (log)
            log(line);
    };
    if (port == 0)
        return;
    const QString application = QCoreApplication::instance()
        ? QDir::toNativeSeparators(QCoreApplication::applicationFilePath())
        : QString();
    if (application.isEmpty()) {
        write(QStringLiteral("[LAN][Discovery] firewall private UDP rule skipped (application path unavailable)"));
        return;
    }
    DiscoveryFirewall::Rule rule;
    rule.name = LanDiscoveryFirewall::ruleName();
    rule.description = LanDiscoveryFirewall::ruleDescription();
    rule.applicationPath = application;
    rule.port = port;
    const DiscoveryFirewall::Outcome outcome = DiscoveryFirewall::instance()->ensureInboundUdpRule(rule);
    if (!outcome.managed) {
        write(QStringLiteral("[LAN][Discovery] firewall rule not managed on this system; allow inbound UDP port=%1 "
                             "from the local network if a firewall filters it")
                  .arg(port));
        return;
    }
    if (outcome.dropsUnicastReplies)
        write(QStringLiteral("[LAN][Discovery] firewall private profile drops unicast responses to broadcast. "
                             "Discovery responses may not arrive."));
    if (!outcome.ok) {
        write(QStringLiteral("[LAN][Discovery] firewall private UDP rule not added hr=%1 port=%2. "
                             "Responses may not arrive until Pelmora is allowed on private networks.")
                  .arg(outcome.code, 8, 16, QLatin1Char('0'))
                  .arg(port));
        return;
    }
    write(QStringLiteral("[LAN][Discovery] firewall private UDP rule ready port=%1").arg(port));
}
