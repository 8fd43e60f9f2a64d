// The launcher's parts: a replay watched through the input seam plays in the
// game as the game itself plays its keys, and the player's progress survives
// damage, two launchers at once and a state directory that cannot be written.
#include "child.h"
#include "display.h"
#include "gamereplay.h"
#include "harness.h"
#include "home.h"
#include "progress.h"
#include "seam.h"
#include "setfile.h"
#include "stage.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using harness::GameResult;

class WatchTest : public harness::GameTest
{
  protected:
    void SetUp() override
    {
        GameTest::SetUp();
        writeGameFiles();
    }

    // Notes where the ball is drawn in each frame, and the last score drawn.
    static void noteBallAndScore(std::vector<std::pair<int, int>>& balls, std::string& score)
    {
        harness::Recorder& rec = harness::recorder();
        rec.onBlit = [&balls, &score, &rec](const std::string& item, const SDL_Rect& at) {
            if (item == "ball.bmp") {
                balls.resize(rec.frame + 1);
                balls[rec.frame] = {at.x, at.y};
            } else if (item.rfind("Score: ", 0) == 0)
                score = item;
        };
    }

    // Watches the replay in the file through the seam; the script's keys are
    // the player's. Returns the game, with the ball drawn in each frame and
    // the last score drawn.
    GameResult watch(const std::string& file, int endFrame, std::vector<std::pair<int, int>>& balls,
                     std::string& score)
    {
        harness::Recorder& rec = harness::recorder();
        InputSeam seam;
        std::string error;
        EXPECT_TRUE(seam.watch(file, endFrame, error)) << error;
        rec.seam = &seam;
        rec.recording = false;
        rec.frameLimit = 1000000;
        noteBallAndScore(balls, score);
        GameResult game = play();
        rec.seam = nullptr;
        return game;
    }

    // Plays the game with the replay's keys as the player's own, with no
    // seam in front: the game itself, for the watch to be compared with.
    GameResult playKeys(const Replay& replay, std::vector<std::pair<int, int>>& balls,
                        std::string& score)
    {
        harness::resetRecorder();
        harness::Recorder& rec = harness::recorder();
        for (const KeyEvent& event : replay)
            rec.events[event.frame].push_back(eventFor(event.key));
        rec.recording = false;
        rec.frameLimit = 1000000;
        noteBallAndScore(balls, score);
        return play();
    }
};

// Each shipped set's proof, watched, is drawn frame by frame where the game
// itself, given the proof's keys as a player's, puts the ball, and ends with
// the game's score, which the shared rules learn too; the player's keys
// other than Escape change nothing.
TEST_F(WatchTest, eachShippedSetsProofPlaysAsTheGameItselfPlaysIt)
{
    for (const std::string& set : harness::shippedSets()) {
        SCOPED_TRACE(set);
        for (const auto& entry : fs::directory_iterator("."))
            if (entry.path().filename().string().rfind("level", 0) == 0)
                fs::remove(entry.path());
        harness::copyLevels(set);
        std::vector<ChainLevel> chain = readChain(".");
        ChainPlaytest proof = playtestChain(chain, 2, nullptr, false);
        ASSERT_TRUE(proof.cleared);
        harness::writeFile("proof.replay", gameHeader("set", 1) + formatReplay(proof.replay));
        harness::resetRecorder();
        for (int frame : {3, 200, 1000})
            press(frame, frame == 200 ? SDLK_RIGHT : SDLK_LEFT);
        std::vector<std::pair<int, int>> balls;
        std::string score;
        GameResult game = watch("proof.replay", proof.frames + 1, balls, score);
        ASSERT_EQ(game.exitCode, 0);
        EXPECT_NE(game.output.find("Exited cleanly"), std::string::npos);
        std::vector<std::pair<int, int>> played;
        std::string playedScore;
        GameResult itself = playKeys(proof.replay, played, playedScore);
        ASSERT_EQ(itself.exitCode, 0);
        EXPECT_FALSE(itself.sentQuit) << "the game did not end by clearing the set";
        ASSERT_EQ(balls.size(), played.size());
        for (std::size_t f = 0; f < balls.size(); f++)
            ASSERT_EQ(balls[f], played[f]) << "frame " << f;
        ASSERT_FALSE(playedScore.empty());
        EXPECT_EQ(score, playedScore);
        GameOutcome outcome = playGame(chain, proof.replay, proof.frames + 1);
        EXPECT_EQ(outcome.ending, GameEnding::setCleared);
        EXPECT_EQ("Score: " + std::to_string(outcome.score), playedScore);
    }
}

TEST_F(WatchTest, thePlayersEscapeEndsIt)
{
    writeLevel(1, "Row\n1\n1111111111111\n0\n");
    harness::writeFile("game.replay", gameHeader("set", 1) + "10 space\n");
    press(40, SDLK_ESCAPE);
    std::vector<std::pair<int, int>> balls;
    std::string score;
    GameResult game = watch("game.replay", -1, balls, score);
    EXPECT_EQ(game.exitCode, 0);
    EXPECT_EQ(balls.size(), 41u);
}

// A replay cut short, as a crash leaves one, is closed where it was cut.
TEST_F(WatchTest, aReplayCutShortIsClosedAtItsEnd)
{
    writeLevel(1, "Row\n1\n1111111111111\n0\n");
    harness::writeFile("game.replay", gameHeader("set", 1) + "10 space\n");
    std::vector<std::pair<int, int>> balls;
    std::string score;
    GameResult game = watch("game.replay", 120, balls, score);
    EXPECT_EQ(game.exitCode, 0);
    EXPECT_FALSE(game.sentQuit);
    EXPECT_EQ(balls.size(), 121u);
}

TEST(SeamTest, aDamagedReplayIsRefused)
{
    char path[] = "/tmp/pellaro-seam-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "10 jump\n", 8), 8);
    close(fd);
    InputSeam seam;
    std::string error;
    EXPECT_FALSE(seam.watch(path, -1, error));
    EXPECT_NE(error.find("line 1"), std::string::npos) << error;
    unlink(path);
}

// ---------------------------------------------------------------- progress

class ProgressTest : public harness::ScratchTest
{
  protected:
    std::string state() { return dir + "/state"; }
};

TEST_F(ProgressTest, aProgressFileReadsBackAsWritten)
{
    PlayerProgress progress;
    progress.lastSet = "dir:/home/a pack";
    progress.sets["classic"] = {4, 6, false, 1230, "20261213-101010-7.replay", 6};
    progress.sets["dir:/home/a pack"] = {1, 2, true, 90, "", 2};
    PlayerProgress back;
    std::string error;
    ASSERT_TRUE(parseProgress(formatProgress(progress), back, error)) << error;
    EXPECT_EQ(formatProgress(back), formatProgress(progress));
    EXPECT_EQ(back.sets["classic"].reached, 6);
    EXPECT_TRUE(back.sets["dir:/home/a pack"].finished);
}

TEST_F(ProgressTest, damagedProgressIsRefused)
{
    PlayerProgress good;
    good.sets["classic"] = {4, 6, false, 1230, "a.replay", 6};
    std::string text = formatProgress(good);
    struct Case
    {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"another file", "hello\n"},
        {"cut short", text.substr(0, text.size() - 5)},
        {"a count that is no number", "# Pellaro progress: one line a set, and the set played "
                                      "last\nset\tclassic\tfour\t6\t0\t1230\t6\ta.replay\n"},
        {"a field missing", "# Pellaro progress: one line a set, and the set played "
                            "last\nset\tclassic\t4\t6\t0\t1230\t6\n"},
        {"a game outside games/", "# Pellaro progress: one line a set, and the set played "
                                  "last\nset\tclassic\t4\t6\t0\t1230\t6\t../../etc/passwd\n"},
        {"a set twice", text + text.substr(text.find("set\t"))},
        {"binary", std::string("\0\1\2\n", 4)},
    };
    for (const Case& c : cases) {
        PlayerProgress progress;
        std::string error;
        EXPECT_FALSE(parseProgress(c.text, progress, error)) << c.what;
    }
}

TEST_F(ProgressTest, aDamagedFileIsSetAsideWhenProgressIsNextKept)
{
    fs::create_directories(state());
    harness::writeFile(state() + "/progress", "# Pellaro progress: one line a set, and the set "
                                              "played last\nset\tclassic\t4\n");
    StateStore store(state());
    testing::internal::CaptureStderr();
    PlayerProgress progress = loadProgress(store);
    std::string warning = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(progress.sets.empty());
    EXPECT_NE(warning.find("damaged"), std::string::npos) << warning;
    // A read moves nothing; the next game sets the damaged line aside.
    EXPECT_FALSE(fs::exists(state() + "/progress.damaged.1"));
    testing::internal::CaptureStderr();
    EXPECT_TRUE(updateProgress(store, [](PlayerProgress& p) { p.sets["classic"].games = 1; }));
    warning = testing::internal::GetCapturedStderr();
    EXPECT_NE(warning.find("set aside in " + state() + "/progress.damaged.1"), std::string::npos)
        << warning;
    EXPECT_TRUE(fs::exists(state() + "/progress.damaged.1"));
    EXPECT_EQ(loadProgress(store).sets["classic"].games, 1);
}

// Two launchers at once each add their games; neither loses the other's.
TEST_F(ProgressTest, twoLaunchersAtOnceLoseNoGame)
{
    const int games = 40;
    pid_t children[2];
    for (pid_t& child : children) {
        child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            StateStore store(state());
            bool ok = true;
            for (int i = 0; i < games; i++)
                ok = updateProgress(store, [](PlayerProgress& p) { p.sets["classic"].games++; }) &&
                     ok;
            _exit(ok ? 0 : 1);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    StateStore store(state());
    EXPECT_EQ(loadProgress(store).sets["classic"].games, 2 * games);
}

TEST_F(ProgressTest, anUnwritableStateDirectoryWarnsOnceAndKeepsNothing)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes anywhere";
    fs::create_directories(dir + "/locked");
    chmod((dir + "/locked").c_str(), 0500);
    StateStore store(dir + "/locked/pellaro");
    testing::internal::CaptureStderr();
    EXPECT_EQ(startGameFile(store, "classic", 1), "");
    EXPECT_FALSE(updateProgress(store, [](PlayerProgress& p) { p.sets["classic"].games++; }));
    std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), 1) << warnings;
    chmod((dir + "/locked").c_str(), 0700);
}

// A state directory that is a file: the same as one that cannot be written,
// for root too.
TEST_F(ProgressTest, aStateDirectoryThatIsAFileKeepsNothing)
{
    harness::writeFile(dir + "/file", "x");
    StateStore store(dir + "/file/pellaro");
    testing::internal::CaptureStderr();
    EXPECT_EQ(startGameFile(store, "classic", 1), "");
    EXPECT_FALSE(updateProgress(store, [](PlayerProgress& p) { p.sets["classic"].games++; }));
    std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), 1) << warnings;
    EXPECT_NE(warnings.find("playing on"), std::string::npos) << warnings;
}

// What is not a regular file where the progress or a game should be is
// refused with a word, never waited on: a FIFO would hold every command.
TEST_F(ProgressTest, aProgressOrGameThatIsNoRegularFileIsRefusedAtOnce)
{
    struct Case
    {
        const char* name;
        std::function<void(const std::string&)> make;
        const char* said;
    };
    const Case cases[] = {
        {"fifo", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
         "is not a regular file"},
        {"device", [](const std::string& path) { fs::create_symlink("/dev/zero", path); },
         "is not a regular file"},
        {"directory", [](const std::string& path) { fs::create_directories(path); },
         "is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string where = state() + "/" + c.name;
        fs::create_directories(where);
        StateStore store(where);
        c.make(store.progressFile());
        testing::internal::CaptureStderr();
        PlayerProgress progress = loadProgress(store);
        std::string warnings = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(progress.sets.empty());
        EXPECT_FALSE(store.usable);
        // The progress is never read through a link, to a device or anywhere.
        std::string said = std::string(c.name) == "device"
                               ? "is a symbolic link, which is neither followed nor replaced"
                               : c.said;
        EXPECT_NE(warnings.find(store.progressFile() + " " + said), std::string::npos) << warnings;

        std::string game = where + "/game.replay";
        c.make(game);
        GameRecord record;
        std::string error;
        EXPECT_FALSE(readGame(game, record, error));
        EXPECT_EQ(error, game + " " + c.said);
    }
}

// With neither XDG_STATE_HOME nor HOME there is no place for the progress: a
// game says so once, as an unwritable place does.
TEST_F(ProgressTest, noPlaceForTheStateIsSaidOnce)
{
    std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    const char* state = std::getenv("XDG_STATE_HOME");
    std::string savedState = state ? state : "";
    unsetenv("HOME");
    unsetenv("XDG_STATE_HOME");
    StateStore store;
    setenv("HOME", savedHome.c_str(), 1);
    if (state)
        setenv("XDG_STATE_HOME", savedState.c_str(), 1);
    EXPECT_FALSE(store.usable);
    testing::internal::CaptureStderr();
    EXPECT_EQ(startGameFile(store, "classic", 1), "");
    EXPECT_EQ(startGameFile(store, "classic", 1), "");
    std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), 1) << warnings;
    EXPECT_NE(warnings.find("neither XDG_STATE_HOME nor HOME"), std::string::npos) << warnings;
    EXPECT_NE(warnings.find("without keeping progress"), std::string::npos) << warnings;
}

// Old games go; each set's best stays, however old.
TEST_F(ProgressTest, pruningKeepsTheBestAndTheNewest)
{
    StateStore store(state());
    fs::create_directories(store.gamesDirectory());
    std::vector<std::string> names =
        harness::writeGames(store.gamesDirectory(), gameHeader("classic", 1), 30);
    PlayerProgress progress;
    progress.sets["classic"].bestGame = names[2];
    pruneGames(store, progress);
    for (int i = 0; i < 30; i++)
        EXPECT_EQ(fs::exists(store.gamesDirectory() + "/" + names[i]), i == 2 || i >= 10)
            << names[i];
}

TEST_F(ProgressTest, damagedGamesAreRefused)
{
    struct Case
    {
        const char* what;
        std::string text;
        bool good;
    } cases[] = {
        {"a game",
         gameHeader("classic", 3) + "5 space\n# frames 9\n" +
             outcomeLine({GameEnding::quit, 3, 2, 140, 2, 9}),
         true},
        {"no set", "5 space\n", false},
        {"a key unknown", gameHeader("classic", 1) + "5 jump\n", false},
        {"frames backwards", gameHeader("classic", 1) + "5 space\n4 left\n", false},
        {"a start that is no number", "# set classic\n# from level x\n", false},
        {"an ending unknown",
         gameHeader("classic", 1) + "# ended won level 1 cleared 1 score 0 "
                                    "lives 3 frames 9\n",
         false},
    };
    for (const Case& c : cases) {
        GameRecord game;
        std::string error;
        EXPECT_EQ(parseGame(c.text, game, error), c.good) << c.what << ": " << error;
    }
    GameRecord game;
    std::string error;
    ASSERT_TRUE(parseGame(cases[0].text, game, error));
    EXPECT_EQ(game.startLevel, 3);
    EXPECT_EQ(game.frames, 9);
    EXPECT_TRUE(game.hasOutcome);
    EXPECT_EQ(game.outcome.ending, GameEnding::quit);
    EXPECT_EQ(game.outcome.score, 140);
}

// Where a player may start: up to one past the furthest level reached, and
// Continue where they got to.
TEST(HomeTest, startsWithinReach)
{
    SetEntry set;
    set.levels = 10;
    struct Case
    {
        int reached;
        bool finished;
        int highest, resume;
    } cases[] = {{0, false, 1, 1},    {1, false, 2, 1},   {6, false, 7, 6},
                 {10, false, 10, 10}, {10, true, 10, 10}, {3, true, 10, 3}};
    for (const Case& c : cases) {
        SetProgress progress;
        progress.reached = c.reached;
        progress.finished = c.finished;
        EXPECT_EQ(highestStart(set, progress), c.highest) << c.reached;
        EXPECT_EQ(continueLevel(set, progress), c.resume) << c.reached;
    }
}

// A level counts as reached only when it was played: gone on to after the
// level before was cleared, or started on and cleared. Best scores count
// games from level 1 only.
TEST(HomeTest, progressCountsWhatWasPlayed)
{
    struct Case
    {
        const char* what;
        int first;
        GameEnding ending;
        int levelReached, score;
        int reached;   // in the progress after the game, from none
        bool bestKept; // the game becomes the best
    } cases[] = {
        {"Escape at once on --level 11", 11, GameEnding::quit, 11, 0, 0, false},
        {"out of lives on the level started on", 8, GameEnding::outOfLives, 8, 20, 0, false},
        {"cleared 8, lost on 9", 8, GameEnding::outOfLives, 9, 900, 9, false},
        {"started on the last level and cleared it", 11, GameEnding::setCleared, 11, 300, 11,
         false},
        {"Escape at once on level 1", 1, GameEnding::quit, 1, 0, 1, true},
        {"from level 1 to level 3", 1, GameEnding::outOfLives, 3, 270, 3, true},
        {"a crash on level 4 after clearing 3", 3, GameEnding::unfinished, 4, 50, 4, false},
    };
    for (const Case& c : cases) {
        SetProgress progress;
        GameOutcome outcome;
        outcome.ending = c.ending;
        outcome.levelReached = c.levelReached;
        outcome.score = c.score;
        addGame(progress, outcome, c.first, "game.replay");
        EXPECT_EQ(progress.reached, c.reached) << c.what;
        EXPECT_EQ(progress.bestGame.empty(), !c.bestKept) << c.what;
        EXPECT_EQ(progress.games, 1) << c.what;
    }
}

// A high score from a later start never beats the best from level 1, and a
// reached level is never forgotten by a later, shorter game.
TEST(HomeTest, aLaterStartKeepsTheBestFromLevelOne)
{
    SetProgress progress;
    GameOutcome fromOne;
    fromOne.ending = GameEnding::outOfLives;
    fromOne.levelReached = 5;
    fromOne.score = 400;
    EXPECT_TRUE(addGame(progress, fromOne, 1, "one.replay"));
    GameOutcome fromEight;
    fromEight.ending = GameEnding::outOfLives;
    fromEight.levelReached = 8;
    fromEight.score = 2000;
    EXPECT_FALSE(addGame(progress, fromEight, 8, "eight.replay"));
    EXPECT_EQ(progress.best, 400);
    EXPECT_EQ(progress.bestGame, "one.replay");
    EXPECT_EQ(progress.reached, 5);
    EXPECT_EQ(describeBest(progress), "best from level 1: 400");
    SetProgress none;
    EXPECT_EQ(describeBest(none), "no game from level 1 yet");
    fromOne.score = 0;
    addGame(none, fromOne, 1, "zero.replay");
    EXPECT_EQ(describeBest(none), "best from level 1: no points yet");
}

// A proof of one level staged alone ends as a set cleared; it is told as
// that level cleared.
TEST(HomeTest, aGameIsDescribedAsItEnded)
{
    SetEntry set;
    set.levels = 11;
    GameOutcome outcome;
    outcome.ending = GameEnding::setCleared;
    outcome.levelReached = 2;
    outcome.score = 320;
    EXPECT_EQ(describeGame(set, outcome, 2), "cleared level 2, score 320");
    outcome.levelReached = 11;
    EXPECT_EQ(describeGame(set, outcome, 11), "cleared the set, score 320");
    EXPECT_EQ(describeGame(set, outcome), "cleared the set, score 320");
    outcome.ending = GameEnding::outOfLives;
    outcome.levelReached = 6;
    EXPECT_EQ(describeGame(set, outcome), "out of lives on level 6 of 11, score 320");
    EXPECT_EQ(countOf(1, "level", "levels"), "1 level");
    EXPECT_EQ(countOf(10, "level", "levels"), "10 levels");
}

// One scale for a set's word, judged on the percentage shown beside it.
TEST(HomeTest, aSetsWordComesFromItsChance)
{
    struct Case
    {
        double chance;
        const char* word;
    } cases[] = {{0.63, "gentle"}, {0.50, "gentle"}, {0.49, "fair"},       {0.2, "fair"},
                 {0.02, "hard"},   {0.01, "hard"},   {0.004, "very hard"}, {0, "very hard"}};
    for (const Case& c : cases)
        EXPECT_STREQ(chanceWord(c.chance), c.word) << c.chance;
    EXPECT_EQ(describeChance(0.02), "hard: a typical player finishes it 2 % of the time");
    double chance = -1;
    EXPECT_TRUE(readChance("63%", chance));
    EXPECT_DOUBLE_EQ(chance, 0.63);
    for (const char* bad : {"", "%", "abc%", "101%", "63", "-5%"})
        EXPECT_FALSE(readChance(bad, chance)) << bad;
}

// Games are listed newest first, a second game of one launcher within a
// second after the first.
TEST(HomeTest, gamesAreSortedNewestFirst)
{
    std::vector<std::string> names = {"20261213-101500-77.replay", "20261213-101501-77.replay",
                                      "20261213-101500-77-2.replay", "20261212-235959-9.replay"};
    sortNewestFirst(names);
    EXPECT_EQ(names,
              (std::vector<std::string>{"20261213-101501-77.replay", "20261213-101500-77-2.replay",
                                        "20261213-101500-77.replay", "20261212-235959-9.replay"}));
}

// Two sets with one title are told apart by their names; a title of its own
// stays as it is.
TEST_F(ProgressTest, setsWithOneTitleShowTheirNames)
{
    std::string sets = dir + "/data/pellaro/sets";
    for (const char* name : {"twin-a", "twin-b", "single"}) {
        fs::create_directories(sets + "/" + name);
        std::ofstream(sets + "/" + name + "/level1.txt") << "One\n1\n1111111111111\n0\n";
        std::ofstream(sets + "/" + name + "/set.txt")
            << "name: " << name
            << "\ntitle: " << (std::string(name) == "single" ? "Single" : "Twins")
            << "\nchance: 5%\n";
    }
    const char* before = std::getenv("XDG_DATA_HOME");
    std::string kept = before ? before : "";
    setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
    Installation none;
    none.setsDir = dir + "/none";
    std::vector<SetEntry> found = listSets(none);
    if (before)
        setenv("XDG_DATA_HOME", kept.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].label, "Single");
    EXPECT_EQ(found[1].label, "Twins (twin-a)");
    EXPECT_EQ(found[2].label, "Twins (twin-b)");
    EXPECT_EQ(setDifficulty(found[0]), "hard: a typical player finishes it 5 % of the time");
}

// The home's screens under the dummy driver, given keys: each key does what
// the footer says, and the window is tried again when it does not open.
class HomeKeysTest : public harness::GameTest
{
  protected:
    void SetUp() override
    {
        GameTest::SetUp();
        writeFont();
        for (const char* name : {"one", "two", "three"}) {
            SetEntry set;
            set.key = set.name = set.title = set.label = name;
            set.levels = 10;
            sets.push_back(set);
        }
        progress.sets["one"].games = 2;
        progress.sets["one"].reached = 3;
    }
    Choice pick(std::initializer_list<SDLKey> keys)
    {
        harness::resetRecorder();
        for (SDLKey key : keys)
            press(0, key);
        return pickSet("VeraMono.ttf", sets, current(), 0, 0, "");
    }
    // The progress as the home reads it again, named: clang-format 14 and 19
    // lay out a lambda among the arguments differently.
    std::function<PlayerProgress()> current()
    {
        return [this] { return progress; };
    }
    Choice summary(std::initializer_list<SDLKey> keys, GameEnding ending, bool next)
    {
        harness::resetRecorder();
        for (SDLKey key : keys)
            press(0, key);
        GameSummary game;
        game.outcome.ending = ending;
        game.outcome.levelReached = 3;
        game.canWatch = true;
        game.nextSet = next ? "two" : "";
        return summarize("VeraMono.ttf", sets[0], game, "");
    }
    std::vector<SetEntry> sets;
    PlayerProgress progress;
};

TEST_F(HomeKeysTest, thePickersKeys)
{
    struct Case
    {
        const char* what;
        std::initializer_list<SDLKey> keys;
        Choice::Action action;
        int set, level;
    } cases[] = {
        {"Enter plays where Continue is", {SDLK_RETURN}, Choice::play, 0, 3},
        {"Right stops one past the furthest reached",
         {SDLK_RIGHT, SDLK_RIGHT, SDLK_RIGHT, SDLK_RETURN},
         Choice::play,
         0,
         4},
        {"Down, Enter", {SDLK_DOWN, SDLK_RETURN}, Choice::play, 1, 1},
        {"Left stops at 1", {SDLK_LEFT, SDLK_LEFT, SDLK_LEFT, SDLK_RETURN}, Choice::play, 0, 1},
        {"W watches the chosen level's proof", {SDLK_LEFT, SDLK_w}, Choice::watchProof, 0, 2},
        {"B watches the best", {SDLK_DOWN, SDLK_b}, Choice::watchBest, 1, 1},
        {"H lists the past games", {SDLK_DOWN, SDLK_DOWN, SDLK_h}, Choice::history, 2, 1},
        {"Q quits", {SDLK_q}, Choice::quit, 0, 1},
        {"Escape quits", {SDLK_ESCAPE}, Choice::quit, 0, 1},
    };
    for (const Case& c : cases) {
        Choice choice = pick(c.keys);
        EXPECT_EQ(choice.action, c.action) << c.what;
        if (c.action != Choice::quit) {
            EXPECT_EQ(choice.set, c.set) << c.what;
            EXPECT_EQ(choice.level, c.level) << c.what;
        }
    }
}

// Right at the highest start says why, truly when nothing is reached yet.
TEST_F(HomeKeysTest, rightAtTheHighestStartSaysWhy)
{
    struct Case
    {
        const char* what;
        std::initializer_list<SDLKey> keys;
        const char* said;
    } cases[] = {
        {"reached 3",
         {SDLK_RIGHT, SDLK_RIGHT, SDLK_RIGHT, SDLK_q},
         "You may start up to level 4: one past the furthest you have reached in play."},
        {"nothing reached",
         {SDLK_DOWN, SDLK_RIGHT, SDLK_q},
         "You start at level 1: no level of this set has been reached in play yet."},
    };
    for (const Case& c : cases) {
        pick(c.keys);
        std::string drawn;
        for (const std::string& text : harness::recorder().rendered)
            drawn += text + " ";
        EXPECT_NE(drawn.find(c.said), std::string::npos) << c.what << ": " << drawn;
    }
}

TEST_F(HomeKeysTest, theSummarysKeys)
{
    struct Case
    {
        const char* what;
        std::initializer_list<SDLKey> keys;
        GameEnding ending;
        bool next;
        Choice::Action action;
    } cases[] = {
        {"Enter continues a lost game",
         {SDLK_RETURN},
         GameEnding::outOfLives,
         false,
         Choice::continueGame},
        {"Enter plays the next set after a cleared one",
         {SDLK_RETURN},
         GameEnding::setCleared,
         true,
         Choice::nextSet},
        {"Enter plays again a cleared last set",
         {SDLK_RETURN},
         GameEnding::setCleared,
         false,
         Choice::playAgain},
        {"P", {SDLK_p}, GameEnding::outOfLives, false, Choice::playAgain},
        {"C", {SDLK_c}, GameEnding::quit, false, Choice::continueGame},
        {"N", {SDLK_n}, GameEnding::setCleared, true, Choice::nextSet},
        {"N without a next set does nothing",
         {SDLK_n, SDLK_q},
         GameEnding::outOfLives,
         true,
         Choice::quit},
        {"C after a cleared set does nothing",
         {SDLK_c, SDLK_b},
         GameEnding::setCleared,
         false,
         Choice::sets},
        {"W", {SDLK_w}, GameEnding::outOfLives, false, Choice::watch},
        {"B", {SDLK_b}, GameEnding::outOfLives, false, Choice::sets},
        {"Escape", {SDLK_ESCAPE}, GameEnding::outOfLives, false, Choice::sets},
        {"Q", {SDLK_q}, GameEnding::outOfLives, false, Choice::quit},
        {"Down, Enter", {SDLK_DOWN, SDLK_RETURN}, GameEnding::outOfLives, false, Choice::watch},
    };
    for (const Case& c : cases)
        EXPECT_EQ(summary(c.keys, c.ending, c.next).action, c.action) << c.what;
}

// A game that could not be kept says so on the summary, not only on standard
// error, which a player on a desktop never sees.
TEST_F(HomeKeysTest, aSummarySaysWhenTheGameCouldNotBeKept)
{
    for (bool kept : {true, false}) {
        harness::resetRecorder();
        press(0, SDLK_q);
        GameSummary game;
        game.outcome.ending = GameEnding::outOfLives;
        game.outcome.levelReached = 3;
        if (!kept)
            game.notKept =
                "cannot make /home/ann/.local/state/pellaro/games: Read-only file system";
        summarize("VeraMono.ttf", sets[0], game, "");
        std::string drawn;
        for (const std::string& text : harness::recorder().rendered)
            drawn += text + " ";
        EXPECT_EQ(drawn.find("This game could not be kept:") == std::string::npos, kept) << drawn;
        EXPECT_EQ(drawn.find("Read-only file system") == std::string::npos, kept) << drawn;
    }
}

// A window that does not open is tried again for about two seconds; one that
// opens at once is opened once.
TEST_F(HomeKeysTest, theWindowIsTriedAgainForTwoSeconds)
{
    auto opens = [] {
        int count = 0;
        for (const std::string& call : harness::recorder().calls)
            count += call.rfind("SDL_SetVideoMode", 0) == 0;
        return count;
    };
    pick({SDLK_ESCAPE});
    EXPECT_EQ(opens(), 1);
    harness::resetRecorder();
    harness::recorder().failVideoMode = true;
    auto start = std::chrono::steady_clock::now();
    Choice choice = pickSet("VeraMono.ttf", sets, current(), 0, 0, "");
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(choice.action, Choice::quit);
    // A busy machine only makes the time longer; the tries, 100 ms apart and
    // none begun after two seconds but the last, are 22 at most however busy.
    EXPECT_GE(seconds, 1.9);
    EXPECT_LT(seconds, 30) << "the tries went on long after two seconds";
    EXPECT_GE(opens(), 10);
    EXPECT_LE(opens(), 22);
}

// set.txt is UTF-8; one written in Latin-1 before reads as that.
TEST(HomeTest, setTitlesReadAsUtf8)
{
    EXPECT_EQ(parseSetInfo("title: Caf\xc3\xa9\n").title, "Caf\xc3\xa9");
    EXPECT_EQ(parseSetInfo("title: Caf\xe9 cr\xe8me\n").title, "Caf\xc3\xa9 cr\xc3\xa8me");
    EXPECT_EQ(utf8ToLatin1("Caf\xc3\xa9 \xe2\x82\xac"), "Caf\xe9 ?");
    EXPECT_EQ(latin1ToUtf8("\xff"), "\xc3\xbf");
    for (const char* bad : {"\xc3", "\xc0\x80", "\x80", "a\xe2\x82"})
        EXPECT_FALSE(isUtf8(bad)) << bad;
}

} // namespace

// ---------------------------------------------------------------- the display check

// SDL_Init in a child, tried again while it fails, and SDL's own reason
// when it never works. The harness's SDL_Init fails as each case says;
// SDL's dummy driver opens otherwise.
class DisplayTest : public harness::ScratchTest
{
};

TEST_F(DisplayTest, aRefusalIsTriedAgainAndSaidWithSDLsReason)
{
    struct Case
    {
        const char* name;
        bool alwaysFails;
        bool failsOnce;
        DisplayAnswer answer;
        const char* why;
    };
    const Case cases[] = {
        {"opens at once", false, false, DisplayAnswer::opened, ""},
        {"busy once, then opens", false, true, DisplayAnswer::opened, ""},
        {"never opens", true, false, DisplayAnswer::refused, "no video device here"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness::recorder().failInit = c.alwaysFails;
        std::string once = dir + "/busy";
        if (c.failsOnce) {
            harness::writeFile(once, "");
            harness::recorder().failInitOnce = once;
        }
        std::string why;
        EXPECT_EQ(tryDisplay(why), c.answer);
        EXPECT_EQ(why, c.why);
        // The busy display was met, and tried past.
        EXPECT_FALSE(fs::exists(once));
        harness::recorder().failInit = false;
        harness::recorder().failInitOnce.clear();
    }
}

namespace {

class RunTest : public harness::ScratchTest
{
};

// Children are run with the environment made before the fork, in their
// directory, and their end read as a shell reads it; one that cannot start
// says why instead of giving a code of its own.
TEST_F(RunTest, aChildRunsWithItsEnvironmentAndItsEndIsRead)
{
    fs::create_directory("place");
    harness::writeFile("place/script", "");
    struct Case
    {
        const char* what;
        std::vector<std::string> arguments;
        std::string directory;
        int status;
        std::string error; // the start of it
    };
    const std::string shell = "/bin/sh";
    const Case cases[] = {
        {"an exit code", {shell, "-c", "exit 7"}, "", 7, ""},
        {"the environment given, the caller's kept",
         {shell, "-c", "[ \"$PELLARO_CHILD\" = 'a b' ] && [ -n \"$PATH\" ]"},
         "",
         0,
         ""},
        {"its directory", {shell, "-c", "[ -f script ]"}, "place", 0, ""},
        {"ended by a signal", {shell, "-c", "kill -TERM $$"}, "", 128 + SIGTERM, ""},
        {"no such program", {dir + "/nothing"}, "", -1, "cannot start " + dir + "/nothing: "},
        {"no such directory", {shell, "-c", "exit 0"}, "gone", -1, "gone: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        child::Options options;
        options.arguments = c.arguments;
        options.environment = {{"PELLARO_CHILD", "a b"}};
        options.directory = c.directory;
        std::string error;
        EXPECT_EQ(child::run(options, error), c.status);
        EXPECT_EQ(error.substr(0, c.error.size()), c.error);
        if (c.status >= 0)
            EXPECT_EQ(error, "");
        else
            EXPECT_GT(error.size(), c.error.size()) << "no reason after: " << error;
    }
}

// A run directory: the levels passed over without bricks and with the
// follow-on flag, the files given, the pack's own sprites copied and the
// installed ones and the font linked for the rest. A first level past any
// set's end is refused before anything is written.
TEST_F(RunTest, aRunIsStagedWithItsLevelsSpritesAndFont)
{
    setenv("TMPDIR", dir.c_str(), 1);
    fs::create_directory("pack");
    harness::writeFile("pack/ball.bmp", "the pack's ball");
    RunFiles files;
    files.passedOver = 2;
    files.files = {{"level3.txt", "Three\n1\n1\n0\n"}};
    files.spritesFrom = dir + "/pack";
    files.installed = "/installed";
    std::string error;
    std::string run = stageRun("pellaro", files, error);
    ASSERT_NE(run, "") << error;
    auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(read(run + "/level1.txt"), "\n1\n\n1\n");
    EXPECT_EQ(read(run + "/level2.txt"), "\n1\n\n1\n");
    EXPECT_EQ(read(run + "/level3.txt"), "Three\n1\n1\n0\n");
    EXPECT_FALSE(fs::exists(run + "/level4.txt"));
    EXPECT_EQ(read(run + "/ball.bmp"), "the pack's ball");
    EXPECT_EQ(fs::read_symlink(run + "/bat.bmp"), "/installed/bat.bmp");
    EXPECT_EQ(fs::read_symlink(run + "/brick9.bmp"), "/installed/brick9.bmp");
    EXPECT_EQ(fs::read_symlink(run + "/VeraMono.ttf"), "/installed/VeraMono.ttf");
    EXPECT_EQ(fs::status(run).permissions() & fs::perms::all, fs::perms::owner_all);
    removeRun(run);
    EXPECT_FALSE(fs::exists(run));

    files.passedOver = 999999999;
    EXPECT_EQ(stageRun("pellaro", files, error), "");
    EXPECT_EQ(error, "cannot stage a game from level 1000000000: no set has that many levels");
    int left = 0;
    for (const auto& entry : fs::directory_iterator(dir))
        left += entry.path().filename() != "pack";
    EXPECT_EQ(left, 0);
    unsetenv("TMPDIR");
}

} // namespace
