#include "orchestration/TransferClock.h"

#include <QDateTime>
#include <QElapsedTimer>

namespace {

class SystemTransferClock : public TransferClock
{
public:
    SystemTransferClock() { m_timer.start(); }
    qint64 monotonicMs() const override { return m_timer.elapsed(); }
    qint64 wallMs() const override { return QDateTime::currentMSecsSinceEpoch(); }

private:
    QElapsedTimer m_timer;
};

} // namespace

const TransferClock *TransferClock::system()
{
    static const SystemTransferClock clock;
    return &clock;
}
