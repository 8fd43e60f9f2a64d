// The launcher's own window, the player's home around the game: the set
// picker before a game, the summary after it and the list of past games. It
// is closed while the game plays in its own window.
#ifndef PELLARO_LAUNCHER_HOME_H
#define PELLARO_LAUNCHER_HOME_H

#include "progress.h"
#include "sets.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct Choice
{
    enum Action {
        play,
        playAgain,
        continueGame,
        nextSet,
        watch,      // the game just played, or the past game `level` in the list
        watchProof, // of the level chosen
        watchBest,
        history,
        newSet, // a set made for the player
        sets,
        quit
    } action = quit;
    int set = 0;   // in the list of sets
    int level = 1; // the first level to play, or a past game's place in the list
};

// The levels a player may start a set on: 1 to the furthest reached and one
// more, within the set.
int highestStart(const SetEntry& set, const SetProgress& progress);
// Where "Continue" starts: the furthest level reached, or 1.
int continueLevel(const SetEntry& set, const SetProgress& progress);

// The picker, with `set` chosen to begin with at `level` (0: where Continue
// starts) and a message to show (what the last watch came to, or why it could
// not be). The progress is read through `load` when the picker opens and
// whenever its window regains the focus, so that games played meanwhile by
// another launcher show. Below the sets an entry offers a new set made for
// the player. Returns play, watchProof, watchBest, history or newSet, with
// the set and level, or quit.
Choice pickSet(const std::string& font, const std::vector<SetEntry>& sets,
               const std::function<PlayerProgress()>& load, int set, int level,
               const std::string& message);

// How far a long piece of work has come, told from its own thread.
class WorkProgress
{
  public:
    void set(double done, const std::string& line);
    double done() const;
    std::string line() const;
    // Asked for by Escape, a close of the window or a stop signal.
    std::atomic<bool> stop{false};

  private:
    mutable std::mutex mutex;
    double shareDone = 0;
    std::string shown;
};

// A screen with a heading, a bar and a line of text, shown while `work` runs
// on a thread of its own; Escape or a close asks the work to stop and waits
// for it. Returns what the work returns.
bool showWork(const std::string& font, const std::string& heading,
              const std::function<bool(WorkProgress&)>& work);

// A game just played, as its summary shows it.
struct GameSummary
{
    GameOutcome outcome;
    int startLevel = 1;
    SetProgress progress; // after the game
    bool newBest = false;
    bool canWatch = false;
    std::string nextSet; // the label of the set after this one, when it was cleared
    std::string notKept; // why this game could not be kept, when it could not
};

// The summary of a game just played: play again, continue (when the game
// ended before the set did), the next set (when it was cleared), watch it,
// back to the sets, or quit.
Choice summarize(const std::string& font, const SetEntry& set, const GameSummary& game,
                 const std::string& message);

// A game of the set kept in the games directory.
struct PastGame
{
    std::string file;
    std::string when; // "2026-12-13 18:40"
    int startLevel = 1;
    bool known = false; // its ending was learned
    GameOutcome outcome;
};

// The set's recent games, newest first: watch one (its place in `level`),
// back to the sets, or quit.
Choice pickPastGame(const std::string& font, const SetEntry& set,
                    const std::vector<PastGame>& games, int chosen, const std::string& message);

// "out of lives on level 6 of 11, score 1230"; a game staged up to one level
// only (a proof of that level) that clears it says "cleared level 6".
std::string describeGame(const SetEntry& set, const GameOutcome& outcome, int lastLevel = 0);
// "best from level 1: 2780", or why there is none.
std::string describeBest(const SetProgress& progress);
// "1 level", "2 levels".
std::string countOf(int n, const std::string& one, const std::string& many);

#endif
