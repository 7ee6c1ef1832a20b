#pragma once

#include <QString>

#include <functional>

// Answers whether a device id belongs to a device this PC is paired with.
//
// There is no peer registry in this build yet, so no device counts as paired
// and everything naming a LAN device from outside this process is refused.
// The peer registry takes this question over once it exists; until then
// tests install their own answer.
class LanPairedDevices
{
public:
    using Test = std::function<bool(const QString &deviceId)>;

    static bool isPaired(const QString &deviceId);

    // Replaces the answer (an empty function restores "nothing is paired").
    static void setTest(Test test);
};
