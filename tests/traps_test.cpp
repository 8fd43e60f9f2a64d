// Ball traps: the trap finder, and the trap it was made for, played in the
// game itself.
#include "harness.h"
#include "traps.h"

#include <algorithm>
#include <string>

namespace {

// "Last stand" as it was shipped, with its steel and one brick left standing:
// row 4, column 0.
const std::string lastStandWithOneBrick = "Last stand\n9\n\n\n\n9 9 9 9 9 9 9\n3\n\n\n\n"
                                          "9 999 9 999 9\n0\n";

class TrapTest : public harness::GameTest
{
};

// Levels 1 to 9 hold no breakable bricks, so the game passes over them and
// plays level 10 at its own speed. Launched from the middle of the bat, the
// ball leaves at (4, -8); put at (0, 408) it never comes back down.
TEST_F(TrapTest, theOldLastStandHoldsTheBallForEver)
{
    writeGameFiles();
    for (int level = 1; level <= 9; level++)
        writeLevel(level, "Passed over\n1\n\n1\n");
    writeLevel(10, lastStandWithOneBrick);
    harness::recorder().frameLimit = 6000;
    harness::GameResult run = launchAndPut({{1, {0, 408}}}, 5000);

    ASSERT_GE(run.frames.size(), 5000u);
    int lowest = 0;
    for (int frame = 1000; frame < 5000; frame++) {
        EXPECT_TRUE(run.drew(frame, "brick3.bmp")) << "the last brick broke in frame " << frame;
        lowest = std::max(lowest, run.ball(frame).second);
    }
    EXPECT_LE(lowest, 96);
    EXPECT_EQ(run.text(4999, "Lives: "), "Lives: 3");
    EXPECT_EQ(run.exitCode, 0);
}

// The loop's path that the editor draws is the game's: from the state the
// game's ball is in, the traced places are those the game draws.
TEST_F(TrapTest, theTracedLoopIsThePathTheGameDraws)
{
    writeGameFiles();
    for (int level = 1; level <= 9; level++)
        writeLevel(level, "Passed over\n1\n\n1\n");
    writeLevel(10, lastStandWithOneBrick);
    harness::recorder().frameLimit = 2000;
    harness::GameResult run = launchAndPut({{1, {0, 408}}}, 1500);
    ASSERT_GE(run.frames.size(), 1400u);

    // A frame whose move to the next is plain: no wall stopped it.
    int from = 1000;
    auto at = [&](int f) { return run.ball(f); };
    while (at(from).first <= 0 || at(from + 1).first <= 0 || at(from).first >= 624 ||
           at(from + 1).first >= 624 || at(from + 1).second <= 0)
        from++;
    int dx = at(from + 1).first - at(from).first;
    int dy = at(from + 1).second - at(from).second;
    std::vector<SDL_Rect> path = traceLoop(readLevelText(lastStandWithOneBrick).level,
                                           at(from).first, at(from).second, dx, dy, 300);
    for (int f = 0; f <= 300; f++)
        ASSERT_EQ(std::make_pair(+path[f].x, +path[f].y), at(from + f)) << "frame " << from + f;
}

// Traced from the state the finder reports, each loop closes on itself, in the
// place the finding says, above the bat.
TEST(TrapFinder, eachReportedLoopClosesWhereItIsSaidToRun)
{
    Level level = readLevelText(lastStandWithOneBrick).level;
    std::vector<Trap> traps = findTraps(level, 10).traps;
    // The game holds this wall's ball for ever (the test above): a finder
    // that reports nothing here is wrong, and the loop below would check nothing.
    ASSERT_FALSE(traps.empty());
    for (const Trap& trap : traps) {
        std::vector<SDL_Rect> path =
            traceLoop(level, trap.x, trap.y, trap.dx, trap.dy, trap.frames);
        ASSERT_EQ(static_cast<int>(path.size()), trap.frames + 1);
        EXPECT_EQ(std::make_pair(+path.back().x, +path.back().y), std::make_pair(trap.x, trap.y));
        int lowest = 0;
        for (const SDL_Rect& ball : path) {
            EXPECT_GE(ball.x, trap.left);
            EXPECT_LE(ball.x + ball.w, trap.right);
            EXPECT_GE(ball.y, trap.top);
            EXPECT_LE(ball.y + ball.h, trap.bottom);
            lowest = std::max<int>(lowest, ball.y);
        }
        EXPECT_EQ(lowest, trap.y) << "the example is the loop's lowest point";
    }
}

// The finder sees that trap from the level alone, and names its steel and the
// brick it misses.
TEST(TrapFinder, findsTheTrapOfTheOldLastStand)
{
    TrapReport report = findTraps(readLevelText(lastStandWithOneBrick).level, 10);
    ASSERT_FALSE(report.traps.empty());
    bool missesTheBrick = false;
    bool bouncesOffRow3 = false;
    for (const Trap& trap : report.traps) {
        missesTheBrick = missesTheBrick || (trap.missed == std::vector<Cell>{{4, 0}});
        for (const Cell& steel : trap.steel)
            bouncesOffRow3 = bouncesOffRow3 || steel.first == 3;
        EXPECT_LE(trap.y + ballExtent, screenHeight - batLift) << "a trap comes down to the bat";
        EXPECT_EQ(std::abs(trap.dy), 8) << "level 10's speed";
    }
    EXPECT_TRUE(missesTheBrick);
    EXPECT_TRUE(bouncesOffRow3);
}

// Without steel there is nothing to loop between; a ball that reaches the
// bat is no trap.
TEST(TrapFinder, noSteelNoTrap)
{
    TrapReport report = findTraps(readLevelText("Open\n2\n1111111111111\n\n0\n").level, 1);
    EXPECT_TRUE(report.traps.empty());
    EXPECT_EQ(report.longFlights, 0);
}

// A loop shut inside a box of steel can never be reached, and is left out.
TEST(TrapFinder, aClosedBoxHoldsNoTrap)
{
    Level level = readLevelText("Box\n11\n1\n\n\n\n\n\n\n\n0009990000000\n0009190000000\n"
                                "0009990000000\n0\n")
                      .level;
    EXPECT_TRUE(findTraps(level, 1).traps.empty());
}

} // namespace
