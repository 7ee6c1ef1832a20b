#pragma once

#include <QString>

// The LAN feature's settings. For now: the command-line overrides of this run.
class LanSettings
{
public:
    struct RuntimeOverrides
    {
        int port = -1;          // -1 not given; 0 given but not a number
        QString profileSuffix;  // empty when not given
        bool enabled = false;   // can only switch LAN on
        QString deviceName;     // empty when not given
    };

    static void setRuntimeOverrides(const RuntimeOverrides &overrides);
    static RuntimeOverrides runtimeOverrides();
    static QString profileSuffix();

    static quint16 port();
    static bool isEnabled();
    static QString deviceName();

    static constexpr quint16 DefaultPort = 45820;
};
