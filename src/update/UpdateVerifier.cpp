#include "update/UpdateVerifier.h"

#include "platform/NativePath.h"

#include <QRegularExpression>

#include <openssl/evp.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {
void updateVerifierSetError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

struct UpdateVerifierDigestFree
{
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};
} // namespace

bool UpdateVerifier::parseSha256Digest(const QString &digest, QString *normalized)
{
    QString text = digest.trimmed();
    if (text.isEmpty())
        return false;
    if (text.startsWith(QLatin1String("sha256:"), Qt::CaseInsensitive))
        text.remove(0, 7);
    text = text.trimmed().toLower();
    static const QRegularExpression hex64(QStringLiteral("^[0-9a-f]{64}$"));
    if (!hex64.match(text).hasMatch())
        return false;
    if (normalized)
        *normalized = text;
    return true;
}

QString UpdateVerifier::fileSha256Hex(const QString &path, QString *error)
{
    const QString unreadable = QStringLiteral("unreadable update file");
    const int fd = ::open(NativePath::encode(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        updateVerifierSetError(error, unreadable);
        return QString();
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    std::unique_ptr<EVP_MD_CTX, UpdateVerifierDigestFree> context(EVP_MD_CTX_new());
    bool ok = context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) == 1;
    std::vector<unsigned char> buffer(1024 * 1024);
    while (ok) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        ok = EVP_DigestUpdate(context.get(), buffer.data(), size_t(got)) == 1;
    }
    ::close(fd);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!ok || EVP_DigestFinal_ex(context.get(), digest, &length) != 1 || length != 32) {
        updateVerifierSetError(error, unreadable);
        return QString();
    }
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}

int UpdateVerifier::verifyFile(const QString &path, const QString &expectedDigest, QString *error)
{
    QString expected;
    if (!parseSha256Digest(expectedDigest, &expected)) {
        updateVerifierSetError(error, QStringLiteral("missing digest"));
        return 2;
    }
    QString hashError;
    const QString actual = fileSha256Hex(path, &hashError);
    if (actual.isEmpty()) {
        updateVerifierSetError(error, hashError);
        return 3;
    }
    if (actual.compare(expected, Qt::CaseInsensitive) != 0) {
        updateVerifierSetError(error, QStringLiteral("sha256 mismatch"));
        return 1;
    }
    return 0;
}

bool UpdateVerifier::verifySignedManifest(const QString &, const QString &, QString *error)
{
    updateVerifierSetError(error, QStringLiteral("update signing key is not configured"));
    return false;
}
