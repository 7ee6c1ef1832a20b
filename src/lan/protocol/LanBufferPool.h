#pragma once

#include <QByteArray>
#include <QList>

// Buffers of large frames used again once nobody holds them any more, so
// a stream of chunks maps no new pages per frame: the pool keeps a
// reference to each buffer handed on (the last `count` of them) and hands
// out one whose other holders have let go.
class LanBufferPool
{
public:
    explicit LanBufferPool(int count);

    // A buffer of size bytes: a free pooled one, else a new one.
    QByteArray take(qsizetype size);
    // A buffer just handed on (to the socket, to a receiver).
    void keep(const QByteArray &buffer);
    void clear();

private:
    QList<QByteArray> m_buffers;
    int m_next = 0;
};
