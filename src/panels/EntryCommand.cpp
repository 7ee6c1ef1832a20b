#include "panels/EntryCommand.h"

#include "platform/NativeFileStatus.h"
#include "platform/NativePath.h"
#include "platform/OffThreadTask.h"
#include "platform/PathText.h"
#include "platform/ShareCallGuard.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <optional>
#include <utility>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// A name that stays inside its folder: one path segment, not "." or "..".
bool isSingleSegment(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

// rename(2) that fails with EEXIST instead of replacing an entry that came
// into being after the caller looked; 0 or the error.
int renameNoReplaceLinkFallback(const QString &from, const QString &to)
{
    const QByteArray source = NativePath::encode(from);
    const QByteArray target = NativePath::encode(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    const int err = errno;
    if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP)
        return err;
    // File systems without RENAME_NOREPLACE: a hard link fails on an existing
    // target for files; folders fall back to a check right before the rename.
    if (::link(source.constData(), target.constData()) == 0)
        return ::unlink(source.constData()) == 0 ? 0 : errno;
    if (errno == EEXIST || NativeFileStatus::exists(to))
        return EEXIST;
    return ::rename(source.constData(), target.constData()) == 0 ? 0 : errno;
}

EntryCommand::Result outcome(EntryCommand::Outcome outcome, const QString &path = QString())
{
    return EntryCommand::Result{outcome, path, EntryCommand::Kept::None, QString()};
}

EntryCommand::Result kept(EntryCommand::Kept why, const QString &path, const QString &formerPath = QString())
{
    return EntryCommand::Result{EntryCommand::Outcome::Kept, path, why, formerPath};
}

// A fresh look, asked of the share's server rather than taken from what a
// lookup brought: the undo decides on it.
bool freshLook(const QByteArray &path, struct statx *into)
{
    return ::statx(AT_FDCWD, path.constData(), AT_SYMLINK_NOFOLLOW | AT_STATX_FORCE_SYNC,
                   STATX_TYPE | STATX_INO | STATX_SIZE, into)
           == 0;
}

bool sameFile(const struct statx &seen, const struct stat &made)
{
    return makedev(seen.stx_dev_major, seen.stx_dev_minor) == made.st_dev && seen.stx_ino == made.st_ino;
}

// Removes the file the command made, only while the name still holds that
// file (the same device and inode) and it is still empty: what another user
// wrote into it, or put in its place, stays.
EntryCommand::Result undoNewFile(const QString &path, const struct stat &made, bool madeKnown)
{
    const QByteArray encoded = NativePath::encode(path);
    struct statx seen = {};
    if (!freshLook(encoded, &seen))
        return errno == ENOENT ? outcome(EntryCommand::Outcome::Undone) : kept(EntryCommand::Kept::Failed, path);
    if (!madeKnown || !S_ISREG(seen.stx_mode) || !sameFile(seen, made))
        return kept(EntryCommand::Kept::NotTheSame, path);
    if (seen.stx_size != 0)
        return kept(EntryCommand::Kept::Written, path);
    if (::unlink(encoded.constData()) == 0 || errno == ENOENT)
        return outcome(EntryCommand::Outcome::Undone);
    return kept(EntryCommand::Kept::Failed, path);
}

// Removes the folder the command made while it is empty (rmdir(2) removes
// nothing else).
EntryCommand::Result undoNewFolder(const QString &path)
{
    if (::rmdir(NativePath::encode(path).constData()) == 0 || errno == ENOENT)
        return outcome(EntryCommand::Outcome::Undone);
    const int err = errno;
    return kept(err == ENOTEMPTY || err == EEXIST ? EntryCommand::Kept::NotEmpty : EntryCommand::Kept::Failed, path);
}

// Gives the entry its old name back by a rename that cannot replace
// anything: renameat2 with RENAME_NOREPLACE, or where the share lacks it, a
// hard link to the old name (which fails on a taken name) and the new name
// removed while it is still the same file. A share that offers neither
// keeps the new name: a look followed by a plain rename could replace an
// entry that appeared in between.
EntryCommand::Result undoRename(const QString &from, const QString &to)
{
    const QByteArray source = NativePath::encode(from);
    const QByteArray target = NativePath::encode(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return outcome(EntryCommand::Outcome::Undone, to);
    int err = errno;
    if (err == EEXIST || err == ENOTEMPTY)
        return kept(EntryCommand::Kept::NameTaken, from, to);
    if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP)
        return kept(EntryCommand::Kept::Failed, from, to);
    if (::link(source.constData(), target.constData()) != 0) {
        err = errno;
        return kept(err == EEXIST ? EntryCommand::Kept::NameTaken : EntryCommand::Kept::NoSafeRename, from, to);
    }
    // Both names lead to the entry now; the new one goes only while it
    // still does.
    struct statx atOld = {};
    struct statx atNew = {};
    if (freshLook(target, &atOld) && freshLook(source, &atNew) && atOld.stx_ino == atNew.stx_ino
        && atOld.stx_dev_major == atNew.stx_dev_major && atOld.stx_dev_minor == atNew.stx_dev_minor) {
        if (::unlink(source.constData()) != 0 && errno != ENOENT)
            return kept(EntryCommand::Kept::Failed, from, to);
    }
    return outcome(EntryCommand::Outcome::Undone, to);
}

} // namespace

EntryCommand::EntryCommand(Kind kind, const QString &path, const QString &name)
    : m_kind(kind)
    , m_path(path)
    , m_name(name)
{
}

bool EntryCommand::beginChange()
{
    int expected = Waiting;
    if (!m_state.compare_exchange_strong(expected, Changing))
        return false;
    m_sent = true;
    return true;
}

bool EntryCommand::endChange(bool changed)
{
    int expected = Changing;
    return m_state.compare_exchange_strong(expected, changed ? Changed : Waiting);
}

bool EntryCommand::withdraw()
{
    int state = m_state.load();
    for (;;) {
        if (state == Changed)
            return false;
        if (state == Gone || m_state.compare_exchange_weak(state, Gone))
            return true;
    }
}

EntryCommand::Result EntryCommand::giveUp()
{
    if (!withdraw())
        return outcome(Outcome::Done, m_done);
    // Read after the withdrawal: a change not begun by then never begins.
    if (!m_sent.load())
        return outcome(Outcome::NoAnswer);
    std::lock_guard lock(m_endMutex);
    if (m_ended)
        return m_endResult;
    m_pendingTold = true;
    return outcome(Outcome::Pending);
}

EntryCommand::Result EntryCommand::finish(const Result &result)
{
    std::function<void(const Result &)> late;
    {
        std::lock_guard lock(m_endMutex);
        m_ended = true;
        m_endResult = result;
        if (m_pendingTold)
            late = m_late;
    }
    if (late)
        late(result);
    return result;
}

EntryCommand::Result EntryCommand::runHere()
{
    switch (m_kind) {
    case Kind::NewFolder:
        return finish(make(true));
    case Kind::NewFile:
        return finish(make(false));
    case Kind::Rename:
        break;
    }
    return finish(rename());
}

EntryCommand::Result EntryCommand::make(bool folder)
{
    if (m_path.isEmpty() || !isSingleSegment(m_name))
        return outcome(Outcome::Refused);
    const QString path = PathText::childPath(m_path, m_name);
    const QByteArray encoded = NativePath::encode(path);
    if (!beginChange())
        return outcome(Outcome::Withdrawn);
    bool made = false;
    struct stat madeFile = {};
    bool madeKnown = false;
    if (folder) {
        made = ::mkdir(encoded.constData(), 0777) == 0;
    } else {
        // Exclusive: an entry that appeared after the name was checked
        // makes this fail instead of being opened and truncated.
        const int fd = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        made = fd >= 0;
        if (made) {
            // Which file it is, so that an undo removes this one only.
            madeKnown = ::fstat(fd, &madeFile) == 0;
            ::close(fd);
        }
    }
    const int err = errno;
    if (made)
        m_done = path;
    if (!endChange(made)) {
        if (!made)
            return outcome(Outcome::Withdrawn);
        return folder ? undoNewFolder(path) : undoNewFile(path, madeFile, madeKnown);
    }
    if (made)
        return outcome(Outcome::Done, path);
    return outcome(err == EEXIST ? Outcome::Taken : Outcome::Failed);
}

EntryCommand::Result EntryCommand::rename()
{
    if (m_path.isEmpty())
        return outcome(Outcome::Missing);
    const QString source = PathText::absoluteCleaned(m_path);
    // A name with "/" would move the entry into another folder.
    if (!isSingleSegment(m_name) || PathText::fileName(source).isEmpty())
        return outcome(Outcome::Refused);
    const QString target = PathText::childPath(PathText::parentPath(source), m_name);
    if (source == target)
        return outcome(Outcome::Done, target);
    // The rename itself tells a missing entry (ENOENT) and a taken name
    // (EEXIST): on a share that answers one call at a time, each look
    // beforehand would cost the user a full turn of the share.
    if (!beginChange())
        return outcome(Outcome::Withdrawn);
    const int result = renameNoReplaceLinkFallback(source, target);
    if (result == 0)
        m_done = target;
    if (!endChange(result == 0))
        return result == 0 ? undoRename(target, source) : outcome(Outcome::Withdrawn);
    if (result == 0)
        return outcome(Outcome::Done, target);
    if (result == ENOENT)
        return outcome(Outcome::Missing);
    return outcome(result == EEXIST ? Outcome::Taken : Outcome::Failed);
}

std::shared_ptr<EntryCommand> EntryCommand::start(QObject *receiver, Kind kind, const QString &path,
                                                  const QString &name, std::function<void(const Result &)> done)
{
    auto command = std::make_shared<EntryCommand>(kind, path, name);
    // What comes of a change the caller was told is Pending reaches it from
    // the share's thread, once the share answers, if it is still there.
    const QPointer<QObject> to(receiver);
    command->m_late = [to, done](const Result &result) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [to, done, result] {
                if (to)
                    done(result);
            },
            Qt::QueuedConnection);
    };
    OffThreadTask::run<Result>(
        receiver, {path},
        [command, path] {
            // Waits as long as the share's calls keep returning; the guard
            // gives up only once the share does not answer.
            const std::optional<Result> result =
                ShareCallGuard::call<Result>(path, [command] { return command->runHere(); });
            if (result)
                return *result;
            // Withdrawn before the user hears of it: the call may still run
            // once the share answers, and must then change nothing, or undo
            // what it sent meanwhile.
            return command->giveUp();
        },
        std::move(done));
    return command;
}
