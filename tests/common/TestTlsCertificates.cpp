#include "TestTlsCertificates.h"

#include <QSslConfiguration>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace {

struct TestTlsKeyFree
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct TestTlsCertFree
{
    void operator()(X509 *cert) const { X509_free(cert); }
};
using TestTlsKeyPtr = std::unique_ptr<EVP_PKEY, TestTlsKeyFree>;
using TestTlsCertPtr = std::unique_ptr<X509, TestTlsCertFree>;

TestTlsKeyPtr testTlsMakeKey()
{
    return TestTlsKeyPtr(EVP_EC_gen("P-256"));
}

void testTlsAddExtension(X509 *cert, X509V3_CTX *ctx, int nid, const char *value)
{
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, ctx, nid, value);
    if (!extension)
        qFatal("certificate extension %d rejected", nid);
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

// issuer null: self-signed authority.
TestTlsCertPtr testTlsMakeCertificate(EVP_PKEY *key, const char *commonName, X509 *issuer, EVP_PKEY *issuerKey,
                                      const char *subjectAltName, long serial)
{
    TestTlsCertPtr cert(X509_new());
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 60L * 60 * 24 * 30);
    X509_set_pubkey(cert.get(), key);
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("Pelmora tests"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(commonName), -1, -1,
                               0);
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer ? issuer : cert.get(), cert.get(), nullptr, nullptr, 0);
    if (!issuer) {
        testTlsAddExtension(cert.get(), &ctx, NID_basic_constraints, "critical,CA:TRUE");
        testTlsAddExtension(cert.get(), &ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
        testTlsAddExtension(cert.get(), &ctx, NID_subject_key_identifier, "hash");
    } else {
        testTlsAddExtension(cert.get(), &ctx, NID_basic_constraints, "critical,CA:FALSE");
        testTlsAddExtension(cert.get(), &ctx, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        testTlsAddExtension(cert.get(), &ctx, NID_ext_key_usage, "serverAuth");
        testTlsAddExtension(cert.get(), &ctx, NID_subject_alt_name, subjectAltName);
        testTlsAddExtension(cert.get(), &ctx, NID_subject_key_identifier, "hash");
        testTlsAddExtension(cert.get(), &ctx, NID_authority_key_identifier, "keyid:always");
    }
    if (X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) <= 0)
        qFatal("could not sign a test certificate");
    return cert;
}

QByteArray testTlsBioBytes(BIO *bio)
{
    char *data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    QByteArray bytes(data, length);
    BIO_free(bio);
    return bytes;
}

QSslCertificate testTlsToQt(X509 *cert)
{
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    return QSslCertificate(testTlsBioBytes(bio), QSsl::Pem);
}

QSslKey testTlsToQt(EVP_PKEY *key)
{
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey_traditional(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    return QSslKey(testTlsBioBytes(bio), QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
}

} // namespace

TestTlsCertificates::TestTlsCertificates()
{
    const TestTlsKeyPtr authorityKey = testTlsMakeKey();
    const TestTlsCertPtr authorityCert =
        testTlsMakeCertificate(authorityKey.get(), "Pelmora test authority", nullptr, nullptr, nullptr, 1);
    const TestTlsKeyPtr strangerKey = testTlsMakeKey();
    const TestTlsCertPtr strangerCert =
        testTlsMakeCertificate(strangerKey.get(), "Untrusted authority", nullptr, nullptr, nullptr, 2);

    const TestTlsKeyPtr serverKey = testTlsMakeKey();
    const TestTlsCertPtr serverCert = testTlsMakeCertificate(serverKey.get(), "127.0.0.1", authorityCert.get(),
                                                             authorityKey.get(), "IP:127.0.0.1", 3);
    const TestTlsKeyPtr wrongKey = testTlsMakeKey();
    const TestTlsCertPtr wrongCert = testTlsMakeCertificate(wrongKey.get(), "elsewhere.invalid", authorityCert.get(),
                                                            authorityKey.get(), "DNS:elsewhere.invalid", 4);
    const TestTlsKeyPtr untrustedKey = testTlsMakeKey();
    const TestTlsCertPtr untrustedCert = testTlsMakeCertificate(untrustedKey.get(), "127.0.0.1", strangerCert.get(),
                                                                strangerKey.get(), "IP:127.0.0.1", 5);

    authority = testTlsToQt(authorityCert.get());
    trusted = {testTlsToQt(serverCert.get()), testTlsToQt(serverKey.get())};
    wrongHost = {testTlsToQt(wrongCert.get()), testTlsToQt(wrongKey.get())};
    untrusted = {testTlsToQt(untrustedCert.get()), testTlsToQt(untrustedKey.get())};
    if (authority.isNull() || trusted.key.isNull() || untrusted.certificate.isNull())
        qFatal("test certificates could not be read back");
}

const TestTlsCertificates &TestTlsCertificates::instance()
{
    static const TestTlsCertificates certificates;
    return certificates;
}

void TestTlsCertificates::trustTestAuthority()
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    if (!configuration.caCertificates().contains(instance().authority)) {
        configuration.addCaCertificate(instance().authority);
        QSslConfiguration::setDefaultConfiguration(configuration);
    }
}
