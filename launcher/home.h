// The launcher's own window, the player's home around the game: the set
// picker before a game and the summary after it. It is closed while the
// game plays in its own window.
#ifndef PELLARO_LAUNCHER_HOME_H
#define PELLARO_LAUNCHER_HOME_H

#include "progress.h"
#include "sets.h"

#include <functional>
#include <string>
#include <vector>

struct Choice
{
    enum Action { play, playAgain, continueGame, watch, sets, quit } action = quit;
    int set = 0;   // in the list of sets
    int level = 1; // the first level to play
};

// The levels a player may start a set on: 1 to the furthest reached and one
// more, within the set.
int highestStart(const SetEntry& set, const SetProgress& progress);
// Where "Continue" starts: the furthest level reached, or 1.
int continueLevel(const SetEntry& set, const SetProgress& progress);

// The picker, with `set` chosen to begin with; difficulty gives each set's
// difficulty in words as far as it is known yet. Returns play, with the set
// and level, or quit.
Choice pickSet(const std::string& font, const std::vector<SetEntry>& sets,
               const PlayerProgress& progress,
               const std::function<std::vector<std::string>()>& difficulty, int set);

// The summary of a game just played: play again, continue (when the game
// ended before the set did), watch it, back to the sets, or quit.
Choice summarize(const std::string& font, const SetEntry& set, const GameOutcome& outcome,
                 const SetProgress& progress, bool newBest, bool canWatch);

// "out of lives on level 6 of 11, score 1230"
std::string describeGame(const SetEntry& set, const GameOutcome& outcome);

#endif
