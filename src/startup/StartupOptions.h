#pragma once

#include "lan/protocol/LanSettings.h"

#include <QStringList>

#include <functional>

// The options of the main program's command line. Each option is one whole,
// case-sensitive argument; an option that takes a value consumes the next
// argument (whatever it looks like) and is ignored when it is the last one.
struct StartupOptions
{
    bool perf = false;
    bool buildInfo = false;
    bool settingsSmoke = false;
    bool smokeTest = false;
    LanSettings::RuntimeOverrides lan;
    QList<qint64> restartAfterPids;

    // Reads the options from arguments[1] on. "--perf" sets PELMORA_PERF the
    // moment it is read; each "--restart-after-pid" calls waitForPid with the
    // id read (already > 0) at the moment it is read.
    static StartupOptions parse(const QStringList &arguments,
                                const std::function<void(qint64)> &waitForPid = {});

    // A test profile scopes settings keys and names a folder, so only a plain
    // word is accepted.
    static bool isValidTestProfile(const QString &name);
};
