/*
 * Tests of how the game starts up: the SDL and SDL_ttf calls made before the first frame, the
 * message and exit code for each thing that can fail on the way, ball bitmaps that are refused, an
 * empty first level, and ignored arguments. Each test writes the game's files through the fixture,
 * spoils at most one of them, runs the game with play() and checks the recorder's call list, the
 * captured output and the frames drawn. Every failure case expects no frames at all, because each
 * one stops the game before it draws anything.
 */
#include "harness.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using harness::firstSteps;
using harness::recorder;

namespace {

class StartupTest : public harness::GameTest
{
};

// The expected list is exact and ordered, so the font is opened before the video mode is set.
// closeWindow(0) ends the run at once, so the list holds only the startup calls.
TEST_F(StartupTest, opensFontAndWindowInOrderBeforeTheFirstFrame)
{
    writeGameFiles();
    writeLevel(1, firstSteps);
    closeWindow(0);
    harness::GameResult run = play();
    EXPECT_EQ(run.exitCode, 0);
    std::vector<std::string> calls = recorder().calls;
    EXPECT_EQ(calls,
              (std::vector<std::string>{
                  "SDL_Init " + std::to_string(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE),
                  "SDL_WM_SetCaption Pellaro v1.0a - by Fendral|Pellaro",
                  "TTF_Init",
                  "TTF_OpenFont VeraMono.ttf 14",
                  "SDL_SetVideoMode 640x480x32 " + std::to_string(SDL_HWSURFACE | SDL_DOUBLEBUF),
              }));
}

struct Failure
{
    const char* name;
    std::function<void(harness::GameTest&)> arrange; // spoils one thing after the files are made
    // The code the game exits with. It varies by cause: 1 for SDL or the video mode, 2 for
    // graphics, 3 for TTF, 4 for the font, 5 for level 1.
    int exitCode;
    std::string output;      // the whole of standard output
    bool fontReason = false; // the output goes on with SDL_ttf's reason for not opening the font
};

// The words differ between SDL builds: classic SDL 1.2 says "Couldn't open
// VeraMono.ttf" where SDL2 under sdl12-compat adds ": No such file or directory".
extern "C" int __real_TTF_Init(void);
extern "C" TTF_Font* __real_TTF_OpenFont(const char* file, int ptsize);

// Opens the font through the __real_ entry points, which reach SDL_ttf itself. When that fails it
// returns SDL_GetError's text, so the expected output carries whatever reason this SDL build
// gives. When the font opens it returns a marker that the game never prints, so the test fails.
std::string fontReason()
{
    __real_TTF_Init();
    TTF_Font* font = __real_TTF_OpenFont("VeraMono.ttf", 14);
    if (font)
        TTF_CloseFont(font);
    // The error is read only after the failing open, so it holds that open's reason.
    return font ? "(the font opened)" : SDL_GetError();
}

// gtest prints a parameter through this overload, so only the name is shown and not the
// std::function inside the Failure.
void PrintTo(const Failure& f, std::ostream* os)
{
    *os << f.name;
}

class StartupFailures : public StartupTest, public ::testing::WithParamInterface<Failure>
{
};

TEST_P(StartupFailures, printTheirMessageAndExitWithTheirCode)
{
    writeGameFiles();
    writeLevel(1, firstSteps);
    GetParam().arrange(*this);
    std::string output = GetParam().output;
    // fontReason runs after arrange, with the same missing file or directory in place that the
    // game will meet.
    if (GetParam().fontReason)
        output += fontReason() + "\n";
    harness::GameResult run = play();
    EXPECT_EQ(run.exitCode, GetParam().exitCode);
    EXPECT_EQ(run.output, output);
    EXPECT_TRUE(run.frames.empty());
}

// The name generator turns each name into the test's suffix, so every name must be unique and
// usable as an identifier.
INSTANTIATE_TEST_SUITE_P(
    Table, StartupFailures,
    ::testing::Values(
        Failure{"sdlInit", [](harness::GameTest&) { recorder().failInit = true; }, 1,
                "Unable to init SDL: no video device here\n"},
        Failure{"ttfInit", [](harness::GameTest&) { recorder().failTtfInit = true; }, 3,
                "Unable to initialise TTF libary: no font engine\n"},
        Failure{"fontMissing", [](harness::GameTest&) { std::remove("VeraMono.ttf"); }, 4,
                "Failed to load font properly: ", true},
        Failure{"fontCorrupt",
                [](harness::GameTest&) { harness::writeFile("VeraMono.ttf", "not a font"); }, 4,
                "Failed to load font properly: Couldn't load font file\n"},
        Failure{"fontDirectory",
                [](harness::GameTest&) {
                    // A directory under the font's name makes the path exist but not open as a
                    // font.
                    std::remove("VeraMono.ttf");
                    mkdir("VeraMono.ttf", 0755);
                },
                4, "Failed to load font properly: ", true},
        Failure{"videoMode", [](harness::GameTest&) { recorder().failVideoMode = true; }, 1,
                "Unable to set 640x480 video: no such mode\n"},
        Failure{"batMissing", [](harness::GameTest&) { std::remove("bat.bmp"); }, 2,
                "Unable to load base graphics."},
        // SDL loads this ball into a format that it cannot draw.
        Failure{"ballUndrawable",
                [](harness::GameTest&) {
                    // Starts from a valid 16 by 16 bitmap from makeBmp and overwrites two header
                    // bytes, then writes it as the ball.
                    std::string bmp = harness::makeBmp(16, 16, [](int, int) { return 0xffffffu; });
                    bmp[28] = 0x01;
                    bmp[29] = 0x20;
                    harness::writeFile("ball.bmp", bmp);
                },
                2, "Unable to load base graphics."},
        Failure{"brickNineMissing", [](harness::GameTest&) { std::remove("brick9.bmp"); }, 2,
                "Unable to load base graphics."},
        Failure{"levelOneMissing", [](harness::GameTest&) { std::remove("level1.txt"); }, 5,
                "Unable to open level1.txt\n"},
        Failure{"levelOneDirectory",
                [](harness::GameTest&) {
                    std::remove("level1.txt");
                    mkdir("level1.txt", 0755);
                },
                5, "Unable to open level1.txt\n"}),
    [](const ::testing::TestParamInfo<Failure>& info) { return std::string(info.param.name); });

struct SpriteFile
{
    const char* name;
    std::string content;
    bool reachesSdl; // handed to SDL's bitmap loader, which decides
};

void PrintTo(const SpriteFile& f, std::ostream* os)
{
    *os << f.name;
}

// Reads a corpus file whole. If the file cannot be opened, the test fails and the content returned
// is empty.
std::string corpusFile(const std::string& name)
{
    std::ifstream in(std::string(PELLARO_BITMAP_CORPUS) + "/" + name, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    EXPECT_TRUE(in.good()) << name;
    return content.str();
}

// The file header and the first four bytes of a core (12-byte) bitmap header.
std::string coreHeaderStart()
{
    // Keeps the 14-byte file header and four more bytes, and sets byte 14 to 12 so that the header
    // claims the core size. Appending four zero bytes leaves the core header unfinished.
    std::string bmp = harness::makeBmp(2, 2, [](int, int) { return 0u; }).substr(0, 18);
    bmp[14] = 12;
    return bmp + std::string(4, '\0');
}

class BadBallFile : public StartupTest, public ::testing::WithParamInterface<SpriteFile>
{
};

// SDL refuses a file without the "BM" mark by itself; a bitmap that does not
// hold what its header claims never reaches SDL. Either way the game stops the same.
TEST_P(BadBallFile, stopsAtTheBallAndOnlyNonBitmapsReachSdl)
{
    writeGameFiles();
    writeLevel(1, firstSteps);
    harness::writeFile("ball.bmp", GetParam().content);
    harness::GameResult run = play();
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.output, "Unable to load base graphics.");
    // bat.bmp is always decoded first, so the ball is loaded after the bat. The ball reaches SDL's
    // decoder only when its file lacks a well-formed bitmap header that the game checks itself.
    std::vector<std::string> decoded = {"bat.bmp"};
    if (GetParam().reachesSdl)
        decoded.push_back("ball.bmp");
    EXPECT_EQ(recorder().decoded, decoded);
    EXPECT_TRUE(run.frames.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadBallFile,
    ::testing::Values(
        SpriteFile{"text", "not a picture\n", true}, SpriteFile{"empty", "", true},
        SpriteFile{"oneByte", "B", true}, SpriteFile{"markAlone", "BM", false},
        SpriteFile{"truncatedCoreHeader", coreHeaderStart(), false},
        SpriteFile{"truncatedWindowsHeader",
                   harness::makeBmp(2, 2, [](int, int) { return 0u; }).substr(0, 40), false},
        SpriteFile{"hugeWidthTimesHeight", corpusFile("huge-width-times-height.bmp"), false},
        SpriteFile{"mostNegativeHeight", corpusFile("most-negative-height.bmp"), false},
        SpriteFile{"rowsPastTheEnd", corpusFile("rows-past-the-end.bmp"), false}),
    [](const ::testing::TestParamInfo<SpriteFile>& info) { return std::string(info.param.name); });

TEST_F(StartupTest, emptyFirstLevelEndsCleanlyWithoutAFrame)
{
    writeGameFiles();
    // Level 2 is playable, yet the game ends with code 0 and draws no frame.
    writeLevel(1, "");
    writeLevel(2, firstSteps);
    harness::GameResult run = play();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "Exited cleanly\n");
    EXPECT_TRUE(run.frames.empty());
}

TEST_F(StartupTest, argumentsAreIgnored)
{
    writeGameFiles();
    writeLevel(1, firstSteps);
    closeWindow(0);
    char name[] = "pellaro";
    char flag[] = "--level=7";
    char* argv[] = {name, flag, nullptr};
    testing::internal::CaptureStdout();
    // SDL_main is called directly here rather than through play(), so stdout is captured by hand
    // and SDL_Quit must be called afterwards.
    int code = SDL_main(2, argv);
    std::string output = testing::internal::GetCapturedStdout();
    SDL_Quit();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(output, "Exited cleanly\n");
    // One delay and level 1's title as the first text show that the flag changed neither the level
    // nor the run.
    EXPECT_EQ(recorder().delays.size(), 1u);
    EXPECT_EQ(recorder().rendered.front(), "First steps");
}

} // namespace
