#pragma once

#include "platform/DiscoveryFirewall.h"

// Linux has no per-program firewall rules and no private network profile:
// whichever firewall runs (nftables, firewalld, ufw) belongs to the
// administrator, so this layer changes nothing and reports the rule as not
// managed; the caller logs which UDP port to allow.
class LinuxDiscoveryFirewall : public DiscoveryFirewall
{
public:
    Outcome ensureInboundUdpRule(const Rule &rule) override;
};
