#pragma once

#include <QString>
#include <QtGlobal>

// The system firewall as far as LAN discovery needs it: one inbound UDP allow
// rule for this program on the LAN port, limited to private networks, found
// again by its name. The program reaches the system layer through instance();
// tests install a fake.
class DiscoveryFirewall
{
public:
    struct Rule
    {
        QString name;
        QString description;
        QString applicationPath;
        quint16 port = 0;
    };

    struct Outcome
    {
        // False when this system's layer keeps no rule at all; the caller then
        // tells the user which port to allow.
        bool managed = false;
        bool ok = false;
        // The failing system result code (meaningful when managed and not ok).
        quint32 code = 0;
        // The private profile drops unicast replies to broadcasts.
        bool dropsUnicastReplies = false;
        bool created = false; // a new rule was added (else an existing one updated)
    };

    virtual ~DiscoveryFirewall();

    // Creates the rule or rewrites the one of that name in place. Runs on the
    // calling thread and returns quickly.
    virtual Outcome ensureInboundUdpRule(const Rule &rule) = 0;

    // The installed layer, else the system's.
    static DiscoveryFirewall *instance();
    // Installs a layer (not owned); nullptr restores the system's.
    static void setInstance(DiscoveryFirewall *firewall);
};
