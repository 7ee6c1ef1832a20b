#pragma once

#include <QString>

// Only one automatic update of this user runs at a time: an flock on a file
// in the work root, held from the start of an update until it fails or this
// process ends (after the hand-off). The descriptor is close-on-exec, so the
// updater and the programs it starts never inherit it.
class UpdateWorkLock
{
public:
    enum class Outcome { Acquired, Busy, Failed };

    UpdateWorkLock() = default;
    ~UpdateWorkLock();
    UpdateWorkLock(const UpdateWorkLock &) = delete;
    UpdateWorkLock &operator=(const UpdateWorkLock &) = delete;

    static QString lockFilePath();

    Outcome acquire();
    void release();
    bool isHeld() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};
