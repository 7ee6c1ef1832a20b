#pragma once

#include <QByteArrayView>
#include <QString>

// A running SHA-256 of a file's bytes as they are sent or received, on
// OpenSSL libcrypto. Move-only.
class LanFileDigest
{
public:
    LanFileDigest();
    ~LanFileDigest();
    LanFileDigest(const LanFileDigest &) = delete;
    LanFileDigest &operator=(const LanFileDigest &) = delete;

    bool isValid() const { return m_context != nullptr; }
    void add(QByteArrayView bytes);
    // Lower-case hexadecimal (64 characters); empty after a failure. Ends the digest.
    QString finishHex();

    // Digests compare without regard to case.
    static bool sameHex(const QString &a, const QString &b);

private:
    struct evp_md_ctx_st *m_context = nullptr;
    bool m_failed = false;
};
