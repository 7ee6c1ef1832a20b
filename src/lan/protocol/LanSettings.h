#pragma once

#include <QString>

#include <functional>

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
        // The address the LAN server listens on; empty means every address.
        // Tests and the test peer keep to 127.0.0.1 with it, or to
        // ::ffff:127.0.0.1 to listen there as on every address (IPv4 peers
        // seen as IPv4-mapped).
        QString listenAddress;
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

    // Size of the file-data pieces a sending session reads and sends,
    // clamped to MinChunkBytes..MaxChunkBytes on read and on write.
    static int chunkBytes();
    static void setChunkBytes(int bytes);
    // The one-time LAN introduction; shared by every profile.
    static bool introShown();
    static void setIntroShown(bool shown);

    // This PC's identity among peers: made on the first read (one id even
    // when two threads ask first) and kept in the settings from then on.
    static QString deviceId();
    // The calling thread's own identity (trimmed); a non-empty value wins
    // over everything else for that thread only.
    static void setThreadLocalIdentity(const QString &deviceId, const QString &deviceName);

    // Where the device name falls back to when nothing else names the PC.
    // The default asks the system for the host name; tests install their own.
    using HostNameSource = std::function<QString()>;
    static void setHostNameSourceForTesting(HostNameSource source);

    // "<data>/network" ("<data>/network/profiles/<profile>" with a profile),
    // created with every missing parent, owner-only (0700), on every call;
    // returned even when it cannot be created.
    static QString networkDirectory();
    static QString peersFilePath();
    static QString secretsFilePath();
    static QString historyFilePath();
    static QString securityLogFilePath();
    static QString activityLogFilePath();
    static QString sharesFilePath();

    static constexpr quint16 DefaultPort = 45820;
    static constexpr int DefaultChunkBytes = 4 * 1024 * 1024;
    static constexpr int MinChunkBytes = 1024 * 1024;
    static constexpr int MaxChunkBytes = 8 * 1024 * 1024;
};
