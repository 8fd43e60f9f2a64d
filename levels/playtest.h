// Playtests: levels played frame by frame with the game's own rules and frame
// order. A solver plays to finish a level and writes down its keys, which is
// the proof that the level can be finished; a model player, a simulated
// person who reacts late and aims roughly, measures how hard it is.
#ifndef PELLARO_LEVELS_PLAYTEST_H
#define PELLARO_LEVELS_PLAYTEST_H

#include "levelfile.h"
#include "replay.h"
#include "traps.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

const int framesPerSecond = 50; // the game's 20 ms frame
const int levelFrameBudget = 10 * 60 * framesPerSecond;

// ---------------------------------------------------------------- the game's state

// A level's bricks as the game's table holds them, in the order of the file.
struct Wall
{
    Wall(const Level& level, const TrapGeometry& geometry = {});

    TrapGeometry geometry;
    std::vector<SDL_Rect> rects;
    std::vector<char> cells;
    unsigned breakable = 0;
    int index[wallRows][wallColumns]; // the table index of a cell's brick, or -1
};

// The part of the game's state that play changes, with the game's names.
struct Play
{
    int score = 0;
    int lives = 3;
    int level = 1;
    unsigned bricksLeft = 0;
    bool ballHeld = true;
    bool ballOnBat = false;
    SDL_Rect ballRect = {0, 0, 16, 16};
    SDL_Rect batRect = {0, 0, 96, 16};
    int batSpeed = 0;
    int ballDx = 4;
    int ballDy = -4;
    bool quit = false;
    std::int8_t hits[wallRows * wallColumns] = {}; // what each brick still takes; 0: broken
    int frame = 0;                                 // frames played in this level

    explicit Play(const TrapGeometry& geometry = {});
    bool isOver() const { return bricksLeft == 0 || quit || lives <= 0; }
};

// The level loop's start of a level: the bat centred, the ball held, the bricks up.
void startLevel(Play& play, const Wall& wall, int number);

// One frame, with the keys of that frame applied in order before the bat moves.
void playFrame(Play& play, const Wall& wall, const Key* keys = nullptr, int keyCount = 0);

// Plays a level from its start with a level-relative replay until it ends or
// the replay's keys run out and `frames` more have passed; each frame's ball
// rectangle is added to path when it is given.
void playReplay(Play& play, const Wall& wall, const Replay& replay, int frameLimit,
                std::vector<SDL_Rect>* path = nullptr);

// ---------------------------------------------------------------- the solver

struct Proof
{
    bool cleared = false;
    int frames = 0;          // the level's frames until its last brick broke
    int ballsLost = 0;       // on the way
    unsigned bricksLeft = 0; // when it was not cleared
    Replay replay;           // frames counted from the level's first frame
    long long work = 0;      // frames simulated while searching
};

// Plays the level that starts in play (after startLevel) to its end and
// leaves play as the game would be then. Searches the bat's placements from
// exact predictions of the ball, within the level budget of game time and a
// fixed budget of simulated frames.
Proof solveLevel(Play& play, const Wall& wall);

// ---------------------------------------------------------------- the model player

// A simulated player. The defaults are the typical person; docs/checker.md's
// playtest section gives the sources of every profile's values.
struct PlayerModel
{
    int reactionFrames = 11;          // sees the screen 220 ms late
    int correctionFrames[2] = {5, 6}; // decides again every 110 ms
    double placementError = 8;        // pixels, one standard deviation
    int aimSpread = 32;               // aims anywhere within this of the bat's middle
    int launchWait[2] = {25, 75};     // waits 0.5 to 1.5 s before launching
};

// The skills the playtest measures for, from the least to the most skilled.
struct PlayerProfile
{
    const char* name; // as --profile takes it, and in set.txt's chance-NAME
    const char* who;  // "a typical player": who finishes a set
    PlayerModel model;
};
const PlayerProfile playerProfiles[] = {
    {"newcomer", "a newcomer", {14, {6, 7}, 12, 32, {50, 100}}},
    {"typical", "a typical player", {}},
    {"skilled", "a skilled player", {9, {4, 5}, 4, 24, {15, 50}}},
};
const int profileCount = sizeof playerProfiles / sizeof playerProfiles[0];
const int typicalProfile = 1;

// The profile of that name, or -1.
int findProfile(const std::string& name);

// One simulated person's play of a level until it is cleared or the level
// budget runs out, the balls unlimited.
struct Attempt
{
    bool cleared = false;
    int frames = 0;
    int ballsLost = 0;
};

// A small generator of the model's chances, the same on every machine.
struct Chance
{
    std::uint64_t state;
    explicit Chance(std::uint64_t seed) : state(seed) {}
    std::uint64_t next();
    int uniform(int low, int high); // low to high, both included
    double normal();                // mean 0, deviation 1
};

// Plays the level that starts in play (after startLevel) as the model would,
// until it ends or the level budget runs out.
Attempt playAsModel(Play& play, const Wall& wall, Chance& chance, const PlayerModel& model = {});

struct Difficulty
{
    int runs = 0;
    int clears = 0;
    double cleanChance = 0;   // cleared without losing a ball
    double lostPerClear = 0;  // balls lost in all runs over the clears
    double medianSeconds = 0; // of the runs' times to clear, runs not cleared as endless
    double difficulty = 0;    // lostPerClear + 1 - cleanChance; infinite when never cleared
    double noise = 0;         // two standard errors of difficulty over the runs
};

// The model's figures for a level, from runs with fixed seeds.
Difficulty measureLevel(const Wall& wall, int number, int runs, const PlayerModel& model = {});

// ---------------------------------------------------------------- chains

// The levels of a chain as the game reaches them, from level 1.
struct ChainLevel
{
    std::string name;
    Level level;
    int number;
};

// The game's chain in a directory: level1.txt on while each says another
// follows; a file that cannot be read plays as a level without bricks, and
// so does one that is not a regular file (a FIFO would hold the reader).
std::vector<ChainLevel> readChain(const std::string& directory);

// A set's level count, the one every program gives: the levels the game
// plays, level1.txt on by the follow-on flags; 0 when the game cannot start
// for want of a level1.txt. Files past the chain's end are never played.
int chainLength(const std::string& directory);

// The model's chance of finishing a whole chain with three lives, playing
// one game from level 1 per seed, with everything carried as the game carries
// it; the walls are the chain's levels in order, levels 1, 2, ...
double chainChance(const std::vector<Wall>& walls, int runs, const PlayerModel& model = {});

// One such game; true when it finished the chain.
bool playChainAsModel(const std::vector<Wall>& walls, std::uint64_t seed,
                      const PlayerModel& model = {});

struct LevelPlaytest
{
    Proof proof;
    Difficulty difficulty;             // for the first profile measured
    int startFrame = 0;                // in the whole game
    std::vector<Difficulty> byProfile; // for each profile measured, in the order asked
};

struct ChainPlaytest
{
    std::vector<LevelPlaytest> levels;
    bool cleared = false; // the solver's game finished the chain
    Replay replay;        // the solver's whole game
    int frames = 0;
    double chance = 0;           // the first profile's chance of finishing it
    std::vector<double> chances; // each profile's, in the order asked
};

const int levelRuns = 128;
const int chainRuns = 128;

using Progress = std::function<void(int done, int all)>;

// Runs task(0) to task(count - 1), each once, shared out over the given
// threads (this one among them), and returns when all are done.
void shareOut(int count, int threads, const std::function<void(int task)>& task);

// The whole playtest of a chain: the solver's game through it, and the
// model's figures for each level and for the chain (when withModel), for each
// of the profiles given (indexes into playerProfiles; the typical one when
// none is). Uses the given threads; progress is told of each part done, from
// any thread.
ChainPlaytest playtestChain(const std::vector<ChainLevel>& chain, int threads = 2,
                            const Progress& progress = nullptr, bool withModel = true,
                            const std::vector<int>& profiles = {});

// A level alone, as level `number` of a fresh game, for the profiles given
// (the typical one when none is).
LevelPlaytest playtestLevel(const Level& level, int number, const std::vector<int>& profiles = {});

// The difficulty in a word, on a fixed scale of the model player's balls lost
// per clear and clears that lose one (the difficulty figure): gentle under
// 0.5, fair under 1.5, hard under 3, very hard under 6, brutal from 6, and
// for a level the model never clears.
const char* difficultyWord(double difficulty);

// Those words' bands on the difficulty figure, gentle to brutal: each from
// its foot to the next one's. Brutal has no top; 12 is where a band aimed at
// it ends.
struct DifficultyBand
{
    const char* word;
    double low, high;
};
const DifficultyBand difficultyBands[] = {{"gentle", 0, 0.5},
                                          {"fair", 0.5, 1.5},
                                          {"hard", 1.5, 3},
                                          {"very hard", 3, 6},
                                          {"brutal", 6, 12}};

// A set's difficulty in a word, from the model player's chance of finishing
// it with three lives (0 to 1), on the one scale that the launcher, the
// checker and the editor all show: gentle from 50 %, fair from 20 %, hard
// from 1 %, very hard below.
const char* chanceWord(double chance);
// "hard: a typical player finishes it 2 % of the time"
std::string describeChance(double chance, const char* who = "a typical player");
// A chance as set.txt keeps it ("2%"), 0 to 1; false when it is none.
bool readChance(const std::string& text, double& chance);

// In words, for the checker and the editor: "proven finishable: ..." or why not.
std::string describeProof(const Proof& proof);
std::string describeDifficulty(const Difficulty& difficulty);

// A figure in the format given, or the word given when it is infinite.
std::string formatFigure(double value, const char* format, const char* infinite);

// Minutes and seconds of play, as "4 min 07 s".
std::string describePlayTime(int frames);

#endif
