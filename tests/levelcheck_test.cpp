#include "harness.h"
#include "levelcheck.h"
#include "playtest.h"

#include "main.h"
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

struct CheckCase
{
    const char* name;
    std::map<std::string, std::string> files;
    std::string checked;               // a file, or "." for the whole directory
    std::vector<std::string> findings; // each the start of one finding, in order
};

void PrintTo(const CheckCase& c, std::ostream* os)
{
    *os << c.name;
}

class LevelCheck : public harness::ScratchTest, public ::testing::WithParamInterface<CheckCase>
{
};

TEST_P(LevelCheck, reportsWhatTheGameWouldDoSilently)
{
    for (const auto& [name, content] : GetParam().files)
        harness::writeFile(name, content);
    std::vector<Finding> findings =
        GetParam().checked == "." ? checkLevelDirectory(".") : checkLevelFile(GetParam().checked);
    std::vector<std::string> lines;
    for (const Finding& finding : findings)
        lines.push_back(formatFinding(finding));
    ASSERT_EQ(lines.size(), GetParam().findings.size()) << ::testing::PrintToString(lines);
    for (std::size_t i = 0; i < lines.size(); i++)
        EXPECT_EQ(lines[i].rfind(GetParam().findings[i], 0), 0u)
            << lines[i] << "\ndoes not start with\n"
            << GetParam().findings[i];
}

const std::string full = "1111111111111";

// Eleven rows of armoured bricks: 14,300 points.
std::string armourWall()
{
    std::string rows;
    for (int r = 0; r < 11; r++)
        rows += "8888888888888\n";
    return rows;
}
const std::string next = "Next\n1\n" + full + "\n0\n";

std::string crlf(const std::string& text)
{
    std::string out;
    for (char c : text)
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

std::string rows(int count)
{
    std::string out;
    for (int r = 0; r < count; r++)
        out += full + "\n";
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Table, LevelCheck,
    ::testing::Values(
        CheckCase{
            "sound",
            {{"level1.txt", "Sound\n2\n" + full + "\n" + full + "\n1\n"}, {"level2.txt", next}},
            "level1.txt",
            {}},
        // Short rows are how the editor writes empty cells: no finding.
        CheckCase{"shortRow",
                  {{"level1.txt", harness::firstSteps}, {"level2.txt", next}},
                  "level1.txt",
                  {}},
        CheckCase{"crlfReadsAlike",
                  {{"level1.txt", crlf(harness::firstSteps)}, {"level2.txt", next}},
                  "level1.txt",
                  {}},
        CheckCase{"titleTooLong",
                  {{"level1.txt", std::string(300, 't') + "\n1\n" + full + "\n0\n"}},
                  "level1.txt",
                  {"level1.txt:1: error: title is 300 characters, the game reads 254",
                   "level1.txt:1: error: no breakable bricks",
                   "level1.txt:1: warning: the title covers the score, \"Score: 0\", and the "
                   "lives"}},
        CheckCase{"emptyTitle",
                  {{"level1.txt", "\n1\n" + full + "\n0\n"}},
                  "level1.txt",
                  {"level1.txt:1: warning: empty title"}},
        CheckCase{"rowTooLong",
                  {{"level1.txt", "Long\n2\n" + full + "1\n" + full + "\n1\n"}},
                  "level1.txt",
                  {"level1.txt:3: error: row is 14 cells, the game reads 13; every later line"}},
        CheckCase{"rowCountNotANumber",
                  {{"level1.txt", "T\nab\n1\n1\n"}},
                  "level1.txt",
                  {"level1.txt:1: error: no breakable bricks",
                   "level1.txt:2: error: row count 'ab' is not a number: the game reads 0 rows",
                   "level1.txt:3: error: the follow-on flag says another level follows",
                   "level1.txt:4: note: lines after the follow-on flag are never read"}},
        CheckCase{"rowCountNegative",
                  {{"level1.txt", "T\n-1\n0\n" + full + "\n"}},
                  "level1.txt",
                  {"level1.txt:1: error: no breakable bricks",
                   "level1.txt:2: error: row count -1 is negative",
                   "level1.txt:4: note: lines after"}},
        CheckCase{"rowCountTooLong",
                  {{"level1.txt", "T\n100\n" + full + "\n1\n"}},
                  "level1.txt",
                  {"level1.txt:1: error: no breakable bricks",
                   "level1.txt:2: error: row count '100' is longer than 2 characters: the game "
                   "reads it as 10"}},
        CheckCase{"rowsPastTheWall",
                  {{"level1.txt", "T\n12\n" + rows(12) + "0\n"}},
                  "level1.txt",
                  {"level1.txt:2: warning: row count 12: only the first 11 rows hold bricks"}},
        CheckCase{"fileEndsEarly",
                  {{"level1.txt", "T\n3\n" + full + "\n"}},
                  "level1.txt",
                  {"level1.txt:4: error: the file ends before row 2 of 3"}},
        CheckCase{"cellsThatMakeNoBrick",
                  {{"level1.txt", "T\n1\n1x#0 .\xff\n0\n"}},
                  "level1.txt",
                  {"level1.txt:3: warning: row 1 column 2 holds 'x', which makes no brick",
                   "level1.txt:3: warning: row 1 column 3 holds '#'",
                   "level1.txt:3: warning: row 1 column 6 holds '.'",
                   "level1.txt:3: warning: row 1 column 7 holds byte 0xff"}},
        CheckCase{"noBreakableBricks",
                  {{"level1.txt", "Steel\n1\n9999999999999\n0\n"}},
                  "level1.txt",
                  {"level1.txt:1: error: no breakable bricks: the game passes this level over"}},
        CheckCase{"walledIn",
                  {{"level1.txt", "T\n11\n\n\n\n\n\n\n\n0009990000000\n0009190000000\n"
                                  "0009990000000\n2000000000000\n0\n"}},
                  "level1.txt",
                  {"level1.txt:11: error: the brick at row 9 column 5 is walled in"}},
        // Steel on four sides but open below and to the right: the ball strikes
        // the brick's corner from there, and the brick comes first in the table.
        CheckCase{"reachedAtItsLowerRightCorner",
                  {{"level1.txt", "T\n3\n 9\n919\n 9\n0\n"}},
                  "level1.txt",
                  {}},
        CheckCase{"gateInTheWall",
                  {{"level1.txt", "T\n11\n\n\n\n\n\n\n\n0009990000000\n0009190000000\n"
                                  "0009090000000\n2000000000000\n0\n"}},
                  "level1.txt",
                  {}},
        // A ball in the top right corner bounces between the steel, the top and
        // the right wall and never comes down to the brick below. The flight's
        // and the loops' figures are found again below by the game's own rules.
        CheckCase{
            "trapInACorner",
            {{"level1.txt", "T\n6\n\n0000000000099\n\n\n\n1000000000000\n0\n"}},
            "level1.txt",
            {"level1.txt:1: warning: 2 launches from the bat fly among the steel for over 10 "
             "seconds before the ball comes back; the longest, launched under column 10 "
             "going right, takes 10.8 seconds through rows 1-11, columns 9-13 and below the "
             "wall, off the right wall and the top",
             "level1.txt:4: error: trap: the ball can loop for ever between the steel at row "
             "2 column 12, row 2 column 13 and the walls without coming down to the bat or "
             "touching the bricks at row 6 column 1 (72 loops; one takes 1.7 seconds a round "
             "through rows 1-2, columns 12-13, off the right wall); open or move that steel"}},
        CheckCase{"noTrapAtALaterLevelsSpeed",
                  {{"level4.txt", "T\n6\n\n0000000000009\n\n\n\n1000000000000\n0\n"}},
                  "level4.txt",
                  {}},
        CheckCase{"flagWithoutANextLevel",
                  {{"level1.txt", "T\n1\n" + full + "\n1\n"}},
                  "level1.txt",
                  {"level1.txt:4: error: the follow-on flag says another level follows, but "
                   "there is no level2.txt"}},
        CheckCase{"nextLevelNeverPlayed",
                  {{"level1.txt", "T\n1\n" + full + "\n0\n"}, {"level2.txt", next}},
                  "level1.txt",
                  {"level1.txt:4: warning: level2.txt exists, but this level's follow-on flag "
                   "ends the game"}},
        CheckCase{"flagTooLong",
                  {{"level1.txt", "T\n1\n" + full + "\n12\n"}},
                  "level1.txt",
                  {"level1.txt:4: warning: follow-on flag '12' is longer than one character",
                   "level1.txt:4: error: the follow-on flag says another level follows"}},
        CheckCase{"emptyFile", {{"level1.txt", ""}}, "level1.txt", {"level1.txt:1: error: empty"}},
        CheckCase{"missingFile", {}, "level1.txt", {"level1.txt:1: error: cannot be read"}},
        CheckCase{"directoryWithoutFirstLevel",
                  {{"level2.txt", next}, {"notes.txt", "not a level"}},
                  ".",
                  {"./level1.txt:1: error: missing: the game does not start without its first",
                   "./level2.txt:1: warning: never played: there is no level1.txt, and the game "
                   "stops there"}},
        // Every file past the gap is stranded, not only the first.
        CheckCase{"gapInTheChain",
                  {{"level1.txt", "One\n1\n" + full + "\n1\n"},
                   {"level2.txt", "Two\n1\n" + full + "\n1\n"},
                   {"level4.txt", "Four\n1\n" + full + "\n1\n"},
                   {"level5.txt", next}},
                  ".",
                  {"./level2.txt:4: error: the follow-on flag says another level follows, but "
                   "there is no level3.txt",
                   "./level4.txt:1: warning: never played: there is no level3.txt, and the game "
                   "stops there",
                   "./level5.txt:1: warning: never played: there is no level3.txt, and the game "
                   "stops there"}},
        // The game's font is 8 pixels a character at its size: the score "Score: 70"
        // ends at x 88, the lives begin at x 568, and a title is centred.
        CheckCase{"titleBesideTheScore",
                  {{"level1.txt", std::string(54, 'T') + "\n1\n1\n0\n"}},
                  "level1.txt",
                  {}},
        CheckCase{"titleOverTheScore",
                  {{"level1.txt", std::string(62, 'T') + "\n1\n1\n0\n"}},
                  "level1.txt",
                  {"level1.txt:1: warning: the title covers the score, \"Score: 70\": cut 5 "
                   "characters of its 62 to leave them room"}},
        CheckCase{"titleOverBoth",
                  {{"level1.txt", std::string(70, 'T') + "\n1\n1\n0\n"}},
                  "level1.txt",
                  {"level1.txt:1: warning: the title covers the score, \"Score: 70\", and the "
                   "lives, \"Lives: 3\": cut 13 characters of its 70"}},
        // Level 2 can show the score of both levels, 14370: five digits.
        CheckCase{"titleOverTheWholeGamesScore",
                  {{"level1.txt", "Armour\n11\n" + armourWall() + "1\n"},
                   {"level2.txt", std::string(54, 'T') + "\n1\n1\n0\n"}},
                  ".",
                  {"./level2.txt:1: warning: the title covers the score, \"Score: 14370\""}},
        CheckCase{"soundDirectory",
                  {{"level1.txt", "One\n1\n" + full + "\n1\n"}, {"level2.txt", next}},
                  ".",
                  {}}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

// The corner trap of trapInACorner followed again, not by the checker but by
// the game's own frame: moveBall, then hitBrick on the first brick the ball
// overlaps. A flight is over when the ball's bottom reaches the bat's top line;
// the breakable brick is left out, as it is the one never reached. The checker
// said: 2 launches fly over 10 seconds (500 frames), the longest, under column
// 10 going right, 10.8 seconds (538 to 542 frames of 20 ms, to the tenth);
// 72 loops bounce off both steel bricks without touching the brick below, one
// of them 1.7 seconds (83 to 87 frames) a round within rows 1-2, columns 12-13.
TEST(TrapInACorner, figuresFollowFromTheGamesFrame)
{
    // The shipped sprites: a 16-pixel ball, a 96 x 16 bat, 48 x 32 bricks.
    const int speed = ballSpeedOf(1);
    const int batTop = screenHeight - batLift;
    const SDL_Rect steel[2] = {{wallLeft + 11 * cellWidth, wallTop + cellHeight, 48, 32},
                               {wallLeft + 12 * cellWidth, wallTop + cellHeight, 48, 32}};
    const SDL_Rect below = {wallLeft, wallTop + 5 * cellHeight, 48, 32};
    auto overlaps = [](const SDL_Rect& a, const SDL_Rect& b) {
        return a.x + a.w > b.x && a.x < b.x + b.w && a.y + a.h > b.y && a.y < b.y + b.h;
    };

    // The horizontal speeds that the bat gives, by the spot struck along it.
    std::vector<int> spotSpeed;
    std::set<int> speedSet;
    for (int spot = 0; spot + 16 <= 96; spot++) {
        SDL_Rect ball = {static_cast<Sint16>(spot), static_cast<Sint16>(batTop - 16), 16, 16};
        SDL_Rect bat = {0, static_cast<Sint16>(batTop), 96, 16};
        int dx = 0, dy = speed;
        bounceOffBat(ball, bat, dx, dy);
        spotSpeed.push_back(dx);
        speedSet.insert(dx);
        speedSet.insert(-dx);
    }
    const std::vector<int> dxs(speedSet.begin(), speedSet.end());
    // The ball's heights: a held ball starts at the bat's top less its height
    // and moves by the speed, but the top wall puts it back to 0.
    std::vector<int> ys, yIndex(screenHeight, -1);
    for (int y = 0; y + 16 < batTop; y++)
        if (y % speed == 0 || y % speed == (batTop - 16) % speed) {
            yIndex[y] = static_cast<int>(ys.size());
            ys.push_back(y);
        }
    const int width = screenWidth - 16 + 1;
    const int dxCount = static_cast<int>(dxs.size());
    auto id = [&](int x, int y, int dx, int dy) {
        int d = static_cast<int>(std::find(dxs.begin(), dxs.end(), dx) - dxs.begin());
        return ((x * static_cast<int>(ys.size()) + yIndex[y]) * dxCount + d) * 2 + (dy > 0);
    };
    struct Ball
    {
        int x, y, dx, dy;
    };
    auto decode = [&](int s) {
        Ball b;
        b.dy = s % 2 ? speed : -speed;
        s /= 2;
        b.dx = dxs[s % dxCount];
        s /= dxCount;
        b.y = ys[s % ys.size()];
        b.x = s / static_cast<int>(ys.size());
        return b;
    };
    const int back = -1;
    // One frame from a state: the next, or back; hit is the steel struck, or -1.
    auto frame = [&](Ball b, int& hit) {
        SDL_Rect ball = {static_cast<Sint16>(b.x), static_cast<Sint16>(b.y), 16, 16};
        moveBall(ball, b.dx, b.dy, screenWidth, screenHeight);
        hit = -1;
        if (ball.y + ballExtent >= batTop)
            return back;
        for (int s = 0; s < 2 && hit < 0; s++)
            if (hitBrick(ball, steel[s], b.dx, b.dy))
                hit = s;
        return id(ball.x, ball.y, b.dx, b.dy);
    };

    const int count = width * static_cast<int>(ys.size()) * dxCount * 2;
    std::vector<int> next(count);
    for (int s = 0; s < count; s++) {
        int hit;
        next[s] = frame(decode(s), hit);
    }
    // The loops: each state has one next, so they are the cycles of next.
    std::vector<char> mark(count, 0), onLoop(count, 0);
    int loops = 0;
    std::vector<int> rounds;
    for (int start = 0; start < count; start++) {
        std::vector<int> path;
        int s = start;
        while (s != back && !mark[s]) {
            mark[s] = 1;
            path.push_back(s);
            s = next[s];
        }
        if (s != back && mark[s] == 1) {
            std::set<int> struck;
            bool touches = false, outsideSteel = false;
            int frames = 0, left = screenWidth, top = screenHeight, right = 0, bottom = 0;
            int t = s;
            do {
                Ball b = decode(t);
                SDL_Rect at = {static_cast<Sint16>(b.x), static_cast<Sint16>(b.y), 16, 16};
                touches = touches || overlaps(at, below);
                // Inside the steel's two cells (the right margin with them) no ball gets.
                outsideSteel = outsideSteel || b.x < steel[0].x || b.y < steel[0].y ||
                               b.y + 16 > steel[0].y + steel[0].h;
                left = std::min(left, b.x);
                top = std::min(top, b.y);
                right = std::max(right, b.x + 16);
                bottom = std::max(bottom, b.y + 16);
                int hit;
                frame(b, hit);
                if (hit >= 0)
                    struck.insert(hit);
                onLoop[t] = 1;
                t = next[t];
                frames++;
            } while (t != s);
            if (struck.size() == 2 && !touches && outsideSteel) {
                loops++;
                if (left >= steel[0].x && right <= screenWidth && top >= wallTop &&
                    bottom <= steel[0].y + steel[0].h)
                    rounds.push_back(frames);
            }
        }
        for (int p : path)
            mark[p] = 2;
    }
    EXPECT_EQ(loops, 72);
    EXPECT_NE(std::find_if(rounds.begin(), rounds.end(),
                           [](int frames) { return frames >= 83 && frames <= 87; }),
              rounds.end())
        << "no loop of 1.7 seconds within rows 1-2, columns 12-13: "
        << ::testing::PrintToString(rounds);

    // The launches: a ball on the bat's upper half, at any height it can be
    // there, struck at any spot of the bat wherever the bat can be.
    int longFlights = 0, longest = 0;
    Ball longestLaunch{};
    for (int y = batTop - 16; y <= batTop - 16 + 8; y++) {
        if (y % speed != 0 && y % speed != (batTop - 16) % speed)
            continue;
        for (int x = 0; x + 16 <= screenWidth; x++) {
            std::set<int> launched;
            for (int spot = 0; spot < static_cast<int>(spotSpeed.size()); spot++)
                if (x - spot >= 0 && x - spot + 96 <= screenWidth)
                    launched.insert(spotSpeed[spot]);
            for (int dx : launched) {
                int hit, flight = 1;
                int s = frame({x, y, dx, -speed}, hit);
                while (s != back && !onLoop[s]) {
                    s = next[s];
                    flight++;
                }
                if (s != back)
                    continue; // caught in a loop: never back
                longFlights += flight > 500;
                if (flight > longest) {
                    longest = flight;
                    longestLaunch = {x, y, dx, -speed};
                }
            }
        }
    }
    EXPECT_EQ(longFlights, 2);
    EXPECT_GE(longest, 538);
    EXPECT_LE(longest, 542);
    EXPECT_GT(longestLaunch.dx, 0) << "going right";
    int centre = longestLaunch.x + 8;
    EXPECT_GE(centre, wallLeft + 9 * cellWidth) << "under column 10";
    EXPECT_LT(centre, wallLeft + 10 * cellWidth) << "under column 10";
}

} // namespace

namespace {

class HugeLevelFile : public harness::ScratchTest
{
};

// A level file of gigabytes (sparse here, so that the test costs nothing) is
// read from its start only, as the game reads it: the same level, a warning
// from the checker, and no memory to match the file's size.
TEST_F(HugeLevelFile, isReadFromItsStartAsTheGameReadsIt)
{
    const std::string level = "Big\n1\n1111111111111\n0\n";
    harness::writeFile("level1.txt", level);
    ASSERT_EQ(truncate("level1.txt", 2LL << 30), 0);
    bool cut = false;
    LevelText read = readLevelFile("level1.txt", &cut);
    EXPECT_TRUE(cut);
    EXPECT_TRUE(read.level == readLevelText(level).level);
    EXPECT_EQ(read.level.breakableBricks(), 13);
    std::vector<ChainLevel> chain = readChain(".");
    ASSERT_EQ(chain.size(), 1u);
    EXPECT_TRUE(chain[0].level == read.level);
    std::vector<std::string> warnings;
    for (const Finding& finding : checkLevelFile("level1.txt"))
        if (finding.severity == Severity::warning)
            warnings.push_back(finding.message);
    EXPECT_EQ(warnings, std::vector<std::string>{"is larger than 1 MiB: the game reads only its "
                                                 "start, and so does the checker"});
    bool small = true;
    readLevelFile("level1.txt", &small);
    harness::writeFile("level2.txt", level);
    readLevelFile("level2.txt", &small);
    EXPECT_FALSE(small);
}

} // namespace
