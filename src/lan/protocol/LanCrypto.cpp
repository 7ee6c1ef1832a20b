#include "lan/protocol/LanCrypto.h"

#include "lan/protocol/LanAead.h"
#include "lan/protocol/LanCryptoLabels.h"
#include "platform/UserMasterKey.h"

#include <QRandomGenerator>
#include <QtEndian>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <memory>

namespace {
struct LanCryptoPkeyFree
{
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
};
struct LanCryptoPkeyCtxFree
{
    void operator()(EVP_PKEY_CTX *p) const { EVP_PKEY_CTX_free(p); }
};
using LanCryptoPkey = std::unique_ptr<EVP_PKEY, LanCryptoPkeyFree>;
using LanCryptoPkeyCtx = std::unique_ptr<EVP_PKEY_CTX, LanCryptoPkeyCtxFree>;

const unsigned char *lanCryptoBytes(const QByteArray &a)
{
    return reinterpret_cast<const unsigned char *>(a.constData());
}

QByteArray lanCryptoAtRestContext(quint8 version, quint8 source)
{
    QByteArray aad;
    aad.append(char(version));
    aad.append(char(source));
    aad.append(LanCryptoLabels::AtRestContext);
    return aad;
}
} // namespace

QByteArray LanCrypto::sha256(const QByteArray &data)
{
    QByteArray digest(SHA256_DIGEST_LENGTH, Qt::Uninitialized);
    SHA256(lanCryptoBytes(data), size_t(data.size()), reinterpret_cast<unsigned char *>(digest.data()));
    return digest;
}

QByteArray LanCrypto::hmacSha256(const QByteArray &key, const QByteArray &message)
{
    QByteArray mac(SHA256_DIGEST_LENGTH, Qt::Uninitialized);
    unsigned int length = 0;
    // An empty key still needs a valid pointer.
    static const unsigned char emptyKey = 0;
    const unsigned char *keyBytes = key.isEmpty() ? &emptyKey : lanCryptoBytes(key);
    if (!HMAC(EVP_sha256(), keyBytes, int(key.size()), lanCryptoBytes(message), size_t(message.size()),
              reinterpret_cast<unsigned char *>(mac.data()), &length)
        || length != SHA256_DIGEST_LENGTH)
        return QByteArray();
    return mac;
}

QByteArray LanCrypto::randomBytes(int count)
{
    if (count <= 0)
        return QByteArray();
    QByteArray bytes(count, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), count) != 1) {
        QRandomGenerator *generator = QRandomGenerator::system();
        for (int i = 0; i < count; ++i)
            bytes[i] = char(generator->generate() >> 24);
    }
    return bytes;
}

QByteArray LanCrypto::deriveSessionKey(const QByteArray &sharedSecret, const QByteArray &firstNonce,
                                       const QByteArray &secondNonce)
{
    QByteArray message;
    message.reserve(qsizetype(sizeof(LanCryptoLabels::SessionKey) - 1) + firstNonce.size() + secondNonce.size());
    message.append(LanCryptoLabels::SessionKey, qsizetype(sizeof(LanCryptoLabels::SessionKey) - 1));
    message.append(firstNonce);
    message.append(secondNonce);
    return hmacSha256(sharedSecret, message);
}

bool LanCrypto::encrypt(const QByteArray &key, const QByteArray &plaintext, QByteArray *output,
                        QByteArrayView associatedData)
{
    if (!output || key.size() != SessionKeySize)
        return false;
    LanAead aead(key);
    QByteArray sealed;
    sealed.reserve(plaintext.size() + LanAead::Overhead);
    if (!aead.seal(randomBytes(LanAead::NonceSize), associatedData, plaintext, &sealed))
        return false;
    *output = std::move(sealed);
    return true;
}

bool LanCrypto::decrypt(const QByteArray &key, const QByteArray &sealed, QByteArray *output,
                        QByteArrayView associatedData)
{
    if (!output || key.size() != SessionKeySize)
        return false;
    LanAead aead(key);
    return aead.open(associatedData, sealed, output);
}

QString LanCrypto::pairingCode(const QByteArray &first, const QByteArray &second)
{
    const QByteArray digest = sha256(first + second);
    const quint32 value = qFromBigEndian<quint32>(digest.constData());
    return QStringLiteral("%1").arg(value % 1000000u, 6, 10, QLatin1Char('0'));
}

bool LanCrypto::x25519Generate(QByteArray *privateKey, QByteArray *publicKey)
{
    if (!privateKey || !publicKey)
        return false;
    LanCryptoPkeyCtx ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_X25519, nullptr));
    EVP_PKEY *raw = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1)
        return false;
    LanCryptoPkey key(raw);
    QByteArray priv(X25519KeySize, Qt::Uninitialized);
    QByteArray pub(X25519KeySize, Qt::Uninitialized);
    size_t privLength = size_t(priv.size());
    size_t pubLength = size_t(pub.size());
    if (EVP_PKEY_get_raw_private_key(key.get(), reinterpret_cast<unsigned char *>(priv.data()), &privLength) != 1
        || EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char *>(pub.data()), &pubLength) != 1
        || privLength != X25519KeySize || pubLength != X25519KeySize) {
        wipe(&priv);
        return false;
    }
    *privateKey = std::move(priv);
    *publicKey = std::move(pub);
    return true;
}

bool LanCrypto::x25519Derive(const QByteArray &privateKey, const QByteArray &peerPublicKey, QByteArray *shared)
{
    if (!shared || privateKey.size() != X25519KeySize || peerPublicKey.size() != X25519KeySize)
        return false;
    LanCryptoPkey own(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, lanCryptoBytes(privateKey),
                                                   size_t(privateKey.size())));
    LanCryptoPkey peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, lanCryptoBytes(peerPublicKey),
                                                   size_t(peerPublicKey.size())));
    if (!own || !peer)
        return false;
    LanCryptoPkeyCtx ctx(EVP_PKEY_CTX_new(own.get(), nullptr));
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1)
        return false;
    QByteArray secret(X25519KeySize, Qt::Uninitialized);
    size_t length = size_t(secret.size());
    if (EVP_PKEY_derive(ctx.get(), reinterpret_cast<unsigned char *>(secret.data()), &length) != 1
        || length != X25519KeySize) {
        wipe(&secret);
        return false;
    }
    // A low-order peer key makes the result all zeros: no secret at all.
    static const char zeros[X25519KeySize] = {};
    if (equalConstantTime(secret, QByteArrayView(zeros, X25519KeySize))) {
        wipe(&secret);
        return false;
    }
    *shared = std::move(secret);
    return true;
}

QByteArray LanCrypto::hkdfSha256(const QByteArray &inputKey, const QByteArray &salt, const QByteArray &info,
                                 int length)
{
    if (length <= 0 || length > 255 * SHA256_DIGEST_LENGTH)
        return QByteArray();
    EVP_KDF *kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    if (!kdf)
        return QByteArray();
    EVP_KDF_CTX *ctx = EVP_KDF_CTX_new(kdf);
    EVP_KDF_free(kdf);
    if (!ctx)
        return QByteArray();
    char digest[] = "SHA256";
    // OpenSSL wants non-const pointers; it does not write through them.
    static unsigned char empty = 0;
    auto param = [](const QByteArray &a) {
        return a.isEmpty() ? &empty : const_cast<unsigned char *>(lanCryptoBytes(a));
    };
    OSSL_PARAM params[5];
    int n = 0;
    params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, param(inputKey), size_t(inputKey.size()));
    if (!salt.isEmpty())
        params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, param(salt), size_t(salt.size()));
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, param(info), size_t(info.size()));
    params[n] = OSSL_PARAM_construct_end();
    QByteArray out(length, Qt::Uninitialized);
    const bool ok = EVP_KDF_derive(ctx, reinterpret_cast<unsigned char *>(out.data()), size_t(length), params) == 1;
    EVP_KDF_CTX_free(ctx);
    if (!ok) {
        wipe(&out);
        return QByteArray();
    }
    return out;
}

bool LanCrypto::equalConstantTime(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    if (a.isEmpty())
        return true;
    return CRYPTO_memcmp(a.data(), b.data(), size_t(a.size())) == 0;
}

void LanCrypto::wipe(QByteArray *bytes)
{
    if (!bytes || bytes->isEmpty()) {
        if (bytes)
            bytes->clear();
        return;
    }
    // data() detaches a shared array; only this copy can be reached here.
    OPENSSL_cleanse(bytes->data(), size_t(bytes->size()));
    bytes->clear();
}

bool LanCrypto::protectData(const QByteArray &plain, QByteArray *output)
{
    if (!output)
        return false;
    UserMasterKey::Key masterKey = UserMasterKey::activeKey();
    if (masterKey.bytes.size() != LanAead::KeySize)
        return false;
    LanAead aead(masterKey.bytes);
    wipe(&masterKey.bytes);
    QByteArray blob;
    blob.reserve(2 + plain.size() + LanAead::Overhead);
    blob.append(char(ProtectedBlobVersion));
    blob.append(char(masterKey.source));
    if (!aead.seal(randomBytes(LanAead::NonceSize), lanCryptoAtRestContext(ProtectedBlobVersion, masterKey.source),
                   plain, &blob))
        return false;
    *output = std::move(blob);
    return true;
}

bool LanCrypto::unprotectData(const QByteArray &blob, QByteArray *output)
{
    if (!output || blob.size() < 2 + LanAead::Overhead || quint8(blob.at(0)) != ProtectedBlobVersion)
        return false;
    const quint8 source = quint8(blob.at(1));
    UserMasterKey::Key masterKey = UserMasterKey::keyForSource(source);
    if (masterKey.bytes.size() != LanAead::KeySize)
        return false;
    LanAead aead(masterKey.bytes);
    wipe(&masterKey.bytes);
    return aead.open(lanCryptoAtRestContext(ProtectedBlobVersion, source), QByteArrayView(blob).sliced(2), output);
}
