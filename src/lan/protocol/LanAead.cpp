#include "lan/protocol/LanAead.h"

#include <openssl/evp.h>

#include <climits>
#include <cstring>

LanAead::LanAead(QByteArrayView key)
{
    if (key.size() != KeySize)
        return;
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    if (!ctx)
        return;
    // The key schedule is built once here; each record only sets its nonce.
    if (EVP_CipherInit_ex(ctx, EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char *>(key.data()),
                          nullptr, 1)
            != 1
        || EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, NonceSize, nullptr) != 1) {
        EVP_CIPHER_CTX_free(ctx);
        return;
    }
    m_ctx = ctx;
}

LanAead::~LanAead()
{
    // Frees (and clears) the key schedule.
    EVP_CIPHER_CTX_free(m_ctx);
}

bool LanAead::sealTo(char *out, QByteArrayView nonce, QByteArrayView associatedData, QByteArrayView plaintext)
{
    if (!m_ctx || !out || nonce.size() != NonceSize || plaintext.size() > MaxPlaintextSize
        || associatedData.size() > INT_MAX)
        return false;
    auto *dst = reinterpret_cast<unsigned char *>(out);
    if (EVP_CipherInit_ex(m_ctx, nullptr, nullptr, nullptr, reinterpret_cast<const unsigned char *>(nonce.data()),
                          1)
        != 1)
        return false;
    int length = 0;
    if (!associatedData.isEmpty()
        && EVP_CipherUpdate(m_ctx, nullptr, &length, reinterpret_cast<const unsigned char *>(associatedData.data()),
                            int(associatedData.size()))
               != 1)
        return false;
    std::memcpy(dst, nonce.data(), NonceSize);
    unsigned char *cipherText = dst + NonceSize;
    int written = 0;
    if (!plaintext.isEmpty()) {
        if (EVP_CipherUpdate(m_ctx, cipherText, &length, reinterpret_cast<const unsigned char *>(plaintext.data()),
                             int(plaintext.size()))
            != 1)
            return false;
        written = length;
    }
    if (EVP_CipherFinal_ex(m_ctx, cipherText + written, &length) != 1)
        return false;
    written += length;
    if (written != plaintext.size())
        return false;
    return EVP_CIPHER_CTX_ctrl(m_ctx, EVP_CTRL_GCM_GET_TAG, TagSize, cipherText + written) == 1;
}

bool LanAead::seal(QByteArrayView nonce, QByteArrayView associatedData, QByteArrayView plaintext, QByteArray *frame)
{
    if (!frame || plaintext.size() > MaxPlaintextSize)
        return false;
    const qsizetype start = frame->size();
    frame->resize(start + plaintext.size() + Overhead);
    if (!sealTo(frame->data() + start, nonce, associatedData, plaintext)) {
        frame->resize(start);
        return false;
    }
    return true;
}

bool LanAead::open(QByteArrayView associatedData, QByteArrayView sealed, QByteArray *plaintext, QByteArray *nonce)
{
    if (!m_ctx || !plaintext || sealed.size() < Overhead || sealed.size() > MaxSealedSize
        || associatedData.size() > INT_MAX)
        return false;
    const auto *src = reinterpret_cast<const unsigned char *>(sealed.data());
    const qsizetype cipherSize = sealed.size() - Overhead;
    if (EVP_CipherInit_ex(m_ctx, nullptr, nullptr, nullptr, src, 0) != 1)
        return false;
    int length = 0;
    if (!associatedData.isEmpty()
        && EVP_CipherUpdate(m_ctx, nullptr, &length, reinterpret_cast<const unsigned char *>(associatedData.data()),
                            int(associatedData.size()))
               != 1)
        return false;
    // Decrypt into a buffer of our own: the caller's output changes only
    // once the tag has been verified. The buffers are swapped on success,
    // so a caller that reuses its output reuses memory too; one still
    // shared with a reader of an earlier record is left to it (resizing it
    // would copy that record first).
    if (!m_scratch.isDetached())
        m_scratch = QByteArray();
    m_scratch.resize(cipherSize);
    auto *dst = reinterpret_cast<unsigned char *>(m_scratch.data());
    int written = 0;
    if (cipherSize > 0) {
        if (EVP_CipherUpdate(m_ctx, dst, &length, src + NonceSize, int(cipherSize)) != 1) {
            OPENSSL_cleanse(m_scratch.data(), size_t(m_scratch.size()));
            return false;
        }
        written = length;
    }
    unsigned char tag[TagSize];
    std::memcpy(tag, src + NonceSize + cipherSize, TagSize);
    if (EVP_CIPHER_CTX_ctrl(m_ctx, EVP_CTRL_GCM_SET_TAG, TagSize, tag) != 1
        || EVP_CipherFinal_ex(m_ctx, dst + written, &length) != 1 || written + length != cipherSize) {
        // Unverified plaintext is never left lying around.
        if (!m_scratch.isEmpty())
            OPENSSL_cleanse(m_scratch.data(), size_t(m_scratch.size()));
        return false;
    }
    if (nonce)
        *nonce = QByteArray(sealed.data(), NonceSize);
    std::swap(*plaintext, m_scratch);
    return true;
}

bool LanAead::beginOpen(QByteArrayView nonce, QByteArrayView associatedData)
{
    if (!m_ctx || nonce.size() != NonceSize || associatedData.size() > INT_MAX)
        return false;
    if (EVP_CipherInit_ex(m_ctx, nullptr, nullptr, nullptr, reinterpret_cast<const unsigned char *>(nonce.data()), 0)
        != 1)
        return false;
    int length = 0;
    return associatedData.isEmpty()
        || EVP_CipherUpdate(m_ctx, nullptr, &length, reinterpret_cast<const unsigned char *>(associatedData.data()),
                            int(associatedData.size()))
               == 1;
}

bool LanAead::openPart(const char *cipherText, qsizetype size, char *out)
{
    if (!m_ctx || size < 0 || size > MaxSealedSize)
        return false;
    if (size == 0)
        return true;
    int length = 0;
    return EVP_CipherUpdate(m_ctx, reinterpret_cast<unsigned char *>(out), &length,
                            reinterpret_cast<const unsigned char *>(cipherText), int(size))
            == 1
        && length == size;
}

bool LanAead::finishOpen(const char *tag)
{
    if (!m_ctx || !tag)
        return false;
    unsigned char copy[TagSize];
    std::memcpy(copy, tag, TagSize);
    unsigned char rest[16];
    int length = 0;
    return EVP_CIPHER_CTX_ctrl(m_ctx, EVP_CTRL_GCM_SET_TAG, TagSize, copy) == 1
        && EVP_CipherFinal_ex(m_ctx, rest, &length) == 1 && length == 0;
}
