#pragma once

#include <QSslCertificate>
#include <QSslKey>

// Certificates made when a test runs (no key is kept in the repository): a
// test authority, a server certificate it signed for IP 127.0.0.1, one for
// another host signed by the same authority, and one for 127.0.0.1 signed by
// an authority nobody trusts. Made once per process.
class TestTlsCertificates
{
public:
    struct Pair
    {
        QSslCertificate certificate;
        QSslKey key;
    };
    static const TestTlsCertificates &instance();

    QSslCertificate authority;
    Pair trusted;
    Pair wrongHost;
    Pair untrusted;

    // Adds the test authority to this process's default TLS configuration,
    // the one every network request starts from. Verification stays on.
    static void trustTestAuthority();

private:
    TestTlsCertificates();
};
