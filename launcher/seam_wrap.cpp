// The recording and watching builds: the game's code, linked with its poll
// and its frame's delay wrapped (-Wl,--wrap) to go through the input seam.
#include "seam.h"

#include <cstdio>

namespace {

InputSeam& seam()
{
    static InputSeam theSeam;
    static bool opened = false;
    if (!opened) {
        opened = true;
        std::string error;
        if (!theSeam.openFromEnvironment(error)) {
            std::fprintf(stderr, "pellaro: %s\n", error.c_str());
            theSeam.closeGame();
        }
    }
    return theSeam;
}

} // namespace

extern "C" {

int __real_SDL_PollEvent(SDL_Event* event);
void __real_SDL_Delay(Uint32 ms);

int __wrap_SDL_PollEvent(SDL_Event* event)
{
    return seam().poll(event, __real_SDL_PollEvent);
}

void __wrap_SDL_Delay(Uint32 ms)
{
    seam().endFrame();
    __real_SDL_Delay(ms);
}
}
