#pragma once

#include "platform/MasterKeySource.h"

// The master key in the desktop keyring, through the freedesktop Secret
// Service D-Bus API (what libsecret speaks). Used only when
// DBUS_SESSION_BUS_ADDRESS names a bus on which org.freedesktop.secrets is
// already running with an unlocked default collection: no service is
// started, no bus is autolaunched and no unlock prompt is ever shown. The
// key is one item with the attributes application=pelmora,
// pelmora-key=lan-master; it is created when missing.
class SecretServiceMasterKeySource : public MasterKeySource
{
public:
    // An empty address means DBUS_SESSION_BUS_ADDRESS.
    explicit SecretServiceMasterKeySource(const QString &busAddress = QString());

    quint8 id() const override { return Keyring; }
    QString name() const override;
    bool loadKey(QByteArray *key, QString *error) override;

    static constexpr int KeySize = 32;

private:
    QString m_address;
};
