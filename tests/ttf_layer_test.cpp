// The Windows build's text layer (windows/ttf.cpp, over FreeType) against the
// real SDL_ttf 2.0, loaded beside it: for every text the game draws, at the
// game's size, the same surface and the same glyphs within one step of grey.
// Here the layer's functions are renamed (layer_TTF_Init, ...) by the build,
// so that the two stay apart.

#include "SDL_ttf.h"

#include "main.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct RealTtf
{
    void* library = nullptr;
    int (*init)() = nullptr;
    TTF_Font* (*openFont)(const char*, int) = nullptr;
    void (*closeFont)(TTF_Font*) = nullptr;
    SDL_Surface* (*renderShaded)(TTF_Font*, const char*, SDL_Color, SDL_Color) = nullptr;
    int (*sizeText)(TTF_Font*, const char*, int*, int*) = nullptr;

    template <typename F> void find(F& function, const char* name)
    {
        function = reinterpret_cast<F>(dlsym(library, name));
        ASSERT_NE(function, nullptr) << name;
    }
};

const SDL_Color white = {255, 255, 255, 0};
const SDL_Color darkBlue = {0, 0, 64, 0};

class TextLayerTest : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        real.library = dlopen("libSDL_ttf-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(real.library, nullptr) << dlerror();
        real.find(real.init, "TTF_Init");
        real.find(real.openFont, "TTF_OpenFont");
        real.find(real.closeFont, "TTF_CloseFont");
        real.find(real.renderShaded, "TTF_RenderText_Shaded");
        real.find(real.sizeText, "TTF_SizeText");
        ASSERT_EQ(real.init(), 0);
        ASSERT_EQ(TTF_Init(), 0);
        realFont = real.openFont(PELLARO_FONT, hudFontSize);
        ASSERT_NE(realFont, nullptr) << SDL_GetError();
        ourFont = TTF_OpenFont(PELLARO_FONT, hudFontSize);
        ASSERT_NE(ourFont, nullptr) << SDL_GetError();
    }

    static void TearDownTestSuite()
    {
        if (ourFont)
            TTF_CloseFont(ourFont);
        if (realFont)
            real.closeFont(realFont);
        TTF_Quit();
    }

    // Both draw text alike, or the first difference is reported.
    static void expectSame(const std::string& text)
    {
        SCOPED_TRACE("text \"" + text + "\"");
        SDL_Surface* theirs = real.renderShaded(realFont, text.c_str(), white, darkBlue);
        SDL_Surface* ours = TTF_RenderText_Shaded(ourFont, text.c_str(), white, darkBlue);
        ASSERT_NE(theirs, nullptr) << SDL_GetError();
        ASSERT_NE(ours, nullptr) << SDL_GetError();
        EXPECT_EQ(ours->w, theirs->w);
        EXPECT_EQ(ours->h, theirs->h);
        EXPECT_EQ(ours->format->BitsPerPixel, 8);
        ASSERT_NE(ours->format->palette, nullptr);
        ASSERT_EQ(ours->format->palette->ncolors, theirs->format->palette->ncolors);
        for (int i = 0; i < ours->format->palette->ncolors; i++) {
            const SDL_Color& a = ours->format->palette->colors[i];
            const SDL_Color& b = theirs->format->palette->colors[i];
            ASSERT_TRUE(a.r == b.r && a.g == b.g && a.b == b.b) << "palette entry " << i;
        }
        int w, h;
        ASSERT_EQ(TTF_SizeText(ourFont, text.c_str(), &w, &h), 0);
        EXPECT_EQ(w, ours->w);
        EXPECT_EQ(h, ours->h);
        if (ours->w == theirs->w && ours->h == theirs->h) {
            int worst = 0, worstX = 0, worstY = 0;
            for (int y = 0; y < ours->h; y++)
                for (int x = 0; x < ours->w; x++) {
                    int a = static_cast<Uint8*>(ours->pixels)[y * ours->pitch + x];
                    int b = static_cast<Uint8*>(theirs->pixels)[y * theirs->pitch + x];
                    if (std::abs(a - b) > worst) {
                        worst = std::abs(a - b);
                        worstX = x;
                        worstY = y;
                    }
                }
            EXPECT_LE(worst, 1) << "grey differs by " << worst << " at (" << worstX << ", "
                                << worstY << ")";
        }
        SDL_FreeSurface(ours);
        SDL_FreeSurface(theirs);
    }

    static RealTtf real;
    static TTF_Font* realFont;
    static TTF_Font* ourFont;
};

RealTtf TextLayerTest::real;
TTF_Font* TextLayerTest::realFont = nullptr;
TTF_Font* TextLayerTest::ourFont = nullptr;

// The title line of a level file as the game reads it: up to its line end,
// a CR before the LF belonging to the line end.
std::string titleOf(const std::filesystem::path& level)
{
    std::ifstream file(level, std::ios::binary);
    std::string line;
    std::getline(file, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line.substr(0, titleLimit);
}

TEST_F(TextLayerTest, drawsTheScoreAndLivesAsSdlTtf)
{
    // Every digit in every place the score reaches, and every count of lives.
    for (const char* score : {"0", "10", "70", "100", "1234", "56789", "999990", "2147483647"})
        expectSame(std::string("Score: ") + score);
    for (int lives = 0; lives <= 3; lives++)
        expectSame("Lives: " + std::to_string(lives));
}

TEST_F(TextLayerTest, drawsEveryShippedTitleAsSdlTtf)
{
    int titles = 0;
    for (const auto& set : std::filesystem::directory_iterator(PELLARO_SETS_DIR))
        for (const auto& file : std::filesystem::directory_iterator(set.path())) {
            std::string name = file.path().filename().string();
            if (name.rfind("level", 0) != 0 || file.path().extension() != ".txt")
                continue;
            std::string title = titleOf(file.path());
            if (title.empty())
                continue;
            expectSame(title);
            titles++;
        }
    EXPECT_GT(titles, 0) << "no titles under " << PELLARO_SETS_DIR;
}

// A level file may bring any byte in its title; the game draws it as Latin-1.
TEST_F(TextLayerTest, drawsEveryByteAsSdlTtf)
{
    std::string all;
    for (int c = 1; c < 256; c++) {
        expectSame(std::string(1, static_cast<char>(c)));
        all.push_back(static_cast<char>(c));
    }
    expectSame(all.substr(0, titleLimit));
    expectSame("  leading and trailing blanks  ");
}

TEST_F(TextLayerTest, failsAsSdlTtf)
{
    SDL_SetError("unset");
    EXPECT_EQ(real.renderShaded(realFont, "", white, darkBlue), nullptr);
    std::string theirs = SDL_GetError();
    SDL_SetError("unset");
    EXPECT_EQ(TTF_RenderText_Shaded(ourFont, "", white, darkBlue), nullptr);
    EXPECT_EQ(SDL_GetError(), theirs);

    // A missing file, and files that are no font.
    std::string dir = testing::TempDir() + "pellaro-ttf-layer";
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/garbage.ttf") << "not a font\n";
    std::ofstream(dir + "/empty.ttf");
    for (std::string file : {dir + "/missing.ttf", dir + "/garbage.ttf", dir + "/empty.ttf"}) {
        SCOPED_TRACE(file);
        SDL_SetError("unset");
        EXPECT_EQ(real.openFont(file.c_str(), hudFontSize), nullptr);
        theirs = SDL_GetError();
        SDL_SetError("unset");
        EXPECT_EQ(TTF_OpenFont(file.c_str(), hudFontSize), nullptr);
        std::string ours = SDL_GetError();
        // Classic SDL 1.2, as the Windows build has it, says "Couldn't open
        // FILE"; Debian 13's sdl12-compat adds the system's reason after it.
        if (theirs.size() > ours.size() && theirs.compare(0, ours.size(), ours) == 0 &&
            theirs.compare(ours.size(), 2, ": ") == 0)
            theirs.resize(ours.size());
        EXPECT_EQ(ours, theirs);
    }
    std::filesystem::remove_all(dir);
}

} // namespace
