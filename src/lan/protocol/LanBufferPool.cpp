#include "lan/protocol/LanBufferPool.h"

LanBufferPool::LanBufferPool(int count)
    : m_buffers(qMax(count, 1))
{
}

QByteArray LanBufferPool::take(qsizetype size)
{
    for (QByteArray &pooled : m_buffers) {
        if (pooled.isDetached() && pooled.capacity() >= size) {
            QByteArray buffer = std::move(pooled);
            pooled = QByteArray();
            buffer.resize(size);
            return buffer;
        }
    }
    return QByteArray(size, Qt::Uninitialized);
}

void LanBufferPool::keep(const QByteArray &buffer)
{
    m_buffers[m_next] = buffer;
    m_next = (m_next + 1) % int(m_buffers.size());
}

void LanBufferPool::clear()
{
    for (QByteArray &pooled : m_buffers)
        pooled = QByteArray();
}
