// pellaro: the player's way into the game. It finds the sets, stages a run
// directory for the game (which opens its files by bare names), plays it
// through the recording build, learns how each game ended by playing its
// replay through the game's own rules, and keeps the player's progress. With
// no set named it opens the player's home: the set picker and, after each
// game, its summary.
#include "child.h"
#include "commandline.h"
#include "display.h"
#include "files.h"
#include "foryou.h"
#include "gamereplay.h"
#include "home.h"
#include "installation.h"
#include "progress.h"
#include "run.h"
#include "setfile.h"
#include "sets.h"

#include <SDL.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------- the command line

const char* const program = "pellaro";
const char* const usage = "Usage: pellaro [OPTION]... [SET]\n"
                          "  or:  pellaro [OPTION]... DIRECTORY";

const char* const help =
    "Play Pellaro, a brick-breaking arcade game: move the bat with Left and Right,\n"
    "launch the ball with Space, and end the game with Escape.\n"
    "\n"
    "Without an argument, open the player's home: a window that lists the level\n"
    "sets with your progress in each, plays and watches games, and after each\n"
    "game shows how it went. With SET, play the installed level set of that name\n"
    "at once, then show the game's summary in the home; --list shows the sets,\n"
    "the shipped sets easiest first, then those installed with\n"
    "pellaro-levels --install, marked [yours]. With DIRECTORY, a path with a '/'\n"
    "in it (./NAME for one in the working directory), play the level pack there\n"
    "(level1.txt, level2.txt, ...), with the bitmaps it has and the installed ones\n"
    "for the rest; the pack is only read, never written.\n"
    "\n"
    "      --level=N  start at level N, with three lives and no score; its ball as\n"
    "                   fast as the level's number makes it\n"
    "      --continue  start at the furthest level reached in the set, or in the\n"
    "                   set played last when none is named\n"
    "      --no-home  play without the home window: the first set when none is\n"
    "                   named, and after the game only its line on standard output\n"
    "      --watch    watch the solver's proof of the set, or with --level of\n"
    "                   that level alone, in the game's window\n"
    "      --watch-best=SET  watch your best game of SET from level 1\n"
    "      --forget   forget your progress in the set named; with --all, in every\n"
    "                   set\n"
    "      --no-progress  keep neither the game nor progress, as for a trial of\n"
    "                   levels in the making\n"
    "      --list     list the level sets with your progress and exit\n"
    "      --help     display this help and exit\n"
    "      --version  output version information and exit\n"
    "\n"
    "While a proof or a game is watched, Escape or closing the window ends it, and\n"
    "the launcher says how far the watching got. Every game is recorded, and after\n"
    "it the launcher prints one line: how it ended, the level reached and the\n"
    "score. A level counts as reached once you play it, having cleared the level\n"
    "before it; best scores count games from level 1. Your progress and the\n"
    "recorded games are kept in $XDG_STATE_HOME/pellaro (by default\n"
    "~/.local/state/pellaro).\n"
    "\n"
    "Exit status: the game's own: 0 it ended normally; 1 to 5 it could not\n"
    "start (see pellaro(6)); 1 also when no level set is installed, when a\n"
    "watched game no longer plays as it was recorded, or when its window never\n"
    "opened; 2 when the command line was wrong; 128 and the signal's number when\n"
    "the launcher was told to end by SIGINT, SIGTERM or SIGHUP.\n";

enum OptionId {
    listOption = 1,
    levelOption,
    continueOption,
    noHomeOption,
    watchOption,
    watchBestOption,
    forgetOption,
    allOption,
    noProgressOption
};

const option ownOptions[] = {{"list", no_argument, nullptr, listOption},
                             {"level", required_argument, nullptr, levelOption},
                             {"continue", no_argument, nullptr, continueOption},
                             {"no-home", no_argument, nullptr, noHomeOption},
                             {"watch", no_argument, nullptr, watchOption},
                             {"watch-best", required_argument, nullptr, watchBestOption},
                             {"forget", no_argument, nullptr, forgetOption},
                             {"all", no_argument, nullptr, allOption},
                             {"no-progress", no_argument, nullptr, noProgressOption},
                             {nullptr, 0, nullptr, 0}};

struct Settings
{
    bool list = false;
    const char* level = nullptr;
    bool resume = false;
    bool noHome = false;
    bool watch = false;
    const char* watchBest = nullptr;
    bool forget = false;
    bool all = false;
    bool noProgress = false;
};

int usageError(const std::string& message)
{
    return refuseCommandLine(program, message.c_str(), usage);
}

// A line for the terminal: what came from a file (a title, a replay's
// line) is shown escaped and cut, never sent raw.
void say(std::FILE* to, const std::string& line)
{
    std::fprintf(to, "pellaro: %s\n", files::printable(line, 2000).c_str());
}

// The launcher's world: where the game is installed, its sets, and the player's state.
struct Launcher
{
    Installation installation;
    std::vector<SetEntry> sets;
    StateStore store;
};

// ---------------------------------------------------------------- sets by name

std::string setNames(const std::vector<SetEntry>& sets)
{
    std::string names;
    for (const SetEntry& set : sets)
        names += (names.empty() ? "" : ", ") + set.name;
    return names;
}

// No installation, said alike by every way into the game.
int noInstallation(const Launcher& launcher)
{
    std::fprintf(stderr, "pellaro: no level set is installed%s\n",
                 launcher.installation.setsDir.empty()
                     ? ""
                     : (" in " + launcher.installation.setsDir).c_str());
    return 1;
}

// A path, not a set's name: it has a '/' in it ("./classic" for a directory
// in the working directory).
bool isPath(const std::string& operand)
{
    return operand.find('/') != std::string::npos;
}

// The set or pack an operand names: 0, or the exit code after saying why not.
int findSet(const Launcher& launcher, const std::string& operand, SetEntry& found)
{
    std::error_code error;
    if (isPath(operand)) {
        if (!fs::is_directory(operand, error)) {
            std::fprintf(stderr, "pellaro: '%s' is not a directory\n", operand.c_str());
            return 2;
        }
        // The game would stop at once with its own message; an installed set
        // of the same name is likely what was meant.
        fs::path first = fs::path(operand) / "level1.txt";
        if (fs::exists(fs::symlink_status(first, error)) && !fs::is_regular_file(first, error)) {
            std::fprintf(
                stderr, "pellaro: %s\n",
                files::printable(first.string() + ": is not a regular file", 2000).c_str());
            return 2;
        }
        if (!fs::is_regular_file(first, error)) {
            std::fprintf(stderr, "pellaro: '%s' holds no level1.txt, so it is no level pack\n",
                         operand.c_str());
            std::string name = fs::path(operand).lexically_normal().filename().string();
            if (name.empty())
                name = fs::path(operand).lexically_normal().parent_path().filename().string();
            for (const SetEntry& set : launcher.sets)
                if (set.name == name)
                    std::fprintf(stderr, "The installed set '%s' is played with 'pellaro %s'.\n",
                                 name.c_str(), name.c_str());
            return 2;
        }
        found = packAt(operand);
        return 0;
    }
    if (launcher.sets.empty())
        return noInstallation(launcher);
    for (const SetEntry& set : launcher.sets)
        if (set.name == operand) {
            found = set;
            return 0;
        }
    std::fprintf(stderr, "pellaro: no level set named '%s'\n", operand.c_str());
    std::fprintf(stderr, "The level sets are: %s.",
                 files::printable(setNames(launcher.sets), 2000).c_str());
    if (fs::is_directory(operand, error))
        std::fprintf(stderr, " The directory is played as './%s'.", operand.c_str());
    std::fprintf(stderr, "\n");
    return 2;
}

// A set named where only a set will do (--forget, --watch-best): never a path.
int findNamedSet(const Launcher& launcher, const std::string& name, SetEntry& found)
{
    if (!isSetName(name)) {
        std::fprintf(stderr, "pellaro: '%s' is not a level set's name\n", name.c_str());
        return 2;
    }
    for (const SetEntry& set : launcher.sets)
        if (set.name == name) {
            found = set;
            return 0;
        }
    std::fprintf(stderr, "pellaro: no level set named '%s'\n", name.c_str());
    return 2;
}

// The set a key of the progress names, when it is still there.
bool setOfKey(const Launcher& launcher, const std::string& key, SetEntry& found)
{
    if (key.rfind("dir:", 0) == 0) {
        std::error_code error;
        if (!fs::is_directory(key.substr(4), error))
            return false;
        found = packAt(key.substr(4));
        return true;
    }
    for (const SetEntry& set : launcher.sets)
        if (set.key == key) {
            found = set;
            return true;
        }
    return false;
}

// ---------------------------------------------------------------- --list

int listSetsWithProgress(Launcher& launcher)
{
    if (launcher.sets.empty())
        return noInstallation(launcher);
    PlayerProgress progress = loadProgress(launcher.store);
    // "typical player": the model player's chance, not the player's.
    std::printf("%-12s %-16s %6s  %-14s %-17s  %-56s  %s\n", "name", "title", "levels",
                "your progress", "best from level 1", "difficulty", "description");
    for (const SetEntry& set : launcher.sets) {
        const SetProgress& mine = progress.sets[set.key];
        std::string reached = mine.finished      ? "finished"
                              : mine.reached > 0 ? "reached " + std::to_string(mine.reached)
                              : mine.games > 0   ? "none reached"
                                                 : "not played";
        std::string best = mine.best > 0           ? std::to_string(mine.best)
                           : mine.bestGame.empty() ? "-"
                                                   : "no points";
        std::string description = (set.user ? "[yours] " : "") + set.description;
        std::printf("%-12s %-16s %6d  %-14s %17s  %-56s  %s\n",
                    files::printable(set.name, 40).c_str(), files::printable(set.title, 40).c_str(),
                    set.levels, reached.c_str(), best.c_str(), setDifficulty(set).c_str(),
                    files::printable(description).c_str());
    }
    return 0;
}

// ---------------------------------------------------------------- the display

// Without a display SDL would fall back to drawing on the terminal. A video
// driver that the user chose is theirs to choose. 0, or the exit code.
int checkDisplay()
{
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    bool hasDisplay = display && *display;
    bool hasWayland = wayland && *wayland;
    bool hasDriver = driver && *driver;
    if (!hasDisplay && !hasWayland && !hasDriver) {
        std::fprintf(stderr, "pellaro: no display: neither DISPLAY nor WAYLAND_DISPLAY is set\n");
        return 1;
    }
    if (!hasDisplay || hasWayland || hasDriver)
        return 0;
    // On X, X it is: a display that fails then fails, not falls back to ASCII art.
    setenv("SDL_VIDEODRIVER", "x11", 1);
    std::string why;
    switch (tryDisplay(why)) {
    case DisplayAnswer::opened:
        return 0;
    case DisplayAnswer::silent:
        std::fprintf(stderr, "pellaro: the display '%s' does not answer\n", display);
        return 1;
    default:
        say(stderr, std::string("cannot open display '") + display + "': " + why);
        return 1;
    }
}

// ---------------------------------------------------------------- a game played

struct GameResult
{
    int status = 0;
    bool known = false; // the game was recorded, and its outcome learned
    GameOutcome outcome;
    int first = 1; // the level it started on
    bool newBest = false;
    std::string file; // its recording
    SetProgress progress;
    std::string notKept; // why the game and progress could not be kept, when they could not
};

// A damaged recording is kept for the player to look at, out of the way, as
// a new FILE.damaged.N: linked there first, so that no older copy is ever
// replaced.
void setAside(const std::string& file)
{
    for (int n = 1; n <= 10000; n++) {
        std::string aside = file + ".damaged." + std::to_string(n);
        if (link(file.c_str(), aside.c_str()) == 0) {
            unlink(file.c_str());
            say(stderr, "set aside as " + aside);
            return;
        }
        if (errno != EEXIST)
            return;
    }
}

// The frames a recorded game played: to its end, or to its last key when it
// did not end.
int framesOf(const GameRecord& game)
{
    return replayFrames(game.replay, game.frames);
}

// Learns how the recorded game ended by playing its keys through the game's
// rules on the levels it was played on.
bool learnOutcome(const std::string& file, const std::string& run, GameOutcome& outcome)
{
    GameRecord game;
    std::string error;
    if (!readGame(file, game, error)) {
        say(stderr, "the game's recording is damaged: " + error);
        setAside(file);
        return false;
    }
    outcome = playGame(readChain(run), game.replay, framesOf(game));
    return true;
}

GameResult playSet(Launcher& launcher, const SetEntry& set, int first)
{
    GameResult result;
    result.first = first;
    std::string error;
    std::string run = stageRun(launcher.installation, set.directory, first, 0, error);
    if (run.empty()) {
        std::fprintf(stderr, "pellaro: %s\n", error.c_str());
        result.status = 1;
        return result;
    }
    result.file = startGameFile(launcher.store, set.key, first);
    // A game the state cannot keep is recorded in its run directory, so that
    // its summary still shows, and said not to be kept.
    bool inRun = false;
    if (result.file.empty() && !launcher.store.lost.empty()) {
        std::ofstream(run + "/game.replay") << gameHeader(set.key, first);
        result.file = run + "/game.replay";
        inRun = true;
    }
    std::vector<std::pair<std::string, std::string>> environment;
    if (!result.file.empty())
        environment.push_back({"PELLARO_RECORD", result.file});
    result.status = runGame(launcher.installation.game, run, environment);
    // A game that could not start (1 to 5) was no game.
    if (result.status > 0 && result.status < 128 && !result.file.empty()) {
        std::remove(result.file.c_str());
        result.file.clear();
    }
    if (!result.file.empty() && learnOutcome(result.file, run, result.outcome)) {
        result.known = true;
        std::ofstream(result.file, std::ios::app) << outcomeLine(result.outcome);
        std::string name = fs::path(result.file).filename().string();
        PlayerProgress after;
        bool kept = updateProgress(launcher.store, [&](PlayerProgress& progress) {
            SetProgress& mine = progress.sets[set.key];
            result.newBest = addGame(mine, result.outcome, first, inRun ? "" : name);
            progress.lastSet = set.key;
            result.progress = mine;
            after = progress;
        });
        if (kept)
            pruneGames(launcher.store, after);
        else
            result.notKept = files::printable(launcher.store.lost, 300);
    }
    if (inRun)
        result.file.clear();
    removeRun(run);
    return result;
}

std::string summaryLine(const SetEntry& set, const GameResult& result)
{
    std::string line = set.label + ": " + describeGame(set, result.outcome);
    if (result.first != 1)
        line += ", from level " + std::to_string(result.first) +
                " (only games from level 1 count for the best)";
    else if (result.newBest)
        line += ", a new best from level 1";
    else if (result.progress.games > 1)
        line += ", your " + describeBest(result.progress);
    if (!result.notKept.empty())
        line += "; this game could not be kept: " + result.notKept;
    return line;
}

// ---------------------------------------------------------------- watching

// "2,400"
std::string thousands(int n)
{
    std::string digits = std::to_string(n);
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3)
        digits.insert(i, ",");
    return digits;
}

// What a watch came to: its line, and the exit status.
struct Watched
{
    int status = 1;
    std::string line; // how far it got; empty when it was not watched
    std::string why;  // why not, as said on standard error
};

// A watch that could not be made, or did not show: said on standard error,
// and kept for the home to show.
Watched notWatched(const std::string& why, int status = 1)
{
    say(stderr, why);
    Watched watched;
    watched.status = status;
    watched.why = why;
    return watched;
}

// How a game ended, after "it" (`would` false) or "it would".
std::string endedAs(GameEnding ending, bool would)
{
    switch (ending) {
    case GameEnding::setCleared:
        return would ? "clear the set" : "cleared the set";
    case GameEnding::outOfLives:
        return would ? "run out of lives" : "ran out of lives";
    case GameEnding::quit:
        return would ? "be ended with Escape" : "was ended with Escape";
    default:
        return would ? "be cut short" : "was cut short";
    }
}

// Plays a replay in the game's window, after checking with the game's rules
// that it still ends as it should on the levels staged, and says how far the
// watching got.
Watched watchReplay(Launcher& launcher, const SetEntry& set, int first, int last,
                    const std::string& replayFile, const GameOutcome* recorded,
                    const std::string& what)
{
    Watched watched;
    std::string error;
    GameRecord game;
    if (!readGame(replayFile, game, error))
        return notWatched(error);
    // A replay is checked before anything is staged or simulated: one from
    // elsewhere may name any level and any number of frames.
    std::string why;
    if (!replayFits(game.replay, game.frames, first, chainLength(set.directory), why))
        return notWatched(what + " cannot be watched: " + replayFile + ": " + why);
    std::string run = stageRun(launcher.installation, set.directory, first, last, error);
    if (run.empty())
        return notWatched(error);
    std::vector<ChainLevel> chain = readChain(run);
    GameOutcome now;
    {
        child::Abandonable simulation(run);
        now = playGame(chain, game.replay, framesOf(game));
    }
    if (recorded &&
        (now.ending != recorded->ending || now.score != recorded->score ||
         now.levelReached != recorded->levelReached || now.frames != recorded->frames)) {
        removeRun(run);
        return notWatched(
            what + " no longer plays as it was recorded: it " + endedAs(recorded->ending, false) +
            " on level " + std::to_string(recorded->levelReached) + " with " +
            std::to_string(recorded->score) + " points then, and would " +
            endedAs(now.ending, true) + " on level " + std::to_string(now.levelReached) + " with " +
            std::to_string(now.score) + " points now; the set's levels have changed");
    }
    std::string report = run + ".watched";
    int status = runGame(launcher.installation.game, run,
                         {{"PELLARO_WATCH", replayFile},
                          {"PELLARO_WATCH_FRAMES", std::to_string(now.frames + 1)},
                          {"PELLARO_WATCH_REPORT", report}});
    // The game writes how many frames it showed as it ends; a game that
    // never opened its window showed none and wrote nothing.
    int frames = -1;
    if (std::FILE* in = std::fopen(report.c_str(), "r")) {
        if (std::fscanf(in, "frames %d", &frames) != 1)
            frames = -1;
        std::fclose(in);
        std::remove(report.c_str());
    }
    removeRun(run);
    if (frames < 0) {
        // No report: the game ended before its first poll, or was killed.
        int failed = status != 0 ? status : 1;
        if (stopRequested())
            return notWatched("stopped watching " + what + ": the launcher was told to end",
                              failed);
        if (status >= 128)
            return notWatched(what + " was cut short: the game was ended by signal " +
                                  std::to_string(status - 128),
                              failed);
        // 1: SDL could not open the window; 2 to 5: the game's files.
        return notWatched(what + " was not watched: " +
                              (status <= 1 ? std::string("the game's window never opened")
                                           : "the game could not start") +
                              (status > 0 ? " (the game exited with " + std::to_string(status) + ")"
                                          : std::string()),
                          failed);
    }
    // Where the game stood when its window closed, by the same rules.
    GameOutcome seen;
    {
        child::Abandonable simulation;
        seen = playGame(chain, game.replay, frames < now.frames ? frames + 1 : now.frames + 1);
    }
    bool toTheEnd =
        seen.ending == now.ending && (now.ending != GameEnding::unfinished || frames >= now.frames);
    if (toTheEnd)
        watched.line = "watched " + what + " to the end: " + describeGame(set, now, last);
    else
        watched.line = "stopped watching " + what + " at level " +
                       std::to_string(std::max(seen.levelReached, first)) + " of " +
                       std::to_string(set.levels) + ", frame " + thousands(frames) + " of " +
                       thousands(now.frames);
    watched.status = status;
    return watched;
}

// The solver's proof of the set, or of one level of it, watched.
Watched watchProof(Launcher& launcher, const SetEntry& set, int level)
{
    Watched watched;
    std::vector<ChainLevel> chain = readChain(set.directory);
    if (chain.empty() || level > static_cast<int>(chain.size())) {
        return notWatched(set.label + " has no level " + std::to_string(std::max(level, 1)) +
                          " to prove");
    }
    Replay replay;
    bool proven = false;
    int frames = 0;
    {
        // The search may take minutes; a stop ends it where it is.
        child::Abandonable search;
        if (level > 0) {
            Wall wall(chain[level - 1].level);
            Play play(wall.geometry);
            startLevel(play, wall, level);
            Proof proof = solveLevel(play, wall);
            proven = proof.cleared;
            replay = proof.replay;
            frames = proof.frames;
        } else {
            ChainPlaytest test = playtestChain(chain, 2, nullptr, false);
            proven = test.cleared;
            replay = test.replay;
            frames = test.frames;
        }
    }
    std::string what = level > 0
                           ? "the proof of level " + std::to_string(level) + " of " + set.label
                           : "the proof of " + set.label;
    if (!proven) {
        return notWatched("the solver finds no proof of " +
                          (level > 0 ? "level " + std::to_string(level) : set.label));
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string directory = std::string(tmp && *tmp ? tmp : "/tmp") + "/pellaro-proof.XXXXXX";
    if (!mkdtemp(directory.data())) {
        return notWatched("cannot make a directory for the proof");
    }
    std::string file = directory + "/proof.replay";
    std::ofstream(file) << gameHeader(set.key, level > 0 ? level : 1) << formatReplay(replay)
                        << "# frames " << frames << "\n";
    watched = watchReplay(launcher, set, level > 0 ? level : 1, level, file, nullptr, what);
    removeRun(directory);
    return watched;
}

// A recorded game watched: the player's best, or one played before.
Watched watchGame(Launcher& launcher, const SetEntry& set, const std::string& file,
                  const std::string& what)
{
    GameRecord game;
    std::string error;
    // A watch only reads: a damaged game stays where it is.
    if (!readGame(file, game, error))
        return notWatched(what + " is damaged: " + error);
    if (game.set != set.key) {
        return notWatched(what + " was played on '" + game.set + "', not on '" + set.key + "'");
    }
    return watchReplay(launcher, set, game.startLevel, 0, file,
                       game.hasOutcome ? &game.outcome : nullptr, what);
}

Watched watchBest(Launcher& launcher, const SetEntry& set)
{
    PlayerProgress progress = loadProgress(launcher.store);
    const SetProgress& mine = progress.sets[set.key];
    if (mine.bestGame.empty()) {
        return notWatched("no game of '" + set.name + "' from level 1 has been kept yet");
    }
    return watchGame(launcher, set, launcher.store.gamesDirectory() + "/" + mine.bestGame,
                     "your best game of " + set.label);
}

// A watch from the command line: its line on standard output.
int reportWatch(const Watched& watched)
{
    if (!watched.line.empty()) {
        say(stdout, watched.line);
        std::fflush(stdout);
    }
    return watched.status;
}

// The set's games kept in the games directory, newest first.
std::vector<PastGame> pastGames(Launcher& launcher, const SetEntry& set)
{
    std::vector<PastGame> games;
    std::error_code error;
    std::vector<std::string> names;
    for (const fs::directory_entry& entry :
         fs::directory_iterator(launcher.store.gamesDirectory(), error)) {
        std::string name = entry.path().filename().string();
        if (name.size() > 22 && name.compare(name.size() - 7, 7, ".replay") == 0)
            names.push_back(name);
    }
    sortNewestFirst(names);
    for (const std::string& name : names) {
        GameRecord record;
        std::string ignored;
        std::string file = launcher.store.gamesDirectory() + "/" + name;
        if (!readGame(file, record, ignored) || record.set != set.key)
            continue;
        PastGame game;
        game.file = file;
        game.when = name.substr(0, 4) + "-" + name.substr(4, 2) + "-" + name.substr(6, 2) + " " +
                    name.substr(9, 2) + ":" + name.substr(11, 2);
        game.startLevel = record.startLevel;
        game.known = record.hasOutcome;
        game.outcome = record.outcome;
        games.push_back(game);
    }
    return games;
}

// The home shows what a watch came to, and prints it as a watch from the
// command line does; a line on standard error alone is lost on a desktop.
std::string watchMessage(const Watched& watched)
{
    reportWatch(watched);
    std::string line = watched.line.empty() ? watched.why : watched.line;
    if (line.empty())
        return line;
    line[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(line[0])));
    return line;
}

// ---------------------------------------------------------------- the home

int indexOfKey(const std::vector<SetEntry>& sets, const std::string& key)
{
    for (std::size_t i = 0; i < sets.size(); i++)
        if (sets[i].key == key)
            return static_cast<int>(i);
    return -1;
}

// The home: the picker and, after each game, its summary. A direct game
// (`direct` given) is played first, and its summary shown, before the picker.
int runHome(Launcher& launcher, const SetEntry* direct, int directLevel,
            const std::string& note = std::string())
{
    if (launcher.sets.empty() && !direct)
        return noInstallation(launcher);
    std::string font = launcher.installation.dataDir + "/VeraMono.ttf";
    auto load = [&] { return loadProgress(launcher.store); };
    int chosen = std::max(0, indexOfKey(launcher.sets, load().lastSet));
    int pickLevel = 0;
    std::string message;
    int status = 0;
    bool first = direct != nullptr;
    while (!stopRequested()) {
        SetEntry set;
        int level = 1;
        bool isDirect = first;
        if (first) {
            set = *direct;
            level = directLevel;
            first = false;
        } else {
            if (launcher.sets.empty())
                return status;
            Choice choice = pickSet(font, launcher.sets, load, chosen, pickLevel, message);
            message.clear();
            if (choice.action == Choice::quit)
                return status;
            if (choice.action == Choice::newSet) {
                ForYou made;
                std::set<std::string> used;
                for (const auto& [key, remembered] : load().sets)
                    used.insert(key);
                auto make = [&](WorkProgress& progress) {
                    made = makeSetForYou(launcher.installation, progress, used);
                    return made.made;
                };
                showWork(font, "Making a new set for you: ten walls, each proven finishable", make);
                message = made.message;
                chosen = choice.set; // the picker shows the last set, as near as it can
                if (made.made) {
                    launcher.sets = listSets(launcher.installation);
                    chosen = std::max(0, indexOfKey(launcher.sets, made.name));
                    pickLevel = 1;
                }
                continue;
            }
            chosen = choice.set;
            pickLevel = choice.level;
            set = launcher.sets[chosen];
            level = choice.level;
            if (choice.action == Choice::watchProof) {
                message = watchMessage(watchProof(launcher, set, level));
                continue;
            }
            if (choice.action == Choice::watchBest) {
                PlayerProgress progress = load();
                message = progress.sets[set.key].bestGame.empty()
                              ? "No game of " + set.label + " from level 1 is kept yet."
                              : watchMessage(watchBest(launcher, set));
                continue;
            }
            if (choice.action == Choice::history) {
                int past = 0;
                std::string said;
                for (;;) {
                    std::vector<PastGame> games = pastGames(launcher, set);
                    Choice picked = pickPastGame(font, set, games, past, said);
                    if (picked.action == Choice::quit)
                        return status;
                    if (picked.action != Choice::watch || stopRequested())
                        break;
                    past = picked.level;
                    said = watchMessage(watchGame(launcher, set, games[past].file,
                                                  "your game of " + games[past].when));
                }
                continue;
            }
        }
        // A game, its summary, and what the player chooses there, until
        // they go back to the sets.
        for (;;) {
            GameResult result = playSet(launcher, set, level);
            status = result.status;
            if (isDirect && result.known) {
                say(stdout, summaryLine(set, result));
                std::fflush(stdout);
            }
            // A game that could not start, or that was kept nowhere, has no
            // summary: a direct one ends there, one from the sets goes back to them.
            if (stopRequested() || (isDirect && (!result.known || result.status != 0)))
                return status;
            if (!result.known || result.status != 0) {
                if (result.status != 0)
                    message =
                        "The game could not start (status " + std::to_string(result.status) + ").";
                break;
            }
            int at = indexOfKey(launcher.sets, set.key);
            GameSummary summary;
            summary.outcome = result.outcome;
            summary.startLevel = result.first;
            summary.progress = result.progress;
            summary.newBest = result.newBest;
            summary.canWatch = !result.file.empty();
            summary.notKept = result.notKept;
            if (at >= 0 && at + 1 < static_cast<int>(launcher.sets.size()))
                summary.nextSet = launcher.sets[at + 1].label;
            Choice next;
            std::string said = isDirect ? note : std::string();
            if (!said.empty())
                said[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(said[0])));
            do {
                next = summarize(font, set, summary, said);
                if (next.action == Choice::watch)
                    said =
                        watchMessage(watchGame(launcher, set, result.file, "the game just played"));
            } while (next.action == Choice::watch && !stopRequested());
            if (next.action == Choice::quit)
                return status;
            if (next.action == Choice::sets) {
                if (at >= 0)
                    chosen = at;
                pickLevel = 0;
                break;
            }
            if (next.action == Choice::nextSet) {
                set = launcher.sets[at + 1];
                chosen = at + 1;
                level = 1;
            } else if (next.action == Choice::continueGame) {
                level = std::max(1, result.outcome.levelReached);
            }
        }
    }
    return status;
}

// The exit code of a launcher told to end: the signal's, 128 and its number,
// whatever the game it ended (with SIGTERM) or the work it cut short said.
int afterStop(int status)
{
    int signal = child::stopSignal();
    return signal ? 128 + signal : status;
}

} // namespace

int main(int argc, char* argv[])
{
    Settings settings;
    auto take = [&](int id, const char* value) {
        switch (id) {
        case listOption:
            settings.list = true;
            break;
        case levelOption:
            settings.level = value;
            break;
        case continueOption:
            settings.resume = true;
            break;
        case noHomeOption:
            settings.noHome = true;
            break;
        case watchOption:
            settings.watch = true;
            break;
        case watchBestOption:
            settings.watchBest = value;
            break;
        case forgetOption:
            settings.forget = true;
            break;
        case allOption:
            settings.all = true;
            break;
        case noProgressOption:
            settings.noProgress = true;
            break;
        }
        return true;
    };
    int first = 0;
    int done = readOptions(argc, argv, program, usage, help, &first, ownOptions, take);
    if (done >= 0)
        return done;
    int operands = argc - first;
    const char* operand = operands > 0 ? argv[first] : nullptr;

    Launcher launcher;
    launcher.installation = findInstallation();
    launcher.sets = listSets(launcher.installation);
    if (settings.noProgress) {
        launcher.store.usable = false;
        launcher.store.unavailable.clear();
    }

    int modes = settings.list + settings.forget + settings.watch + (settings.watchBest != nullptr);
    if (modes > 1)
        return usageError("--list, --forget, --watch and --watch-best go alone");
    if (operands > 1)
        return usageError("one level set or pack at most");
    if (settings.all && !settings.forget)
        return usageError("--all goes with --forget");
    if (settings.forget && !operand && !settings.all)
        return usageError("--forget needs a level set's name, or --all to forget every set");
    if (settings.forget && operand && settings.all)
        return usageError("--forget takes a level set's name or --all, not both");
    if ((settings.list || settings.forget || settings.watchBest) &&
        (settings.level || settings.resume || settings.noHome))
        return usageError("--level, --continue and --no-home go with a game");
    if (settings.list) {
        if (operand)
            return usageError("--list takes no level set");
        return listSetsWithProgress(launcher);
    }
    if (settings.forget) {
        SetEntry set;
        if (operand) {
            if (int refused = findNamedSet(launcher, operand, set))
                return refused;
        }
        if (!launcher.store.unavailable.empty()) {
            say(stderr, "cannot forget: " + launcher.store.unavailable);
            return 1;
        }
        // Nothing is played on here: the reason is said below, as this
        // command's own failure.
        launcher.store.warned = true;
        bool kept = updateProgress(launcher.store, [&](PlayerProgress& progress) {
            if (!operand) {
                progress = PlayerProgress();
                return;
            }
            progress.sets.erase(set.key);
            if (progress.lastSet == set.key)
                progress.lastSet.clear();
        });
        if (!kept) {
            say(stderr, "nothing could be forgotten: " + launcher.store.lost);
            return 1;
        }
        pruneGames(launcher.store, loadProgress(launcher.store));
        say(stdout, std::string("forgot your progress in ") +
                        (operand ? "'" + set.name + "'" : "every set"));
        return 0;
    }
    if (settings.watchBest) {
        if (operand)
            return usageError("--watch-best takes its set as its value");
        SetEntry set;
        if (int refused = findNamedSet(launcher, settings.watchBest, set))
            return refused;
        if (int closed = checkDisplay())
            return closed;
        removeLeftRuns();
        catchStopSignals();
        return afterStop(reportWatch(watchBest(launcher, set)));
    }
    if (settings.level && settings.resume)
        return usageError("--level and --continue go alone");

    // Which set, and from which level.
    SetEntry set;
    std::string resumeNote;
    bool home =
        !operand && !settings.noHome && !settings.level && !settings.resume && !settings.watch;
    if (operand) {
        if (int refused = findSet(launcher, operand, set))
            return refused;
    } else if (launcher.sets.empty()) {
        return noInstallation(launcher);
    } else if (settings.resume) {
        PlayerProgress progress = loadProgress(launcher.store);
        if (!setOfKey(launcher, progress.lastSet, set)) {
            set = launcher.sets.front();
            if (!progress.lastSet.empty()) {
                std::string gone = progress.lastSet.rfind("dir:", 0) == 0
                                       ? "the pack " + progress.lastSet.substr(4)
                                       : "the set '" + progress.lastSet + "'";
                resumeNote = gone + ", played last, is gone; playing " + set.label + " instead";
                say(stderr, resumeNote);
            }
        }
    } else if (!home) {
        set = launcher.sets.front();
    }
    int level = 1;
    if (settings.level) {
        std::string text = settings.level;
        if (text.empty() || text[0] == '0' ||
            text.find_first_not_of("0123456789") != std::string::npos)
            return usageError("--level takes a level's number, from 1: '" + text + "' is none");
        if (text.size() > 6 || std::atoi(text.c_str()) > set.levels)
            return usageError("--level " + text + " is past the end: '" + set.name + "' has " +
                              countOf(set.levels, "level", "levels"));
        level = std::atoi(text.c_str());
    } else if (settings.resume) {
        PlayerProgress progress = loadProgress(launcher.store);
        level = continueLevel(set, progress.sets[set.key]);
    }

    if (int closed = checkDisplay())
        return closed;
    removeLeftRuns();
    catchStopSignals();
    if (settings.watch)
        return afterStop(reportWatch(watchProof(launcher, set, settings.level ? level : 0)));
    if (home)
        return afterStop(runHome(launcher, nullptr, 0));
    if (!settings.noHome)
        return afterStop(runHome(launcher, &set, level, resumeNote));
    GameResult result = playSet(launcher, set, level);
    if (result.known)
        say(stdout, summaryLine(set, result));
    return afterStop(result.status);
}
