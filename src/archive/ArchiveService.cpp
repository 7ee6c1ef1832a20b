// ArchiveService's jobs (one at a time, on the thread pool) and compressing,
// with the 7-Zip process plumbing that all its jobs share.

#include "archive/ArchiveService.h"

#include "archive/ArchiveBackendCatalog.h"
#include "archive/ArchiveFormatRegistry.h"
#include "archive/ArchivePathUtils.h"
#include "archive/ArchiveServiceInternal.h"
#include "platform/NativeFileStatus.h"
#include "platform/ShareCallGuard.h"
#include "platform/NativePath.h"
#include "transfer/engine/TransferConflictResolver.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using ArchiveServiceInternal::fsyncFile;
using ArchiveServiceInternal::lastLines;
using ArchiveServiceInternal::prepare;
using ArchiveServiceInternal::RunResult;
using ArchiveServiceInternal::runProcesses;
using ArchiveServiceInternal::serviceText;
using ArchiveServiceInternal::sevenZipMissingText;

QProcessEnvironment sevenZipEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Member names come back as UTF-8 whatever the user's locale.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    // Without TZ the C library checks /etc/localtime again at every time
    // conversion: a stat per member, a third of a large listing's time. Naming
    // the same file the library falls back to keeps every time as it was and
    // reads the zone once.
    if (!env.contains(QStringLiteral("TZ")))
        env.insert(QStringLiteral("TZ"), QStringLiteral(":/etc/localtime"));
    return env;
}

} // namespace

namespace ArchiveServiceInternal {

QString firstShareOf(const QStringList &paths)
{
    QSet<QString> asked;
    for (const QString &path : paths) {
        // Sources usually share their folder: each folder and each path is
        // looked up once.
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        const QString folder = slash <= 0 ? QStringLiteral("/") : path.left(slash);
        for (const QString &candidate : {folder, path}) {
            if (asked.contains(candidate))
                continue;
            asked.insert(candidate);
            const QString share = ShareCallGuard::shareOf(candidate);
            if (!share.isEmpty())
                return share;
        }
    }
    return QString();
}

QString shareNotAnsweringText(const QString &share)
{
    return serviceText("共有が応答しません: %1").arg(NativePath::shownPath(share));
}

QString sevenZipMissingText(const QString &program)
{
    if (program.isEmpty())
        return serviceText("7-Zip が見つかりません。");
    if (program.startsWith(QLatin1Char('/')) && NativeFileStatus::isFile(program)
        && ::access(NativePath::encode(program).constData(), X_OK) == 0)
        return QString();
    return serviceText("7-Zip が見つかりません: %1").arg(NativePath::shownPath(program));
}

void prepare(QProcess &process, const QString &program, QStringList arguments, int outputFd)
{
    // -spd: names are names, never wildcards ("a*.zip" or a file named "*"
    // would otherwise pick up other files and archives).
    const qsizetype operands = arguments.indexOf(QStringLiteral("--"));
    arguments.insert(operands < 0 ? arguments.size() : operands, QStringLiteral("-spd"));
    const QProcessEnvironment environment = sevenZipEnvironment();
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessEnvironment(environment);
    // An empty stdin: a password prompt reads end-of-file and fails.
    process.setStandardInputFile(QProcess::nullDevice());

    auto command = std::make_shared<NativeCommand>();
    command->program = NativePath::encode(program);
    command->storage.reserve(size_t(arguments.size() + environment.keys().size() + 1));
    command->storage.push_back(command->program);
    for (const QString &argument : arguments)
        command->storage.push_back(NativePath::encode(argument));
    const qsizetype argumentCount = qsizetype(command->storage.size());
    for (const QString &line : environment.toStringList())
        command->storage.push_back(NativePath::encode(line));
    for (qsizetype i = 0; i < qsizetype(command->storage.size()); ++i)
        (i < argumentCount ? command->argv : command->envp).push_back(command->storage[size_t(i)].data());
    command->argv.push_back(nullptr);
    command->envp.push_back(nullptr);
    // Runs in the child after QProcess has set up its channels: executes with
    // the exact bytes. Only prctl, getppid, dup2, execve and _exit: nothing
    // that allocates. 7-Zip dies with the thread that waits for it: were this
    // process killed, it would otherwise go on writing into a staging folder
    // that the next extraction removes as abandoned.
    if (outputFd >= 0)
        process.setStandardOutputFile(QProcess::nullDevice());
    const pid_t waiter = ::getpid();
    process.setChildProcessModifier([command, outputFd, waiter] {
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != waiter)
            ::_exit(127);
        if (outputFd >= 0 && ::dup2(outputFd, STDOUT_FILENO) < 0)
            ::_exit(127);
        ::execve(command->program.constData(), command->argv.data(), command->envp.data());
        ::_exit(127);
    });
}

RunResult runProcesses(const QList<QProcess *> &chain, const std::shared_ptr<std::atomic_bool> &cancel,
                       const std::function<void(int)> &onPercent, const std::function<void()> &onTick)
{
    RunResult result;
    static const QRegularExpression percent(QStringLiteral("(\\d{1,3})%"));
    for (QProcess *p : chain) {
        p->start();
        if (!p->waitForStarted(10000)) {
            for (QProcess *q : chain)
                q->kill();
            for (QProcess *q : chain)
                q->waitForFinished(3000);
            result.output = p->errorString().toUtf8();
            return result;
        }
    }
    result.started = true;
    QProcess *last = chain.constLast();
    auto drain = [&] {
        const QByteArray chunk = last->readAllStandardOutput() + last->readAllStandardError();
        if (chunk.isEmpty())
            return;
        result.output += chunk;
        if (!onPercent)
            return;
        if (result.output.size() > (1 << 20))
            result.output = result.output.right(1 << 19);
        QRegularExpressionMatchIterator it = percent.globalMatch(QString::fromUtf8(chunk));
        int value = -1;
        while (it.hasNext())
            value = it.next().captured(1).toInt();
        if (value >= 0 && value <= 100)
            onPercent(value);
    };
    for (;;) {
        if (cancel && cancel->load()) {
            for (QProcess *p : chain)
                p->kill();
            for (QProcess *p : chain)
                p->waitForFinished(5000);
            result.cancelled = true;
            return result;
        }
        bool allDone = true;
        for (QProcess *p : chain) {
            if (p->state() != QProcess::NotRunning) {
                allDone = false;
                p->waitForFinished(p == last ? (onTick ? 2 : 100) : 0);
            }
        }
        drain();
        if (onTick)
            onTick();
        if (allDone)
            break;
    }
    drain();
    result.exitCode = 0;
    for (QProcess *p : chain) {
        if (p->exitStatus() != QProcess::NormalExit)
            result.crashed = true;
        if (p->exitCode() != 0)
            result.exitCode = p->exitCode();
        if (p != last)
            result.output += p->readAllStandardError();
    }
    return result;
}

QString lastLines(const QByteArray &output)
{
    QStringList lines;
    for (const QByteArray &line : output.split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
        if (!text.isEmpty() && !text.contains(QLatin1Char('%')))
            lines << text;
    }
    while (lines.size() > 3)
        lines.removeFirst();
    return lines.join(QLatin1Char(' '));
}

bool fsyncFile(const QString &path)
{
    const int fd = ::open(NativePath::encode(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool makeFolder(const QString &path, bool *created)
{
    *created = false;
    if (NativeFileStatus::isDirectory(path))
        return true;
    const QString parent = QDir::cleanPath(path + QStringLiteral("/.."));
    if (parent != path && !NativeFileStatus::isDirectory(parent)) {
        bool parentCreated = false;
        if (!makeFolder(parent, &parentCreated))
            return false;
    }
    if (::mkdir(NativePath::encode(path).constData(), 0777) != 0 && errno != EEXIST)
        return false;
    *created = true;
    return NativeFileStatus::isDirectory(path);
}

} // namespace ArchiveServiceInternal

ArchiveService::ArchiveService(QObject *parent)
    : QObject(parent)
{
}

ArchiveService::~ArchiveService()
{
    if (m_cancel)
        m_cancel->store(true);
    if (m_watcher) {
        m_watcher->disconnect(this);
        m_watcher->waitForFinished();
    }
}

QString ArchiveService::program() const
{
    if (!m_program.isEmpty())
        return m_program;
    return ArchiveBackendCatalog::instance()->backendById(QString::fromLatin1(ArchiveBackendCatalog::SevenZipId))
        .executablePath;
}

bool ArchiveService::refuseWhileBusy()
{
    if (!m_running)
        return false;
    emit finished(false, serviceText("現在処理中です。"));
    return true;
}

void ArchiveService::reportProgress(int percent)
{
    QMetaObject::invokeMethod(
        this,
        [this, percent] {
            m_lastProgress = percent;
            emit progress(percent);
        },
        Qt::QueuedConnection);
}

void ArchiveService::start(std::function<Outcome(const CancelFlag &)> job)
{
    m_running = true;
    m_lastProgress = 0;
    m_cancel = std::make_shared<std::atomic_bool>(false);
    if (!m_watcher) {
        m_watcher = new QFutureWatcher<Outcome>(this);
        connect(m_watcher, &QFutureWatcher<Outcome>::finished, this, [this] {
            const Outcome outcome = m_watcher->result();
            m_running = false;
            emit finished(outcome.ok, outcome.message);
        });
    }
    const CancelFlag cancel = m_cancel;
    m_watcher->setFuture(QtConcurrent::run([job, cancel] { return job(cancel); }));
}

void ArchiveService::cancel()
{
    if (m_cancel)
        m_cancel->store(true);
}

void ArchiveService::compressToArchive(const QStringList &sourcePaths, const QString &archivePath,
                                       const QString &formatId)
{
    if (refuseWhileBusy())
        return;
    const QString program = this->program();
    auto refuse = [this](const QString &message) { emit finished(false, message); };
    if (const QString missing = sevenZipMissingText(program); !missing.isEmpty())
        return refuse(missing);
    if (sourcePaths.isEmpty())
        return refuse(serviceText("圧縮する項目がありません。"));
    QStringList sources;
    for (const QString &p : sourcePaths)
        sources << QDir::cleanPath(p);
    const QString archive = QDir::cleanPath(archivePath);
    // The checks ask the file system: for paths on a share they run in the
    // job, on the share's thread, so a share that does not answer holds up
    // the job (its progress shows it waiting), never the window.
    const auto check = [sourcePaths, sources, archivePath, archive, formatId]() -> QString {
        for (qsizetype i = 0; i < sources.size(); ++i) {
            // Only local absolute paths: a "lan:" text or a relative name
            // never reaches 7-Zip.
            if (!sources.at(i).startsWith(QLatin1Char('/')) || !NativeFileStatus::exists(sources.at(i)))
                return serviceText("圧縮元が見つかりません: %1").arg(NativePath::shownPath(sourcePaths.at(i)));
        }
        if (ArchivePathUtils::containsFilesystemRoot(sources))
            return serviceText("ドライブ全体を圧縮することはできません。");
        if (!archive.startsWith(QLatin1Char('/')) || NativeFileStatus::isDirectory(archive))
            return serviceText("保存先が正しくありません: %1").arg(NativePath::shownPath(archivePath));
        const QString folder = QDir::cleanPath(archive + QStringLiteral("/.."));
        if (!NativeFileStatus::isDirectory(folder))
            return serviceText("保存先フォルダが見つかりません: %1").arg(NativePath::shownPath(folder));
        const ArchiveFormat format = ArchiveFormatRegistry::formatById(formatId);
        if (!format.isValid() || format.compressedTar || format.id == QLatin1String("rar"))
            return serviceText("この形式では圧縮できません: %1").arg(formatId);
        for (const QString &s : sources) {
            if (!format.canHoldFolders && NativeFileStatus::isDirectory(s))
                return serviceText("%1 はフォルダーを直接圧縮できません。ZIP または 7Z を選んでください。")
                    .arg(format.displayName);
        }
        if (!format.canHoldMultipleFiles && sources.size() != 1)
            return serviceText("%1 は1つのファイルだけ圧縮できます。").arg(format.displayName);
        switch (ArchivePathUtils::zipPathConflict(sources, archive)) {
        case 1:
            return serviceText("圧縮元と保存先が同じパスです。別のファイル名を指定してください。");
        case 2:
            return serviceText("保存先が圧縮対象フォルダの内部になっています。親フォルダなど、対象の外へ保存してください。");
        default:
            break;
        }
        return QString();
    };
    const QString share = ArchiveServiceInternal::firstShareOf(sources + QStringList{archive});
    if (share.isEmpty()) {
        if (const QString refusal = check(); !refusal.isEmpty())
            return refuse(refusal);
        start([this, program, sources, archive, formatId](const CancelFlag &cancel) {
            return runCompress(program, sources, archive, formatId, cancel);
        });
        return;
    }
    start([this, program, sources, archive, formatId, share, check](const CancelFlag &cancel) -> Outcome {
        const std::optional<QString> refusal = ShareCallGuard::call<QString>(share, check);
        if (!refusal)
            return {false, ArchiveServiceInternal::shareNotAnsweringText(share)};
        if (!refusal->isEmpty())
            return {false, *refusal};
        return runCompress(program, sources, archive, formatId, cancel);
    });
}

ArchiveService::Outcome ArchiveService::runCompress(const QString &program, const QStringList &sources,
                                                    const QString &archive, const QString &formatId,
                                                    const CancelFlag &cancel)
{
    const ArchiveFormat format = ArchiveFormatRegistry::formatById(formatId);
    const QString partial = TransferConflictResolver::partialFilePath(
        archive, QUuid::createUuid().toString(QUuid::Id128).left(12));
    QStringList arguments{QStringLiteral("a"), QStringLiteral("-t") + format.sevenZipType, QStringLiteral("-y"),
                          QStringLiteral("-bsp1"), QStringLiteral("-bb0")};
    arguments << QStringLiteral("--") << partial << sources;
    QProcess process;
    prepare(process, program, arguments);
    process.setWorkingDirectory(QDir::cleanPath(archive + QStringLiteral("/..")));
    const RunResult run = runProcesses({&process}, cancel, [this](int p) { reportProgress(p); });
    auto dropPartial = [&] { ::unlink(NativePath::encode(partial).constData()); };
    if (run.cancelled) {
        dropPartial();
        return {false, serviceText("キャンセルしました。")};
    }
    if (!run.started || run.crashed || run.exitCode != 0 || !NativeFileStatus::isFile(partial)) {
        dropPartial();
        return {false, serviceText("圧縮に失敗しました: %1").arg(lastLines(run.output))};
    }
    QString error;
    if (!fsyncFile(partial) || !TransferConflictResolver::commitPartialReplace(partial, archive, &error, true)) {
        dropPartial();
        return {false, serviceText("圧縮に失敗しました: %1").arg(error)};
    }
    reportProgress(100);
    return {true, serviceText("圧縮しました: %1").arg(NativePath::shownPath(archive))};
}
