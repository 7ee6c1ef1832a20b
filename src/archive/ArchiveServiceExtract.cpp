// Listing and extracting of ArchiveService: the member checks that refuse an
// unsafe archive, and the extraction through a staging folder.

#include "archive/ArchiveService.h"

#include "archive/ArchiveExtractionStaging.h"
#include "archive/ArchiveFormatRegistry.h"
#include "archive/ArchivePathUtils.h"
#include "archive/ArchiveServiceInternal.h"
#include "platform/NativeFileStatus.h"
#include "platform/NativePath.h"
#include "platform/ShareCallGuard.h"

#include <QDir>
#include <QProcess>
#include <QScopeGuard>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include <cerrno>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace {

using ArchiveServiceInternal::lastLines;
using ArchiveServiceInternal::makeFolder;
using ArchiveServiceInternal::prepare;
using ArchiveServiceInternal::RunResult;
using ArchiveServiceInternal::runProcesses;
using ArchiveServiceInternal::serviceText;
using ArchiveServiceInternal::sevenZipMissingText;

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

} // namespace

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
    if (const QString missing = sevenZipMissingText(program); !missing.isEmpty())
        return refuse(missing);
    const QString archive = QDir::cleanPath(archivePath);
    const QString destination = QDir::cleanPath(destinationDir);
    // The checks ask the file system: for paths on a share they run in the
    // job, on the share's thread, so a share that does not answer holds up
    // the job (its progress shows it waiting), never the window.
    const auto check = [archivePath, archive, destinationDir, destination]() -> QString {
        if (!archive.startsWith(QLatin1Char('/')) || !NativeFileStatus::isFile(archive))
            return serviceText("アーカイブが見つかりません: %1").arg(NativePath::shownPath(archivePath));
        if (ArchiveFormatRegistry::formatIdForPath(archive).isEmpty())
            return serviceText("対応していない形式です: %1").arg(NativePath::shownPath(archivePath));
        if (!destination.startsWith(QLatin1Char('/')) || NativeFileStatus::isFile(destination))
            return serviceText("展開先が正しくありません: %1").arg(NativePath::shownPath(destinationDir));
        return QString();
    };
    const QString share = ArchiveServiceInternal::firstShareOf({archive, destination});
    if (share.isEmpty()) {
        if (const QString refusal = check(); !refusal.isEmpty())
            return refuse(refusal);
        start([this, program, archive, destination](const CancelFlag &cancel) {
            return runExtract(program, archive, destination, cancel);
        });
        return;
    }
    start([this, program, archive, destination, share, check](const CancelFlag &cancel) -> Outcome {
        const std::optional<QString> refusal = ShareCallGuard::call<QString>(share, check);
        if (!refusal)
            return {false, ArchiveServiceInternal::shareNotAnsweringText(share)};
        if (!refusal->isEmpty())
            return {false, *refusal};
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
