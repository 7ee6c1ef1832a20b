// The run of BatchRenameModel: the pending rows renamed in place on disk, or
// sent as one request to the LAN peer, and the answer to that request.

#include "tools/BatchRenameModel.h"
#include "tools/BatchRenameModelInternal.h"

#include "platform/FileNameCase.h"
#include "platform/NativePath.h"
#include "platform/PathText.h"
#include "transfer/engine/FileEndpointId.h"
#include "transfer/engine/FileEndpointOps.h"
#include "transfer/engine/TransferCommon.h"

#include <QHash>
#include <QMetaObject>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using BatchRenameModelInternal::isLanText;
using BatchRenameModelInternal::NameProblem;
using BatchRenameModelInternal::nameProblem;
using BatchRenameModelInternal::sameText;
using BatchRenameModelInternal::splitLocalName;

namespace {

BatchRenameModel::RenameHook g_renameHook = nullptr;

// A rename that changes only letter case on a file system that folds case:
// the target name "exists" (it is the item itself), so RENAME_NOREPLACE would
// refuse it and a plain rename(2) would do nothing. The item goes through a
// short temporary name of its own folder and, should the second step fail,
// back to its old name.
int renameCaseOnly(int folderFd, const QByteArray &from, const QByteArray &to)
{
    QByteArray temporary;
    int error = EEXIST;
    for (int attempt = 0; attempt < 16 && error == EEXIST; ++attempt) {
        temporary = QByteArrayLiteral(".pelmora-rename-")
                    + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
        error = TransferCommon::renameNoReplaceAt(folderFd, from, folderFd, temporary);
    }
    if (error != 0)
        return error;
    error = TransferCommon::renameNoReplaceAt(folderFd, temporary, folderFd, to);
    if (error != 0)
        TransferCommon::renameNoReplaceAt(folderFd, temporary, folderFd, from);
    return error;
}

} // namespace

void BatchRenameModel::setRenameHookForTesting(RenameHook hook)
{
    g_renameHook = hook;
}

BatchRenameModel::RenameOutcome BatchRenameModel::performRename()
{
    if (!m_entries.isEmpty() && isLanText(m_entries.first().sourcePath))
        return performLanRename();
    const RenameBatch batch = localRenameBatch();
    return finishLocalRename(batch, renameOnDisk(batch));
}

QStringList BatchRenameModel::RenameBatch::folders() const
{
    QStringList folders;
    for (const RenameJob &job : jobs) {
        if (folders.isEmpty() || folders.constLast() != job.folder)
            folders.append(job.folder);
    }
    folders.removeDuplicates();
    return folders;
}

BatchRenameModel::RenameOutcome BatchRenameModel::performLanRename()
{
    RenameOutcome outcome;
    QList<FileEndpointId> endpoints;
    QStringList names;
    QStringList oldNames;
    for (const BatchRenameEntry &entry : std::as_const(m_entries)) {
        if (entry.status != Pending)
            continue;
        endpoints.append(FileEndpointId::parse(entry.sourcePath));
        names.append(entry.newName);
        oldNames.append(entry.currentName);
    }
    if (endpoints.isEmpty())
        return outcome;

    FileEndpointOps *ops = FileEndpointOps::instance();
    if (!m_listeningToEndpointOps) {
        connect(ops, &FileEndpointOps::finished, this,
                [this](const QString &requestId, bool ok, const QString &errorCode, const QString &message) {
                    onEndpointFinished(requestId, ok, errorCode, message);
                });
        m_listeningToEndpointOps = true;
    }
    // A refusal comes inside the call, before the request id is returned:
    // listen first, so it is not mistaken for a request that was sent.
    struct Answer
    {
        bool seen = false;
        QString requestId;
        bool ok = false;
        QString errorCode;
        QString message;
    } answer;
    const QMetaObject::Connection early = connect(
        ops, &FileEndpointOps::finished, this,
        [&answer](const QString &requestId, bool ok, const QString &errorCode, const QString &message) {
            if (answer.seen)
                return;
            answer = {true, requestId, ok, errorCode, message};
        });
    const QString requestId = ops->batchRename(endpoints, names);
    disconnect(early);

    outcome.lanRequestId = requestId;
    if (answer.seen && answer.requestId == requestId && !answer.ok) {
        const QString message = answer.message.isEmpty() ? answer.errorCode : answer.message;
        outcome.lanErrorCode = answer.errorCode;
        outcome.lanErrorMessage = message;
        for (qsizetype i = 0; i < oldNames.size(); ++i) {
            outcome.failedNames.append(oldNames.at(i));
            outcome.failureMessages.append(message);
            outcome.logLines.append(tr("NG : %1  →  %2").arg(oldNames.at(i), names.at(i)));
        }
        return outcome;
    }
    outcome.lanRequestSent = true;
    outcome.renamedCount = qint32(endpoints.size());
    for (qsizetype i = 0; i < oldNames.size(); ++i)
        outcome.logLines.append(tr("予定 : %1  →  %2").arg(oldNames.at(i), names.at(i)));
    if (answer.seen && answer.requestId == requestId) {
        // Answered within the call after all: pass it on once the caller has the id.
        QMetaObject::invokeMethod(
            this, [this, answer]() { emit lanRenameFinished(answer.requestId, answer.ok, answer.errorCode, answer.message); },
            Qt::QueuedConnection);
    } else {
        m_openLanRequests.insert(requestId);
    }
    return outcome;
}

void BatchRenameModel::onEndpointFinished(const QString &requestId, bool ok, const QString &errorCode,
                                          const QString &message)
{
    if (m_openLanRequests.remove(requestId))
        emit lanRenameFinished(requestId, ok, errorCode, message);
}

BatchRenameModel::RenameBatch BatchRenameModel::localRenameBatch() const
{
    RenameBatch batch;
    batch.mountTable = m_mountTableOverride;
    for (int i = 0; i < m_entries.size(); ++i) {
        const BatchRenameEntry &entry = m_entries.at(i);
        if (entry.status == Pending)
            batch.jobs.append({i, entry.folder, entry.currentName, entry.newName, entry.sourcePath});
    }
    return batch;
}

QList<int> BatchRenameModel::renameOnDisk(const RenameBatch &batch)
{
    QList<int> errors;
    errors.reserve(batch.jobs.size());
    // Each folder is opened once; rows of one folder mostly follow each other.
    struct OpenFolder
    {
        int fd = -1;
        int error = 0;
        bool folds = false;
    };
    QHash<QString, OpenFolder> folders;
    OpenFolder folder;
    QString folderName;
    bool haveFolder = false;

    for (const RenameJob &job : batch.jobs) {
        // Both names are used relative to the row's open folder, and the new
        // one is checked again, so nothing can leave that folder.
        int error = 0;
        if (isLanText(job.sourcePath) || nameProblem(job.newName) != NameProblem::None
            || nameProblem(job.oldName) != NameProblem::None
            || PathText::childPath(job.folder, job.oldName) != job.sourcePath) {
            error = EINVAL;
        } else {
            if (!haveFolder || !sameText(job.folder, folderName)) {
                auto found = folders.constFind(job.folder);
                if (found == folders.constEnd()) {
                    OpenFolder opened;
                    opened.fd = ::open(NativePath::encode(job.folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                    opened.error = opened.fd < 0 ? errno : 0;
                    opened.folds = FileNameCase::folderFoldsCase(job.folder, batch.mountTable);
                    found = folders.insert(job.folder, opened);
                }
                folder = found.value();
                folderName = job.folder;
                haveFolder = true;
            }
            if (folder.fd < 0) {
                error = folder.error != 0 ? folder.error : ENOENT;
            } else {
                const QByteArray from = NativePath::encode(job.oldName);
                const QByteArray to = NativePath::encode(job.newName);
                if (folder.folds && FileNameCase::key(job.oldName, true) == FileNameCase::key(job.newName, true))
                    error = renameCaseOnly(folder.fd, from, to);
                else
                    error = TransferCommon::renameNoReplaceAt(folder.fd, from, folder.fd, to);
            }
        }
        if (g_renameHook)
            g_renameHook(job.row, error == 0);
        errors.append(error);
    }
    // The new names are on disk before anyone reads the outcome or its log.
    for (const OpenFolder &open : std::as_const(folders)) {
        if (open.fd >= 0) {
            ::fsync(open.fd);
            ::close(open.fd);
        }
    }
    return errors;
}

BatchRenameModel::RenameOutcome BatchRenameModel::finishLocalRename(const RenameBatch &batch, const QList<int> &errors)
{
    RenameOutcome outcome;
    const QString collision = tr("既存ファイルと衝突");
    const QString done = tr("OK : %1  →  %2");
    const QString failed = tr("NG : %1  →  %2");
    for (qsizetype i = 0; i < batch.jobs.size() && i < errors.size(); ++i) {
        const RenameJob &job = batch.jobs.at(i);
        const int error = errors.at(i);
        if (error != 0) {
            outcome.failedNames.append(job.oldName);
            outcome.failureMessages.append(error == EEXIST || error == ENOTEMPTY
                                               ? collision
                                               : tr("名前を変更できません: %1")
                                                     .arg(QString::fromLocal8Bit(std::strerror(error))));
            outcome.logLines.append(failed.arg(job.oldName, job.newName));
            continue;
        }
        const QString target = PathText::childPath(job.folder, job.newName);
        ++outcome.renamedCount;
        outcome.renamedPaths.append({job.sourcePath, target});
        outcome.logLines.append(done.arg(job.oldName, job.newName));
        if (job.row >= m_entries.size() || m_entries.at(job.row).sourcePath != job.sourcePath)
            continue;
        BatchRenameEntry &entry = m_entries[job.row];
        entry.sourcePath = target;
        entry.currentName = job.newName;
        splitLocalName(job.newName, entry.isDir, &entry.baseName, &entry.extension);
        // What the folder holds changed: read again when next needed.
        m_shareFolders.remove(job.folder);
    }
    m_rules.clear();
    m_searchText.clear();
    m_manualNamesApplied = false;
    recompute();
    return outcome;
}
