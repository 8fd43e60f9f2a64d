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
