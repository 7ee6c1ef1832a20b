#include "platform/HeapRelease.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void releaseFreedHeapMemory()
{
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}
