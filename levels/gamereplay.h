// A whole game played again from its keys: where it ended, and why, with
// the game's own rules, so that a recorded game's result is known exactly.
#ifndef PELLARO_LEVELS_GAMEREPLAY_H
#define PELLARO_LEVELS_GAMEREPLAY_H

#include "playtest.h"

#include <string>
#include <vector>

enum class GameEnding {
    setCleared, // the last level of the chain was cleared
    outOfLives,
    quit,      // Escape, or the window closed
    unfinished // the keys ran out before the game ended: a crash, or a kill
};

struct GameOutcome
{
    GameEnding ending = GameEnding::unfinished;
    int levelReached = 0;  // the number of the last level played, 0 for none
    int levelsCleared = 0; // levels with bricks cleared on the way
    int score = 0;
    int lives = 3;
    int frames = 0; // the game's frames, over all its levels
};

// Plays the chain as the game's level loop does, each frame with the replay's
// keys of that game frame, until the game ends or frameLimit frames have been
// played.
GameOutcome playGame(const std::vector<ChainLevel>& chain, const Replay& replay, int frameLimit);

// Whether a replay from a file can be played on a chain of `chainLevels`
// levels before anything is staged or simulated: its first level must be in
// the chain, and its frames, its last key's and the count it declares
// (`declaredFrames`, -1 for none), within levelFrameBudget for each level it
// can play. False, with the reason in words, when it cannot.
bool replayFits(const Replay& replay, long long declaredFrames, long long firstLevel,
                int chainLevels, std::string& why);

// The frames a recorded game played: to its declared end (`declaredFrames`
// frames counted from 0), or to its last key when it declares none; never
// past INT_MAX, whatever the file says.
int replayFrames(const Replay& replay, long long declaredFrames);

// "cleared the set", "out of lives", "ended with Escape", "cut short".
std::string describeEnding(GameEnding ending);

#endif
