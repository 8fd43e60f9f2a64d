// Any bytes as the one level of a chain, opened in the editor. A level it takes
// as editable is saved with a cell painted, then saved again with that cell
// as it was: the game's loadLevel must read the last file exactly as it read
// the original (title, bricks, flag). A level opened read-only is refused any
// change and never written.
#include "Brick.h"
#include "chain.h"
#include "main.h"
#include "scratch.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

TTF_Font* font;
SDL_Surface* brickSprites[9];

// What loadLevel makes of level1.txt: the bricks, the flag and the title's pixels.
struct Reading
{
    std::vector<int> bricks; // x, y and image index of each, in table order
    bool moreLevels = false;
    std::string title;
};

Reading readAsTheGame()
{
    Reading out;
    SDL_Surface* title = nullptr;
    Brick** bricks = nullptr;
    unsigned bricksLeft = 0;
    unsigned brickCount = 0;
    out.moreLevels = loadLevel(1, title, font, brickSprites, bricksLeft, bricks, brickCount);
    for (unsigned i = 0; i < brickCount; i++) {
        out.bricks.push_back(bricks[i]->getRect()->x);
        out.bricks.push_back(bricks[i]->getRect()->y);
        for (int k = 0; k < 9; k++)
            if (bricks[i]->getSprite() == brickSprites[k])
                out.bricks.push_back(k);
    }
    if (title) {
        out.title = std::to_string(title->w) + "x" + std::to_string(title->h);
        SDL_LockSurface(title);
        for (int y = 0; y < title->h; y++)
            out.title.append(static_cast<const char*>(title->pixels) + y * title->pitch,
                             static_cast<std::size_t>(title->w * title->format->BytesPerPixel));
        SDL_UnlockSurface(title);
    }
    SDL_FreeSurface(title);
    releaseBricks(bricks);
    return out;
}

bool sameReading(const Reading& a, const Reading& b)
{
    return a.bricks == b.bricks && a.moreLevels == b.moreLevels && a.title == b.title;
}

std::string fileBytes(const char* name)
{
    std::ifstream in(name, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void save(Chain& chain)
{
    std::string error;
    if (!chain.save(error))
        fail(error.c_str());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    enterScratchDirectory();
    openLoaderArt(font, brickSprites);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    for (const auto& entry : std::filesystem::directory_iterator("."))
        std::filesystem::remove_all(entry.path());
    writeFile("level1.txt", data, size);
    Reading original = readAsTheGame();
    std::string bytes(reinterpret_cast<const char*>(data), size);

    Chain chain;
    std::string error;
    if (!chain.open(".", error))
        fail(error.c_str());
    if (chain.size() != 1)
        fail("one file is not a chain of one level");

    if (!chain.readOnlyReason(0).empty()) {
        if (chain.setCell(0, 0, 0, chain.level(0).cells[0][0] == '5' ? '4' : '5') != 0 ||
            chain.setTitle(0, chain.level(0).title == "a" ? "b" : "a") != 0)
            fail("a read-only level took a change");
        save(chain);
        if (fileBytes("level1.txt") != bytes ||
            std::distance(std::filesystem::directory_iterator("."),
                          std::filesystem::directory_iterator()) != 1)
            fail("a read-only level was written");
        return 0;
    }

    // A cell painted, then as it was, each saved.
    int row = 0, column = 0;
    for (int r = 0; r < wallRows; r++)
        for (int c = 0; c < wallColumns; c++)
            if (chain.level(0).cells[r][c] == '0' && chain.level(0).cells[row][column] != '0') {
                row = r;
                column = c;
            }
    char was = chain.level(0).cells[row][column];
    char paint = was == '5' ? '4' : '5';
    if (chain.setCell(0, row, column, paint) != -1)
        fail("an editable level refused a cell");
    save(chain);
    Reading painted = readAsTheGame();
    if (painted.bricks.size() != original.bricks.size() + (was == '0' ? 3 : 0))
        fail("the painted brick is not read");
    if (chain.setCell(0, row, column, was) != -1)
        fail("an editable level refused a cell");
    save(chain);
    if (!sameReading(readAsTheGame(), original))
        fail("the game reads the saved level differently from the original");
    if (chain.isModified())
        fail("a saved chain is still modified");
    return 0;
}
