// The sets a player can play, and the run directory a game is played in: the
// game opens its files by bare names from its working directory.
#ifndef PELLARO_LAUNCHER_SETS_H
#define PELLARO_LAUNCHER_SETS_H

#include "installation.h"
#include "stage.h"

#include <string>
#include <vector>

struct SetEntry
{
    std::string key;   // the set's name, or "dir:" and the path of a pack
    std::string name;  // as the command line takes it
    std::string title; // UTF-8
    std::string label; // the title, with the name after it when another set has the same title
    std::string description;
    std::string chance;     // the model player's, from set.txt
    bool measured = false;  // whether the chance is a figure
    double chanceValue = 0; // 0 to 1
    std::string directory;
    int levels = 0;
    bool user = false; // installed by the player
};

// The shipped sets in their order, then the player's by name.
std::vector<SetEntry> listSets(const Installation& installation);

// "hard: a typical player finishes it 2 % of the time", or that it is not measured.
std::string setDifficulty(const SetEntry& set);

// A pack in a directory, named by its path.
SetEntry packAt(const std::string& directory);

// A run directory under $TMPDIR: the pack's levels from `first` on (to `last`,
// when it is not 0), those before it without bricks so that the game passes
// over them and each level keeps its number and its ball's speed; the
// pack's bitmaps, and links to the installed ones and the font for the rest.
// Empty, with the reason, when it cannot be made.
std::string stageRun(const Installation& installation, const std::string& pack, int first, int last,
                     std::string& error);

// Removes the run directories, and their watches' reports, that launchers
// now gone left in the temporary place (killed with no time to remove them):
// only this user's, and only the launcher's own kind, by their names.
void removeLeftRuns();

#endif
