/*
 * Gives each fuzzer a private temporary directory to work in, removed at exit, plus helpers to
 * write an input file, to stop with a message, and to open the art loadLevel needs.
 */
#include "scratch.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {
std::string scratch;

void removeScratch()
{
    std::error_code ignored;
    // The error_code overload keeps removal at exit from throwing.
    std::filesystem::remove_all(scratch, ignored);
}
} // namespace

void enterScratchDirectory()
{
    char pattern[] = "/tmp/pellaro-fuzz-XXXXXX";
    // mkdtemp fills in the X's of pattern in place, so chdir and scratch both get the real path.
    if (!mkdtemp(pattern) || chdir(pattern) != 0)
        fail("no scratch directory");
    scratch = pattern;
    std::atexit(removeScratch);
}

void writeFile(const std::string& name, const std::uint8_t* data, std::size_t size)
{
    std::ofstream file(name, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!file)
        fail("cannot write the input");
}

void fail(const char* what)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

void openLoaderArt(TTF_Font*& font, SDL_Surface** brickSprites)
{
    if (TTF_Init() != 0 || !(font = TTF_OpenFont(PELLARO_FONT, 14)))
        fail("no font");
    for (int i = 0; i < 9; i++)
        brickSprites[i] = SDL_CreateRGBSurface(SDL_SWSURFACE, 48, 32, 32, 0, 0, 0, 0);
}
