#include "startup/StartupOptions.h"

#include <QRegularExpression>
#include <QtDebug>

bool StartupOptions::isValidTestProfile(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    return pattern.match(name).hasMatch();
}

StartupOptions StartupOptions::parse(const QStringList &arguments,
                                     const std::function<void(qint64)> &waitForPid)
{
    StartupOptions options;
    const int count = int(arguments.size());
    for (int i = 1; i < count; ++i) {
        const QString &arg = arguments.at(i);
        const bool hasValue = i + 1 < count;
        if (arg == QLatin1String("--perf")) {
            options.perf = true;
            qputenv("PELMORA_PERF", "1");
        } else if (arg == QLatin1String("--lan-enabled")) {
            options.lan.enabled = true;
        } else if (arg == QLatin1String("--smoke-test")) {
            options.smokeTest = true;
        } else if (arg == QLatin1String("--build-info")) {
            options.buildInfo = true;
        } else if (arg == QLatin1String("--settings-smoke")) {
            options.settingsSmoke = true;
        } else if (arg == QLatin1String("--lan-port")) {
            if (!hasValue)
                continue;
            bool ok = false;
            const int port = arguments.at(++i).toInt(&ok);
            options.lan.port = ok ? port : 0;
        } else if (arg == QLatin1String("--lan-device-name")) {
            if (!hasValue)
                continue;
            options.lan.deviceName = arguments.at(++i);
        } else if (arg == QLatin1String("--lan-test-profile")) {
            if (!hasValue)
                continue;
            const QString profile = arguments.at(++i);
            if (isValidTestProfile(profile))
                options.lan.profileSuffix = profile;
            else
                qWarning().noquote() << "[LAN] ignored --lan-test-profile: only letters, digits,"
                                        " '_' and '-' (at most 64) are accepted";
        } else if (arg == QLatin1String("--restart-after-pid")) {
            if (!hasValue)
                continue;
            bool ok = false;
            const qint64 pid = arguments.at(++i).toLongLong(&ok);
            if (ok && pid > 0) {
                options.restartAfterPids.append(pid);
                if (waitForPid)
                    waitForPid(pid);
            }
        }
    }
    return options;
}
