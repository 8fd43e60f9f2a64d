// The game as a child process: started in its run directory, told to end
// when the launcher is (Ctrl+C, SIGTERM, SIGHUP), and waited for.
#ifndef PELLARO_LAUNCHER_RUN_H
#define PELLARO_LAUNCHER_RUN_H

#include <string>
#include <utility>
#include <vector>

// Catches SIGINT, SIGTERM and SIGHUP: from then on each ends the game that
// runs, and stopRequested() says that the player wants out. During a proof's
// search or a replay's simulation (child::Abandonable) a stop ends the
// launcher at once.
void catchStopSignals();
bool stopRequested();

// Runs the game in `run` with the extra environment given; returns its exit
// code as a shell gives it: 128 and the signal's number when a signal ended it.
int runGame(const std::string& game, const std::string& run,
            const std::vector<std::pair<std::string, std::string>>& environment);

#endif
