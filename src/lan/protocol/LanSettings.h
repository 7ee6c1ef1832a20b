#pragma once

#include <QString>

// The LAN feature's settings: the command-line overrides of this run and the
// user's switches, name, port, receive folder and hash check. With a test
// profile every key but the intro flag gets "/<profile>" appended, so two
// instances on one PC keep separate values. Setters save the file at once.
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
    static void setPort(quint16 port); // 0 stores the default port
    static bool isEnabled();
    static void setEnabled(bool enabled);
    static QString deviceName();
    static void setDeviceName(const QString &name);
    static bool discoveryEnabled();
    static void setDiscoveryEnabled(bool enabled);
    static bool notifyRemoteActivity();
    static void setNotifyRemoteActivity(bool notify);
    static bool verifyHash();
    static void setVerifyHash(bool verify);
    // The stored folder, or the default when none is stored (not written back).
    static QString lastReceiveDirectory();
    static void setLastReceiveDirectory(const QString &path);
    // The Downloads folder (the home folder when there is none) + "Pelmora".
    static QString defaultReceiveDirectory();

    static constexpr quint16 DefaultPort = 45820;
};
