#include "marquee/MarqueeMessageManager.h"

#include <QElapsedTimer>
#include <QTimer>

qint64 marqueeMonotonicMs()
{
    // Starts above 0 so "0 = never / not yet" stays free for callers.
    static const qint64 base = [] {
        QElapsedTimer t;
        t.start();
        return t.msecsSinceReference();
    }();
    QElapsedTimer now;
    now.start();
    return now.msecsSinceReference() - base + 1000;
}

QString marqueeRichCacheKey(const MarqueeRichLine &line)
{
    QString key;
    for (const MarqueeTextSpan &span : line.spans) {
        key += QString::number(int(span.role));
        key += QLatin1Char(':');
        key += span.text;
        key += QLatin1Char('\n');
    }
    return key;
}

int marqueeDefaultPriority(MarqueeMessageType type)
{
    switch (type) {
    case MarqueeMessageType::Idle:
        return 10;
    case MarqueeMessageType::Info:
        return 40;
    case MarqueeMessageType::Progress:
        return 60;
    case MarqueeMessageType::Success:
        return 50;
    case MarqueeMessageType::Warning:
        return 80;
    case MarqueeMessageType::Error:
        return 100;
    case MarqueeMessageType::Connection:
        return 30;
    }
    return 40;
}

namespace {
bool marqueeSameShownContent(const MarqueeMessage &a, const MarqueeMessage &b)
{
    return a.key == b.key && a.line1 == b.line1 && a.line2 == b.line2 && a.line3 == b.line3 && a.type == b.type
        && a.priority == b.priority && a.sticky == b.sticky && a.scrollIdentity == b.scrollIdentity
        && marqueeRichCacheKey(a.richLine1) == marqueeRichCacheKey(b.richLine1)
        && marqueeRichCacheKey(a.richLine2) == marqueeRichCacheKey(b.richLine2)
        && marqueeRichCacheKey(a.richLine3) == marqueeRichCacheKey(b.richLine3);
}
} // namespace

MarqueeMessageManager::MarqueeMessageManager(QObject *parent)
    : QObject(parent)
{
    m_idle.key = QStringLiteral("idle");
    m_idle.line1 = QStringLiteral("Pelmora");
    m_idle.type = MarqueeMessageType::Idle;
    m_idle.priority = 10;
    m_idle.durationMs = 0;
    m_idle.sticky = true;
    m_current = m_idle;
    m_expiryTimer = new QTimer(this);
    m_expiryTimer->setInterval(250);
    m_expiryTimer->setSingleShot(false);
    connect(m_expiryTimer, &QTimer::timeout, this, [this] { expireDue(-1); });
}

qint64 MarqueeMessageManager::nowMsOr(qint64 ms) const
{
    return ms >= 0 ? ms : marqueeMonotonicMs();
}

bool MarqueeMessageManager::isExpiryTimerActive() const
{
    return m_expiryTimer->isActive();
}

void MarqueeMessageManager::upsert(const MarqueeMessage &message, qint64 nowMs)
{
    if (message.key.isEmpty())
        return;
    const qint64 now = nowMsOr(nowMs);
    Entry entry;
    entry.message = message;
    entry.updatedAtMs = now;
    entry.expiresAtMs = (!message.sticky && message.durationMs >= 1) ? now + message.durationMs : 0;
    m_entries.insert(message.key, entry);
    rebuildCurrent();
    syncExpiryTimer();
}

void MarqueeMessageManager::clearKey(const QString &key)
{
    if (key.isEmpty() || !m_entries.remove(key))
        return;
    rebuildCurrent();
    syncExpiryTimer();
}

void MarqueeMessageManager::clearPrefix(const QString &prefix)
{
    if (prefix.isEmpty())
        return;
    const auto removed = m_entries.removeIf([&prefix](const auto &it) { return it.key().startsWith(prefix); });
    if (removed == 0)
        return;
    rebuildCurrent();
    syncExpiryTimer();
}

void MarqueeMessageManager::clearAllTransient()
{
    const auto removed = m_entries.removeIf([](const auto &it) { return !it.value().message.sticky; });
    if (removed == 0)
        return;
    rebuildCurrent();
    syncExpiryTimer();
}

void MarqueeMessageManager::expireDue(qint64 nowMs)
{
    const qint64 now = nowMsOr(nowMs);
    const auto removed = m_entries.removeIf([now](const auto &it) {
        return it.value().expiresAtMs > 0 && now >= it.value().expiresAtMs;
    });
    if (removed > 0)
        rebuildCurrent();
    syncExpiryTimer();
}

void MarqueeMessageManager::setIdle(const MarqueeMessage &idle)
{
    m_idle = idle;
    if (m_idle.key.isEmpty())
        m_idle.key = QStringLiteral("idle");
    m_idle.type = MarqueeMessageType::Idle;
    m_idle.priority = 10;
    m_idle.sticky = true;
    m_idle.durationMs = 0;
    rebuildCurrent();
}

void MarqueeMessageManager::rebuildCurrent()
{
    const Entry *best = nullptr;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        const Entry &e = it.value();
        if (!best) {
            best = &e;
            continue;
        }
        const MarqueeMessage &b = best->message;
        const MarqueeMessage &m = e.message;
        if (m.priority > b.priority
            || (m.priority == b.priority && m.sticky != b.sticky && m.sticky)
            || (m.priority == b.priority && m.sticky == b.sticky && e.updatedAtMs >= best->updatedAtMs))
            best = &e;
    }
    const MarqueeMessage &winner = best ? best->message : m_idle;
    const bool changed = !marqueeSameShownContent(winner, m_current);
    m_current = winner;
    if (changed)
        emit currentChanged();
}

void MarqueeMessageManager::syncExpiryTimer()
{
    bool anyExpiring = false;
    for (const Entry &e : std::as_const(m_entries)) {
        if (e.expiresAtMs > 0) {
            anyExpiring = true;
            break;
        }
    }
    if (anyExpiring) {
        if (!m_expiryTimer->isActive())
            m_expiryTimer->start();
    } else if (m_expiryTimer->isActive()) {
        m_expiryTimer->stop();
    }
}
