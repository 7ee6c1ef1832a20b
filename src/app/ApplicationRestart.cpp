#include "app/ApplicationRestart.h"

#include <QFileInfo>
#include <QProcess>

QStringList ApplicationRestart::argumentsFor(const QStringList &currentArguments, qint64 pid)
{
    const QString flag = QStringLiteral("--restart-after-pid");
    QStringList result;
    for (qsizetype i = 0; i < currentArguments.size(); ++i) {
        if (currentArguments.at(i) == flag && i + 1 < currentArguments.size()) {
            ++i;
            continue;
        }
        result.append(currentArguments.at(i));
    }
    result << flag << QString::number(pid);
    return result;
}

bool ApplicationRestart::startDetached(const QString &program, const QStringList &arguments)
{
    if (program.isEmpty())
        return false;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(QFileInfo(program).absolutePath());
    return process.startDetached();
}
