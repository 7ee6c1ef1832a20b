#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Every cryptographic operation of the LAN protocol, on OpenSSL libcrypto.
// Stateless and re-entrant. Nothing here logs: keys, secrets, nonces and
// derived values never reach a log line.
class LanCrypto
{
public:
    static constexpr int SessionKeySize = 32;
    static constexpr int X25519KeySize = 32;

    static QByteArray sha256(const QByteArray &data);
    static QByteArray hmacSha256(const QByteArray &key, const QByteArray &message);
    // A negative count gives an empty array. Falls back to Qt's system
    // generator when the OpenSSL generator reports failure.
    static QByteArray randomBytes(int count);

    // HMAC-SHA-256 under the shared secret over label ‖ first ‖ second.
    static QByteArray deriveSessionKey(const QByteArray &sharedSecret, const QByteArray &firstNonce,
                                       const QByteArray &secondNonce);

    // AES-256-GCM with a fresh random nonce: nonce ‖ ciphertext ‖ tag. The
    // associated data is authenticated, not carried. On failure the output
    // stays untouched.
    static bool encrypt(const QByteArray &key, const QByteArray &plaintext, QByteArray *output,
                        QByteArrayView associatedData = {});
    static bool decrypt(const QByteArray &key, const QByteArray &sealed, QByteArray *output,
                        QByteArrayView associatedData = {});

    // Six decimal digits from SHA-256(first ‖ second).
    static QString pairingCode(const QByteArray &first, const QByteArray &second);

    // Key agreement for pairing without a secret on the wire.
    static bool x25519Generate(QByteArray *privateKey, QByteArray *publicKey);
    // False for keys that are not 32 bytes, and for an all-zero shared
    // secret (a low-order peer key); the output then stays untouched.
    static bool x25519Derive(const QByteArray &privateKey, const QByteArray &peerPublicKey, QByteArray *shared);
    // RFC 5869 HKDF with SHA-256; empty on failure or a length outside 1..8160.
    static QByteArray hkdfSha256(const QByteArray &inputKey, const QByteArray &salt, const QByteArray &info,
                                 int length);

    // Constant-time for equal lengths; different lengths compare unequal.
    static bool equalConstantTime(QByteArrayView a, QByteArrayView b);
    // Overwrites the bytes of the array (detaching first) and empties it.
    static void wipe(QByteArray *bytes);

    // Secrets at rest: AES-256-GCM under the per-user master key of
    // platform/UserMasterKey. Blob: version ‖ key source ‖ nonce ‖
    // ciphertext ‖ tag, with the first two bytes and "Pelmora LAN"
    // authenticated. False with the output untouched on failure.
    static bool protectData(const QByteArray &plain, QByteArray *output);
    static bool unprotectData(const QByteArray &blob, QByteArray *output);

    static constexpr quint8 ProtectedBlobVersion = 1;
};
