#pragma once

#include <QStringList>

// What the idle state line says about the LAN and the folder watch.
struct MarqueeCurrentStateInput
{
    bool showLanState = false;
    bool lanEnabled = false;
    bool lanListening = false; // kept for the controller; the line does not read it
    QStringList onlinePeerNames;
    QStringList knownPeerNames; // offline = known - online
    bool watchActive = false;
};
