/*
 * Tests loadBaseGraphics, which fills the bat, the ball and nine brick slots from BMP files in the
 * scratch directory, against a real 640 × 480 screen under the dummy driver. Each test writes
 * sprites through the harness, damages or replaces some of them, calls load() and then reads the
 * recorder's list of opened files and surface names to see how far loading got. Every slot starts
 * at the untouched sentinel, so a test can tell a slot the loader never reached from one it set to
 * null. A parameterised suite runs one stop-there check over a table of broken brick5.bmp files.
 */
#include "harness.h"
#include "main.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using harness::makeBmp;
using harness::recorder;
using harness::writeFile;

namespace {

// Never dereferenced: a non-null address no loader returns, so tests can tell an unwritten slot
// from a null one, and TearDown frees only the others.
SDL_Surface* const untouched = reinterpret_cast<SDL_Surface*>(0x1);

class GraphicsTest : public harness::ScratchTest
{
  protected:
    void SetUp() override
    {
        ScratchTest::SetUp();
        // The screen's pixel format is what load() and red() map colours through, so video must be
        // up before either is used.
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
        screen = SDL_SetVideoMode(640, 480, 32, SDL_SWSURFACE);
        ASSERT_NE(screen, nullptr);
        for (SDL_Surface*& sprite : brickSprites)
            sprite = untouched;
        // Leaves only the loader's own file opens in the list that the tests compare against.
        recorder().opened.clear();
    }

    void TearDown() override
    {
        for (SDL_Surface* sprite : {bat, ball})
            if (sprite != untouched)
                SDL_FreeSurface(sprite);
        for (SDL_Surface* sprite : brickSprites)
            if (sprite != untouched)
                SDL_FreeSurface(sprite);
        SDL_Quit();
        ScratchTest::TearDown();
    }

    bool load() { return loadBaseGraphics(screen->format, bat, ball, brickSprites); }

    static bool keyed(SDL_Surface* sprite, Uint32 key)
    {
        // True only when the key flag is set and the stored key equals the screen's mapping of the
        // colour; a null sprite is never keyed.
        return sprite && (sprite->flags & SDL_SRCCOLORKEY) && sprite->format->colorkey == key;
    }

    Uint32 red() const { return SDL_MapRGB(screen->format, 255, 0, 0); }

    SDL_Surface* screen = nullptr;
    SDL_Surface* bat = untouched;
    SDL_Surface* ball = untouched;
    SDL_Surface* brickSprites[9];
};

// Bat, ball, then brick1 to brick9: the order in which the tests expect the loader to open the
// files.
std::vector<std::string> allNames()
{
    std::vector<std::string> names = {"bat.bmp", "ball.bmp"};
    for (int i = 1; i <= 9; i++)
        names.push_back("brick" + std::to_string(i) + ".bmp");
    return names;
}

TEST_F(GraphicsTest, loadsAllElevenAndKeysThemOnRed)
{
    writeSprites();
    ASSERT_TRUE(load());
    EXPECT_EQ(recorder().opened, allNames());
    EXPECT_TRUE(keyed(bat, red()));
    EXPECT_TRUE(keyed(ball, red()));
    EXPECT_EQ(bat->w, 96);
    EXPECT_EQ(ball->h, 16);
    for (int i = 0; i < 9; i++) {
        EXPECT_TRUE(keyed(brickSprites[i], red())) << i;
        // The harness tags each decoded surface with the file it was read from, so this checks
        // that brick i+1 landed in slot i.
        EXPECT_EQ(recorder().names[brickSprites[i]], "brick" + std::to_string(i + 1) + ".bmp");
    }
}

TEST_F(GraphicsTest, missingBatStopsBeforeTheBall)
{
    writeSprites();
    std::remove("bat.bmp");
    EXPECT_FALSE(load());
    EXPECT_EQ(bat, nullptr);
    // Loading stops at the first failure: the ball is never opened, so its slot keeps the
    // sentinel.
    EXPECT_EQ(ball, untouched);
    for (SDL_Surface* sprite : brickSprites)
        EXPECT_EQ(sprite, untouched);
    EXPECT_EQ(recorder().opened, std::vector<std::string>{"bat.bmp"});
}

struct BrokenFile
{
    const char* name;
    bool present;
    std::string content;
};

// Lets gtest print a case by its name rather than by its bytes.
void PrintTo(const BrokenFile& f, std::ostream* os)
{
    *os << f.name;
}

class BrokenBrickFive : public GraphicsTest, public ::testing::WithParamInterface<BrokenFile>
{
};

// Whatever is wrong with brick5.bmp, loading stops there and nothing gets a key.
TEST_P(BrokenBrickFive, stopsThereWithoutKeys)
{
    writeSprites();
    std::remove("brick5.bmp");
    if (GetParam().present)
        writeFile("brick5.bmp", GetParam().content);
    EXPECT_FALSE(load());
    std::vector<std::string> opened = allNames();
    // Seven opens: bat, ball and brick1 to brick5; brick6 onward is never tried.
    opened.resize(7);
    EXPECT_EQ(recorder().opened, opened);
    ASSERT_NE(bat, nullptr);
    ASSERT_NE(ball, nullptr);
    EXPECT_FALSE(bat->flags & SDL_SRCCOLORKEY);
    EXPECT_FALSE(ball->flags & SDL_SRCCOLORKEY);
    // Bricks 1 to 4 did load, yet the test requires that none of them carries a key once a later
    // image has failed.
    for (int i = 0; i < 4; i++) {
        ASSERT_NE(brickSprites[i], nullptr);
        ASSERT_NE(brickSprites[i], untouched);
        EXPECT_FALSE(brickSprites[i]->flags & SDL_SRCCOLORKEY);
    }
    EXPECT_EQ(brickSprites[4], nullptr);
    for (int i = 5; i < 9; i++)
        EXPECT_EQ(brickSprites[i], untouched);
}

// A BMP header whose bit count SDL keeps in a byte: 8193 comes out as a 1-bit
// image without a palette, which SDL's blitter cannot draw.
std::string bitCountOutsideTheFormat()
{
    std::string bmp = makeBmp(16, 16, [](int, int) { return 0x808080u; });
    bmp[28] = 0x01;
    bmp[29] = 0x20;
    return bmp;
}

// A header 1,056,974,886 pixels wide and 65,527 rows tall, top-down.
std::string hugeDimensions()
{
    std::string bmp = makeBmp(1, 1, [](int, int) { return 0u; });
    const char size[] = {0x26, 0x28, 0x00, 0x3f, 0x09, 0x00, '\xff', '\xff'};
    // Offset 18 is where the info header's width begins; these eight bytes cover the width and the
    // height.
    bmp.replace(18, 8, size, 8);
    return bmp;
}

// 2,147,483,647 pixels square at 32 bits: a size in bytes past any integer.
std::string hugeRowsOfHugeRows()
{
    std::string bmp = makeBmp(1, 1, [](int, int) { return 0u; });
    const char size[] = {'\xff', '\xff', '\xff', 0x7f, '\xff', '\xff', '\xff', 0x7f, 1, 0, 32, 0};
    // Twelve bytes from offset 18: width, height, planes and bit count.
    bmp.replace(18, 12, size, 12);
    return bmp;
}

std::string withHeight(std::string bmp, Uint32 height)
{
    for (int i = 0; i < 4; i++)
        bmp[22 + i] = static_cast<char>(height >> 8 * i);
    return bmp;
}

// Each case's name field becomes the test's name, so names must be unique identifiers; oneRowShort
// keeps 54 + 15 × 48 bytes, one 48-byte row fewer than its 16 rows need.
INSTANTIATE_TEST_SUITE_P(
    Table, BrokenBrickFive,
    ::testing::Values(
        BrokenFile{"missing", false, ""}, BrokenFile{"zeroBytes", true, ""},
        BrokenFile{"text", true, "not a picture\n"},
        BrokenFile{"truncated", true, makeBmp(48, 32, [](int, int) { return 0u; }).substr(0, 60)},
        BrokenFile{"bitCountOutsideTheFormat", true, bitCountOutsideTheFormat()},
        BrokenFile{"moreMemoryThanThereIs", true, hugeDimensions()},
        // SDL read past its pixels when drawing this one...
        BrokenFile{"mostNegativeHeight", true,
                   withHeight(makeBmp(16, 16, [](int, int) { return 0u; }), 0x80000000u)},
        // ...and allocated 12 GB for this one under sdl12-compat.
        BrokenFile{"rowsPastTheEnd", true,
                   withHeight(makeBmp(9, 2, [](int, int) { return 0u; }), 0x3d000002u)},
        BrokenFile{"rowsTimesRowBytesOverflow", true, hugeRowsOfHugeRows()},
        BrokenFile{"oneRowShort", true,
                   makeBmp(16, 16, [](int, int) { return 0u; }).substr(0, 54 + 15 * 48)}),
    [](const ::testing::TestParamInfo<BrokenFile>& info) { return std::string(info.param.name); });

TEST_F(GraphicsTest, namesAreExactAndLowerCase)
{
    writeSprites();
    // The loader must ask for ball.bmp exactly; a file named Ball.bmp does not satisfy it.
    std::rename("ball.bmp", "Ball.bmp");
    EXPECT_FALSE(load());
    EXPECT_EQ(ball, nullptr);
}

// Top-down rows and bytes after the last row are both plain BMP.
TEST_F(GraphicsTest, topDownAndTrailingBytesAreAccepted)
{
    writeSprites();
    // Row y = 0, the picture's top, is green; makeBmp stores it last and the black row first.
    std::string bottomUp = makeBmp(2, 2, [](int, int y) { return y == 0 ? 0x00ff00u : 0u; });
    // Height -2 marks the same bytes as top-down, so the first stored row, the black one, becomes
    // the top.
    writeFile("ball.bmp", withHeight(bottomUp, static_cast<Uint32>(-2)));
    // A hundred bytes after the pixels must not make the load fail.
    writeFile("bat.bmp", bottomUp + std::string(100, 'x'));
    ASSERT_TRUE(load());
    SDL_LockSurface(ball);
    const Uint8* pixels = static_cast<const Uint8*>(ball->pixels);
    Uint32 bottomRowFirst = 0;
    // Copies only BytesPerPixel bytes, the top-left pixel, whatever the surface's depth.
    std::memcpy(&bottomRowFirst, pixels, ball->format->BytesPerPixel);
    SDL_UnlockSurface(ball);
    // Read top-down, the file's first row (green in a bottom-up file) is at the top.
    Uint8 r, g, b;
    SDL_GetRGB(bottomRowFirst, ball->format, &r, &g, &b);
    // Green zero means the black row is on top, so the sign of the height was honoured.
    EXPECT_EQ(g, 0);
    EXPECT_EQ(ball->h, 2);
    EXPECT_EQ(bat->h, 2);
}

TEST_F(GraphicsTest, imagesOfAnySizeAreAccepted)
{
    harness::SpriteSizes odd;
    // A width of 1 and one of 333 give row strides of 4 and 1000 bytes, so the row padding is
    // exercised.
    odd.batW = 1;
    odd.ballW = 333;
    odd.brickH = 7;
    writeSprites(odd);
    EXPECT_TRUE(load());
    EXPECT_EQ(ball->w, 333);
}

// Only the exact red is see-through: a near red, and every other colour, is drawn.
TEST_F(GraphicsTest, pureRedIsTransparent)
{
    writeSprites();
    writeFile("ball.bmp", makeBmp(3, 1, [](int x, int) {
                  return x == 0 ? 0xff0000u : x == 1 ? 0xfe0000u : 0x00ff00u;
              }));
    ASSERT_TRUE(load());
    Uint32 blue = SDL_MapRGB(screen->format, 0, 0, 255);
    SDL_FillRect(screen, nullptr, blue);
    // Only x and y matter for a blit destination; the width and height are ignored.
    SDL_Rect at = {10, 10, 0, 0};
    SDL_BlitSurface(ball, nullptr, screen, &at);
    SDL_LockSurface(screen);
    // Rows are pitch bytes apart, which may exceed 640 × 4, so the row is located through the
    // pitch.
    Uint32* row =
        reinterpret_cast<Uint32*>(static_cast<Uint8*>(screen->pixels) + 10 * screen->pitch);
    // Pixel 10 holds the pure red: it is skipped, so the blue fill shows through.
    EXPECT_EQ(row[10], blue);
    // 0xfe0000 is one step away from the key and is drawn.
    EXPECT_EQ(row[11], SDL_MapRGB(screen->format, 254, 0, 0));
    EXPECT_EQ(row[12], SDL_MapRGB(screen->format, 0, 255, 0));
    SDL_UnlockSurface(screen);
}

} // namespace
