#include "panels/EntryCommand.h"

#include "platform/NativeFileStatus.h"
#include "platform/NativePath.h"
#include "platform/OffThreadTask.h"
#include "platform/PathText.h"
#include "platform/ShareCallGuard.h"

#include <optional>
#include <utility>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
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
    return EntryCommand::Result{outcome, path};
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
    return m_state.compare_exchange_strong(expected, Changing);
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
    return withdraw() ? outcome(Outcome::NoAnswer) : outcome(Outcome::Done, m_done);
}

EntryCommand::Result EntryCommand::runHere()
{
    switch (m_kind) {
    case Kind::NewFolder:
        return make(true);
    case Kind::NewFile:
        return make(false);
    case Kind::Rename:
        break;
    }
    return rename();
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
    if (folder) {
        made = ::mkdir(encoded.constData(), 0777) == 0;
    } else {
        // Exclusive: an entry that appeared after the name was checked
        // makes this fail instead of being opened and truncated.
        const int fd = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        made = fd >= 0;
        if (made)
            ::close(fd);
    }
    const int err = errno;
    if (made)
        m_done = path;
    if (!endChange(made)) {
        if (made)
            (void)(folder ? ::rmdir(encoded.constData()) : ::unlink(encoded.constData()));
        return outcome(Outcome::Withdrawn);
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
    if (!endChange(result == 0)) {
        if (result == 0)
            renameNoReplaceLinkFallback(target, source);
        return outcome(Outcome::Withdrawn);
    }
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
            // once the share answers, and must then change nothing.
            return command->giveUp();
        },
        std::move(done));
    return command;
}
