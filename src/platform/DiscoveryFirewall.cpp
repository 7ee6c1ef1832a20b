#include "platform/DiscoveryFirewall.h"

#include "platform/LinuxDiscoveryFirewall.h"

#include <atomic>

namespace {
std::atomic<DiscoveryFirewall *> g_discoveryFirewallInstalled{nullptr};
}

DiscoveryFirewall::~DiscoveryFirewall() = default;

DiscoveryFirewall *DiscoveryFirewall::instance()
{
    if (DiscoveryFirewall *installed = g_discoveryFirewallInstalled.load())
        return installed;
    static LinuxDiscoveryFirewall system;
    return &system;
}

void DiscoveryFirewall::setInstance(DiscoveryFirewall *firewall)
{
    g_discoveryFirewallInstalled.store(firewall);
}
