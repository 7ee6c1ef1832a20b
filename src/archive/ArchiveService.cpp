#include "archive/ArchiveService.h"

#include "archive/ArchiveBackendCatalog.h"
#include "archive/ArchiveExtractionStaging.h"
#include "archive/ArchiveFormatRegistry.h"
#include "archive/ArchivePathUtils.h"
#include "platform/NativeFileStatus.h"
#include "platform/NativePath.h"
#include "transfer/engine/TransferConflictResolver.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

extern char **environ;

namespace {

QString serviceText(const char *text)
{
    return QCoreApplication::translate("ArchiveService", text);
}

// Empty when the configured 7-Zip can be run; otherwise the message that
// names the missing program and its path. Without this a program that is not
// there fails inside the child, with no output to show after the colon.
QString sevenZipMissingText(const QString &program)
{
    if (program.startsWith(QLatin1Char('/')) && NativeFileStatus::isFile(program)
        && ::access(NativePath::encode(program).constData(), X_OK) == 0)
        return QString();
    return serviceText("7-Zip が見つかりません: %1").arg(NativePath::shownPath(program));
}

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

// The program, arguments and environment as the bytes execve takes. Names
// go through NativePath, so a path that is not UTF-8 reaches 7-Zip exactly
// (QProcess would pass it through the locale's codec and mangle it).
struct NativeCommand
{
    QByteArray program;
    std::vector<QByteArray> storage;
    std::vector<char *> argv;
    std::vector<char *> envp;
};

// outputFd: when not -1, the child's standard output goes to this file
// instead of a pipe to QProcess.
void prepare(QProcess &process, const QString &program, QStringList arguments, int outputFd = -1)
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

struct RunResult
{
    bool started = false;
    bool cancelled = false;
    int exitCode = -1;
    bool crashed = false;
    QByteArray output;
};

// Runs the processes (a pipeline when two) until they end or cancel is set;
// percentages found in the last one's output go to onPercent. Without
// onPercent the whole output is kept (a listing); with it only the tail,
// for the error message. onTick, when given, runs every few milliseconds
// while they run.
RunResult runProcesses(const QList<QProcess *> &chain, const std::shared_ptr<std::atomic_bool> &cancel,
                       const std::function<void(int)> &onPercent, const std::function<void()> &onTick = nullptr)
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

// Reads 7-Zip's technical listing ("l -slt") as it grows: every complete
// line is taken when it arrives, so the reading overlaps 7-Zip's writing.
// Members follow the archive's own block, after a line of ten dashes; of a
// member only the fields the checks need are decoded.
struct SltListing
{
    QList<ArchiveEntry> entries;
    ArchiveEntry current;
    bool have = false;
    bool firstLine = true;
    bool inMembers = false;
    QByteArray pending; // the start of a line whose end has not come yet

    void feed(const char *data, qsizetype size)
    {
        qsizetype pos = 0;
        if (!pending.isEmpty()) {
            const void *newline = std::memchr(data, '\n', size_t(size));
            if (!newline) {
                pending.append(data, size);
                return;
            }
            const qsizetype end = static_cast<const char *>(newline) - data;
            pending.append(data, end);
            takeLine(pending.constData(), pending.size());
            pending.clear();
            pos = end + 1;
        }
        // One pass over the bytes: a line costs a memchr and a look at its
        // first character.
        while (pos < size) {
            const void *newline = std::memchr(data + pos, '\n', size_t(size - pos));
            if (!newline) {
                pending.append(data + pos, size - pos);
                return;
            }
            const qsizetype end = static_cast<const char *>(newline) - data;
            takeLine(data + pos, end - pos);
            pos = end + 1;
        }
    }

    QList<ArchiveEntry> finish()
    {
        // A last line without its newline counts as a member line, never as
        // the line of dashes.
        if (inMembers && !pending.isEmpty())
            takeMemberLine(pending.constData(), pending.size());
        pending.clear();
        if (have)
            entries.append(std::move(current));
        have = false;
        return std::move(entries);
    }

    void takeLine(const char *data, qsizetype size)
    {
        if (inMembers) {
            takeMemberLine(data, size);
            return;
        }
        // The dashes end the archive's block only on a line of their own
        // after the first.
        if (!firstLine && QByteArrayView(data, size) == "----------")
            inMembers = true;
        firstLine = false;
    }

    void takeMemberLine(const char *data, qsizetype size)
    {
        if (size > 0 && data[size - 1] == '\r')
            --size;
        const QByteArrayView line(data, size);
        if (line.isEmpty())
            return;
        switch (line.front()) {
        case 'P':
            if (line.startsWith("Path = ")) {
                if (have)
                    entries.append(std::move(current));
                current = ArchiveEntry();
                current.path = NativePath::decode(line.data() + 7, line.size() - 7);
                have = true;
            }
            break;
        case 'F':
            if (line.startsWith("Folder = "))
                current.isFolder = line.sliced(9).trimmed() == "+";
            break;
        case 'S':
            if (line.startsWith("Size = "))
                current.size = line.sliced(7).trimmed().toLongLong();
            else if (line.startsWith("Symbolic Link = "))
                current.linkTarget = NativePath::decode(line.data() + 16, line.size() - 16);
            break;
        case 'H':
            if (line.startsWith("Hard Link = "))
                current.hardLinkTarget = NativePath::decode(line.data() + 12, line.size() - 12);
            break;
        case 'A':
            if (line.startsWith("Attributes = ")) {
                // Unix mode "lrwxrwxrwx": a link whose target the listing does not show.
                const QByteArrayView attributes = line.sliced(13).trimmed();
                const qsizetype space = attributes.lastIndexOf(' ');
                const QByteArrayView mode = attributes.sliced(space + 1);
                if (mode.startsWith('l') && current.linkTarget.isEmpty())
                    current.linkTarget = QStringLiteral("?");
            }
            break;
        default:
            break;
        }
    }
};


// A user's archiver as execve takes it: names byte-exact through NativePath,
// the working folder entered in the child (QProcess would pass it through
// the locale's codec). The child leads its own process group, so a cancel
// reaches what a script starts. detach: the child forks once more and exits,
// leaving the program to itself (a hand-off that is not waited for).
void archiveExternalPrepare(QProcess &process, const QString &program, const QStringList &arguments,
                            const QString &workingDir, bool detach)
{
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    if (detach) {
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
    }
    auto command = std::make_shared<NativeCommand>();
    command->program = NativePath::encode(program);
    command->storage.reserve(size_t(arguments.size() + 2));
    command->storage.push_back(command->program);
    for (const QString &argument : arguments)
        command->storage.push_back(NativePath::encode(argument));
    command->storage.push_back(NativePath::encode(workingDir));
    for (size_t i = 0; i + 1 < command->storage.size(); ++i)
        command->argv.push_back(command->storage[i].data());
    command->argv.push_back(nullptr);
    const char *folder = command->storage.back().constData();
    // Only async-signal-safe calls between fork and execve.
    process.setChildProcessModifier([command, folder, detach] {
        if (detach) {
            const pid_t child = ::fork();
            if (child < 0)
                ::_exit(126);
            if (child > 0)
                ::_exit(0);
            ::setsid();
        } else {
            ::setpgid(0, 0);
        }
        if (folder[0] != '\0' && ::chdir(folder) != 0)
            ::_exit(126);
        ::execve(command->program.constData(), command->argv.data(), environ);
        ::_exit(127);
    });
}

} // namespace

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
    if (program.isEmpty())
        return refuse(serviceText("7-Zip が見つかりません。"));
    if (const QString missing = sevenZipMissingText(program); !missing.isEmpty())
        return refuse(missing);
    if (sourcePaths.isEmpty())
        return refuse(serviceText("圧縮する項目がありません。"));
    QStringList sources;
    for (const QString &p : sourcePaths) {
        // Only local absolute paths: a "lan:" text or a relative name never
        // reaches 7-Zip.
        const QString clean = QDir::cleanPath(p);
        if (!clean.startsWith(QLatin1Char('/')) || !NativeFileStatus::exists(clean))
            return refuse(serviceText("圧縮元が見つかりません: %1").arg(NativePath::shownPath(p)));
        sources << clean;
    }
    if (ArchivePathUtils::containsFilesystemRoot(sources))
        return refuse(serviceText("ドライブ全体を圧縮することはできません。"));
    const QString archive = QDir::cleanPath(archivePath);
    if (!archive.startsWith(QLatin1Char('/')) || NativeFileStatus::isDirectory(archive))
        return refuse(serviceText("保存先が正しくありません: %1").arg(NativePath::shownPath(archivePath)));
    const QString folder = QDir::cleanPath(archive + QStringLiteral("/.."));
    if (!NativeFileStatus::isDirectory(folder))
        return refuse(serviceText("保存先フォルダが見つかりません: %1").arg(NativePath::shownPath(folder)));
    const ArchiveFormat format = ArchiveFormatRegistry::formatById(formatId);
    if (!format.isValid() || format.compressedTar || format.id == QLatin1String("rar"))
        return refuse(serviceText("この形式では圧縮できません: %1").arg(formatId));
    for (const QString &s : sources) {
        if (!format.canHoldFolders && NativeFileStatus::isDirectory(s))
            return refuse(serviceText("%1 はフォルダーを直接圧縮できません。ZIP または 7Z を選んでください。")
                              .arg(format.displayName));
    }
    if (!format.canHoldMultipleFiles && sources.size() != 1)
        return refuse(serviceText("%1 は1つのファイルだけ圧縮できます。").arg(format.displayName));
    switch (ArchivePathUtils::zipPathConflict(sources, archive)) {
    case 1:
        return refuse(serviceText("圧縮元と保存先が同じパスです。別のファイル名を指定してください。"));
    case 2:
        return refuse(serviceText("保存先が圧縮対象フォルダの内部になっています。親フォルダなど、対象の外へ保存してください。"));
    default:
        break;
    }
    start([this, program, sources, archive, formatId](const CancelFlag &cancel) {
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

bool ArchiveService::listEntries(const QString &program, const QString &archivePath, QList<ArchiveEntry> *entries,
                                 QString *error)
{
    if (const QString missing = sevenZipMissingText(program); !missing.isEmpty()) {
        if (error)
            *error = missing;
        return false;
    }
    const ArchiveFormat format = ArchiveFormatRegistry::formatById(ArchiveFormatRegistry::formatIdForPath(archivePath));
    // The listing (megabytes for a large archive) goes to an in-memory file
    // rather than through a pipe: 7-Zip writes it without waiting for a
    // reader, and it is parsed while it grows. Where no such file can be
    // made, the pipe it is.
    const int listingFd = ::memfd_create("pelmora-archive-listing", MFD_CLOEXEC);
    const auto closeListing = qScopeGuard([listingFd] {
        if (listingFd >= 0)
            ::close(listingFd);
    });
    QProcess unpack;
    QProcess list;
    QList<QProcess *> chain;
    if (format.compressedTar) {
        prepare(unpack, program,
                {QStringLiteral("x"), QStringLiteral("-so"), QStringLiteral("-t") + format.sevenZipType,
                 QStringLiteral("--"), archivePath});
        prepare(list, program,
                {QStringLiteral("l"), QStringLiteral("-slt"), QStringLiteral("-si"), QStringLiteral("-ttar")},
                listingFd);
        list.setStandardInputFile(QString()); // fed by the unpacker
        unpack.setStandardOutputProcess(&list);
        chain = {&unpack, &list};
    } else {
        prepare(list, program, {QStringLiteral("l"), QStringLiteral("-slt"), QStringLiteral("--"), archivePath},
                listingFd);
        chain = {&list};
    }
    SltListing listing;
    qint64 listed = 0;
    int readError = 0;
    QByteArray buffer(1 << 18, Qt::Uninitialized);
    // Takes what 7-Zip has written since the last call. The file only grows,
    // and what lies below its size is written in full.
    auto pull = [&] {
        while (listingFd >= 0 && readError == 0) {
            const ssize_t n = ::pread(listingFd, buffer.data(), size_t(buffer.size()), off_t(listed));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                readError = errno;
            if (n <= 0)
                return;
            listed += n;
            listing.feed(buffer.constData(), qsizetype(n));
        }
    };
    const std::function<void()> onTick = listingFd >= 0 ? std::function<void()>(pull) : nullptr;
    const RunResult run = runProcesses(chain, nullptr, nullptr, onTick);
    pull();
    if (!run.started || run.crashed || run.exitCode != 0 || readError != 0) {
        if (error && readError != 0) {
            *error = QString::fromLocal8Bit(std::strerror(readError));
        } else if (error) {
            // The last lines of what 7-Zip wrote, its messages after them.
            QByteArray tail;
            if (listingFd >= 0) {
                const qint64 from = std::max<qint64>(0, listed - 65536);
                tail.resize(qsizetype(listed - from));
                const ssize_t n = ::pread(listingFd, tail.data(), size_t(tail.size()), off_t(from));
                tail.truncate(n < 0 ? 0 : qsizetype(n));
            }
            *error = lastLines(tail + run.output);
        }
        return false;
    }
    if (listingFd < 0)
        listing.feed(run.output.constData(), run.output.size());
    if (entries)
        *entries = listing.finish();
    return true;
}

QString ArchiveService::firstUnsafeEntry(const QList<ArchiveEntry> &entries)
{
    for (const ArchiveEntry &e : entries) {
        if (ArchivePathUtils::isUnsafeEntryPath(e.path))
            return e.path;
        if (!e.linkTarget.isEmpty() && e.linkTarget != QLatin1String("?")
            && ArchivePathUtils::linkTargetEscapes(e.path, e.linkTarget))
            return e.path;
        if (!e.hardLinkTarget.isEmpty() && ArchivePathUtils::isUnsafeEntryPath(e.hardLinkTarget))
            return e.path;
    }
    return {};
}

void ArchiveService::extractArchive(const QString &archivePath, const QString &destinationDir)
{
    if (refuseWhileBusy())
        return;
    const QString program = this->program();
    auto refuse = [this](const QString &message) { emit finished(false, message); };
    if (program.isEmpty())
        return refuse(serviceText("7-Zip が見つかりません。"));
    if (const QString missing = sevenZipMissingText(program); !missing.isEmpty())
        return refuse(missing);
    const QString archive = QDir::cleanPath(archivePath);
    if (!archive.startsWith(QLatin1Char('/')) || !NativeFileStatus::isFile(archive))
        return refuse(serviceText("アーカイブが見つかりません: %1").arg(NativePath::shownPath(archivePath)));
    const QString formatId = ArchiveFormatRegistry::formatIdForPath(archive);
    if (formatId.isEmpty())
        return refuse(serviceText("対応していない形式です: %1").arg(NativePath::shownPath(archivePath)));
    const QString destination = QDir::cleanPath(destinationDir);
    if (!destination.startsWith(QLatin1Char('/')) || NativeFileStatus::isFile(destination))
        return refuse(serviceText("展開先が正しくありません: %1").arg(NativePath::shownPath(destinationDir)));
    start([this, program, archive, destination](const CancelFlag &cancel) {
        return runExtract(program, archive, destination, cancel);
    });
}

ArchiveService::Outcome ArchiveService::runExtract(const QString &program, const QString &archive,
                                                   const QString &destination, const CancelFlag &cancel)
{
    QList<ArchiveEntry> entries;
    QString error;
    if (!listEntries(program, archive, &entries, &error))
        return {false, serviceText("アーカイブの一覧を読めませんでした: %1").arg(error)};
    const QString unsafe = firstUnsafeEntry(entries);
    if (!unsafe.isEmpty())
        return {false, serviceText("安全でないパスを含むため展開しませんでした: %1").arg(unsafe)};
    if (cancel->load())
        return {false, serviceText("キャンセルしました。")};

    bool createdDestination = false;
    if (!makeFolder(destination, &createdDestination))
        return {false, serviceText("展開先フォルダを作成できません: %1").arg(NativePath::shownPath(destination))};
    auto dropDestination = [&] {
        if (createdDestination)
            ::rmdir(NativePath::encode(destination).constData());
    };
    ArchiveExtractionStaging staging;
    if (!staging.create(destination, &error)) {
        dropDestination();
        return {false, serviceText("展開先フォルダを作成できません: %1").arg(NativePath::shownPath(destination))};
    }

    const ArchiveFormat format = ArchiveFormatRegistry::formatById(ArchiveFormatRegistry::formatIdForPath(archive));
    const QString output = QStringLiteral("-o") + staging.path();
    QProcess unpack;
    QProcess extract;
    QList<QProcess *> chain;
    if (format.compressedTar) {
        prepare(unpack, program,
                {QStringLiteral("x"), QStringLiteral("-so"), QStringLiteral("-t") + format.sevenZipType,
                 QStringLiteral("--"), archive});
        prepare(extract, program,
                {QStringLiteral("x"), QStringLiteral("-si"), QStringLiteral("-ttar"), QStringLiteral("-y"),
                 QStringLiteral("-bsp1"), QStringLiteral("-bb0"), output});
        extract.setStandardInputFile(QString());
        unpack.setStandardOutputProcess(&extract);
        chain = {&unpack, &extract};
    } else {
        prepare(extract, program,
                {QStringLiteral("x"), QStringLiteral("-y"), QStringLiteral("-bsp1"), QStringLiteral("-bb0"), output,
                 QStringLiteral("--"), archive});
        chain = {&extract};
    }
    const RunResult run = runProcesses(chain, cancel, [this](int p) { reportProgress(p); });
    if (run.cancelled) {
        staging.discard();
        dropDestination();
        return {false, serviceText("キャンセルしました。")};
    }
    if (!run.started || run.crashed || run.exitCode != 0) {
        staging.discard();
        dropDestination();
        return {false, serviceText("展開に失敗しました: %1").arg(lastLines(run.output))};
    }
    const QStringList escaping = staging.escapingLinks();
    if (!escaping.isEmpty()) {
        staging.discard();
        dropDestination();
        return {false, serviceText("安全でないパスを含むため展開しませんでした: %1")
                           .arg(NativePath::displayText(escaping.constFirst().mid(staging.path().size() + 1)))};
    }
    QStringList moved;
    if (!staging.moveOut(&moved, &error)) {
        staging.discard();
        return {false, serviceText("展開に失敗しました: %1").arg(error)};
    }
    staging.discard();
    reportProgress(100);
    return {true, serviceText("展開しました: %1").arg(NativePath::shownPath(destination))};
}

QString ArchiveService::partialArchivePath(const QString &archivePath)
{
    const QString archive = QDir::cleanPath(archivePath);
    const QString name = archive.mid(archive.lastIndexOf(QLatin1Char('/')) + 1);
    QString suffix;
    const ArchiveFormat format = ArchiveFormatRegistry::formatById(ArchiveFormatRegistry::formatIdForPath(name));
    for (const QString &candidate : format.suffixes) {
        if (name.endsWith(QLatin1Char('.') + candidate, Qt::CaseInsensitive)) {
            suffix = name.right(candidate.size());
            break;
        }
    }
    const QString id = QUuid::createUuid().toString(QUuid::Id128).left(12);
    return TransferConflictResolver::partialFilePath(archive, suffix.isEmpty() ? id : id + QLatin1Char('.') + suffix);
}

void ArchiveService::runExternalCommand(const QString &program, const QStringList &arguments,
                                        const QString &workingDir, const QString &operationName,
                                        const QList<int> &successExitCodes, bool handOff,
                                        const QString &archivePath, const QString &partialPath)
{
    if (refuseWhileBusy())
        return;
    auto refuse = [this](const QString &message) { emit finished(false, message); };
    // Never a bare name: PATH or the working folder could supply another program.
    if (!program.startsWith(QLatin1Char('/')) || !NativeFileStatus::isFile(program))
        return refuse(serviceText("実行ファイルが見つかりません: %1").arg(NativePath::shownPath(program)));
    if (::access(NativePath::encode(program).constData(), X_OK) != 0)
        return refuse(serviceText("実行ファイルを実行できません: %1").arg(NativePath::shownPath(program)));
    const QString folder = workingDir.isEmpty() ? QString() : QDir::cleanPath(workingDir);
    if (!folder.isEmpty() && (!folder.startsWith(QLatin1Char('/')) || NativeFileStatus::isFile(folder)))
        return refuse(serviceText("作業フォルダが正しくありません: %1").arg(NativePath::shownPath(workingDir)));
    if (handOff) {
        start([program, arguments, folder, operationName](const CancelFlag &) {
            return handOffExternal(program, arguments, folder, operationName);
        });
        return;
    }
    start([this, program, arguments, folder, successExitCodes, archivePath, partialPath](const CancelFlag &cancel) {
        return runExternal(program, arguments, folder, successExitCodes, archivePath, partialPath, cancel);
    });
    // An external archiver tells no percentages: the bar shows that it works.
    m_lastProgress = -1;
    emit progress(-1);
}

ArchiveService::Outcome ArchiveService::handOffExternal(const QString &program, const QStringList &arguments,
                                                        const QString &workingDir, const QString &operationName)
{
    if (!workingDir.isEmpty() && !NativeFileStatus::isDirectory(workingDir)) {
        bool created = false;
        if (!makeFolder(workingDir, &created))
            return {false, serviceText("作業フォルダを作成できません: %1").arg(NativePath::shownPath(workingDir))};
    }
    QProcess process;
    archiveExternalPrepare(process, program, arguments, workingDir, true);
    process.start();
    // The first child only forks the program off and exits.
    if (!process.waitForStarted(10000) || !process.waitForFinished(10000)
        || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        process.kill();
        process.waitForFinished(1000);
        return {false, serviceText("外部アプリを起動できませんでした: %1").arg(NativePath::shownPath(program))};
    }
    return {true, operationName};
}

ArchiveService::Outcome ArchiveService::runExternal(const QString &program, const QStringList &arguments,
                                                    const QString &workingDir, const QList<int> &successExitCodes,
                                                    const QString &archivePath, const QString &partialPath,
                                                    const CancelFlag &cancel)
{
    bool createdFolder = false;
    if (!workingDir.isEmpty() && !makeFolder(workingDir, &createdFolder))
        return {false, serviceText("作業フォルダを作成できません: %1").arg(NativePath::shownPath(workingDir))};
    auto cleanUp = [&] {
        if (!partialPath.isEmpty())
            ::unlink(NativePath::encode(partialPath).constData());
        // Only an empty folder made for this job goes again.
        if (createdFolder)
            ::rmdir(NativePath::encode(workingDir).constData());
    };
    QProcess process;
    archiveExternalPrepare(process, program, arguments, workingDir, false);
    process.start();
    if (!process.waitForStarted(10000)) {
        const QString reason = process.errorString();
        cleanUp();
        return {false, serviceText("外部アーカイバを起動できませんでした: %1").arg(reason)};
    }
    const qint64 pid = process.processId();
    QByteArray output;
    auto drain = [&] {
        output += process.readAllStandardOutput();
        output += process.readAllStandardError();
        if (output.size() > (1 << 20))
            output = output.right(1 << 16);
    };
    for (;;) {
        if (cancel->load()) {
            // The whole group, before the leader is reaped: its pid still
            // names this group and no other.
            if (pid > 0)
                ::kill(-pid_t(pid), SIGKILL);
            process.kill();
            process.waitForFinished(5000);
            cleanUp();
            return {false, serviceText("キャンセルしました。")};
        }
        process.waitForFinished(50);
        drain();
        if (process.state() == QProcess::NotRunning)
            break;
    }
    drain();
    if (process.exitStatus() != QProcess::NormalExit) {
        cleanUp();
        return {false, serviceText("外部アーカイバが異常終了しました: %1").arg(lastLines(output))};
    }
    const int code = process.exitCode();
    if (!successExitCodes.contains(code)) {
        cleanUp();
        const QString detail = lastLines(output);
        return {false, detail.isEmpty()
                           ? serviceText("外部アーカイバがエラーで終了しました (終了コード %1)").arg(code)
                           : serviceText("外部アーカイバがエラーで終了しました (終了コード %1): %2").arg(code).arg(detail)};
    }
    if (!partialPath.isEmpty()) {
        if (!NativeFileStatus::isFile(partialPath)) {
            cleanUp();
            return {false, serviceText("圧縮に失敗しました: %1")
                               .arg(serviceText("外部アーカイバがアーカイブを作成しませんでした。"))};
        }
        QString error;
        if (!fsyncFile(partialPath)
            || !TransferConflictResolver::commitPartialReplace(partialPath, archivePath, &error, true)) {
            cleanUp();
            return {false, serviceText("圧縮に失敗しました: %1").arg(error)};
        }
        return {true, serviceText("圧縮しました: %1").arg(NativePath::shownPath(archivePath))};
    }
    return {true, serviceText("外部アーカイバの処理が完了しました。")};
}
