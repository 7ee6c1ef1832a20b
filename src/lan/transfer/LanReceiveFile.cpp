#include "lan/transfer/LanReceiveFile.h"

#include "platform/NativePath.h"
#include "platform/PathKey.h"
#include "platform/PathText.h"
#include "transfer/engine/TransferConflictResolver.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

LanReceiveFile::WriteError lanReceiveFileErrorFor(int err)
{
    return err == ENOSPC || err == EDQUOT ? LanReceiveFile::WriteError::DiskFull : LanReceiveFile::WriteError::Io;
}

QString lanReceiveFileText(const char *source)
{
    return QCoreApplication::translate("LanSession", source);
}

} // namespace

LanReceiveFile::~LanReceiveFile()
{
    discard();
}

bool LanReceiveFile::open(const QString &root, const QString &finalPath, const QString &executionId, bool hash,
                          QString *error)
{
    discard();
    const QString cleanRoot = QDir::cleanPath(root);
    const QString cleanFinal = QDir::cleanPath(finalPath);
    const QString partial = TransferConflictResolver::partialFilePath(cleanFinal, executionId);
    const QString folder = PathText::parentPath(cleanFinal);
    auto fail = [&](int err) {
        Q_UNUSED(err);
        if (error)
            *error = lanReceiveFileText("書き込みできません: %1").arg(QDir::toNativeSeparators(partial));
        m_folder.reset();
        return false;
    };
    if (cleanRoot.isEmpty() || cleanFinal == cleanRoot || !PathKey::isSameOrInside(cleanFinal, cleanRoot)
        || !PathKey::isSameOrInside(folder, cleanRoot))
        return fail(EXDEV);
    const QString relativeFolder = folder == cleanRoot ? QString() : folder.mid(cleanRoot.size() + 1);
    int err = 0;
    m_folder = BeneathOpen::makeFolder(cleanRoot, relativeFolder, &err);
    if (!m_folder.isOpen())
        return fail(err);
    m_partialName = NativePath::encode(PathText::fileName(partial));
    // A partial file of this destination and run left by an earlier attempt
    // is ours to replace; anything else under that name (a folder) is not.
    if (::unlinkat(m_folder.get(), m_partialName.constData(), 0) != 0 && errno != ENOENT)
        return fail(errno);
    const int fd = ::openat(m_folder.get(), m_partialName.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return fail(errno);
    m_fd.reset(fd);
    m_partialPath = partial;
    m_finalPath = cleanFinal;
    m_written = 0;
    m_diskWritten = 0;
    m_writebackFrom = 0;
    m_writeCalls = 0;
    m_writer.reset();
    m_digest.reset(hash ? new LanFileDigest : nullptr);
    return true;
}

bool LanReceiveFile::write(const QByteArray &bytes, WriteError *error)
{
    if (!m_fd.isOpen()) {
        if (error)
            *error = WriteError::Io;
        return false;
    }
    int err = 0;
    if (m_writer) {
        if (!m_writer->enqueue(bytes))
            err = m_writer->error();
    } else if (m_writeCalls == 0) {
        // A file of one chunk needs no thread.
        err = LanFileWriter::writeBlock(m_fd.get(), bytes.constData(), bytes.size(), &m_diskWritten, &m_writebackFrom);
    } else {
        m_writer = std::make_unique<LanFileWriter>(m_fd.get(), m_diskWritten);
        if (!m_writer->enqueue(bytes))
            err = m_writer->error();
    }
    ++m_writeCalls;
    if (err != 0) {
        if (error)
            *error = lanReceiveFileErrorFor(err);
        return false;
    }
    m_written += bytes.size();
    if (m_digest)
        m_digest->add(bytes);
    return true;
}

bool LanReceiveFile::drainWrites(WriteError *error)
{
    const int err = m_writer ? m_writer->drain() : 0;
    if (err == 0)
        return true;
    if (error)
        *error = lanReceiveFileErrorFor(err);
    return false;
}

bool LanReceiveFile::flush(WriteError *error)
{
    if (!drainWrites(error))
        return false;
    if (m_fd.isOpen() && ::fsync(m_fd.get()) == 0)
        return true;
    if (error)
        *error = m_fd.isOpen() ? lanReceiveFileErrorFor(errno) : WriteError::Io;
    return false;
}

qint64 LanReceiveFile::sizeOnDisk()
{
    if (m_writer && m_writer->drain() != 0)
        return -1;
    struct stat st;
    if (!m_fd.isOpen() || ::fstat(m_fd.get(), &st) != 0)
        return -1;
    return qint64(st.st_size);
}

QString LanReceiveFile::finishDigest()
{
    if (!m_digest)
        return QString();
    const QString hex = m_digest->finishHex();
    m_digest.reset();
    return hex;
}

bool LanReceiveFile::commit(bool mayReplace, bool setTime, qint64 modifiedMs, QString *error, WriteError *writeError,
                            bool syncFolder)
{
    if (!m_fd.isOpen()) {
        if (error)
            *error = lanReceiveFileText("ファイル名の確定に失敗しました: %1")
                         .arg(NativePath::displayText(PathText::fileName(m_finalPath)));
        return false;
    }
    if (m_writer)
        m_writer->drain(); // no queued write may follow the time; an error stays for the flush
    if (setTime) {
        // Both times in one call (the access time the same): some shares
        // answer a call that leaves the access time out as done and drop
        // the modification time with it.
        struct timespec times[2];
        const qint64 seconds = modifiedMs >= 0 ? modifiedMs / 1000 : -((-modifiedMs + 999) / 1000);
        times[1].tv_sec = time_t(seconds);
        times[1].tv_nsec = long((modifiedMs - seconds * 1000) * 1000000);
        times[0] = times[1];
        if (::futimens(m_fd.get(), times) != 0) // a time that cannot be set is no failure
            qInfo().noquote() << QStringLiteral("[LAN] modification time could not be kept file=%1")
                                     .arg(NativePath::displayText(PathText::fileName(m_finalPath)));
    }
    WriteError flushError = WriteError::None;
    const bool flushed = flush(&flushError);
    m_writer.reset();
    const bool closed = ::close(m_fd.release()) == 0;
    if (!flushed || !closed) {
        if (writeError)
            *writeError = flushError == WriteError::None ? WriteError::Io : flushError;
        if (error)
            *error = flushError == WriteError::DiskFull ? lanReceiveFileText("ディスクの空き容量が不足しました。")
                                                        : lanReceiveFileText("書き込みに失敗しました。");
        discard();
        return false;
    }
    QString reason;
    if (!TransferConflictResolver::commitOwnPartial(m_partialPath, m_finalPath, &reason, mayReplace,
                                                    m_folder.get())) {
        if (error)
            *error = reason.isEmpty() ? lanReceiveFileText("ファイル名の確定に失敗しました: %1")
                                            .arg(NativePath::displayText(PathText::fileName(m_finalPath)))
                                      : reason;
        discard();
        return false;
    }
    if (syncFolder)
        ::fsync(m_folder.get()); // the new name itself reaches the disk
    m_folder.reset();
    m_partialPath.clear();
    m_partialName.clear();
    m_digest.reset();
    return true;
}

void LanReceiveFile::discard()
{
    m_writer.reset(); // before the descriptor closes
    m_writeCalls = 0;
    m_diskWritten = 0;
    m_fd.reset();
    if (m_folder.isOpen() && !m_partialName.isEmpty())
        ::unlinkat(m_folder.get(), m_partialName.constData(), 0);
    m_folder.reset();
    m_partialName.clear();
    m_partialPath.clear();
    m_digest.reset();
    m_written = 0;
}

QString LanReceiveFile::errorCode(WriteError error)
{
    return error == WriteError::DiskFull ? QStringLiteral("disk_full") : QStringLiteral("io_error");
}

bool LanReceiveFile::syncFolderBelow(const QString &root, const QString &relativeFolder)
{
    const BeneathOpen::Fd folder = BeneathOpen::openFolder(root, relativeFolder);
    return folder.isOpen() && ::fsync(folder.get()) == 0;
}
