#pragma once

#include <QtGlobal>

// What a file system is stored on, as far as reading it in parallel goes.
// On a spinning disk several readers only make the head seek back and forth,
// so walks there stay on one thread; solid-state disks, memory and network
// file systems serve a few readers at once faster than one.
class StorageMedium
{
public:
    // device: the st_dev of any entry of the file system. True only when
    // the kernel reports the block device behind it as rotational.
    static bool isRotational(quint64 device);
};
