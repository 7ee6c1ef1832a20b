#include "lan/protocol/LanSessionCrypto.h"

#include "lan/protocol/LanCrypto.h"
#include "lan/protocol/LanCryptoLabels.h"

#include <QtEndian>

namespace {
QByteArray lanSessionCryptoLabel(const char *label)
{
    return QByteArray(label);
}

bool lanSessionCryptoNonces(const QByteArray &a, const QByteArray &b)
{
    return a.size() == LanSessionCrypto::NonceSize && b.size() == LanSessionCrypto::NonceSize;
}

QByteArray lanSessionCryptoProof(const char *label, const QByteArray &secret, const QByteArray &clientNonce,
                                 const QByteArray &serverNonce)
{
    if (secret.isEmpty() || !lanSessionCryptoNonces(clientNonce, serverNonce))
        return {};
    return LanCrypto::hmacSha256(secret, lanSessionCryptoLabel(label) + clientNonce + serverNonce);
}

void lanSessionCryptoAppendLength(QByteArray *out, const QByteArray &utf8)
{
    char length[4];
    qToBigEndian<quint32>(quint32(utf8.size()), length);
    out->append(length, 4);
    out->append(utf8);
}
} // namespace

QByteArray LanSessionCrypto::serverProof(const QByteArray &secret, const QByteArray &clientNonce,
                                         const QByteArray &serverNonce)
{
    return lanSessionCryptoProof(LanCryptoLabels::ServerProof, secret, clientNonce, serverNonce);
}

QByteArray LanSessionCrypto::clientProof(const QByteArray &secret, const QByteArray &clientNonce,
                                         const QByteArray &serverNonce)
{
    return lanSessionCryptoProof(LanCryptoLabels::ClientProof, secret, clientNonce, serverNonce);
}

bool LanSessionCrypto::proofMatches(const QByteArray &expected, const QByteArray &received)
{
    return !expected.isEmpty() && LanCrypto::equalConstantTime(expected, received);
}

bool LanSessionCrypto::deriveDirectionKeys(const QByteArray &secret, const QByteArray &clientNonce,
                                           const QByteArray &serverNonce, QByteArray *clientToHost,
                                           QByteArray *hostToClient)
{
    if (!clientToHost || !hostToClient || secret.isEmpty() || !lanSessionCryptoNonces(clientNonce, serverNonce))
        return false;
    QByteArray key = LanCrypto::deriveSessionKey(secret, clientNonce, serverNonce);
    if (key.size() != KeySize) {
        LanCrypto::wipe(&key);
        return false;
    }
    *clientToHost = LanCrypto::hmacSha256(key, lanSessionCryptoLabel(LanCryptoLabels::ClientToHostRecordKey));
    *hostToClient = LanCrypto::hmacSha256(key, lanSessionCryptoLabel(LanCryptoLabels::HostToClientRecordKey));
    LanCrypto::wipe(&key);
    return clientToHost->size() == KeySize && hostToClient->size() == KeySize;
}

QByteArray LanSessionCrypto::pairCommitment(const QByteArray &clientPublic, const QByteArray &clientNonce)
{
    if (clientPublic.size() != KeySize || clientNonce.size() != NonceSize)
        return {};
    return LanCrypto::sha256(lanSessionCryptoLabel(LanCryptoLabels::PairCommit) + clientPublic + clientNonce);
}

QByteArray LanSessionCrypto::pairTranscript(const QString &clientId, const QString &hostId,
                                            const QByteArray &clientPublic, const QByteArray &hostPublic,
                                            const QByteArray &clientNonce, const QByteArray &hostNonce)
{
    if (clientId.isEmpty() || hostId.isEmpty() || clientPublic.size() != KeySize || hostPublic.size() != KeySize
        || !lanSessionCryptoNonces(clientNonce, hostNonce))
        return {};
    QByteArray data = lanSessionCryptoLabel(LanCryptoLabels::PairTranscript);
    lanSessionCryptoAppendLength(&data, clientId.toUtf8());
    lanSessionCryptoAppendLength(&data, hostId.toUtf8());
    data += clientPublic + hostPublic + clientNonce + hostNonce;
    return LanCrypto::sha256(data);
}

QString LanSessionCrypto::pairCode(const QByteArray &transcript)
{
    if (transcript.isEmpty())
        return {};
    return LanCrypto::pairingCode(lanSessionCryptoLabel(LanCryptoLabels::PairCode), transcript);
}

bool LanSessionCrypto::pairSecret(QByteArray *privateKey, const QByteArray &peerPublic, const QByteArray &clientNonce,
                                  const QByteArray &hostNonce, const QByteArray &transcript, QByteArray *secret)
{
    if (!privateKey)
        return false;
    QByteArray shared;
    const bool agreed = secret && !transcript.isEmpty() && lanSessionCryptoNonces(clientNonce, hostNonce)
        && LanCrypto::x25519Derive(*privateKey, peerPublic, &shared);
    LanCrypto::wipe(privateKey);
    if (!agreed) {
        LanCrypto::wipe(&shared);
        return false;
    }
    QByteArray derived = LanCrypto::hkdfSha256(shared, clientNonce + hostNonce,
                                               lanSessionCryptoLabel(LanCryptoLabels::PairSecretInfo) + transcript,
                                               KeySize);
    LanCrypto::wipe(&shared);
    if (derived.size() != KeySize) {
        LanCrypto::wipe(&derived);
        return false;
    }
    *secret = derived;
    LanCrypto::wipe(&derived);
    return true;
}

QByteArray LanSessionCrypto::hostConfirm(const QByteArray &secret, const QByteArray &transcript)
{
    if (secret.size() != KeySize || transcript.isEmpty())
        return {};
    return LanCrypto::hmacSha256(secret, lanSessionCryptoLabel(LanCryptoLabels::PairHostConfirm) + transcript);
}

QByteArray LanSessionCrypto::clientConfirm(const QByteArray &secret, const QByteArray &transcript)
{
    if (secret.size() != KeySize || transcript.isEmpty())
        return {};
    return LanCrypto::hmacSha256(secret, lanSessionCryptoLabel(LanCryptoLabels::PairClientConfirm) + transcript);
}
