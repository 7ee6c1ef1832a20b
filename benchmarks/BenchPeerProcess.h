#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>

#include <functional>

namespace PelmoraBench {

// Turns the event loop until the condition holds; false after timeoutMs.
inline bool waitForEvents(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer wait;
    wait.start();
    while (!condition()) {
        if (wait.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// A child process that reports events as one JSON object a line on its
// standard output (the LAN test peer in service mode); ended when it goes.
struct JsonLinesProcess
{
    QProcess process;
    QByteArray buffer;
    QList<QJsonObject> lines;

    void read()
    {
        buffer += process.readAllStandardOutput();
        int at = 0;
        while ((at = buffer.indexOf('\n')) >= 0) {
            const QJsonObject o = QJsonDocument::fromJson(buffer.left(at)).object();
            buffer.remove(0, at + 1);
            if (!o.isEmpty())
                lines << o;
        }
    }
    int count(const char *event) const
    {
        int n = 0;
        for (const QJsonObject &o : lines)
            n += o.value(QStringLiteral("event")).toString() == QLatin1String(event);
        return n;
    }
    QJsonObject last(const char *event) const
    {
        for (auto it = lines.crbegin(); it != lines.crend(); ++it)
            if (it->value(QStringLiteral("event")).toString() == QLatin1String(event))
                return *it;
        return QJsonObject();
    }
    ~JsonLinesProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

} // namespace PelmoraBench
