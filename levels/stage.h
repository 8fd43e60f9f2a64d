// Run directories: the game opens its levels, sprites and font by bare names
// from its working directory, so each game is played in a directory of its
// own made for it. The one way the launcher and the editor make one.
#ifndef PELLARO_LEVELS_STAGE_H
#define PELLARO_LEVELS_STAGE_H

#include <string>
#include <utility>
#include <vector>

struct RunFiles
{
    // Levels 1 to passedOver, written without bricks and with the follow-on
    // flag, so that the game passes over them and the next level keeps its
    // number and its ball's speed.
    int passedOver = 0;
    // Files written as given (name, bytes): the levels played, and the rest.
    std::vector<std::pair<std::string, std::string>> files;
    // A directory whose sprites are copied, when it has them; empty for none.
    std::string spritesFrom;
    // The installed game's data directory: its sprites linked for those not
    // copied, and its font; empty to leave them out.
    std::string installed;
};

// The most levels passed over: a level past any set's end is refused, never
// written out file by file.
const int mostPassedOver = 999999;

// Makes a new directory under temporaryPlace() named from `prefix`, with the
// files; its path, or empty with the reason when it cannot be made whole
// (nothing is left behind then).
std::string stageRun(const std::string& prefix, const RunFiles& files, std::string& error);

// Removes a run directory and what it holds.
void removeRun(const std::string& run);

#endif
