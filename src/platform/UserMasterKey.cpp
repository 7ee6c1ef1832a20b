#include "platform/UserMasterKey.h"

#include "platform/FileMasterKeySource.h"
#include "platform/SecretServiceMasterKeySource.h"

#include <QHash>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>

#include <openssl/crypto.h>

namespace {
Q_LOGGING_CATEGORY(lcMasterKey, "pelmora.lan.secrets")

struct MasterKeyState
{
    QMutex mutex;
    bool configured = false;
    QList<std::shared_ptr<MasterKeySource>> sources;
    bool chosen = false;
    bool failureLogged = false;
    quint8 activeSource = 0;
    QHash<quint8, QByteArray> keys;
};

MasterKeyState &masterKeyState()
{
    static MasterKeyState state;
    return state;
}

QList<std::shared_ptr<MasterKeySource>> defaultMasterKeySources()
{
    return {std::make_shared<SecretServiceMasterKeySource>(), std::make_shared<FileMasterKeySource>()};
}

void forgetMasterKeys(MasterKeyState &state)
{
    for (auto it = state.keys.begin(); it != state.keys.end(); ++it)
        OPENSSL_cleanse(it.value().data(), size_t(it.value().size()));
    state.keys.clear();
    state.chosen = false;
    state.failureLogged = false;
    state.activeSource = 0;
}

// Caller holds the lock.
bool loadMasterKeyLocked(MasterKeyState &state, MasterKeySource &source, QByteArray *key, QString *error)
{
    const auto cached = state.keys.constFind(source.id());
    if (cached != state.keys.constEnd()) {
        *key = cached.value();
        return true;
    }
    QByteArray loaded;
    if (!source.loadKey(&loaded, error) || loaded.size() != 32) {
        OPENSSL_cleanse(loaded.data(), size_t(loaded.size()));
        return false;
    }
    state.keys.insert(source.id(), loaded);
    *key = loaded;
    return true;
}

void ensureMasterKeySourcesLocked(MasterKeyState &state)
{
    if (!state.configured) {
        state.sources = defaultMasterKeySources();
        state.configured = true;
    }
}
} // namespace

UserMasterKey::Key UserMasterKey::activeKey()
{
    MasterKeyState &state = masterKeyState();
    QMutexLocker locker(&state.mutex);
    ensureMasterKeySourcesLocked(state);
    Key result;
    if (state.chosen) {
        result.source = state.activeSource;
        result.bytes = state.keys.value(state.activeSource);
        return result;
    }
    QStringList failures;
    for (const auto &source : std::as_const(state.sources)) {
        QString error;
        if (loadMasterKeyLocked(state, *source, &result.bytes, &error)) {
            state.chosen = true;
            state.activeSource = source->id();
            result.source = source->id();
            qCInfo(lcMasterKey).noquote() << "LAN secrets at rest are protected with the" << source->name();
            return result;
        }
        failures << source->name() + QStringLiteral(": ") + error;
    }
    // Tried again on the next call (a keyring may be unlocked meanwhile),
    // but reported once.
    if (!state.failureLogged) {
        state.failureLogged = true;
        qCWarning(lcMasterKey).noquote() << "No key source for LAN secrets at rest:"
                                         << failures.join(QStringLiteral("; "));
    }
    return result;
}

UserMasterKey::Key UserMasterKey::keyForSource(quint8 sourceId)
{
    MasterKeyState &state = masterKeyState();
    QMutexLocker locker(&state.mutex);
    ensureMasterKeySourcesLocked(state);
    Key result;
    result.source = sourceId;
    for (const auto &source : std::as_const(state.sources)) {
        if (source->id() != sourceId)
            continue;
        QString error;
        loadMasterKeyLocked(state, *source, &result.bytes, &error);
        break;
    }
    return result;
}

void UserMasterKey::setSources(QList<std::shared_ptr<MasterKeySource>> sources)
{
    MasterKeyState &state = masterKeyState();
    QMutexLocker locker(&state.mutex);
    forgetMasterKeys(state);
    state.sources = std::move(sources);
    state.configured = true;
}

void UserMasterKey::resetToDefaultSources()
{
    MasterKeyState &state = masterKeyState();
    QMutexLocker locker(&state.mutex);
    forgetMasterKeys(state);
    state.sources = defaultMasterKeySources();
    state.configured = true;
}
