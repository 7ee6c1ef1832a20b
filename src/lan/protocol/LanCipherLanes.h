#pragma once

#include <QByteArrayView>

#include <memory>

class LanAead;
class LanJobThread;

// Two cipher threads of one connection direction, each with its own cipher
// context under the direction's key: large frames alternate between them,
// so two are sealed or opened at once. A thread starts with the first job
// handed to it and stops on stopThreads or with this object.
class LanCipherLanes
{
public:
    static constexpr int Count = 2;

    explicit LanCipherLanes(QByteArrayView key);
    ~LanCipherLanes();
    LanCipherLanes(const LanCipherLanes &) = delete;
    LanCipherLanes &operator=(const LanCipherLanes &) = delete;

    bool isValid() const;
    // The lane the next frame goes to.
    int takeLane();
    LanAead *aead(int lane) const;
    LanJobThread *thread(int lane);
    // Returns once every job handed to any lane has run.
    void waitIdle();
    void stopThreads();

private:
    std::unique_ptr<LanAead> m_aeads[Count];
    // After the ciphers: the threads stop before the ciphers go.
    std::unique_ptr<LanJobThread> m_threads[Count];
    int m_next = 0;
};
