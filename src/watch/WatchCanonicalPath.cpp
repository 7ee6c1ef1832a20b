#include "watch/WatchCanonicalPath.h"

#include "platform/NativePath.h"
#include "platform/ShareCallGuard.h"
#include "watch/WatchPathSafety.h"

#include <QDir>
#include <QHash>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

namespace {

using SteadyClock = std::chrono::steady_clock;

// How long an answer of a share serves: a scan, the judging of what went
// after it and a filing job ask for the same folders within seconds, and
// every question waits in the share's queue behind the others.
constexpr auto kShareAnswerServes = std::chrono::seconds(10);
// Answers kept before the stale ones are let go.
constexpr qsizetype kShareAnswersKept = 256;

struct ShareAnswer
{
    QString canonical; // empty: the path does not exist
    SteadyClock::time_point at;
};

// The last answers of shares, from any thread.
struct ShareAnswers
{
    std::mutex mutex;
    QHash<QString, ShareAnswer> byPath;

    std::optional<QString> recent(const QString &path)
    {
        std::lock_guard lock(mutex);
        const auto it = byPath.constFind(path);
        if (it == byPath.constEnd() || SteadyClock::now() - it->at >= kShareAnswerServes)
            return std::nullopt;
        return it->canonical;
    }

    void keep(const QString &path, const QString &canonical)
    {
        std::lock_guard lock(mutex);
        const SteadyClock::time_point now = SteadyClock::now();
        if (byPath.size() >= kShareAnswersKept) {
            for (auto it = byPath.begin(); it != byPath.end();)
                it = now - it->at >= kShareAnswerServes ? byPath.erase(it) : std::next(it);
        }
        if (byPath.size() < kShareAnswersKept)
            byPath.insert(path, ShareAnswer{canonical, now});
    }
};

ShareAnswers &shareAnswers()
{
    static ShareAnswers answers;
    return answers;
}

QString resolvedNow(const QByteArray &native)
{
    char *found = ::realpath(native.constData(), nullptr);
    if (!found)
        return QString();
    const QString result = NativePath::decode(found, qsizetype(std::strlen(found)));
    std::free(found);
    return result;
}

} // namespace

QString watchCanonicalPath(const QString &path)
{
    const QString absolute = WatchPathRules::absoluteText(path);
    if (absolute.isEmpty())
        return QString();

    // A NUL would cut the name short at the system call and name another
    // file, so such a text is only ever cleaned, never looked up.
    if (!absolute.contains(QChar(0))) {
        // realpath, not QFileInfo: QFileInfo encodes through UTF-8 and would
        // look up a different name for a path that is not valid UTF-8. On a
        // share that does not answer the path stays as written, cleaned, as
        // for a path that does not exist. A share's answer of the last
        // seconds serves again: asking costs a place in its queue.
        const QByteArray native = NativePath::encode(absolute);
        const QString share = ShareCallGuard::shareOf(absolute);
        std::optional<QString> resolved;
        if (share.isEmpty()) {
            resolved = resolvedNow(native);
        } else if (QDir::cleanPath(absolute) == share) {
            // A share's mount point is recorded with its links resolved: it
            // is its own canonical form, and looking it up would not even
            // reach the share (nor tell whether it answers).
            resolved = share;
        } else {
            resolved = shareAnswers().recent(absolute);
            if (!resolved) {
                resolved = ShareCallGuard::call<QString>(absolute, [native] { return resolvedNow(native); });
                if (resolved)
                    shareAnswers().keep(absolute, *resolved);
            }
        }
        if (resolved && !resolved->isEmpty())
            return *resolved;
    }
    return QDir::cleanPath(absolute);
}
