#pragma once

#include <QtGlobal>

// Room for reading a large file whole. Fresh memory is mapped in page by
// page on first touch, and on some virtual machines each of those faults
// costs more than copying the page: tens of megabytes then take a fifth of a
// second to fill. Here the room is asked for in huge pages where the system
// allows (a few faults for the whole buffer), falling back to ordinary pages.
// The memory is released with the object.
class LargeReadBuffer
{
public:
    explicit LargeReadBuffer(qsizetype size);
    ~LargeReadBuffer();
    LargeReadBuffer(const LargeReadBuffer &) = delete;
    LargeReadBuffer &operator=(const LargeReadBuffer &) = delete;

    // Null when no memory could be had.
    char *data() const { return m_data; }
    qsizetype size() const { return m_size; }

private:
    void *m_mapping = nullptr;
    size_t m_mappingLength = 0;
    char *m_data = nullptr;
    qsizetype m_size = 0;
};
