#include "HungProcessReport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <sys/wait.h>

namespace PelmoraTest {

namespace {

// gdb gets this long to attach and print; a report is never held up longer.
constexpr int GdbLimitMs = 60000;
// Frames of a thread's kernel stack shown, and the longest report.
constexpr int KernelFrames = 8;
constexpr qsizetype ReportLimit = 16000;

QByteArray readProc(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// The fields after the command name of /proc/<pid>/stat (state first), so a
// name with spaces or parentheses does not shift them.
QList<QByteArray> statFields(const QString &folder)
{
    const QByteArray stat = readProc(folder + QStringLiteral("/stat"));
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return {};
    return stat.mid(close + 2).trimmed().split(' ');
}

QString stateText(const QList<QByteArray> &fields)
{
    if (fields.isEmpty())
        return QStringLiteral("gone");
    const QByteArray state = fields.first();
    if (state != "Z")
        return QString::fromLatin1(state);
    // A zombie: how it ended, as its parent's wait would tell.
    bool ok = false;
    const int status = fields.constLast().toInt(&ok);
    if (!ok)
        return QStringLiteral("Z (ended)");
    if (WIFSIGNALED(status))
        return QStringLiteral("Z (ended by signal %1)").arg(WTERMSIG(status));
    return QStringLiteral("Z (ended with status %1)").arg(WEXITSTATUS(status));
}

QHash<qint64, QList<qint64>> childrenOfAll()
{
    QHash<qint64, QList<qint64>> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok)
            continue;
        const QList<QByteArray> fields = statFields(QStringLiteral("/proc/") + entry);
        if (fields.size() > 1)
            children[fields.at(1).toLongLong()].append(pid);
    }
    return children;
}

QString describeOne(qint64 pid, int depth)
{
    const QString folder = QStringLiteral("/proc/%1").arg(pid);
    const QString indent(depth * 2, QLatin1Char(' '));
    const QString command = QString::fromLocal8Bit(readProc(folder + QStringLiteral("/cmdline")).replace('\0', ' '))
                                .trimmed()
                                .left(200);
    QString text = QStringLiteral("%1process %2 [%3] %4: %5\n")
                       .arg(indent, QString::number(pid), stateText(statFields(folder)),
                            QString::fromLocal8Bit(readProc(folder + QStringLiteral("/comm")).trimmed()), command);
    const QStringList tasks = QDir(folder + QStringLiteral("/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        const QString taskFolder = folder + QStringLiteral("/task/") + task;
        QStringList frames;
        for (const QByteArray &line : readProc(taskFolder + QStringLiteral("/stack")).split('\n')) {
            const QByteArray frame = line.mid(line.indexOf(' ') + 1).trimmed();
            if (!frame.isEmpty() && frames.size() < KernelFrames)
                frames.append(QString::fromLatin1(frame));
        }
        const QList<QByteArray> fields = statFields(taskFolder);
        text += QStringLiteral("%1  thread %2 (%3) %4, waits in %5%6\n")
                    .arg(indent, task, QString::fromLocal8Bit(readProc(taskFolder + QStringLiteral("/comm")).trimmed()),
                         fields.isEmpty() ? QStringLiteral("gone") : QString::fromLatin1(fields.first()),
                         QString::fromLatin1(readProc(taskFolder + QStringLiteral("/wchan"))),
                         frames.isEmpty() ? QString() : QStringLiteral(" | kernel: ") + frames.join(QStringLiteral(" < ")));
    }
    return text;
}

void describeTree(qint64 pid, int depth, const QHash<qint64, QList<qint64>> &children, QString *text)
{
    *text += describeOne(pid, depth);
    for (const qint64 child : children.value(pid))
        describeTree(child, depth + 1, children, text);
}

QString gdbStacks(qint64 pid)
{
    const QString gdb = QStandardPaths::findExecutable(QStringLiteral("gdb"));
    if (gdb.isEmpty())
        return QStringLiteral("(no gdb on this machine: no stacks of its own threads)\n");
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(gdb, {QStringLiteral("-nx"), QStringLiteral("-batch"), QStringLiteral("-p"), QString::number(pid),
                        QStringLiteral("-ex"), QStringLiteral("thread apply all bt 24")});
    if (!process.waitForFinished(GdbLimitMs)) {
        process.kill();
        process.waitForFinished(5000);
        return QStringLiteral("(gdb did not finish within %1 ms)\n").arg(GdbLimitMs);
    }
    QString stacks;
    for (const QByteArray &line : process.readAll().split('\n')) {
        if (line.startsWith("Thread ") || line.startsWith('#'))
            stacks += QString::fromLocal8Bit(line.left(240)) + QLatin1Char('\n');
    }
    return stacks.isEmpty() ? QStringLiteral("(gdb printed no stack)\n") : stacks;
}

} // namespace

QString describeHungProcess(qint64 pid)
{
    QString text;
    describeTree(pid, 0, childrenOfAll(), &text);
    text += QStringLiteral("stacks of process %1:\n").arg(pid) + gdbStacks(pid);
    if (text.size() > ReportLimit)
        text = text.left(ReportLimit) + QStringLiteral("\n(cut)\n");
    return text;
}

} // namespace PelmoraTest
