#pragma once

#include <QString>

#include <functional>

// Answers whether a device id belongs to a device this PC is paired with:
// a peer of the registry whose pairing has been completed (trusted).
// Tests may install their own answer in place of the registry.
class LanPairedDevices
{
public:
    using Test = std::function<bool(const QString &deviceId)>;

    static bool isPaired(const QString &deviceId);

    // Replaces the answer (an empty function restores the registry's).
    static void setTest(Test test);
};
