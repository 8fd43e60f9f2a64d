// The part of SDL_ttf 2.0's interface that the game and its tests call, for
// the Windows build, whose SDL_ttf is ttf.cpp over FreeType. The names, types
// and behaviour are SDL_ttf 2.0.11's; the rest of that library is left out.
#ifndef PELLARO_WINDOWS_SDL_TTF_H
#define PELLARO_WINDOWS_SDL_TTF_H

#include "SDL.h"

#define SDL_TTF_MAJOR_VERSION 2
#define SDL_TTF_MINOR_VERSION 0
#define SDL_TTF_PATCHLEVEL 11

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _TTF_Font TTF_Font;

// 0 on success; every call adds one to the count that TTF_Quit takes back.
int TTF_Init(void);
int TTF_WasInit(void);
void TTF_Quit(void);

// The font at ptsize points, at 72 dots per inch; null with the reason in
// SDL_GetError when the file cannot be opened or is no font.
TTF_Font* TTF_OpenFont(const char* file, int ptsize);
void TTF_CloseFont(TTF_Font* font);

int TTF_FontHeight(const TTF_Font* font);
int TTF_FontAscent(const TTF_Font* font);
int TTF_FontDescent(const TTF_Font* font);

// Text in Latin-1. The size of the surface that TTF_RenderText_Shaded makes.
int TTF_SizeText(TTF_Font* font, const char* text, int* w, int* h);
// An 8-bit surface as wide as the text and as tall as the font, whose 256
// colours run from bg (0) to fg (255). Null for an empty text.
SDL_Surface* TTF_RenderText_Shaded(TTF_Font* font, const char* text, SDL_Color fg, SDL_Color bg);

#define TTF_SetError SDL_SetError
#define TTF_GetError SDL_GetError

#ifdef __cplusplus
}
#endif

#endif
