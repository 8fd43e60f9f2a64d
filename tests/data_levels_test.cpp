// The level sets that ship in data/sets/: each a chain that the game plays
// through to its end.
#include "Brick.h"
#include "harness.h"
#include "main.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Each shipped set is copied in before every test of that set.
class DataLevels : public harness::LoaderTest, public ::testing::WithParamInterface<std::string>
{
  protected:
    void SetUp() override
    {
        LoaderTest::SetUp();
        harness::copyLevels(GetParam());
    }
};

std::string levelName(int level)
{
    return "level" + std::to_string(level) + ".txt";
}

TEST_P(DataLevels, formAChainWhereEveryLevelCanBeCleared)
{
    int level = 1;
    bool moreLevels = true;
    // loadLevel returns the level's follow-on flag, so the loop follows the chain as the game
    // does.
    for (; moreLevels; level++) {
        SCOPED_TRACE(levelName(level));
        ASSERT_TRUE(std::filesystem::exists(levelName(level)));
        SDL_Surface* levelTitle = nullptr;
        unsigned bricksLeft = 0;
        unsigned brickCount = 0;
        moreLevels =
            loadLevel(level, levelTitle, font, brickSprites, bricksLeft, bricks, brickCount);
        EXPECT_NE(levelTitle, nullptr) << "no title";
        EXPECT_GT(bricksLeft, 0u) << "nothing to break";
        SDL_FreeSurface(levelTitle);
    }
    // The loop stepped one past the last level played.
    int levels = level - 1;
    EXPECT_GE(levels, 8);
    EXPECT_LE(levels, 12);
    // A file after the last played level would never be reached.
    EXPECT_FALSE(std::filesystem::exists(levelName(level))) << "a level that is never played";
}

TEST_P(DataLevels, noLineExceedsItsField)
{
    // std::getline strips only '\n', so a CR LF file fails these lengths; for example, its flag
    // line would be 2 characters.
    for (int level = 1; std::filesystem::exists(levelName(level)); level++) {
        SCOPED_TRACE(levelName(level));
        std::ifstream file(levelName(level));
        std::string line;
        ASSERT_TRUE(std::getline(file, line));
        EXPECT_LE(line.size(), 254u);
        ASSERT_TRUE(std::getline(file, line));
        EXPECT_LE(line.size(), 2u);
        // The second line is the row count, telling how many row lines to read.
        int rows = std::stoi(line);
        for (int r = 0; r < rows; r++) {
            ASSERT_TRUE(std::getline(file, line));
            EXPECT_LE(line.size(), 13u) << "row " << r + 1;
        }
        ASSERT_TRUE(std::getline(file, line));
        EXPECT_EQ(line.size(), 1u);
    }
}

// Sets are named set1, set2 and so on by their index.
INSTANTIATE_TEST_SUITE_P(Shipped, DataLevels, ::testing::ValuesIn(harness::shippedSets()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return "set" + std::to_string(info.index + 1);
                         });

class DataLevelSets : public harness::LoaderTest
{
};

TEST_F(DataLevelSets, useEveryKindOfBrick)
{
    // A kind is seen when a loaded brick's sprite is that kind's entry in brickSprites.
    bool kinds[9] = {};
    ASSERT_GE(harness::shippedSets().size(), 4u);
    for (const std::string& set : harness::shippedSets()) {
        harness::copyLevels(set);
        bool moreLevels = true;
        for (int level = 1; moreLevels; level++) {
            SDL_Surface* levelTitle = nullptr;
            unsigned bricksLeft = 0;
            unsigned brickCount = 0;
            moreLevels =
                loadLevel(level, levelTitle, font, brickSprites, bricksLeft, bricks, brickCount);
            SDL_FreeSurface(levelTitle);
            for (unsigned i = 0; i < brickCount; i++)
                for (int k = 0; k < 9; k++)
                    kinds[k] = kinds[k] || bricks[i]->getSprite() == brickSprites[k];
        }
        // Removes level1.txt upward until a removal fails, so a shorter next set cannot be chained
        // into the previous set's leftover files.
        for (int n = 1; std::filesystem::remove(levelName(n)); n++) {
        }
    }
    for (int k = 0; k < 9; k++)
        EXPECT_TRUE(kinds[k]) << "no brick of kind " << k + 1;
}

} // namespace
