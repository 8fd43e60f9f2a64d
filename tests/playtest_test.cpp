// The playtest: the solver's keys, fed to the game itself, finish the levels,
// and its picture of the ball is the game's; the model player's figures are
// repeatable and move the right way.
#include "harness.h"
#include "playtest.h"
#include "traps.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using harness::GameResult;

Level levelOf(const std::vector<std::string>& rows, bool more = false)
{
    Level level;
    level.title = "Test";
    for (std::size_t r = 0; r < rows.size(); r++)
        for (std::size_t c = 0; c < rows[r].size(); c++)
            level.cells[r][c] = rows[r][c];
    level.moreLevels = more;
    return level;
}

class ReplayTest : public harness::GameTest
{
  protected:
    // Plays the game with a whole-game replay as its only input.
    GameResult playReplayInGame(const Replay& replay)
    {
        harness::Recorder& rec = harness::recorder();
        for (const KeyEvent& event : replay)
            rec.events[event.frame].push_back(eventFor(event.key));
        rec.frameLimit = 200000;
        return play();
    }
};

class SetReplayTest : public ReplayTest, public ::testing::WithParamInterface<std::string>
{
};

// Every shipped set, as one whole game: the game ends by itself, cleanly,
// and no life is lost on the way.
TEST_P(SetReplayTest, isFinishedByTheGameFedTheSolversReplay)
{
    writeGameFiles();
    harness::copyLevels(GetParam());
    std::vector<ChainLevel> chain = readChain(".");
    ASSERT_GE(chain.size(), 8u);
    ChainPlaytest test = playtestChain(chain, 1, nullptr, false);
    ASSERT_TRUE(test.cleared);
    for (const LevelPlaytest& level : test.levels)
        EXPECT_EQ(level.proof.ballsLost, 0);

    GameResult result = playReplayInGame(test.replay);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, "Exited cleanly\n");
    EXPECT_FALSE(result.sentQuit) << "the game did not end by itself";
    EXPECT_EQ(static_cast<int>(result.frames.size()), test.frames);
    for (std::size_t f = 0; f < result.frames.size(); f++)
        ASSERT_EQ(result.text(static_cast<int>(f), "Lives: "), "Lives: 3") << "frame " << f;
}

INSTANTIATE_TEST_SUITE_P(Shipped, SetReplayTest, ::testing::ValuesIn(harness::shippedSets()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return "set" + std::to_string(info.index + 1);
                         });

// Random trap-free levels at every speed: in each frame the game draws the ball
// where the solver's own play of its replay has it.
TEST_F(ReplayTest, theSolversBallIsTheGamesBallFrameByFrame)
{
    writeGameFiles();
    Chance chance(2026);
    const char kinds[] = "12345678899";
    int compared = 0;
    for (int attempt = 0; compared < 200; attempt++) {
        ASSERT_LT(attempt, 1000) << "too few trap-free levels";
        int number = 1 + attempt % 10;
        Level level = levelOf({});
        int bricks = chance.uniform(1, 10);
        for (int b = 0; b < bricks; b++)
            level.cells[chance.uniform(0, wallRows - 1)][chance.uniform(0, wallColumns - 1)] =
                kinds[chance.uniform(0, 10)];
        if (level.breakableBricks() == 0 || !findTraps(level, number).traps.empty())
            continue;
        SCOPED_TRACE("level " + std::to_string(number) + ":\n" + ::writeLevel(level, false));

        Wall wall(level);
        Play play(wall.geometry);
        startLevel(play, wall, number);
        Play start = play;
        Proof proof = solveLevel(play, wall);
        ASSERT_TRUE(proof.cleared);
        std::vector<SDL_Rect> path;
        playReplay(start, wall, proof.replay, levelFrameBudget, &path);

        // Levels before this one are passed over without a frame, as the game does.
        for (int n = 1; n < number; n++)
            harness::writeFile(levelFileName(n), "Empty\n0\n1\n");
        harness::writeFile(levelFileName(number), ::writeLevel(level, false));
        harness::resetRecorder();
        GameResult result = playReplayInGame(proof.replay);
        ASSERT_EQ(result.exitCode, 0);
        ASSERT_EQ(result.frames.size(), path.size());
        for (std::size_t f = 0; f < path.size(); f++)
            ASSERT_EQ(result.ball(static_cast<int>(f)), std::make_pair(+path[f].x, +path[f].y))
                << "frame " << f;
        for (int n = 1; n <= number; n++)
            std::filesystem::remove(levelFileName(n));
        compared++;
    }
}

// ---------------------------------------------------------------- the solver

TEST(Solver, leavesALevelItCannotFinishUnproven)
{
    // A brick walled in by steel: nothing can reach it.
    Level level = levelOf({"999", "919", "999", "", "1"});
    Wall wall(level);
    Play play(wall.geometry);
    startLevel(play, wall, 1);
    Proof proof = solveLevel(play, wall);
    EXPECT_FALSE(proof.cleared);
    EXPECT_EQ(proof.bricksLeft, 1u);
    EXPECT_EQ(describeProof(proof).rfind("not proven finishable: the solver left 1 brick", 0), 0u);
}

// What the checker once called walled in: steel above, below and on both
// sides, but a ball from the lower right strikes the brick's corner first.
TEST(Solver, finishesABrickStruckAtItsCornerBetweenSteel)
{
    Level level = levelOf({"09", "919", "09"});
    Wall wall(level);
    Play play(wall.geometry);
    startLevel(play, wall, 1);
    Proof proof = solveLevel(play, wall);
    EXPECT_TRUE(proof.cleared) << proof.bricksLeft << " left";
}

TEST(Solver, carriesTheGameFromOneLevelToTheNext)
{
    // The second level starts with what the first left: its score and lives.
    std::vector<ChainLevel> chain = {{"level1.txt", levelOf({"1"}, true), 1},
                                     {"level2.txt", levelOf({"", "8"}), 2}};
    ChainPlaytest test = playtestChain(chain, 1, nullptr, false);
    ASSERT_TRUE(test.cleared);
    EXPECT_EQ(test.levels[1].startFrame, test.levels[0].proof.frames);
    EXPECT_EQ(test.frames, test.levels[0].proof.frames + test.levels[1].proof.frames);
    for (const KeyEvent& event : test.replay)
        EXPECT_LT(event.frame, test.frames);
}

// ---------------------------------------------------------------- replays

TEST(ReplayText, readsBackWhatItWrites)
{
    Replay replay = {{0, Key::right}, {12, Key::release}, {12, Key::space}, {40, Key::escape}};
    std::string text = formatReplay(replay, {"a comment"});
    EXPECT_EQ(text, "# a comment\n0 right\n12 release\n12 space\n40 escape\n");
    Replay back;
    std::string error;
    ASSERT_TRUE(parseReplay(text, back, error)) << error;
    EXPECT_EQ(back, replay);
}

// A comment holds one line whatever it is given, so that a directory named
// with a line break cannot add keys to the replay written for it.
TEST(ReplayText, aCommentStaysOneLine)
{
    std::string text = formatReplay({{3, Key::space}}, {"set in /tmp/a\n0 escape\x1b[2J"});
    EXPECT_EQ(text, "# set in /tmp/a\\n0 escape\\x1b[2J\n3 space\n");
    Replay back;
    std::string error;
    ASSERT_TRUE(parseReplay(text, back, error)) << error;
    EXPECT_EQ(back, (Replay{{3, Key::space}}));
}

TEST(ReplayText, refusesWhatIsNoReplay)
{
    const struct
    {
        const char* text;
        const char* error;
    } cases[] = {
        {"0 jump\n", "line 1: not 'FRAME KEY': 0 jump"},
        {"# fine\n5 left\n3 right\n", "line 3: frame 3 comes after frame 5"},
        {"-1 left\n", "line 1: not 'FRAME KEY': -1 left"},
        {"7 left now\n", "line 1: not 'FRAME KEY': 7 left now"},
        {"left\n", "line 1: not 'FRAME KEY': left"},
    };
    for (const auto& c : cases) {
        Replay replay;
        std::string error;
        EXPECT_FALSE(parseReplay(c.text, replay, error)) << c.text;
        EXPECT_EQ(error, c.error);
    }
}

// ---------------------------------------------------------------- the model player

TEST(ModelPlayer, givesTheSameFiguresForTheSameSeeds)
{
    Wall wall(levelOf({"1111111111111", "2222222222222"}));
    Difficulty a = measureLevel(wall, 3, 16);
    Difficulty b = measureLevel(wall, 3, 16);
    EXPECT_EQ(a.clears, b.clears);
    EXPECT_EQ(a.lostPerClear, b.lostPerClear);
    EXPECT_EQ(a.medianSeconds, b.medianSeconds);
    EXPECT_EQ(a.cleanChance, b.cleanChance);
}

TEST(ModelPlayer, findsAFasterLevelHarderAndAFullWallLonger)
{
    Level wallOfBricks = levelOf({"1111111111111", "2222222222222", "3333333333333"});
    Difficulty slow = measureLevel(Wall(wallOfBricks), 1, 64);
    Difficulty fast = measureLevel(Wall(wallOfBricks), 4, 64);
    EXPECT_GT(fast.lostPerClear, slow.lostPerClear);
    EXPECT_GT(fast.difficulty, slow.difficulty);
    EXPECT_LT(fast.cleanChance, slow.cleanChance);

    Difficulty one = measureLevel(Wall(levelOf({"", "", "", "", "000000100000"})), 1, 64);
    EXPECT_GT(slow.medianSeconds, one.medianSeconds);
    EXPECT_GE(one.clears, 60);
}

TEST(ModelPlayer, chanceOfAChainStaysAChanceAndFallsAsLevelsAreAdded)
{
    std::vector<Wall> walls;
    double before = 1;
    const std::vector<std::vector<std::string>> levels = {
        {"", "", "0000011000000"},
        {"1111111111111"},
        {"", "2222222222222", "", "3333333333333"},
        {"8888888888888"},
        {"9900000000099", "1111111111111"}};
    for (const auto& rows : levels) {
        walls.emplace_back(levelOf(rows));
        double chance = chainChance(walls, 64);
        EXPECT_GE(chance, 0);
        EXPECT_LE(chance, 1);
        EXPECT_LE(chance, before) << walls.size() << " levels";
        before = chance;
    }
    EXPECT_GT(chainChance({walls[0]}, 64), 0.5);
    EXPECT_LT(before, chainChance({walls[0]}, 64));
}

// The profiles differ in one direction only: the more skilled sees sooner,
// decides again sooner and places the bat more exactly. Where the ball comes
// down to the bat fast and often, that must cost it fewer balls, a lower
// difficulty; where it comes down once, slowly, everyone clears it.
TEST(ModelPlayer, profilesLoseBallsInTheOrderOfTheirSkill)
{
    ASSERT_EQ(profileCount, 3);
    ASSERT_EQ(findProfile("newcomer"), 0);
    ASSERT_EQ(findProfile("typical"), typicalProfile);
    ASSERT_EQ(findProfile("skilled"), 2);
    EXPECT_EQ(findProfile("all"), -1);
    EXPECT_EQ(findProfile("Skilled"), -1);
    // The typical profile is the model the playtest has always used.
    const PlayerModel& typical = playerProfiles[typicalProfile].model;
    const PlayerModel defaults;
    EXPECT_EQ(typical.reactionFrames, defaults.reactionFrames);
    EXPECT_EQ(typical.placementError, defaults.placementError);

    struct Case
    {
        const char* what;
        std::vector<std::string> rows;
        int number; // the level's number, which sets the ball's speed
    };
    const Case cases[] = {
        {"a full wall at level 4's speed", {"1111111111111", "2222222222222", "3333333333333"}, 4},
        {"a low row at level 6's speed", {"", "", "", "", "", "", "1111111111111"}, 6},
        {"steel with a gap at level 5's speed", {"1111111111111", "", "9990000000999"}, 5},
    };
    for (const Case& c : cases) {
        Wall wall(levelOf(c.rows));
        double difficulty[3];
        for (int p = 0; p < 3; p++)
            difficulty[p] = measureLevel(wall, c.number, 64, playerProfiles[p].model).difficulty;
        EXPECT_GT(difficulty[0], difficulty[1] + 0.2) << c.what << ": newcomer against typical";
        EXPECT_GT(difficulty[1], difficulty[2] + 0.2) << c.what << ": typical against skilled";
    }

    Wall one(levelOf({"", "", "", "", "000000100000"}));
    for (int p = 0; p < 3; p++) {
        Difficulty d = measureLevel(one, 1, 32, playerProfiles[p].model);
        EXPECT_EQ(d.clears, 32) << playerProfiles[p].name;
    }
}

// Every part of the playtest draws its chances from its own seeds, so the
// figures are the same however many threads share the work, and whether a
// profile is measured alone or with the others.
TEST(ModelPlayer, profilesFiguresDoNotDependOnTheThreadsOrTheCompany)
{
    std::vector<ChainLevel> chain = {
        {"level1.txt", levelOf({"1111111111111"}, true), 1},
        {"level2.txt", levelOf({"2222222222222", "", "9900000000099"}, true), 2},
        {"level3.txt", levelOf({"3333333333333", "1111111111111"}), 3}};
    ChainPlaytest alone = playtestChain(chain, 1, nullptr, true, {2, 0, 1});
    ChainPlaytest shared = playtestChain(chain, 3, nullptr, true, {2, 0, 1});
    ChainPlaytest skilled = playtestChain(chain, 2, nullptr, true, {2});
    ChainPlaytest plain = playtestChain(chain, 2);
    ASSERT_EQ(alone.chances.size(), 3u);
    for (std::size_t l = 0; l < chain.size(); l++) {
        ASSERT_EQ(alone.levels[l].byProfile.size(), 3u);
        for (int p = 0; p < 3; p++) {
            const Difficulty& a = alone.levels[l].byProfile[p];
            const Difficulty& b = shared.levels[l].byProfile[p];
            EXPECT_EQ(a.clears, b.clears);
            EXPECT_EQ(a.lostPerClear, b.lostPerClear);
            EXPECT_EQ(a.cleanChance, b.cleanChance);
            EXPECT_EQ(a.medianSeconds, b.medianSeconds);
            EXPECT_EQ(alone.chances[p], shared.chances[p]);
        }
        // The first profile asked is the one the single figures give.
        EXPECT_EQ(alone.levels[l].difficulty.difficulty, skilled.levels[l].difficulty.difficulty);
        // With none asked, the typical player, as before there were profiles.
        EXPECT_EQ(plain.levels[l].difficulty.difficulty, alone.levels[l].byProfile[2].difficulty);
        EXPECT_EQ(plain.levels[l].difficulty.difficulty,
                  measureLevel(Wall(chain[l].level), chain[l].number, levelRuns).difficulty);
    }
    EXPECT_EQ(skilled.chance, alone.chances[0]);
    EXPECT_EQ(plain.chance, alone.chances[2]);
    // The most skilled finishes the chain at least as often as the least.
    EXPECT_GE(alone.chances[0], alone.chances[1]);
}

TEST(ModelPlayer, neverPlaysALevelWithoutBricks)
{
    Wall wall(levelOf({"999"}));
    Play play(wall.geometry);
    startLevel(play, wall, 1);
    Chance chance(1);
    Attempt attempt = playAsModel(play, wall, chance);
    EXPECT_TRUE(attempt.cleared);
    EXPECT_EQ(attempt.frames, 0);
}

} // namespace
