// The level-file model that the checker and the editor share: how it reads a
// file, when the game's reading differs from the text, and that what it
// writes is read by the game's own loadLevel as exactly the level it wrote.
#include "Brick.h"
#include "harness.h"
#include "levelfile.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using harness::recorder;

namespace {

// What the game's loadLevel makes of a file: title, bricks and flag.
struct GameReading
{
    std::string title;
    std::vector<std::string> bricks; // "x,y,kind" in table order
    bool moreLevels = false;

    bool operator==(const GameReading& other) const
    {
        return title == other.title && bricks == other.bricks && moreLevels == other.moreLevels;
    }
};

std::ostream& operator<<(std::ostream& os, const GameReading& reading)
{
    os << "title '" << reading.title << "', flag " << reading.moreLevels << ", bricks";
    for (const std::string& brick : reading.bricks)
        os << " " << brick;
    return os;
}

// The reading that a level should give: its bricks at the game's positions.
GameReading expectedReading(const Level& level)
{
    // Cells are walked row by row, left to right, which is also the order loadLevel fills its
    // table in, so the vectors compare element by element. A brick in row 2, column 3 becomes
    // "x,y,k" with x = wallLeft + 3·cellWidth, y = wallTop + 2·cellHeight, and k the cell's own
    // character.
    GameReading out;
    out.title = level.title;
    out.moreLevels = level.moreLevels;
    for (int r = 0; r < wallRows; r++)
        for (int c = 0; c < wallColumns; c++)
            if (isBrickCell(level.cells[r][c]))
                out.bricks.push_back(std::to_string(wallLeft + cellWidth * c) + "," +
                                     std::to_string(wallTop + cellHeight * r) + "," +
                                     level.cells[r][c]);
    return out;
}

class LevelFileTest : public harness::LoaderTest
{
  protected:
    // The bytes go to level1.txt and loadLevel(1, …) reads them with the fixture's font, sprites
    // and brick table. The recorder's rendered list is cleared first so that its last entry can
    // only be text drawn during this load, which is taken as the title.
    GameReading readAsTheGame(const std::string& bytes)
    {
        harness::writeFile("level1.txt", bytes);
        recorder().rendered.clear();
        SDL_Surface* title = nullptr;
        unsigned bricksLeft = 0;
        unsigned brickCount = 0;
        GameReading out;
        // loadLevel's return value is the follow-on flag.
        out.moreLevels = loadLevel(1, title, font, brickSprites, bricksLeft, bricks, brickCount);
        SDL_FreeSurface(title);
        // "?" stands for a load that rendered no text at all.
        out.title = recorder().rendered.empty() ? "?" : recorder().rendered.back();
        for (unsigned i = 0; i < brickCount; i++) {
            // A brick's kind is recovered by finding its sprite among brickSprites: index k gives
            // '1' + k, and a sprite matching none stays '?'.
            char kind = '?';
            for (int k = 0; k < brickKinds; k++)
                if (bricks[i]->getSprite() == brickSprites[k])
                    kind = static_cast<char>('1' + k);
            out.bricks.push_back(std::to_string(bricks[i]->getRect()->x) + "," +
                                 std::to_string(bricks[i]->getRect()->y) + "," + kind);
        }
        return out;
    }
};

// Rows may be shorter than the wall and fewer than its rows; cells they do not reach are left as
// Level leaves them.
Level levelOf(const std::string& title, const std::vector<std::string>& rows, bool more)
{
    Level level;
    level.title = title;
    level.moreLevels = more;
    for (std::size_t r = 0; r < rows.size(); r++)
        for (std::size_t c = 0; c < rows[r].size(); c++)
            level.cells[r][c] = rows[r][c] == ' ' ? '0' : rows[r][c];
    return level;
}

// ---------------------------------------------------------------- writing

struct WriteCase
{
    const char* name;
    Level level;
    // Chooses "\r\n" rather than "\n" for every line the writer emits.
    bool crlf;
    std::string text;
};

// Lets gtest show a case by its name rather than by its bytes.
void PrintTo(const WriteCase& c, std::ostream* os)
{
    *os << c.name;
}

class Writing : public ::testing::TestWithParam<WriteCase>
{
};

TEST_P(Writing, givesTheShortestTextOfTheLevel)
{
    EXPECT_EQ(writeLevel(GetParam().level, GetParam().crlf), GetParam().text);
}

// Each expected text is title, row count, rows, flag. A row stops after its last brick, and the
// count stops at the last row holding one. In the third case only the third of five rows has a
// brick, so the count is 3. A wall with no bricks still gets a count of 1 and one empty row.
INSTANTIATE_TEST_SUITE_P(
    Table, Writing,
    ::testing::Values(
        WriteCase{"emptyWallHasOneEmptyRow", levelOf("Nothing", {}, false), false,
                  "Nothing\n1\n\n0\n"},
        WriteCase{"rowsEndAfterTheirLastBrick", levelOf("A", {"1  2", "", " 9"}, true), false,
                  "A\n3\n1002\n\n09\n1\n"},
        WriteCase{"countStopsAtTheLastRowWithABrick", levelOf("B", {"", "", "8", "", ""}, false),
                  false, "B\n3\n\n\n8\n0\n"},
        WriteCase{"fullWall", levelOf("Full", std::vector<std::string>(11, "1234567891234"), false),
                  false,
                  "Full\n11\n" +
                      [] {
                          // Eleven full rows of thirteen cells, the largest wall the reader
                          // accepts.
                          std::string rows;
                          for (int r = 0; r < 11; r++)
                              rows += "1234567891234\n";
                          return rows;
                      }() +
                      "0\n"},
        WriteCase{"crlfKeepsItsLineEnds", levelOf("C", {"11"}, true), true,
                  "C\r\n1\r\n11\r\n1\r\n"},
        WriteCase{"emptyTitle", levelOf("", {"7"}, false), false, "\n1\n7\n0\n"}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return info.param.name; });

// ---------------------------------------------------------------- reading

struct DifferenceCase
{
    const char* name;
    std::string text;
    std::string reason; // the start of the reason, or "" when the game reads the text as written
};

void PrintTo(const DifferenceCase& c, std::ostream* os)
{
    *os << c.name;
}

class Difference : public ::testing::TestWithParam<DifferenceCase>
{
};

TEST_P(Difference, saysWhereTheGameReadsOtherThanTheText)
{
    // The text goes through the model's reader first; the reason is then judged on that reading.
    std::string reason = differenceFromText(readLevelText(GetParam().text));
    // rfind(prefix, 0) can only match at position 0, so the second check asserts that the reason
    // starts with the expected words.
    if (GetParam().reason.empty())
        EXPECT_EQ(reason, "");
    else
        EXPECT_EQ(reason.rfind(GetParam().reason, 0), 0u) << reason;
}

// Thirteen cells, a full row: the longRow case appends a fourteenth.
const std::string row13 = "1111111111111";

// The cases with an empty reason are ones the game reads as written: a missing or odd flag line,
// blank lines after the flag, a Latin-1 title byte and a leading zero in the count. A title of 254
// bytes passes while 255 does not, and a 13-cell row passes while 14 does not.
INSTANTIATE_TEST_SUITE_P(
    Table, Difference,
    ::testing::Values(
        DifferenceCase{"plain", "T\n2\n1 1\n90\n1\n", ""},
        DifferenceCase{"crlf", "T\r\n1\r\n11\r\n0\r\n", ""},
        DifferenceCase{"noFlagLine", "T\n1\n11\n", ""},
        DifferenceCase{"flagOtherThanOne", "T\n1\n11\nx\n", ""},
        DifferenceCase{"blankLinesAfterTheFlag", "T\n1\n11\n0\n\n  \n", ""},
        DifferenceCase{"latin1Title", "Caf\xe9\n1\n11\n0\n", ""},
        DifferenceCase{"leadingZeroCount", "T\n01\n11\n0\n", ""},
        DifferenceCase{"emptyFile", "", "the file is empty"},
        DifferenceCase{"longTitle", std::string(255, 'x') + "\n1\n11\n0\n",
                       "line 1 (the title) is longer than 254"},
        DifferenceCase{"titleOf254", std::string(254, 'x') + "\n1\n11\n0\n", ""},
        DifferenceCase{"tabInTitle", "A\tB\n1\n11\n0\n", "the title holds a control character"},
        DifferenceCase{"longCount", "T\n100\n11\n0\n", "line 2 (the row count) is longer"},
        DifferenceCase{"signedCount", "T\n+1\n11\n0\n", "the row count '+1' is not a plain number"},
        DifferenceCase{"negativeCount", "T\n-1\n0\n", "the row count '-1' is not a plain number"},
        DifferenceCase{"blankInCount", "T\n 1\n11\n0\n", "the row count ' 1' is not"},
        DifferenceCase{"missingCount", "T\n", "the row count '' is not a plain number"},
        DifferenceCase{"rowsPastTheEleventh", "T\n12\n" + std::string(12, '\n') + "0\n",
                       "the row count 12 is more than 11"},
        DifferenceCase{"fileEndsInTheRows", "T\n3\n11\n", "the file ends before its rows do"},
        DifferenceCase{"longRow", "T\n1\n" + row13 + "1\n0\n", "line 3 (a row) is longer than 13"},
        DifferenceCase{"row13", "T\n1\n" + row13 + "\n0\n", ""},
        DifferenceCase{"letterInARow", "T\n1\n1a1\n0\n", "line 3 holds a cell other than"},
        DifferenceCase{"highByteInARow", "T\n1\n1\xe9\n0\n", "line 3 holds a cell other than"},
        DifferenceCase{"longFlag", "T\n1\n11\n10\n", "line 4 (the follow-on flag) is longer"},
        DifferenceCase{"textAfterTheFlag", "T\n1\n11\n0\nmore\n",
                       "there is text after the follow-on flag"}),
    [](const ::testing::TestParamInfo<DifferenceCase>& info) { return info.param.name; });

TEST(LevelText, readsTheLevelAsTheGameDoes)
{
    // The space and the 'a' in the first row both read as '0', as the expected level shows, and
    // the CRLF line ends are noticed.
    LevelText text = readLevelText("Mixed\r\n3\r\n1 a9\r\n\r\n0000000000008\r\n1\r\n");
    EXPECT_TRUE(text.crlf);
    Level expected = levelOf("Mixed", {"1009", "", "0000000000008"}, true);
    EXPECT_TRUE(text.level == expected);
    // Of the three brick cells, two count as breakable.
    EXPECT_EQ(text.level.breakableBricks(), 2);
    EXPECT_EQ(text.level.points(), 170);
}

// ---------------------------------------------------------------- round trip

// Any level, written, reads in the game as exactly that level.
TEST_F(LevelFileTest, randomLevelsReadBackExactly)
{
    // A fixed seed makes every run draw the same 2000 levels, so a failure can be reproduced.
    std::mt19937 random(20261212);
    const int levels = 2000;
    for (int n = 0; n < levels; n++) {
        Level level;
        // One title in three is up to 254 bytes long, the most the reader accepts; the rest are
        // shorter than 40.
        int titleLength = static_cast<int>(random() % 3 == 0 ? random() % 255 : random() % 40);
        for (int i = 0; i < titleLength; i++) {
            // Bytes run from 32 to 255; 127 is swapped for 'x', leaving no control character in
            // the title.
            unsigned byte = 32 + random() % 224;
            if (byte == 127)
                byte = 'x';
            level.title += static_cast<char>(byte);
        }
        // Density is a percentage from 0 to 100, so walls range from empty to full; each brick
        // gets a kind from '1' to '9'.
        int density = static_cast<int>(random() % 101);
        for (auto& row : level.cells)
            for (char& cell : row)
                cell = static_cast<int>(random() % 100) < density
                           ? static_cast<char>('1' + random() % 9)
                           : '0';
        level.moreLevels = random() % 2 == 0;
        bool crlf = random() % 2 == 0;

        std::string text = ::writeLevel(level, crlf);
        // The written text must satisfy the game's reader, the model's reader, the difference
        // check and the CRLF detection.
        ASSERT_EQ(readAsTheGame(text), expectedReading(level)) << "level " << n << ":\n" << text;
        LevelText read = readLevelText(text);
        ASSERT_TRUE(read.level == level) << text;
        ASSERT_EQ(differenceFromText(read), "") << text;
        ASSERT_EQ(read.crlf, crlf);
    }
}

// The shipped levels, read by the model and written again, read in the game
// as they did before.
TEST_F(LevelFileTest, shippedLevelsReadBackExactly)
{
    // Levels of a set are taken from level1.txt upward and stop at the first number with no file.
    for (const std::string& set : harness::shippedSets())
        for (int n = 1; std::filesystem::exists(set + "/level" + std::to_string(n) + ".txt"); n++) {
            std::string name = set + "/level" + std::to_string(n) + ".txt";
            // Binary mode keeps CRLF bytes as they are on disk, so the model sees the same bytes
            // as the game.
            std::ifstream file(name, std::ios::binary);
            std::stringstream bytes;
            bytes << file.rdbuf();
            GameReading original = readAsTheGame(bytes.str());
            LevelText read = readLevelText(bytes.str());
            EXPECT_EQ(differenceFromText(read), "") << name;
            // Both the rewritten file and the model's own reading must match the game's reading of
            // the original bytes.
            EXPECT_EQ(readAsTheGame(::writeLevel(read.level, read.crlf)), original) << name;
            EXPECT_EQ(expectedReading(read.level), original) << name;
        }
}

// Every program reads a level's number from its file name by this one rule,
// which the game's own name for level N and the set file's six digits fix.
TEST(LevelFileNumber, readsOnlyTheNamesTheGameOpens)
{
    // Only "level", a number from 1 to 999999 with no sign or leading zero, and ".txt" give a
    // number; every other name gives 0.
    const std::pair<const char*, int> cases[] = {
        {"level1.txt", 1},       {"level42.txt", 42},    {"level999999.txt", 999999},
        {"level1000000.txt", 0}, {"level0.txt", 0},      {"level01.txt", 0},
        {"level.txt", 0},        {"level1.txt.orig", 0}, {"Level1.txt", 0},
        {"level-1.txt", 0},      {"level+1.txt", 0},     {"level1a.txt", 0},
        {"level 1.txt", 0},      {"xlevel1.txt", 0},     {"", 0}};
    for (const auto& [name, number] : cases)
        EXPECT_EQ(levelFileNumber(name), number) << name;
    // levelFileName and levelFileNumber must invert each other.
    for (int n : {1, 9, 10, 123456})
        EXPECT_EQ(levelFileNumber(levelFileName(n)), n);
}

} // namespace
