// The level checker: reads level files as the game reads them and reports
// what the game would do with them without a word.
#ifndef PELLARO_LEVELS_LEVELCHECK_H
#define PELLARO_LEVELS_LEVELCHECK_H

#include "levelfile.h"

#include <string>
#include <utility>
#include <vector>

enum class Severity { note, warning, error };

// A trap's loop: one state of the ball on it, and the frames of one round.
struct LoopState
{
    bool known = false;
    int x = 0, y = 0, dx = 0, dy = 0, frames = 0;
};

struct Finding
{
    Finding() = default;
    Finding(std::string file, int line, Severity severity, std::string message)
        : file(std::move(file)), line(line), severity(severity), message(std::move(message))
    {
    }

    std::string file;
    int line = 1; // 1 for the title line
    Severity severity = Severity::note;
    std::string message;
    std::vector<std::pair<int, int>> cells;      // the cells it is about, row and column from 0
    std::vector<std::pair<int, int>> otherCells; // for a trap, the bricks its loops miss
    LoopState loop;                              // for a trap, or a long flight
    std::string group;                           // for alike findings shown as one: their kind
};

// "file:line: severity: message", the form that editors jump to.
std::string formatFinding(const Finding& finding);

// Checks a level that has been read; number is the N of its name
// level<N>.txt (0 for another name), and nextExists tells whether
// level<N+1>.txt is there.
// Without traps it leaves out the trap finder, which takes the longest.
std::vector<Finding> checkLevel(const std::string& file, const LevelText& text, int number,
                                bool nextExists, bool withTraps = true);

// The trap finder's findings for a level: a trap is an error, flights that
// stay away from the bat for over 10 seconds a warning.
std::vector<Finding> checkTraps(const std::string& file, const Level& level, int number);

// Whether the title, in the game's font at its size, leaves room for the score
// on its left and the lives on its right: a warning when it would cover them.
// The widest score the level can show is the points of the levels before it
// and its own. Measures with the font given, the game's at its size, or else
// opens it from the installation; says nothing when it cannot be found.
std::vector<Finding> checkTitleRoom(const std::string& file, const std::string& title,
                                    int widestScore, TTF_Font* font = nullptr);

// Checks one level file. When its name is level<N>.txt, the file that would
// follow it is looked for beside it; scoreBefore is what the levels before
// it are worth.
std::vector<Finding> checkLevelFile(const std::string& path, int scoreBefore = 0);

// Checks every level<N>.txt in a directory, and that level1.txt is there;
// counts the level files into *files when it is given.
std::vector<Finding> checkLevelDirectory(const std::string& directory, int* files = nullptr);

#endif
