#pragma once

#include <QtGlobal>

// Switches sending to broadcast addresses on for a native UDP socket
// (SO_BROADCAST = 1). False when the descriptor is invalid or the system
// refuses.
bool enableUdpBroadcast(qintptr socketDescriptor);
