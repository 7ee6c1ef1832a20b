#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

namespace LanTestPeerProcess {

// The service-mode test peer as a child process with its own data folder,
// started through the helper mode of the test file named `testClassFile`;
// its JSON lines are collected as they arrive.
class ServicePeer
{
public:
    QList<QJsonObject> lines;
    QProcess process;
    QString deviceId;
    quint16 port = 0;

    bool start(const QString &testClassFile, const QString &dataDir, const QStringList &arguments)
    {
        QDir().mkpath(dataDir);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PELMORA_DATA_DIR"), dataDir);
        process.setProcessEnvironment(env);
        process.setProgram(QCoreApplication::applicationFilePath());
        process.setArguments(QStringList { testClassFile, QStringLiteral("--test-helper"),
                                           QStringLiteral("--service") }
                             + arguments);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        QObject::connect(&process, &QProcess::readyReadStandardOutput, &process, [this] { read(); });
        process.start();
        if (!process.waitForStarted(60000))
            return false;
        if (!QTest::qWaitFor([this] { return !first("ready").isEmpty(); }, 60000))
            return false;
        deviceId = first("ready").value(QStringLiteral("deviceId")).toString();
        port = quint16(first("ready").value(QStringLiteral("port")).toInt());
        return !deviceId.isEmpty() && port != 0;
    }
    ~ServicePeer()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(30000);
        }
    }
    void read()
    {
        m_buffer += process.readAllStandardOutput();
        int at = 0;
        while ((at = m_buffer.indexOf('\n')) >= 0) {
            const QJsonObject o = QJsonDocument::fromJson(m_buffer.left(at)).object();
            m_buffer.remove(0, at + 1);
            if (!o.isEmpty())
                lines << o;
        }
    }
    QJsonObject first(const char *name) const
    {
        for (const QJsonObject &o : lines)
            if (o.value(QStringLiteral("event")).toString() == QLatin1String(name))
                return o;
        return QJsonObject();
    }

private:
    QByteArray m_buffer;
};

} // namespace LanTestPeerProcess
