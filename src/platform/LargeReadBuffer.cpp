#include "platform/LargeReadBuffer.h"

#include <cstdint>

#include <sys/mman.h>

namespace {
constexpr size_t kLargeReadHugePage = size_t(2) << 20;
}

LargeReadBuffer::LargeReadBuffer(qsizetype size)
{
    if (size <= 0)
        return;
    // One huge page more than needed, so the buffer can start on a huge-page
    // boundary (the kernel backs only aligned ranges with huge pages).
    const size_t rounded = (size_t(size) + kLargeReadHugePage - 1) & ~(kLargeReadHugePage - 1);
    const size_t length = rounded + kLargeReadHugePage;
    void *mapping = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED)
        return;
    const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(mapping);
    char *aligned = reinterpret_cast<char *>((base + kLargeReadHugePage - 1) & ~std::uintptr_t(kLargeReadHugePage - 1));
#ifdef MADV_HUGEPAGE
    ::madvise(aligned, rounded, MADV_HUGEPAGE); // a hint: ordinary pages when refused
#endif
    m_mapping = mapping;
    m_mappingLength = length;
    m_data = aligned;
    m_size = size;
}

LargeReadBuffer::~LargeReadBuffer()
{
    if (m_mapping)
        ::munmap(m_mapping, m_mappingLength);
}
