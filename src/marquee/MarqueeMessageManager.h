#pragma once

#include "marquee/MarqueeMessage.h"

#include <QHash>
#include <QObject>

class QTimer;

// The keyed queue of board messages: one entry per source key, transient
// entries expire, and the highest priority (then sticky, then newest) is
// current. currentChanged fires only when what the board shows changes, so
// a source re-posting the same text costs the board nothing.
//
// Times are milliseconds of one monotonic clock (marqueeMonotonicMs): a step
// of the wall clock neither keeps a toast up for hours nor drops it at once.
// Every nowMs argument below 0 means "now"; tests pass their own times.
class MarqueeMessageManager : public QObject
{
    Q_OBJECT
public:
    struct Entry
    {
        MarqueeMessage message;
        qint64 expiresAtMs = 0; // 0: never
        qint64 updatedAtMs = 0;
    };

    explicit MarqueeMessageManager(QObject *parent = nullptr);

    void upsert(const MarqueeMessage &message, qint64 nowMs = -1);
    void clearKey(const QString &key);
    void clearPrefix(const QString &prefix);
    void clearAllTransient();
    void expireDue(qint64 nowMs = -1);
    void setIdle(const MarqueeMessage &idle);

    bool hasKey(const QString &key) const { return m_entries.contains(key); }
    int activeCount() const { return int(m_entries.size()); }
    qint64 nowMsOr(qint64 ms) const;
    const MarqueeMessage &current() const { return m_current; }
    const MarqueeMessage &idleMessage() const { return m_idle; }
    bool isExpiryTimerActive() const;

signals:
    void currentChanged();

private:
    void rebuildCurrent();
    void syncExpiryTimer();

    QHash<QString, Entry> m_entries;
    MarqueeMessage m_idle;
    MarqueeMessage m_current;
    QTimer *m_expiryTimer = nullptr;
};

// Milliseconds of a process-wide monotonic clock.
qint64 marqueeMonotonicMs();
