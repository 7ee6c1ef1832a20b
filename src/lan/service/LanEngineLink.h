#pragma once

// Registers the LAN service with the transfer engine's RemoteEndpointLink:
// requests on LAN endpoints go to the transfer manager (created on first
// use), pairing is read from the peer registry. Called once at start-up,
// before any window exists.
class LanEngineLink
{
public:
    static void install();
};
