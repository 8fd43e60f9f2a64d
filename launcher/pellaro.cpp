// pellaro: the player's way into the game. It finds the sets, stages a run
// directory for the game (which opens its files by bare names), plays it
// through the recording build, learns how each game ended by playing its
// replay through the game's own rules, and keeps the player's progress. With
// no set named it opens the player's home: the set picker and, after each
// game, its summary.
#include "commandline.h"
#include "gamereplay.h"
#include "home.h"
#include "installation.h"
#include "progress.h"
#include "run.h"
#include "setfile.h"
#include "sets.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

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
    "sets with your progress in each, and after each game shows how it went. With\n"
    "SET, play the installed level set of that name at once; --list shows them,\n"
    "the shipped sets easiest first, then those installed with\n"
    "pellaro-levels --install, marked [yours]. With DIRECTORY, play the level\n"
    "pack there (level1.txt, level2.txt, ...), with the bitmaps it has and the\n"
    "installed ones for the rest; the pack is only read, never written. A name\n"
    "that is also a directory in the working directory means the directory.\n"
    "\n"
    "      --level=N  start at level N, with three lives and no score; its ball as\n"
    "                   fast as the level's number makes it\n"
    "      --continue  start at the furthest level reached in the set, or in the\n"
    "                   set played last when none is named\n"
    "      --no-home  play the first set at once, without the home window\n"
    "      --watch    watch the solver's proof of the set, or with --level of\n"
    "                   that level alone, in the game's window\n"
    "      --watch-best=SET  watch your best game of SET\n"
    "      --forget   forget your progress in the set named, or in every set\n"
    "      --no-progress  keep neither the game nor progress, as for a trial of\n"
    "                   levels in the making\n"
    "      --list     list the level sets with your progress and exit\n"
    "      --help     display this help and exit\n"
    "      --version  output version information and exit\n"
    "\n"
    "While a proof or a game is watched, Escape or closing the window ends it.\n"
    "Every game is recorded, and after it the launcher prints one line: how it\n"
    "ended, the level reached and the score. PlayerProgress and the recorded games are\n"
    "kept in $XDG_STATE_HOME/pellaro (by default ~/.local/state/pellaro).\n"
    "\n"
    "Exit status: the game's own: 0 it ended normally; 1 to 5 it could not\n"
    "start (see pellaro(6)). 1 also when a watched game no longer plays as it\n"
    "was recorded; 2 when the command line was wrong.\n";

enum OptionId {
    listOption = 1,
    levelOption,
    continueOption,
    noHomeOption,
    watchOption,
    watchBestOption,
    forgetOption,
    noProgressOption
};

const option ownOptions[] = {{"list", no_argument, nullptr, listOption},
                             {"level", required_argument, nullptr, levelOption},
                             {"continue", no_argument, nullptr, continueOption},
                             {"no-home", no_argument, nullptr, noHomeOption},
                             {"watch", no_argument, nullptr, watchOption},
                             {"watch-best", required_argument, nullptr, watchBestOption},
                             {"forget", no_argument, nullptr, forgetOption},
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
    bool noProgress = false;
};

int usageError(const std::string& message)
{
    return refuseCommandLine(program, message.c_str(), usage);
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

// The set or pack an operand names: 0, or the exit code after saying why not.
int findSet(const Launcher& launcher, const std::string& operand, SetEntry& found)
{
    std::error_code error;
    if (fs::is_directory(operand, error)) {
        found = packAt(operand);
        return 0;
    }
    if (fs::exists(operand, error)) {
        std::fprintf(stderr, "pellaro: '%s' is not a directory\n", operand.c_str());
        return 2;
    }
    for (const SetEntry& set : launcher.sets)
        if (set.name == operand) {
            found = set;
            return 0;
        }
    std::fprintf(stderr, "pellaro: no level set or directory named '%s'\n", operand.c_str());
    if (launcher.sets.empty())
        std::fprintf(stderr, "No level set is installed.\n");
    else
        std::fprintf(stderr, "The level sets are: %s.\n", setNames(launcher.sets).c_str());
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

void listSetsWithProgress(Launcher& launcher)
{
    PlayerProgress progress = loadProgress(launcher.store);
    // "typical player finishes": the model player's chance, not the player's.
    std::printf("%-12s %-12s %6s  %-14s %10s  %23s  %s\n", "name", "title", "levels",
                "your progress", "your best", "typical player finishes", "description");
    for (const SetEntry& set : launcher.sets) {
        const SetProgress& mine = progress.sets[set.key];
        std::string reached = mine.finished      ? "finished"
                              : mine.reached > 0 ? "reached " + std::to_string(mine.reached)
                                                 : "not played";
        std::string best = mine.games > 0 ? std::to_string(mine.best) : "-";
        std::string description = (set.user ? "[yours] " : "") + set.description;
        std::printf("%-12s %-12s %6d  %-14s %10s  %23s  %s\n", set.name.c_str(), set.title.c_str(),
                    set.levels, reached.c_str(), best.c_str(), set.chance.c_str(),
                    description.c_str());
    }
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
    // On X, X it is, and a local display is tried first: one that does not
    // answer would otherwise send SDL on to drawing ASCII art on the terminal.
    if (hasDisplay && !hasWayland && !hasDriver) {
        std::string name = display;
        if (name[0] == ':' || name.rfind("unix:", 0) == 0) {
            std::string number = name.substr(name.find(':') + 1);
            number = number.substr(0, number.find('.'));
            struct stat socket;
            if (stat(("/tmp/.X11-unix/X" + number).c_str(), &socket) != 0 ||
                !S_ISSOCK(socket.st_mode)) {
                std::fprintf(stderr, "pellaro: cannot open display '%s'\n", display);
                return 1;
            }
        }
        setenv("SDL_VIDEODRIVER", "x11", 1);
    }
    return 0;
}

// ---------------------------------------------------------------- a game played

struct GameResult
{
    int status = 0;
    bool known = false; // the game was recorded, and its outcome learned
    GameOutcome outcome;
    bool newBest = false;
    std::string file; // its recording
    SetProgress progress;
};

// A damaged recording is kept for the player to look at, out of the way.
void setAside(const std::string& file)
{
    std::error_code ignored;
    if (fs::exists(file, ignored)) {
        fs::rename(file, file + ".damaged", ignored);
        std::fprintf(stderr, "pellaro: set aside as %s.damaged\n", file.c_str());
    }
}

// Learns how the recorded game ended by playing its keys through the game's
// rules on the levels it was played on.
bool learnOutcome(const std::string& file, const std::string& run, GameOutcome& outcome)
{
    GameRecord game;
    std::string error;
    if (!readGame(file, game, error)) {
        std::fprintf(stderr, "pellaro: the game's recording is damaged: %s\n", error.c_str());
        setAside(file);
        return false;
    }
    // A game that did not end wrote no frame count: played to its last key.
    int limit = game.frames >= 0 ? game.frames + 1
                                 : (game.replay.empty() ? 0 : game.replay.back().frame + 1);
    outcome = playGame(readChain(run), game.replay, limit);
    return true;
}

GameResult playSet(Launcher& launcher, const SetEntry& set, int first)
{
    GameResult result;
    std::string error;
    std::string run = stageRun(launcher.installation, set.directory, first, 0, error);
    if (run.empty()) {
        std::fprintf(stderr, "pellaro: %s\n", error.c_str());
        result.status = 1;
        return result;
    }
    result.file = startGameFile(launcher.store, set.key, first);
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
        updateProgress(launcher.store, [&](PlayerProgress& progress) {
            SetProgress& mine = progress.sets[set.key];
            mine.games++;
            mine.reached = std::max(mine.reached, result.outcome.levelReached);
            mine.finished = mine.finished || result.outcome.ending == GameEnding::setCleared;
            mine.lastLevel = result.outcome.levelReached;
            if (result.outcome.score > mine.best || mine.bestGame.empty()) {
                result.newBest = result.outcome.score > mine.best;
                mine.best = std::max(mine.best, result.outcome.score);
                mine.bestGame = name;
            }
            progress.lastSet = set.key;
            result.progress = mine;
            after = progress;
        });
        pruneGames(launcher.store, after);
    }
    removeRun(run);
    return result;
}

std::string summaryLine(const SetEntry& set, const GameResult& result)
{
    std::string line = set.title + ": " + describeGame(set, result.outcome);
    if (result.newBest)
        line += ", a new best";
    else if (result.progress.games > 1)
        line += ", your best " + std::to_string(result.progress.best);
    return line;
}

// ---------------------------------------------------------------- watching

// Plays a replay in the game's window, after checking with the game's rules
// that it still ends as it should on the levels staged.
int watchReplay(Launcher& launcher, const SetEntry& set, int first, int last,
                const std::string& replayFile, const GameOutcome* recorded, const std::string& what)
{
    std::string error;
    std::string run = stageRun(launcher.installation, set.directory, first, last, error);
    if (run.empty()) {
        std::fprintf(stderr, "pellaro: %s\n", error.c_str());
        return 1;
    }
    GameRecord game;
    int status = 1;
    if (!readGame(replayFile, game, error)) {
        std::fprintf(stderr, "pellaro: %s\n", error.c_str());
    } else {
        int limit = game.frames >= 0 ? game.frames + 1
                                     : (game.replay.empty() ? 0 : game.replay.back().frame + 1);
        GameOutcome now = playGame(readChain(run), game.replay, limit);
        if (recorded &&
            (now.ending != recorded->ending || now.score != recorded->score ||
             now.levelReached != recorded->levelReached || now.frames != recorded->frames)) {
            std::fprintf(stderr,
                         "pellaro: %s no longer plays as it was recorded: it %s on level %d "
                         "with %d points then, and would end %s on level %d with %d now; "
                         "the set's levels have changed\n",
                         what.c_str(), describeEnding(recorded->ending).c_str(),
                         recorded->levelReached, recorded->score,
                         describeEnding(now.ending).c_str(), now.levelReached, now.score);
        } else {
            status = runGame(launcher.installation.game, run,
                             {{"PELLARO_WATCH", replayFile},
                              {"PELLARO_WATCH_FRAMES", std::to_string(now.frames + 1)}});
            std::printf("pellaro: watched %s: %s\n", what.c_str(), describeGame(set, now).c_str());
        }
    }
    removeRun(run);
    return status;
}

// The solver's proof of the set, or of one level of it, watched.
int watchProof(Launcher& launcher, const SetEntry& set, int level)
{
    std::vector<ChainLevel> chain = readChain(set.directory);
    Replay replay;
    bool proven = false;
    int frames = 0;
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
    std::string what = level > 0
                           ? "the proof of level " + std::to_string(level) + " of " + set.title
                           : "the proof of " + set.title;
    if (!proven) {
        std::fprintf(stderr, "pellaro: the solver finds no proof of %s\n",
                     level > 0 ? ("level " + std::to_string(level)).c_str() : set.title.c_str());
        return 1;
    }
    char pattern[] = "/tmp/pellaro-proof.XXXXXX";
    std::string directory = std::getenv("TMPDIR") && *std::getenv("TMPDIR")
                                ? std::string(std::getenv("TMPDIR")) + "/pellaro-proof.XXXXXX"
                                : pattern;
    if (!mkdtemp(directory.data())) {
        std::fprintf(stderr, "pellaro: cannot make a directory for the proof\n");
        return 1;
    }
    std::string file = directory + "/proof.replay";
    std::ofstream(file) << gameHeader(set.key, level > 0 ? level : 1) << formatReplay(replay)
                        << "# frames " << frames << "\n";
    int status = watchReplay(launcher, set, level > 0 ? level : 1, level, file, nullptr, what);
    removeRun(directory);
    return status;
}

// A recorded game watched: the player's best, or the one just played.
int watchGame(Launcher& launcher, const SetEntry& set, const std::string& file,
              const std::string& what)
{
    GameRecord game;
    std::string error;
    if (!readGame(file, game, error)) {
        std::fprintf(stderr, "pellaro: %s is damaged: %s\n", what.c_str(), error.c_str());
        setAside(file);
        return 1;
    }
    if (game.set != set.key) {
        std::fprintf(stderr, "pellaro: %s was played on '%s', not on '%s'\n", what.c_str(),
                     game.set.c_str(), set.key.c_str());
        return 1;
    }
    return watchReplay(launcher, set, game.startLevel, 0, file,
                       game.hasOutcome ? &game.outcome : nullptr, what);
}

int watchBest(Launcher& launcher, const SetEntry& set)
{
    PlayerProgress progress = loadProgress(launcher.store);
    const SetProgress& mine = progress.sets[set.key];
    if (mine.bestGame.empty()) {
        std::fprintf(stderr, "pellaro: no game of '%s' has been kept yet\n", set.name.c_str());
        return 1;
    }
    return watchGame(launcher, set, launcher.store.gamesDirectory() + "/" + mine.bestGame,
                     "your best game of " + set.title);
}

} // namespace

namespace {

// ---------------------------------------------------------------- the home

// Each set's difficulty in words, measured by the model player while the
// picker is open: the word of its hardest level.
class DifficultyWords
{
  public:
    explicit DifficultyWords(const std::vector<SetEntry>& sets) : words(sets.size())
    {
        worker = std::thread([this, sets] {
            for (std::size_t i = 0; i < sets.size() && !stopping; i++) {
                double hardest = 0;
                std::vector<ChainLevel> chain = readChain(sets[i].directory);
                for (std::size_t n = 0; n < chain.size() && !stopping; n++)
                    hardest = std::max(
                        hardest,
                        measureLevel(Wall(chain[n].level), chain[n].number, levelRuns).difficulty);
                std::lock_guard<std::mutex> hold(lock);
                words[i] = difficultyWord(hardest);
            }
        });
    }
    ~DifficultyWords()
    {
        stopping = true;
        worker.join();
    }
    std::vector<std::string> now()
    {
        std::lock_guard<std::mutex> hold(lock);
        return words;
    }

  private:
    std::vector<std::string> words;
    std::mutex lock;
    std::atomic<bool> stopping{false};
    std::thread worker;
};

int indexOfKey(const std::vector<SetEntry>& sets, const std::string& key)
{
    for (std::size_t i = 0; i < sets.size(); i++)
        if (sets[i].key == key)
            return static_cast<int>(i);
    return 0;
}

int runHome(Launcher& launcher)
{
    if (launcher.sets.empty()) {
        std::fprintf(stderr, "pellaro: no level set is installed\n");
        return 1;
    }
    std::string font = launcher.installation.dataDir + "/VeraMono.ttf";
    DifficultyWords words(launcher.sets);
    PlayerProgress progress = loadProgress(launcher.store);
    int chosen = indexOfKey(launcher.sets, progress.lastSet);
    auto difficultyNow = [&] { return words.now(); };
    int status = 0;
    while (!stopRequested()) {
        Choice choice = pickSet(font, launcher.sets, progress, difficultyNow, chosen);
        if (choice.action == Choice::quit)
            return status;
        chosen = choice.set;
        const SetEntry& set = launcher.sets[chosen];
        int first = choice.level;
        // A game, its summary, and what the player chooses there, until
        // they go back to the sets.
        for (;;) {
            GameResult result = playSet(launcher, set, first);
            status = result.status;
            progress = loadProgress(launcher.store);
            if (stopRequested())
                return status;
            if (!result.known || result.status != 0)
                break;
            Choice next;
            do {
                next = summarize(font, set, result.outcome, result.progress, result.newBest, true);
                if (next.action == Choice::watch)
                    watchGame(launcher, set, result.file, "the game just played");
            } while (next.action == Choice::watch && !stopRequested());
            if (next.action == Choice::quit)
                return status;
            if (next.action == Choice::sets)
                break;
            first = next.action == Choice::continueGame ? std::max(1, result.outcome.levelReached)
                                                        : first;
        }
    }
    return status;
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
    if (settings.noProgress)
        launcher.store.usable = false;

    int modes = settings.list + settings.forget + settings.watch + (settings.watchBest != nullptr);
    if (modes > 1)
        return usageError("--list, --forget, --watch and --watch-best go alone");
    if (operands > 1)
        return usageError("one level set or pack at most");
    if ((settings.list || settings.forget || settings.watchBest) &&
        (settings.level || settings.resume || settings.noHome))
        return usageError("--level, --continue and --no-home go with a game");
    if (settings.list) {
        if (operand)
            return usageError("--list takes no level set");
        listSetsWithProgress(launcher);
        return 0;
    }
    if (settings.forget) {
        SetEntry set;
        if (operand) {
            if (int refused = findNamedSet(launcher, operand, set))
                return refused;
        }
        bool kept = updateProgress(launcher.store, [&](PlayerProgress& progress) {
            if (!operand) {
                progress = PlayerProgress();
                return;
            }
            progress.sets.erase(set.key);
            if (progress.lastSet == set.key)
                progress.lastSet.clear();
        });
        if (!kept)
            return 1;
        pruneGames(launcher.store, loadProgress(launcher.store));
        std::printf("pellaro: forgot your progress in %s\n",
                    operand ? ("'" + set.name + "'").c_str() : "every set");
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
        catchStopSignals();
        return watchBest(launcher, set);
    }
    if (settings.level && settings.resume)
        return usageError("--level and --continue go alone");

    // Which set, and from which level.
    SetEntry set;
    bool home =
        !operand && !settings.noHome && !settings.level && !settings.resume && !settings.watch;
    if (operand) {
        if (int refused = findSet(launcher, operand, set))
            return refused;
    } else if (settings.resume) {
        PlayerProgress progress = loadProgress(launcher.store);
        if (!setOfKey(launcher, progress.lastSet, set)) {
            if (launcher.sets.empty())
                return findSet(launcher, "", set);
            set = launcher.sets.front();
        }
    } else if (!home) {
        if (launcher.sets.empty()) {
            std::fprintf(stderr, "pellaro: no level set is installed\n");
            return 2;
        }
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
                              std::to_string(set.levels) + " levels");
        level = std::atoi(text.c_str());
    } else if (settings.resume) {
        PlayerProgress progress = loadProgress(launcher.store);
        level = continueLevel(set, progress.sets[set.key]);
    }

    if (int closed = checkDisplay())
        return closed;
    catchStopSignals();
    if (settings.watch)
        return watchProof(launcher, set, settings.level ? level : 0);
    if (home)
        return runHome(launcher);
    GameResult result = playSet(launcher, set, level);
    if (result.known)
        std::printf("pellaro: %s\n", summaryLine(set, result).c_str());
    return result.status;
}
