// A game's result learned from its keys alone: played again with the shared
// rules, it ends where the game itself ended, with the score and the lives
// the game drew in its last frame.
#include "gamereplay.h"
#include "harness.h"
#include "progress.h"
#include "seam.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace {

using harness::GameResult;

const std::string rowOf = "Row\n1\n1111111111111\n";

class GameReplayTest : public harness::GameTest
{
  protected:
    void SetUp() override
    {
        GameTest::SetUp();
        writeGameFiles();
    }

    void writeChain(int levels)
    {
        for (int n = 1; n <= levels; n++)
            writeLevel(n, rowOf + (n < levels ? "1\n" : "0\n"));
    }

    // The solver's keys through the first `levels` levels of the chain, and
    // the game frame where the next level starts.
    Replay solverKeys(int levels, int& nextLevelFrame)
    {
        ChainPlaytest test = playtestChain(readChain("."), 1, nullptr, false);
        EXPECT_TRUE(test.cleared);
        nextLevelFrame = levels < static_cast<int>(test.levels.size())
                             ? test.levels[levels].startFrame
                             : test.frames;
        Replay keys;
        for (const KeyEvent& event : test.replay)
            if (event.frame < nextLevelFrame)
                keys.push_back(event);
        return keys;
    }

    // The game played with these keys, and a window closed at closeAt (or
    // never), recorded through the launcher's input seam: what the game drew,
    // and what playing the recording again learns.
    void playBoth(const Replay& keys, int closeAt, GameResult& game, GameOutcome& outcome)
    {
        harness::Recorder& rec = harness::recorder();
        script(keys, closeAt);
        harness::writeFile("game.replay", gameHeader("test", 1));
        InputSeam seam;
        std::string error;
        ASSERT_TRUE(seam.record("game.replay", error)) << error;
        rec.seam = &seam;
        rec.frameLimit = 100000;
        game = play();
        rec.seam = nullptr;
        seam.finish();
        ASSERT_EQ(game.exitCode, 0);
        ASSERT_FALSE(game.sentQuit) << "the game did not end as scripted";
        GameRecord recorded;
        ASSERT_TRUE(readGame("game.replay", recorded, error)) << error;
        EXPECT_EQ(recorded.frames, static_cast<int>(game.frames.size()));
        outcome = playGame(readChain("."), recorded.replay, recorded.frames + 1);
    }

    void script(const Replay& keys, int closeAt)
    {
        harness::Recorder& rec = harness::recorder();
        for (const KeyEvent& event : keys)
            rec.events[event.frame].push_back(eventFor(event.key));
        if (closeAt >= 0) {
            SDL_Event close = {};
            close.type = SDL_QUIT;
            rec.events[closeAt].push_back(close);
        }
    }

    static void expectSameEnd(const GameResult& game, const GameOutcome& outcome)
    {
        ASSERT_FALSE(game.frames.empty());
        int last = static_cast<int>(game.frames.size()) - 1;
        EXPECT_EQ(outcome.frames, static_cast<int>(game.frames.size()));
        EXPECT_EQ(game.text(last, "Score: "), "Score: " + std::to_string(outcome.score));
        EXPECT_EQ(game.text(last, "Lives: "), "Lives: " + std::to_string(outcome.lives));
    }
};

TEST_F(GameReplayTest, aClearedSetEndsClearedWithTheGamesScore)
{
    writeChain(2);
    int end = 0;
    Replay keys = solverKeys(2, end);
    GameResult game;
    GameOutcome outcome;
    playBoth(keys, -1, game, outcome);
    expectSameEnd(game, outcome);
    EXPECT_EQ(outcome.ending, GameEnding::setCleared);
    EXPECT_EQ(outcome.levelReached, 2);
    EXPECT_EQ(outcome.levelsCleared, 2);
    EXPECT_EQ(outcome.score, 2 * 13 * 70);
}

TEST_F(GameReplayTest, outOfLivesOnLevelTwo)
{
    writeChain(3);
    int levelTwo = 0;
    Replay keys = solverKeys(1, levelTwo);
    // The bat to the left wall, and the ball launched from there, again after each loss.
    keys.push_back({levelTwo + 1, Key::left});
    for (int launch = levelTwo + 100; launch < levelTwo + 3000; launch += 150)
        keys.push_back({launch, Key::space});
    GameResult game;
    GameOutcome outcome;
    playBoth(keys, -1, game, outcome);
    expectSameEnd(game, outcome);
    EXPECT_EQ(outcome.ending, GameEnding::outOfLives);
    EXPECT_EQ(outcome.lives, 0);
    EXPECT_EQ(outcome.levelReached, 2);
    EXPECT_EQ(outcome.levelsCleared, 1);
}

TEST_F(GameReplayTest, escapeOnLevelOne)
{
    writeChain(2);
    Replay keys = {{5, Key::right}, {40, Key::release}, {60, Key::space}, {400, Key::escape}};
    GameResult game;
    GameOutcome outcome;
    playBoth(keys, -1, game, outcome);
    expectSameEnd(game, outcome);
    EXPECT_EQ(outcome.ending, GameEnding::quit);
    EXPECT_EQ(outcome.levelReached, 1);
    EXPECT_EQ(outcome.levelsCleared, 0);
    EXPECT_EQ(outcome.frames, 401);
}

TEST_F(GameReplayTest, windowClosedOnLevelThree)
{
    writeChain(4);
    int levelThree = 0;
    Replay keys = solverKeys(2, levelThree);
    keys.push_back({levelThree + 20, Key::space});
    GameResult game;
    GameOutcome outcome;
    playBoth(keys, levelThree + 90, game, outcome);
    expectSameEnd(game, outcome);
    EXPECT_EQ(outcome.ending, GameEnding::quit);
    EXPECT_EQ(outcome.levelReached, 3);
    EXPECT_EQ(outcome.levelsCleared, 2);
    EXPECT_GT(outcome.score, 2 * 13 * 70);
}

// However many keys a frame holds, each is played again: a launch after
// sixteen other keys once went missing, and with it every point after.
TEST_F(GameReplayTest, everyKeyOfACrowdedFrameIsPlayedAgain)
{
    writeChain(2);
    Replay keys;
    for (int i = 0; i < 20; i++)
        keys.push_back({5, i % 2 ? Key::left : Key::right});
    keys.push_back({5, Key::release});
    keys.push_back({5, Key::space});
    keys.push_back({400, Key::escape});
    GameResult game;
    GameOutcome outcome;
    playBoth(keys, -1, game, outcome);
    expectSameEnd(game, outcome);
    EXPECT_GT(outcome.score, 0) << "the ball was never launched";
}

// A recording cut short by a crash or a kill has no end of its own.
TEST_F(GameReplayTest, keysThatRunOutLeaveTheGameUnfinished)
{
    writeChain(2);
    GameOutcome outcome = playGame(readChain("."), {{10, Key::space}}, 500);
    EXPECT_EQ(outcome.ending, GameEnding::unfinished);
    EXPECT_EQ(outcome.frames, 500);
    EXPECT_EQ(outcome.levelReached, 1);
}

// Levels without breakable bricks are passed over without a frame, as the game does.
TEST_F(GameReplayTest, levelsWithoutBricksArePassedOver)
{
    writeLevel(1, "Passed\n1\n9\n1\n");
    writeLevel(2, rowOf + "0\n");
    int end = 0;
    Replay keys = solverKeys(2, end);
    GameResult game;
    GameOutcome outcome;
    playBoth(keys, -1, game, outcome);
    expectSameEnd(game, outcome);
    EXPECT_EQ(outcome.ending, GameEnding::setCleared);
    EXPECT_EQ(outcome.levelReached, 2);
    EXPECT_EQ(outcome.levelsCleared, 1);
}

// The recording build is the game: the same keys draw the same frames with
// the seam in front of them as without it, keys the game passes over included.
TEST_F(GameReplayTest, theRecordingBuildDrawsWhatTheGameDraws)
{
    writeChain(2);
    int end = 0;
    Replay keys = solverKeys(1, end);
    keys.push_back({end + 10, Key::space});
    keys.push_back({end + 300, Key::escape});
    auto sameKeys = [&] {
        harness::resetRecorder();
        script(keys, -1);
        SDL_Event other = {};
        other.type = SDL_KEYDOWN;
        other.key.keysym.sym = SDLK_a;
        harness::recorder().events[3].push_back(other);
        harness::recorder().frameLimit = 100000;
    };
    sameKeys();
    GameResult plain = play();
    sameKeys();
    harness::writeFile("game.replay", gameHeader("test", 1));
    InputSeam seam;
    std::string error;
    ASSERT_TRUE(seam.record("game.replay", error)) << error;
    harness::recorder().seam = &seam;
    GameResult recorded = play();
    harness::recorder().seam = nullptr;
    ASSERT_EQ(plain.exitCode, 0);
    ASSERT_EQ(recorded.exitCode, 0);
    ASSERT_EQ(plain.frames.size(), recorded.frames.size());
    for (std::size_t f = 0; f < plain.frames.size(); f++) {
        const auto& a = plain.frames[f].draws;
        const auto& b = recorded.frames[f].draws;
        ASSERT_EQ(a.size(), b.size()) << "frame " << f;
        for (std::size_t i = 0; i < a.size(); i++) {
            ASSERT_EQ(a[i].item, b[i].item) << "frame " << f;
            ASSERT_EQ(a[i].after.x, b[i].after.x) << "frame " << f << " " << a[i].item;
            ASSERT_EQ(a[i].after.y, b[i].after.y) << "frame " << f << " " << a[i].item;
        }
    }
    EXPECT_EQ(plain.output, recorded.output);
    // What the game passed over is not in the recording.
    seam.finish();
    GameRecord game;
    ASSERT_TRUE(readGame("game.replay", game, error)) << error;
    EXPECT_EQ(game.replay, keys);
}

} // namespace

namespace {

// A replay from a file is checked before it is played: its first level in
// the chain, its frames within ten minutes of frames (30,000) for each level
// it can play, with nothing computed past an int.
TEST(ReplayFitsTest, levelsAndFramesFromAFileAreBounded)
{
    const int maxInt = 2147483647;
    struct Case
    {
        const char* what;
        Replay replay;
        long long declared;
        long long first;
        int levels;
        bool fits;
        const char* why;
    };
    const Case cases[] = {
        {"a short game", {{10, Key::space}}, 500, 1, 2, true, ""},
        {"no keys, no count", {}, -1, 1, 1, true, ""},
        {"the last frame of two levels' budget", {{59999, Key::left}}, -1, 1, 2, true, ""},
        {"a frame past two levels' budget",
         {{60000, Key::left}},
         -1,
         1,
         2,
         false,
         "it runs to frame 60000, past the 60000 frames that 2 levels can take"},
        {"from level 2 of 2: one level's budget",
         {},
         30000,
         2,
         2,
         false,
         "it runs to frame 30000, past the 30000 frames that 1 level can take"},
        {"a count of frames past the budget",
         {{5, Key::space}},
         999999999,
         1,
         10,
         false,
         "it runs to frame 999999999, past the 300000 frames that 10 levels can take"},
        {"the largest frame, no count",
         {{maxInt, Key::left}},
         -1,
         1,
         3,
         false,
         "it runs to frame 2147483647, past the 90000 frames that 3 levels can take"},
        {"a level past the chain",
         {},
         -1,
         999999999,
         3,
         false,
         "it starts on level 999999999, and the set has 3 levels"},
        {"the level just past the chain",
         {},
         -1,
         4,
         3,
         false,
         "it starts on level 4, and the set has 3 levels"},
        {"the last level", {}, -1, 3, 3, true, ""},
        {"level 0", {}, -1, 0, 3, false, "it starts on level 0, and the set has 3 levels"},
        {"no levels at all", {}, -1, 1, 0, false, "there is no level to play it on"},
        // 999,999 levels of 30,000 frames each are past an int, and still counted.
        {"a chain too long for an int of frames", {{maxInt, Key::left}}, -1, 1, 999999, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string why;
        EXPECT_EQ(replayFits(c.replay, c.declared, c.first, c.levels, why), c.fits);
        EXPECT_EQ(why, c.why);
    }
}

// The frames to play a replay for never pass an int, whatever its file says.
TEST(ReplayFitsTest, framesToPlayStopAtTheLargestInt)
{
    const int maxInt = 2147483647;
    EXPECT_EQ(replayFrames({{maxInt, Key::left}}, -1), maxInt);
    EXPECT_EQ(replayFrames({}, maxInt), maxInt);
    EXPECT_EQ(replayFrames({{7, Key::left}}, -1), 8);
    EXPECT_EQ(replayFrames({{7, Key::left}}, 100), 101);
    EXPECT_EQ(replayFrames({}, -1), 0);
}

// A set's level count is the chain the game plays, by the follow-on flags,
// not the files that are there.
TEST_F(GameReplayTest, aSetsLevelCountIsTheChainTheGamePlays)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<int, std::string>> files;
        int levels;
    };
    const Case cases[] = {
        {"level 1 ends it, level 2 is there", {{1, rowOf + "0\n"}, {2, rowOf + "0\n"}}, 1},
        {"three chained", {{1, rowOf + "1\n"}, {2, rowOf + "1\n"}, {3, rowOf + "0\n"}}, 3},
        // The game plays a file it cannot open as a level without bricks.
        {"level 1 goes on to a missing level 2", {{1, rowOf + "1\n"}}, 2},
        {"no level 1", {{2, rowOf + "0\n"}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::create_directory(c.what);
        for (const auto& [number, text] : c.files)
            harness::writeFile(std::string(c.what) + "/level" + std::to_string(number) + ".txt",
                               text);
        EXPECT_EQ(chainLength(c.what), c.levels);
    }
    // A FIFO would hold the reader for ever: no level the game can open.
    std::filesystem::create_directory("fifo");
    ASSERT_EQ(mkfifo("fifo/level1.txt", 0600), 0);
    EXPECT_EQ(chainLength("fifo"), 0);
    std::filesystem::create_directory("fifo-after");
    harness::writeFile("fifo-after/level1.txt", rowOf + "1\n");
    ASSERT_EQ(mkfifo("fifo-after/level2.txt", 0600), 0);
    EXPECT_EQ(chainLength("fifo-after"), 2);
}

} // namespace
