#pragma once

#include <QElapsedTimer>
#include <QString>

// Timing log, off unless PELMORA_PERF is "1", "true", "on" or "yes" (read
// anew at every call). Lines "[Perf] %1: %2 ms" go to the message log and to
// the file named by PELMORA_PERF_LOG, or by default to "Pelmora_perf.log" in
// a per-user cache folder that only the user can enter.
class PelmoraPerf
{
public:
    static bool enabled();
    static void markProcessStart();
    static qint64 msSinceProcessStart();
    static void log(const QString &name, qint64 milliseconds);
    static void logSinceProcessStart(const QString &name);
    static QString logFilePath();

    class Scope
    {
    public:
        explicit Scope(const QString &name);
        ~Scope();
        qint64 elapsedMs() const { return m_timer.elapsed(); }
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        QString m_name;
        QElapsedTimer m_timer;
    };

private:
    static void appendLine(const QString &line);
    static void removeLogFile();
};
