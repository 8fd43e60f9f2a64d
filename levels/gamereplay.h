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

// "cleared the set", "out of lives", "ended with Escape", "cut short".
std::string describeEnding(GameEnding ending);

#endif
