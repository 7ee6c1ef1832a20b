#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// Values that replace the build's update constants inside one process. Only
// code can install them (tests do, against a local TLS server); no setting,
// environment variable or argument reaches this, and the program itself never
// calls `install`, so a product process always runs with the build's values.
struct UpdateTestOverride
{
    QString apiBase; // e.g. "https://127.0.0.1:4711"
    QString webBase;
    QString owner;
    QString repository = QStringLiteral("Pelmora");
    bool endpointOverrideAllowed = false;
    QString fixturePath;
    int checkerTransferTimeoutMs = 20000;
    int downloadTransferTimeoutMs = 120000;
    int downloadStartWatchdogMs = 120000;
    qint64 downloadSizeLimit = Q_INT64_C(1073741824);

    static void install(const UpdateTestOverride &values);
    static void clear();
    // A copy of the installed values, read under the lock.
    static std::optional<UpdateTestOverride> current();
};
