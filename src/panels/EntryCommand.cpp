#include "panels/EntryCommand.h"

#include "panels/LocalFolderModel.h"
#include "platform/NativeFileStatus.h"
#include "platform/NativePath.h"
#include "platform/OffThreadTask.h"
#include "platform/PathText.h"
#include "platform/ShareCallGuard.h"

#include <QCoreApplication>
#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <mutex>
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

// What a share offers for a rename that cannot replace an entry, learnt
// from its answers and kept for the program's run: a share that refused
// RENAME_NOREPLACE, or whose hard links cannot be told for the same file, is
// not asked so again, and a dialog can tell beforehand whether a change it
// sends can be undone.
enum class Way { Unknown, Works, Missing, Untrusted };
struct ShareWays
{
    Way noReplace = Way::Unknown;
    Way link = Way::Unknown;
};

std::mutex &waysMutex()
{
    static std::mutex mutex;
    return mutex;
}

QHash<QString, ShareWays> &waysByShare()
{
    static QHash<QString, ShareWays> ways;
    return ways;
}

ShareWays waysOf(const QString &share)
{
    if (share.isEmpty())
        return {};
    std::lock_guard lock(waysMutex());
    return waysByShare().value(share);
}

void noteNoReplace(const QString &share, Way way)
{
    if (share.isEmpty())
        return;
    std::lock_guard lock(waysMutex());
    waysByShare()[share].noReplace = way;
}

void noteLink(const QString &share, Way way)
{
    if (share.isEmpty())
        return;
    std::lock_guard lock(waysMutex());
    waysByShare()[share].link = way;
}

bool unsupported(int err)
{
    return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP;
}

bool sameEntry(const struct statx &a, const struct statx &b)
{
    return a.stx_ino == b.stx_ino && a.stx_dev_major == b.stx_dev_major && a.stx_dev_minor == b.stx_dev_minor;
}

// Whether the share shows no entry of this name now, asked afresh; nullopt
// when it does not say.
std::optional<bool> freshlyAbsent(const QByteArray &path)
{
    struct statx seen = {};
    if (freshLook(path, &seen))
        return false;
    if (errno == ENOENT)
        return true;
    return std::nullopt;
}

// Which of the two names hold an entry now, asked afresh: what a link
// fallback that could not be brought back to one name says is what the
// share shows. `oldOnly` and `newOnly` are the outcomes for one name left;
// both names, or a share that does not say, are told with every name.
EntryCommand::Result namesNow(EntryCommand::Outcome oldOnly, EntryCommand::Outcome newOnly, EntryCommand::Kept why,
                              const QString &newName, const QString &oldName)
{
    const std::optional<bool> newGone = freshlyAbsent(NativePath::encode(newName));
    const std::optional<bool> oldGone = freshlyAbsent(NativePath::encode(oldName));
    if (newGone.value_or(false) && !oldGone.value_or(true))
        return EntryCommand::Result{oldOnly, oldName, oldOnly == EntryCommand::Outcome::Kept ? why
                                                                                              : EntryCommand::Kept::None,
                                    QString()};
    if (oldGone.value_or(false) && !newGone.value_or(true))
        return EntryCommand::Result{newOnly, newName, newOnly == EntryCommand::Outcome::Kept ? why
                                                                                              : EntryCommand::Kept::None,
                                    oldName};
    return EntryCommand::Result{EntryCommand::Outcome::Kept, newName, EntryCommand::Kept::BothNames, oldName};
}

// Takes back a name the command has just linked (`made`) beside `kept`: on
// a share whose links are real and show one inode number, only while both
// names still lead to one file; on one that cannot tell (an inode number per
// name, or a link made as a copy) only while `made` is a regular file of
// the same size as `kept`, the link this command made a moment ago. The
// file under `kept` is never touched. True once the share shows `made`
// gone and `kept` still there.
bool dropMadeLink(const QByteArray &made, const QByteArray &kept, bool trusted)
{
    struct statx atMade = {};
    struct statx atKept = {};
    if (!freshLook(made, &atMade) || !freshLook(kept, &atKept))
        return false;
    if (trusted ? !sameEntry(atMade, atKept)
                : (!S_ISREG(atMade.stx_mode) || !S_ISREG(atKept.stx_mode) || atMade.stx_size != atKept.stx_size))
        return false;
    if (::unlink(made.constData()) != 0 && errno != ENOENT)
        return false;
    return freshlyAbsent(made).value_or(false) && freshlyAbsent(kept) == std::optional<bool>(false);
}

// Gives the entry its old name back by a rename that cannot replace
// anything: renameat2 with RENAME_NOREPLACE, or where the share lacks it, a
// hard link to the old name (which fails on a taken name) and the new name
// removed while both names are one file, as the share shows them. A share
// that offers neither, or whose links cannot be told for one file, keeps
// the new name: a look followed by a plain rename could replace an entry
// that appeared in between. Told undone only when the share shows the old
// name alone.
EntryCommand::Result undoRename(const QString &from, const QString &to, const QString &share)
{
    const QByteArray source = NativePath::encode(from);
    const QByteArray target = NativePath::encode(to);
    const ShareWays ways = waysOf(share);
    if (ways.noReplace != Way::Missing) {
        if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
            return outcome(EntryCommand::Outcome::Undone, to);
        const int err = errno;
        if (err == EEXIST || err == ENOTEMPTY)
            return kept(EntryCommand::Kept::NameTaken, from, to);
        if (!unsupported(err))
            return kept(EntryCommand::Kept::Failed, from, to);
        noteNoReplace(share, Way::Missing);
    }
    if (ways.link == Way::Missing || ways.link == Way::Untrusted)
        return kept(EntryCommand::Kept::NoSafeRename, from, to);
    if (::link(source.constData(), target.constData()) != 0) {
        const int err = errno;
        if (err == ENOSYS || err == EOPNOTSUPP)
            noteLink(share, Way::Missing);
        return kept(err == EEXIST ? EntryCommand::Kept::NameTaken : EntryCommand::Kept::NoSafeRename, from, to);
    }
    // Both names lead to the entry now, as far as the share tells.
    struct statx atOld = {};
    struct statx atNew = {};
    const bool looked = freshLook(target, &atOld) && freshLook(source, &atNew);
    if (looked && sameEntry(atOld, atNew)) {
        noteLink(share, Way::Works);
        if (dropMadeLink(source, target, true))
            return outcome(EntryCommand::Outcome::Undone, to);
        return namesNow(EntryCommand::Outcome::Undone, EntryCommand::Outcome::Kept, EntryCommand::Kept::Failed, from,
                    to);
    }
    // Two inode numbers: the link may be a real one the share numbers per
    // name, or a copy. The new name, the user's file, stays; the old name
    // this undo just made goes again.
    if (looked)
        noteLink(share, Way::Untrusted);
    if (dropMadeLink(target, source, false))
        return kept(EntryCommand::Kept::NoSafeRename, from, to);
    return namesNow(EntryCommand::Outcome::Undone, EntryCommand::Outcome::Kept, EntryCommand::Kept::Failed, from,
                    to);
}

} // namespace

EntryCommand::EntryCommand(Kind kind, const QString &path, const QString &name)
    : m_kind(kind)
    , m_path(path)
    , m_name(name)
    , m_share(ShareCallGuard::shareOf(path))
{
}

bool EntryCommand::beginChange(bool undoable, bool trying)
{
    int expected = Waiting;
    if (!m_state.compare_exchange_strong(expected, Changing))
        return false;
    m_undoable = undoable;
    m_trying = trying;
    m_sent = true;
    return true;
}

bool EntryCommand::endChange(bool changed)
{
    int expected = Changing;
    if (changed)
        return m_state.compare_exchange_strong(expected, Changed);
    // The call changed nothing: the command waits again, and a withdrawal
    // from now on keeps anything from being sent. Not sent is said before
    // the state allows that, so that who withdraws reads it true.
    m_sent = false;
    if (m_state.compare_exchange_strong(expected, Waiting))
        return true;
    m_sent = true;
    return false;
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
    if (!beginChange(true))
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
    if (err == EEXIST)
        return outcome(Outcome::Taken);
    return outcome(!m_share.isEmpty() && LocalFolderModel::isShareLostError(err) ? Outcome::Lost : Outcome::Failed);
}

EntryCommand::Result EntryCommand::failedOn(int err) const
{
    if (err == ENOENT)
        return outcome(Outcome::Missing);
    if (err == EEXIST || err == ENOTEMPTY)
        return outcome(Outcome::Taken);
    if (!m_share.isEmpty() && LocalFolderModel::isShareLostError(err))
        return outcome(Outcome::Lost);
    return outcome(Outcome::Failed);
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
    const QByteArray from = NativePath::encode(source);
    const QByteArray to = NativePath::encode(target);
    ShareWays ways = waysOf(m_share);
    // Each call that may change the share is sent only while the command is
    // still wanted, and one that changed nothing lets it be withdrawn again:
    // a Cancel while a share refuses RENAME_NOREPLACE or a link keeps the
    // plain rename that would follow from being sent. The rename itself
    // tells a missing entry (ENOENT) and a taken name (EEXIST): on a share
    // that answers one call at a time, each look beforehand would cost the
    // user a full turn of the share.
    if (ways.noReplace != Way::Missing) {
        // Were it to rename, the share has RENAME_NOREPLACE to undo it with.
        if (!beginChange(true, ways.noReplace == Way::Unknown))
            return outcome(Outcome::Withdrawn);
        const int err =
            ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0 ? 0 : errno;
        if (err == 0) {
            noteNoReplace(m_share, Way::Works);
            m_done = target;
            if (!endChange(true))
                return undoRename(target, source, m_share);
            return outcome(Outcome::Done, target);
        }
        if (!endChange(false))
            return outcome(Outcome::Withdrawn);
        if (!unsupported(err))
            return failedOn(err);
        noteNoReplace(m_share, Way::Missing);
    }
    ways = waysOf(m_share);
    if (ways.link != Way::Missing && ways.link != Way::Untrusted) {
        // A hard link fails on a taken name; the old name goes once both
        // names are seen to be one file. Were the link made, it can be
        // taken back: it is the command's own.
        if (!beginChange(true, ways.link == Way::Unknown))
            return outcome(Outcome::Withdrawn);
        const int err = ::link(from.constData(), to.constData()) == 0 ? 0 : errno;
        if (err == 0)
            return afterLink(source, target);
        if (!endChange(false))
            return outcome(Outcome::Withdrawn);
        if (err == EEXIST)
            return outcome(Outcome::Taken);
        if (err == ENOENT || LocalFolderModel::isShareLostError(err))
            return failedOn(err);
        if (err == ENOSYS || err == EOPNOTSUPP)
            noteLink(m_share, Way::Missing);
        // EPERM: a folder, or a share without links; either way a plain
        // rename follows.
    }
    return plainRename(source, target);
}

EntryCommand::Result EntryCommand::plainRename(const QString &source, const QString &target)
{
    // Folders, and shares that offer neither: a look right before a plain
    // rename. Such a rename cannot be undone without risk (a look and a
    // plain rename back could replace an entry that came meanwhile), so it
    // is sent as one that Cancel no longer stops.
    const QByteArray from = NativePath::encode(source);
    const QByteArray to = NativePath::encode(target);
    const std::optional<bool> free = freshlyAbsent(to);
    if (!free)
        return failedOn(errno);
    if (!*free)
        return outcome(Outcome::Taken);
    if (!beginChange(false))
        return outcome(Outcome::Withdrawn);
    const int err = ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
    if (err == 0)
        m_done = target;
    if (!endChange(err == 0))
        return err == 0 ? undoRename(target, source, m_share) : outcome(Outcome::Withdrawn);
    if (err == 0)
        return outcome(Outcome::Done, target);
    return failedOn(err);
}

EntryCommand::Result EntryCommand::afterLink(const QString &source, const QString &target)
{
    const QByteArray from = NativePath::encode(source);
    const QByteArray to = NativePath::encode(target);
    struct statx atOld = {};
    struct statx atNew = {};
    const bool looked = freshLook(from, &atOld) && freshLook(to, &atNew);
    if (looked && sameEntry(atOld, atNew)) {
        // One file under two names: the old name goes.
        noteLink(m_share, Way::Works);
        if (::unlink(from.constData()) == 0 || errno == ENOENT) {
            m_done = target;
            if (!endChange(true))
                return undoRename(target, source, m_share);
            return outcome(Outcome::Done, target);
        }
        // The old name stays: the new one goes again, so that the entry
        // keeps one name.
        const bool back = dropMadeLink(to, from, true);
        if (!endChange(false))
            return back ? outcome(Outcome::Withdrawn)
                        : namesNow(Outcome::Undone, Outcome::Kept, Kept::Failed, target, source);
        if (back)
            return outcome(Outcome::Failed);
        Result names = namesNow(Outcome::Failed, Outcome::Done, Kept::Failed, target, source);
        if (names.kept == Kept::BothNames)
            names.outcome = Outcome::Failed;
        return names;
    }
    // Two inode numbers: a real link the share numbers per name (sshfs), or
    // a copy. Nothing tells which without reading the whole file, so the old
    // name is not removed on that: the name just made goes again, and the
    // entry is renamed by a look and a plain rename, as on a share without
    // links.
    if (looked)
        noteLink(m_share, Way::Untrusted);
    const bool back = dropMadeLink(to, from, false);
    const bool withdrawn = !endChange(false);
    if (!back) {
        Result names = namesNow(withdrawn ? Outcome::Undone : Outcome::Failed, Outcome::Kept, Kept::Failed, target,
                                source);
        if (names.kept == Kept::BothNames && !withdrawn)
            names.outcome = Outcome::Failed;
        return names;
    }
    if (withdrawn)
        return outcome(Outcome::Withdrawn);
    return plainRename(source, target);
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
