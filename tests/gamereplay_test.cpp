// A game's result learned from its keys alone: played again with the shared
// rules, it ends where the game itself ended, with the score and the lives
// the game drew in its last frame.
#include "gamereplay.h"
#include "harness.h"
#include "progress.h"
#include "seam.h"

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
