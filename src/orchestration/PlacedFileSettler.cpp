#include "orchestration/PlacedFileSettler.h"

#include "orchestration/SettledWatchCopies.h"
#include "orchestration/UnsettledPlacements.h"
#include "platform/NativePath.h"
#include "platform/PathKey.h"
#include "platform/ShareCallGuard.h"
#include "transfer/engine/PlacedFileRecord.h"
#include "transfer/engine/PlacedFileSettlement.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QtDebug>

struct PlacedFileSettler::Shared
{
    QMutex mutex;
    // Records whose settlement was handed to a share's thread and has not
    // ended, by key, with when it was handed over.
    QHash<QString, qint64> inFlight;
    // Records whose wait was logged already (one line a record and reason).
    QSet<QString> reported;
    QElapsedTimer clock;
};

namespace {

QString recordKey(const PlacedFileRecord &record)
{
    return PathKey::key(record.source) + QChar(0) + PathKey::key(record.destination);
}

void log(PlacedFileSettler *settler, const QString &line, bool warning = false)
{
    if (warning)
        qWarning().noquote() << line;
    else
        qInfo().noquote() << line;
    emit settler->logLine(line);
}

} // namespace

PlacedFileSettler::PlacedFileSettler(QObject *parent)
    : QObject(parent)
    , m_shared(std::make_shared<Shared>())
{
    m_shared->clock.start();
}

PlacedFileSettler *PlacedFileSettler::shared()
{
    static PlacedFileSettler *settler = new PlacedFileSettler;
    return settler;
}

void PlacedFileSettler::resumeShared()
{
    if (UnsettledPlacements::isEmpty())
        return;
    shared()->start();
}

bool PlacedFileSettler::isRunning() const
{
    return m_thread && m_thread->isRunning();
}

void PlacedFileSettler::start()
{
    {
        QMutexLocker lock(&m_shared->mutex);
        if (m_timer && isRunning()) {
            QMetaObject::invokeMethod(m_timer, [this] { settleRound(); }, Qt::QueuedConnection);
            return;
        }
    }
    // A thread that ends (or ended) once it had nothing left goes; a new
    // one starts.
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
    m_thread = new QThread(this);
    m_thread->setObjectName(QStringLiteral("PlacedFileSettler"));
    QTimer *timer = new QTimer;
    {
        QMutexLocker lock(&m_shared->mutex);
        m_timer = timer;
    }
    timer->setInterval(kRetryIntervalMs);
    timer->moveToThread(m_thread);
    connect(timer, &QTimer::timeout, timer, [this] { settleRound(); });
    connect(m_thread, &QThread::finished, timer, &QObject::deleteLater);
    connect(m_thread, &QThread::started, timer, [this, timer] {
        timer->start();
        settleRound();
    });
    m_thread->start();
}

bool PlacedFileSettler::waitUntilIdle(int timeoutMs)
{
    if (!m_thread)
        return true;
    return m_thread->wait(QDeadlineTimer(timeoutMs));
}

void PlacedFileSettler::settleSoon()
{
    QMutexLocker lock(&m_shared->mutex);
    if (m_timer && isRunning())
        QMetaObject::invokeMethod(m_timer, [this] { settleRound(); }, Qt::QueuedConnection);
}

void PlacedFileSettler::settleRound()
{
    const QList<PlacedFileRecord> records = UnsettledPlacements::all();
    const std::shared_ptr<Shared> shared = m_shared;
    if (records.isEmpty()) {
        // Nothing waits and no call is out: the thread ends (a later record
        // starts it again).
        QMutexLocker lock(&shared->mutex);
        if (shared->inFlight.isEmpty()) {
            m_timer = nullptr;
            QThread::currentThread()->quit();
        }
        return;
    }
    for (const PlacedFileRecord &record : records) {
        const QString key = recordKey(record);
        {
            QMutexLocker lock(&shared->mutex);
            const auto going = shared->inFlight.constFind(key);
            if (going != shared->inFlight.cend() && shared->clock.elapsed() - going.value() < kAskAgainMs)
                continue;
            shared->inFlight.insert(key, shared->clock.elapsed());
        }
        PlacedFileSettler *self = this;
        const std::function<void()> settle = [record, key, shared, self] {
            // Settled meanwhile by a call asked again after a long wait.
            if (!UnsettledPlacements::contains(record)) {
                QMutexLocker lock(&shared->mutex);
                shared->inFlight.remove(key);
                return;
            }
            QString line;
            const PlacedFileSettlement::Outcome outcome = PlacedFileSettlement::settle(record, &line);
            bool reportNow = true;
            {
                QMutexLocker lock(&shared->mutex);
                shared->inFlight.remove(key);
                if (outcome == PlacedFileSettlement::Outcome::OutOfReach) {
                    reportNow = !shared->reported.contains(key + QStringLiteral("\nreach"));
                    shared->reported.insert(key + QStringLiteral("\nreach"));
                } else {
                    shared->reported.remove(key + QStringLiteral("\nreach"));
                    shared->reported.remove(key + QStringLiteral("\nanswer"));
                }
            }
            if (!PlacedFileSettlement::isFinal(outcome)) {
                if (reportNow)
                    log(self, line, true);
                return;
            }
            const bool copyKept = !record.move
                                  && (outcome == PlacedFileSettlement::Outcome::CopyDone
                                      || outcome == PlacedFileSettlement::Outcome::AnotherFile);
            // Remembered as filed before its record goes: a kill in between
            // leaves the record, settled again to the same end.
            if (copyKept) {
                SettledWatchCopies::Entry entry;
                entry.path = record.source;
                entry.size = record.sourceSize;
                entry.mtimeMs = record.sourceMtimeSec * 1000 + record.sourceMtimeNsec / 1000000;
                SettledWatchCopies::add({entry});
            }
            if (!UnsettledPlacements::remove(record)) {
                log(self, line + QStringLiteral(" (its record could not be removed, settled again later)"), true);
                return;
            }
            log(self, line);
            emit self->recordSettled(record.source);
            if (copyKept)
                emit self->copiesSettled();
        };
        const QString guarded =
            ShareCallGuard::shareOf(record.source).isEmpty() ? record.destination : record.source;
        // A share whose running call hangs now would refuse the call: asked
        // again at the next round.
        const bool refused = !ShareCallGuard::queueAnswers(guarded);
        if (refused) {
            QMutexLocker lock(&shared->mutex);
            shared->inFlight.remove(key);
        } else if (ShareCallGuard::run(guarded, settle, kShareWaitMs)) {
            continue;
        }
        bool reportNow = false;
        {
            QMutexLocker lock(&shared->mutex);
            const QString reportKey = key + QStringLiteral("\nanswer");
            reportNow = !shared->reported.contains(reportKey);
            shared->reported.insert(reportKey);
        }
        if (reportNow)
            log(this,
                QStringLiteral("[Recovery] the share of a recorded file does not answer; its record waits and is "
                               "settled once it answers file=%1")
                    .arg(NativePath::displayText(record.destination)),
                true);
    }
}
