#pragma once

#include <QByteArray>
#include <QByteArrayView>

struct evp_cipher_ctx_st;

// AES-256-GCM with one key and one cipher context reused for every record,
// so sealing a stream of frames does not set up a key schedule per frame.
// A sealed record is nonce (12) ‖ ciphertext (as long as the plaintext) ‖
// tag (16); the associated data (for a frame: its header) is authenticated
// but not carried. Not thread-safe: one object per connection direction.
class LanAead
{
public:
    static constexpr int KeySize = 32;
    static constexpr int NonceSize = 12;
    static constexpr int TagSize = 16;
    static constexpr int Overhead = NonceSize + TagSize;
    // A sealed record must fit in one frame payload (16 MiB).
    static constexpr qsizetype MaxSealedSize = 16 * 1024 * 1024;
    static constexpr qsizetype MaxPlaintextSize = MaxSealedSize - Overhead;

    explicit LanAead(QByteArrayView key);
    ~LanAead();
    LanAead(const LanAead &) = delete;
    LanAead &operator=(const LanAead &) = delete;

    // False when the key was not 32 bytes or the cipher could not be set up.
    bool isValid() const { return m_ctx != nullptr; }

    // Writes nonce ‖ ciphertext ‖ tag (plaintext size + Overhead bytes) at
    // out, which the caller has sized. False for a nonce that is not 12
    // bytes, a plaintext above the limit or a cipher failure.
    bool sealTo(char *out, QByteArrayView nonce, QByteArrayView associatedData, QByteArrayView plaintext);
    // Appends the sealed record to the frame (typically right after its header).
    bool seal(QByteArrayView nonce, QByteArrayView associatedData, QByteArrayView plaintext, QByteArray *frame);

    // Checks and opens a sealed record. On success the plaintext (and, when
    // asked, the nonce it carried) are written; on any failure both outputs
    // stay untouched.
    bool open(QByteArrayView associatedData, QByteArrayView sealed, QByteArray *plaintext,
              QByteArray *nonce = nullptr);

    // The same check for a record whose bytes arrive over time, so each
    // run is decrypted while it is still in the cache: beginOpen with the
    // nonce the record carries and its associated data, openPart for each
    // run of ciphertext in order (out: where that run's plaintext goes),
    // finishOpen with the tag. Plaintext written before finishOpen returned
    // true is unverified: the caller hands none of it out and wipes it when
    // the check fails. Another open or seal in between abandons the record.
    bool beginOpen(QByteArrayView nonce, QByteArrayView associatedData);
    bool openPart(const char *cipherText, qsizetype size, char *out);
    bool finishOpen(const char *tag);

private:
    evp_cipher_ctx_st *m_ctx = nullptr;
    QByteArray m_scratch;
};
