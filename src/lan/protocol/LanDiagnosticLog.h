#pragma once

#include <QString>

// The LAN layer's diagnostic lines (the English "[LAN] key=value" traces of
// sessions, links and the worker, and the listing request traces) belong in
// a file for whoever looks into a fault, not in the log panel the user
// reads: `diagnostic.log` in the LAN data folder, rotated by size.
class LanDiagnosticLog
{
public:
    static constexpr qint64 RotationBytes = 4 * 1024 * 1024;
    static constexpr int KeptFiles = 2;

    static bool isDiagnostic(const QString &line);
    static QString filePath();
    static void append(const QString &line);
};
