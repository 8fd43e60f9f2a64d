/*
 * Passes the stop-signal calls straight to child, and runs the game from its run directory,
 * turning a failure to start it into exit code 126.
 */
#include "run.h"

#include "child.h"

#include <cstdio>

void catchStopSignals()
{
    child::catchStopSignals();
}

bool stopRequested()
{
    return child::stopSignal() != 0;
}

int runGame(const std::string& game, const std::string& run,
            const std::vector<std::pair<std::string, std::string>>& environment)
{
    // Flushed first, so the launcher's buffered text comes out ahead of anything the game writes.
    std::fflush(stdout);
    std::fflush(stderr);
    child::Options options;
    options.arguments = {game};
    options.environment = environment;
    options.directory = run;
    // Killed with the launcher, the game would wait on for ever in a window.
    options.endsWithThis = true;
    std::string error;
    int status = child::run(options, error);
    if (status < 0) {
        std::fprintf(stderr, "pellaro: %s\n", error.c_str());
        return 126;
    }
    return status;
}
