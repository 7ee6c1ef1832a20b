#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

// Makes sure discover requests can reach this program: one inbound UDP allow
// rule "Pelmora Discovery UDP" on the port through the system's firewall layer
// (DiscoveryFirewall). Where the system layer manages no rule (Linux), it only
// logs which UDP port to allow. Success and failure are reported only through
// the log callback, which may be empty.
void ensureLanDiscoveryFirewallRule(quint16 port, const std::function<void(const QString &)> &log);

// The rule's fixed name and description.
namespace LanDiscoveryFirewall {
QString ruleName();
QString ruleDescription();
} // namespace LanDiscoveryFirewall
