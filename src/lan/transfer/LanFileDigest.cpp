#include "lan/transfer/LanFileDigest.h"

#include <QByteArray>

#include <openssl/evp.h>

LanFileDigest::LanFileDigest()
    : m_context(EVP_MD_CTX_new())
{
    if (m_context && EVP_DigestInit_ex(m_context, EVP_sha256(), nullptr) != 1)
        m_failed = true;
}

LanFileDigest::~LanFileDigest()
{
    EVP_MD_CTX_free(m_context);
}

void LanFileDigest::add(QByteArrayView bytes)
{
    if (!m_context || m_failed || bytes.isEmpty())
        return;
    if (EVP_DigestUpdate(m_context, bytes.data(), size_t(bytes.size())) != 1)
        m_failed = true;
}

QString LanFileDigest::finishHex()
{
    if (!m_context || m_failed)
        return QString();
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(m_context, out, &length) != 1) {
        m_failed = true;
        return QString();
    }
    m_failed = true; // finished: no further use
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(out), int(length)).toHex());
}

bool LanFileDigest::sameHex(const QString &a, const QString &b)
{
    return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
}
