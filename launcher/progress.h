// What the player has done, kept between games: for each set the games
// played, the furthest level reached, whether it was ever finished and the
// best score with its game; and the replays of past games. They live in
// $XDG_STATE_HOME/pellaro (by default ~/.local/state/pellaro).
#ifndef PELLARO_LAUNCHER_PROGRESS_H
#define PELLARO_LAUNCHER_PROGRESS_H

#include "gamereplay.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

struct SetProgress
{
    int games = 0;
    int reached = 0; // the furthest level reached, 0 before the first game
    bool finished = false;
    int best = 0;         // the best score, with the game that made it
    std::string bestGame; // its file in games/, empty when there is none
    int lastLevel = 0;    // where the last game ended
};

// The furthest level that a game started on `first` reached in play: one it
// went on to after clearing the level before, or the level it started on
// when it cleared it; level 1 is reached by playing it at all. 0 for none.
int levelPlayed(const GameOutcome& outcome, int first);

// Adds a game that started on `first`, kept as `file` in games/, to the set's
// progress. Only games from level 1 compare for the best score: one started
// further on skips the points of the levels before. True for a new best.
bool addGame(SetProgress& progress, const GameOutcome& outcome, int first, const std::string& file);

struct PlayerProgress
{
    std::string lastSet; // the key of the set played last
    std::map<std::string, SetProgress> sets;
};

// The state directory, and whether it can be kept: a player whose directory
// cannot be written plays on, told once, and nothing is kept.
struct StateStore
{
    std::string directory;
    bool usable = true;
    bool warned = false;
    std::string unavailable; // why there is no place for the state, when there is none
    std::string lost;        // why nothing is kept any more, once given up
    // The progress as last read, with the games played since when they could
    // not be kept: what the player is shown once the file cannot be read again.
    PlayerProgress lastRead;
    std::string damageSaid; // the last warning of damaged lines, said once

    StateStore(); // from the environment
    explicit StateStore(std::string directory) : directory(std::move(directory)) {}

    std::string progressFile() const { return directory + "/progress"; }
    std::string gamesDirectory() const { return directory + "/games"; }
    // Says once, on standard error, why nothing is kept, and keeps nothing after.
    void giveUp(const std::string& why);
};

// The text of a progress file, one line a set. Tabs, newlines and
// backslashes in keys and names are written as \t, \n and \\; a backslash
// before anything else is read as itself, as files from before escaping hold.
std::string formatProgress(const PlayerProgress& progress);

// A progress file read line by line: every line that reads is kept, the
// others are listed as they were, for setting aside.
struct ProgressText
{
    PlayerProgress progress;
    std::vector<std::string> damaged; // the lines that do not read, without their newline
    std::string error;                // why the first of them does not, "" when none
};
ProgressText readProgressText(const std::string& text);

// As readProgressText: false, with the first reason, when any line is damaged
// or the file is empty; `progress` holds the lines that read either way.
bool parseProgress(const std::string& text, PlayerProgress& progress, std::string& error);

// Reads the progress: none yet, or what reads of a damaged file, said once
// on standard error. Only reads: damaged lines are set aside by the next
// updateProgress. Once the store is given up, the progress last read.
PlayerProgress loadProgress(StateStore& store);

// Changes the progress under the store's lock, read afresh, and writes it
// whole, so that two launchers at once each add their own games. Damaged
// lines are first copied to a new numbered file, progress.damaged.N, that
// nothing overwrites. False when it could not be kept; the change is then
// made to the progress last read, for the player to see this session.
bool updateProgress(StateStore& store, const std::function<void(PlayerProgress&)>& change);

// A game recorded: its set, the level it started on, and how it ended when known.
struct GameRecord
{
    std::string set; // the set's key
    int startLevel = 1;
    Replay replay;
    int frames = -1; // as the game counted them; -1 when it did not end
    bool hasOutcome = false;
    GameOutcome outcome; // as the launcher learned it
};

std::string gameHeader(const std::string& set, int startLevel);
// "# ended: ..." with the outcome, for a later watch to compare.
std::string outcomeLine(const GameOutcome& outcome);
bool parseGame(const std::string& text, GameRecord& game, std::string& error);
bool readGame(const std::string& path, GameRecord& game, std::string& error);

// A new game's file in games/: "YYYYMMDD-HHMMSS-PID.replay", made with its
// header. Empty when the store cannot keep it.
std::string startGameFile(StateStore& store, const std::string& set, int startLevel);

// Game files' names, newest first: by the time they begin with, and a game
// numbered -2, -3, ... after the first of its second.
void sortNewestFirst(std::vector<std::string>& names);

// Keeps each set's best game, any game that a damaged line set aside names,
// and the newest `keep` games; removes the rest.
void pruneGames(StateStore& store, const PlayerProgress& progress, std::size_t keep = 20);

#endif
