// Whether SDL can open the display, tried as SDL will open it, in a child:
// a display that does not answer can hold its caller for minutes.
#ifndef PELLARO_LEVELS_DISPLAY_H
#define PELLARO_LEVELS_DISPLAY_H

#include <string>

enum class DisplayAnswer { opened, refused, silent };

// SDL_Init(SDL_INIT_VIDEO) in a child, tried again for about two seconds when
// it fails (a busy X server refuses now and then), at no cost when the first
// try works. `why` is SDL's own reason when it never opened.
DisplayAnswer tryDisplay(std::string& why);

#endif
