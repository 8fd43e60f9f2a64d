// A working directory of the fuzzer's own, removed when the fuzzer exits.
#ifndef PELLARO_FUZZ_SCRATCH_H
#define PELLARO_FUZZ_SCRATCH_H

#include <SDL.h>
#include <SDL_ttf.h>

#include <cstddef>
#include <cstdint>
#include <string>

void enterScratchDirectory();
void writeFile(const std::string& name, const std::uint8_t* data, std::size_t size);

// The font, and nine blank 48 x 32 brick images, for calling loadLevel.
void openLoaderArt(TTF_Font*& font, SDL_Surface** brickSprites);

// Stops the fuzzer with a message: libFuzzer keeps the input that did it.
[[noreturn]] void fail(const char* what);

#endif
