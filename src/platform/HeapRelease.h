#pragma once

// Hands the memory that the C library's allocator keeps after a burst of
// short-lived objects back to the system. glibc keeps freed memory in its
// per-thread arenas; without this a process stays at the size a burst grew
// it to, long after the objects are gone. Costs a walk over the free lists
// of every arena: meant for after a burst, not per object.
void releaseFreedHeapMemory();
