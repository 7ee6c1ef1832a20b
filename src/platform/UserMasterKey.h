#pragma once

#include "platform/MasterKeySource.h"

#include <QByteArray>
#include <QList>

#include <memory>

// The per-user master key that protects secrets at rest (the Linux stand-in
// for a per-user data protection service). The source is chosen once per
// run, the first of the configured sources that yields a key, and one log
// line names it (never the key). Thread-safe: callers get copies.
class UserMasterKey
{
public:
    struct Key
    {
        quint8 source = 0;
        QByteArray bytes; // empty when no source is usable
    };

    // The key new blobs are sealed under.
    static Key activeKey();
    // The key of the given source, for opening a blob that names it.
    static Key keyForSource(quint8 source);

    // Replaces the sources (in order of preference) and forgets the choice
    // and cached keys; the default is the keyring, then the key file.
    static void setSources(QList<std::shared_ptr<MasterKeySource>> sources);
    static void resetToDefaultSources();
};
