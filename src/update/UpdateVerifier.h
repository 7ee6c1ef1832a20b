#pragma once

#include <QString>

// Checks a downloaded package against the SHA-256 digest its release lists.
// Nothing is installed unless verifyFile answers 0.
namespace UpdateVerifier {

// "sha256:<64 hex>" or 64 bare hex digits, any case, blanks around; the
// normalised lower-case digest goes to `normalized` on success only.
bool parseSha256Digest(const QString &digest, QString *normalized = nullptr);
// SHA-256 (OpenSSL) of the file in 1 MiB reads; empty on failure.
QString fileSha256Hex(const QString &path, QString *error = nullptr);
// 0 equal, 1 "sha256 mismatch", 2 "missing digest", 3 unreadable file.
int verifyFile(const QString &path, const QString &expectedDigest, QString *error = nullptr);
// No signing key is configured: always false.
bool verifySignedManifest(const QString &manifestPath, const QString &signaturePath, QString *error = nullptr);

} // namespace UpdateVerifier
