#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Where the per-user master key that protects secrets at rest lives. Each
// source has a fixed id that is stored in every protected blob, so a blob is
// always opened with the key it was sealed under.
class MasterKeySource
{
public:
    enum Id : quint8 {
        Keyring = 1,
        File = 2,
        TestOnly = 0xF0,
    };

    virtual ~MasterKeySource() = default;
    virtual quint8 id() const = 0;
    // For the one log line per run; never holds key material.
    virtual QString name() const = 0;
    // The 32-byte key, created on first use. False (key untouched) when the
    // source is not usable; the error is for logs and holds no key bytes.
    virtual bool loadKey(QByteArray *key, QString *error) = 0;
};
