#include "transfer/engine/StrandedPartialSweeper.h"

#include "platform/NativePath.h"
#include "platform/PathText.h"
#include "platform/ShareCallGuard.h"
#include "transfer/engine/OwnedPartialSearch.h"
#include "transfer/engine/StrandedPartialStore.h"
#include "transfer/engine/TransferConflictResolver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QMutexLocker>
#include <QPointer>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QtDebug>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a removal on the share's thread answers: 0 removed, an errno value
// (kept), or one of these.
constexpr int kAnswerGone = -1;    // nothing at the path
constexpr int kAnswerNotFile = -2; // a folder, a link or a device: never ours
constexpr int kAnswerBusy = -3;    // a transfer writes this destination now

QMutex &registryMutex()
{
    static QMutex mutex;
    return mutex;
}

QList<StrandedPartialSweeper *> &registry()
{
    static QList<StrandedPartialSweeper *> sweepers;
    return sweepers;
}

int removeRecordedPartial(const QString &path, const QString &destination)
{
    // Held while the name is removed: a transfer that writes the same
    // destination (and so may write the same partial name) does so alone.
    TransferConflictResolver::DestinationClaim claim;
    if (!destination.isEmpty() && !claim.tryAcquire(destination, true))
        return kAnswerBusy;
    const QByteArray encoded = NativePath::encode(path);
    struct stat st {};
    if (::lstat(encoded.constData(), &st) != 0)
        return errno == ENOENT ? kAnswerGone : errno;
    if (!S_ISREG(st.st_mode))
        return kAnswerNotFile;
    if (::unlink(encoded.constData()) == 0)
        return 0;
    return errno == ENOENT ? kAnswerGone : errno;
}

QString searchKey(const StrandedPartial &entry)
{
    return entry.path + QChar(0) + entry.executionId;
}

// Whether the share a record was made on is mounted at its place now, and
// not another file system in its place (whose files of the same name were
// never written by the run).
bool shareMounted(const StrandedPartial &entry, bool *replaced)
{
    *replaced = false;
    if (entry.share.isEmpty())
        return true;
    if (ShareCallGuard::shareOf(entry.path) != entry.share)
        return false;
    if (entry.fileSystem.isEmpty())
        return true;
    *replaced = ShareCallGuard::fileSystemAt(entry.share) != entry.fileSystem;
    return !*replaced;
}

} // namespace

StrandedPartialSweeper::StrandedPartialSweeper(QObject *parent)
    : QObject(parent)
{
}

StrandedPartialSweeper::~StrandedPartialSweeper()
{
    stop();
}

bool StrandedPartialSweeper::isRunning() const
{
    return m_thread != nullptr;
}

void StrandedPartialSweeper::start()
{
    if (m_thread)
        return;
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("StrandedPartialSweeper"));
    m_timer = new QTimer;
    m_timer->setSingleShot(true);
    m_timer->moveToThread(m_thread);
    QTimer *timer = m_timer;
    // The timer is the context: sweeps run on the sweeper's thread.
    connect(timer, &QTimer::timeout, timer, [this] { sweepNow(); });
    // Stopped on its own thread as that thread ends.
    connect(m_thread, &QThread::finished, timer, [timer] { timer->stop(); }, Qt::DirectConnection);
    {
        QMutexLocker lock(&registryMutex());
        registry().append(this);
    }
    m_thread->start();
    QMetaObject::invokeMethod(timer, [timer] { timer->start(0); }, Qt::QueuedConnection);
}

void StrandedPartialSweeper::stop()
{
    if (!m_thread)
        return;
    {
        QMutexLocker lock(&registryMutex());
        registry().removeAll(this);
    }
    m_thread->requestInterruption();
    m_thread->quit();
    m_thread->wait();
    delete m_timer;
    m_timer = nullptr;
    delete m_thread;
    m_thread = nullptr;
}

void StrandedPartialSweeper::sweepSoon()
{
    QTimer *timer = m_timer;
    if (!timer)
        return;
    QMetaObject::invokeMethod(
        timer,
        [this, timer] {
            // A new failure: the quick rounds begin again.
            m_rounds = 0;
            if (!timer->isActive() || timer->remainingTime() > kRetryIntervalMs)
                timer->start(kRetryIntervalMs);
        },
        Qt::QueuedConnection);
}

void StrandedPartialSweeper::take(const StrandedPartial &entry)
{
    QMutexLocker lock(&m_mutex);
    m_taken.removeIf([&](const StrandedPartial &taken) { return taken.sameRecord(entry); });
    m_taken.append(entry);
    // The copy that left it said so in its own log line.
    m_reported.insert(entry.path);
}

StrandedPartialSweeper *StrandedPartialSweeper::shared()
{
    static QPointer<StrandedPartialSweeper> sweeper;
    if (!sweeper) {
        QCoreApplication *app = QCoreApplication::instance();
        sweeper = new StrandedPartialSweeper(app);
        if (app)
            connect(app, &QCoreApplication::aboutToQuit, sweeper, &StrandedPartialSweeper::stop);
    }
    return sweeper;
}

void StrandedPartialSweeper::resumeShared()
{
    if (StrandedPartialStore::hasRecords())
        shared()->start();
}

void StrandedPartialSweeper::wakeAll(const StrandedPartial &entry)
{
    {
        QMutexLocker lock(&registryMutex());
        if (!registry().isEmpty()) {
            for (StrandedPartialSweeper *sweeper : std::as_const(registry())) {
                sweeper->take(entry);
                sweeper->sweepSoon();
            }
            return;
        }
    }
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app,
        [entry] {
            StrandedPartialSweeper *sweeper = shared();
            sweeper->take(entry);
            sweeper->start();
        },
        Qt::QueuedConnection);
}

void StrandedPartialSweeper::wakeRunning()
{
    QMutexLocker lock(&registryMutex());
    for (StrandedPartialSweeper *sweeper : std::as_const(registry())) {
        QTimer *timer = sweeper->m_timer;
        if (timer)
            QMetaObject::invokeMethod(timer, [timer] { timer->start(0); }, Qt::QueuedConnection);
    }
}

void StrandedPartialSweeper::log(const QString &line, bool warning)
{
    if (warning)
        qWarning().noquote() << line;
    else
        qInfo().noquote() << line;
    emit logLine(line);
}

StrandedPartialSweeper::Outcome StrandedPartialSweeper::search(const StrandedPartial &entry, QString *reason,
                                                               Held *held, int *removed)
{
    const QString path = entry.path;
    std::shared_ptr<OwnedPartialSearch> &slot = m_searches[searchKey(entry)];
    if (!slot)
        slot = std::make_shared<OwnedPartialSearch>(entry);
    const std::shared_ptr<OwnedPartialSearch> walk = slot;
    QElapsedTimer turn;
    turn.start();
    for (;;) {
        if (QThread::currentThread()->isInterruptionRequested())
            return Outcome::Going;
        // One slice per call: a slice that outlasts the wait goes on on the
        // share's thread, and the next one queues behind it.
        // A slice the wait gave up on wakes the sweepers when it ends at
        // last: the share answers again, and the search goes on at once
        // rather than a retry interval later.
        auto abandoned = std::make_shared<std::atomic<bool>>(false);
        const std::optional<OwnedPartialSearch::Result> result = ShareCallGuard::call<OwnedPartialSearch::Result>(
            path, std::function<OwnedPartialSearch::Result()>([walk, abandoned, entry] {
                // Looked at again where the slice runs: the share may have
                // gone, or another file system come in its place, meanwhile.
                bool replaced = false;
                if (!shareMounted(entry, &replaced))
                    return OwnedPartialSearch::Result{OwnedPartialSearch::Step::Failed, ENODEV};
                const OwnedPartialSearch::Result stepped = walk->step(kSliceMs, kSliceEntries);
                if (abandoned->load())
                    wakeRunning();
                return stepped;
            }),
            kShareWaitMs);
        StrandedPartial progress = walk->progress();
        progress.shareGone = false;
        if (!result) {
            abandoned->store(true);
            StrandedPartialStore::saveProgress(progress);
            *held = Held::NoAnswer;
            *reason = QStringLiteral("its folder does not answer");
            return Outcome::Kept;
        }
        switch (result->step) {
        case OwnedPartialSearch::Step::Done:
            *removed = progress.searchRemoved;
            return progress.searchRemoved > 0 ? Outcome::Removed : Outcome::Gone;
        case OwnedPartialSearch::Step::Gone:
            *removed = progress.searchRemoved;
            return progress.searchRemoved > 0 ? Outcome::Removed : Outcome::Gone;
        case OwnedPartialSearch::Step::Failed:
            // A slice still running after a wait that ended: the share
            // has not answered it yet.
            *held = result->error == EBUSY                                ? Held::NoAnswer
                    : OwnedPartialSearch::isShareGoneError(result->error) ? Held::ShareGone
                                                                          : Held::Other;
            progress.shareGone = *held == Held::ShareGone;
            StrandedPartialStore::saveProgress(progress);
            *reason = QString::fromLocal8Bit(std::strerror(result->error));
            return Outcome::Kept;
        case OwnedPartialSearch::Step::More:
            // Saved at every slice: a kill loses no more than one slice.
            StrandedPartialStore::saveProgress(progress);
            if (turn.elapsed() >= kSearchTurnMs)
                return Outcome::Going;
            break;
        }
    }
}

StrandedPartialSweeper::Outcome StrandedPartialSweeper::removeOne(const StrandedPartial &entry, QString *reason,
                                                                  Held *held, int *removed)
{
    *held = Held::Other;
    *removed = 1;
    if (!StrandedPartialStore::isOwnPartialName(entry)) {
        *reason = entry.searchFolder ? QStringLiteral("no run id of this program")
                                     : QStringLiteral("not a partial file name of this program");
        return Outcome::Refused;
    }
    // A share that is not mounted now hides its files; they are not gone.
    bool replaced = false;
    if (!shareMounted(entry, &replaced)) {
        *held = Held::ShareGone;
        *reason = replaced ? QStringLiteral("another file system is mounted in its share's place")
                           : QStringLiteral("its share is not mounted");
        if (entry.searchFolder && !entry.shareGone) {
            StrandedPartial gone = entry;
            gone.shareGone = true;
            StrandedPartialStore::saveProgress(gone);
        }
        return Outcome::Kept;
    }
    if (entry.searchFolder) {
        *removed = 0;
        return search(entry, reason, held, removed);
    }
    const QString path = entry.path;
    const QString destination = entry.destination;
    const std::optional<int> answer = ShareCallGuard::call<int>(
        path, std::function<int()>([entry, path, destination] {
            bool replaced = false;
            return shareMounted(entry, &replaced) ? removeRecordedPartial(path, destination) : ENODEV;
        }),
        kShareWaitMs);
    if (!answer) {
        *held = Held::NoAnswer;
        *reason = QStringLiteral("its folder does not answer");
        return Outcome::Kept;
    }
    switch (*answer) {
    case 0:
        return Outcome::Removed;
    case kAnswerGone:
        return Outcome::Gone;
    case kAnswerNotFile:
        *reason = QStringLiteral("not a regular file");
        return Outcome::Refused;
    case kAnswerBusy:
        *reason = QStringLiteral("a transfer writes its destination now");
        return Outcome::Kept;
    default:
        if (OwnedPartialSearch::isShareGoneError(*answer))
            *held = Held::ShareGone;
        *reason = QString::fromLocal8Bit(std::strerror(*answer));
        return Outcome::Kept;
    }
}

void StrandedPartialSweeper::sweepNow()
{
    QList<StrandedPartial> entries = StrandedPartialStore::load();
    {
        QMutexLocker lock(&m_mutex);
        for (const StrandedPartial &taken : std::as_const(m_taken)) {
            const bool listed = std::any_of(entries.cbegin(), entries.cend(),
                                            [&](const StrandedPartial &e) { return e.sameRecord(taken); });
            if (!listed)
                entries.append(taken);
        }
    }
    int removed = 0;
    QList<StrandedPartial> settled;
    // One unanswered call is enough for a share in one round: its other
    // files would only wait behind it.
    QSet<QString> silentShares;
    bool goingOn = false;   // a search made progress and goes on at once
    bool waitsLong = false; // a record waits for a share that does not answer
    for (const StrandedPartial &entry : std::as_const(entries)) {
        if (QThread::currentThread()->isInterruptionRequested())
            break;
        const QString share = ShareCallGuard::shareOf(entry.path);
        if (!share.isEmpty() && silentShares.contains(share))
            continue;
        QString reason;
        Held held = Held::Other;
        int count = 0;
        const QString shown = PathText::shown(entry.path);
        const QString what = entry.searchFolder ? QStringLiteral("partial files of an interrupted run in folder=%1 id=%2")
                                                      .arg(shown, entry.executionId)
                                                : QStringLiteral("partial file of a failed copy file=%1").arg(shown);
        switch (removeOne(entry, &reason, &held, &count)) {
        case Outcome::Removed:
            removed += count;
            settled.append(entry);
            log(entry.searchFolder ? QStringLiteral("[Recovery] removed %1 %2").arg(QString::number(count), what)
                                   : QStringLiteral("[Transfer] removed %1").arg(what));
            break;
        case Outcome::Gone:
            settled.append(entry);
            log(entry.searchFolder
                    ? QStringLiteral("[Recovery] no %1").arg(what)
                    : QStringLiteral("[Transfer] partial file of a failed copy is gone already file=%1").arg(shown));
            break;
        case Outcome::Refused:
            settled.append(entry);
            log(entry.searchFolder
                    ? QStringLiteral("[Recovery] %1 left alone reason=%2").arg(what, reason)
                    : QStringLiteral("[Transfer] recorded partial file left alone file=%1 reason=%2").arg(shown, reason),
                true);
            break;
        case Outcome::Going:
            goingOn = true;
            break;
        case Outcome::Kept: {
            if (!share.isEmpty() && held == Held::NoAnswer)
                silentShares.insert(share);
            if (held != Held::ShareGone)
                waitsLong = true;
            bool first = false;
            {
                QMutexLocker lock(&m_mutex);
                first = !m_reported.contains(entry.path);
                m_reported.insert(entry.path);
            }
            if (first)
                log(entry.searchFolder
                        ? QStringLiteral("[Recovery] %1 kept until its folder answers reason=%2").arg(what, reason)
                        : QStringLiteral("[Transfer] partial file of a failed copy kept until its folder answers "
                                         "file=%1 reason=%2")
                              .arg(shown, reason));
            break;
        }
        }
    }
    StrandedPartialStore::forget(settled);
    {
        QMutexLocker lock(&m_mutex);
        m_taken.removeIf([&](const StrandedPartial &taken) {
            return std::any_of(settled.cbegin(), settled.cend(),
                               [&](const StrandedPartial &done) { return done.sameRecord(taken); });
        });
        for (const StrandedPartial &done : std::as_const(settled))
            m_reported.remove(done.path);
    }
    for (const StrandedPartial &done : std::as_const(settled))
        m_searches.remove(searchKey(done));
    const int remaining = int(entries.size() - settled.size());
    emit sweepFinished(removed, remaining);
    if (QThread::currentThread()->isInterruptionRequested())
        return;
    if (goingOn) {
        m_timer->start(0);
    } else if (remaining > 0) {
        // A share that is gone (a dead daemon, not mounted) costs nothing to
        // look at, and the user expects its files to go soon after it is back.
        if (waitsLong)
            ++m_rounds;
        m_timer->start(m_rounds <= kQuickRounds ? kRetryIntervalMs : kLateRetryIntervalMs);
    } else {
        m_rounds = 0;
    }
}
