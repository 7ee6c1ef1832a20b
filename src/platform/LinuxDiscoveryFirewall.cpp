#include "platform/LinuxDiscoveryFirewall.h"

DiscoveryFirewall::Outcome LinuxDiscoveryFirewall::ensureInboundUdpRule(const Rule &)
{
    Outcome outcome;
    outcome.managed = false;
    outcome.ok = true;
    return outcome;
}
