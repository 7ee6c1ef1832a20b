#pragma once

// The program's start-up sequence: helper mode, build information, settings
// smoke test or the main window with its event loop. Returns the exit code.
class AppStartup
{
public:
    static int run(int argc, char **argv);
    static void registerMetaTypes();

    static constexpr int RestartWaitMs = 15000;
};
