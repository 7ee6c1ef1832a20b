#pragma once

// Registers the saved transfer preferences as the source the transfer engine
// reads them from. Called once at start-up, before any transfer runs.
class EngineSettingsLink
{
public:
    static void install();
};
