#pragma once

#include <QByteArray>
#include <QString>

// The derivations of authentication and pairing, in one place for both ends.
// Every byte string here is secret or binds a secret: none of it is ever
// logged. Nonces and keys are 32 bytes; anything else fails.
class LanSessionCrypto
{
public:
    static constexpr int NonceSize = 32;
    static constexpr int KeySize = 32;

    // HMAC-SHA-256 under the shared secret over label ‖ client nonce ‖ server
    // nonce; empty when the secret is empty or a nonce is not 32 bytes.
    static QByteArray serverProof(const QByteArray &secret, const QByteArray &clientNonce,
                                  const QByteArray &serverNonce);
    static QByteArray clientProof(const QByteArray &secret, const QByteArray &clientNonce,
                                  const QByteArray &serverNonce);
    // Compares in constant time; an empty expected proof never matches.
    static bool proofMatches(const QByteArray &expected, const QByteArray &received);

    // The session key from the secret and both auth nonces, and from it the
    // two direction keys: the client seals with clientToHost, the host with
    // hostToClient. False (outputs untouched) on bad input.
    static bool deriveDirectionKeys(const QByteArray &secret, const QByteArray &clientNonce,
                                    const QByteArray &serverNonce, QByteArray *clientToHost,
                                    QByteArray *hostToClient);

    // Pairing: the client's commitment to its public key and nonce.
    static QByteArray pairCommitment(const QByteArray &clientPublic, const QByteArray &clientNonce);
    // The transcript of one pairing: both ids (with 4-byte big-endian UTF-8
    // lengths), both public keys, both nonces. Empty on bad input.
    static QByteArray pairTranscript(const QString &clientId, const QString &hostId, const QByteArray &clientPublic,
                                     const QByteArray &hostPublic, const QByteArray &clientNonce,
                                     const QByteArray &hostNonce);
    // The six digits both users compare.
    static QString pairCode(const QByteArray &transcript);
    // The shared secret: HKDF-SHA-256 over the X25519 result, salt Nc ‖ Nh,
    // info label ‖ T. The private key is wiped whatever the outcome.
    static bool pairSecret(QByteArray *privateKey, const QByteArray &peerPublic, const QByteArray &clientNonce,
                           const QByteArray &hostNonce, const QByteArray &transcript, QByteArray *secret);
    static QByteArray hostConfirm(const QByteArray &secret, const QByteArray &transcript);
    static QByteArray clientConfirm(const QByteArray &secret, const QByteArray &transcript);
};
