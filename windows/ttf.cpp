// SDL_ttf 2.0's text drawing over FreeType, for the Windows build, where
// there is no SDL_ttf to link. It draws what SDL_ttf 2.0.11 draws for the
// same font, size and text: a test compares the two on Linux.

#include "SDL_ttf.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <vector>

struct _TTF_Font
{
    FT_Face face = nullptr;
    std::vector<FT_Byte> file; // FreeType reads the face from here for its lifetime
    int ascent = 0;
    int descent = 0;
    int height = 0;
};

namespace {

// The library as SDL_ttf keeps it: one FreeType for every font, started by
// the first TTF_Init and ended by the TTF_Quit that balances the last.
struct Engine
{
    FT_Library library = nullptr;
    int users = 0;
};

Engine& engine()
{
    static Engine instance;
    return instance;
}

// 26.6 fixed point to whole pixels.
int floorPixels(FT_Pos value)
{
    return static_cast<int>((value & -64) / 64);
}

int ceilPixels(FT_Pos value)
{
    return static_cast<int>(((value + 63) & -64) / 64);
}

// One glyph, placed: its bitmap's top-left relative to the pen on the
// baseline, and the room it takes.
struct Glyph
{
    int pen = 0;     // the pen's x when the glyph is drawn
    int left = 0;    // bitmap's left edge from the pen
    int top = 0;     // bitmap's top row above the baseline
    int advance = 0; // from this pen to the next
    int extent = 0;  // from the pen to the right end of what it takes
    int bearing = 0; // from the pen to the left end of what it takes
    int rows = 0;
    int width = 0;
    std::vector<Uint8> grey; // rows x width, 0 to 255
};

bool loadGlyph(TTF_Font* font, FT_UInt index, Glyph& glyph, bool withBitmap)
{
    FT_Face face = font->face;
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0)
        return false;
    const FT_Glyph_Metrics& metrics = face->glyph->metrics;
    glyph.advance = ceilPixels(metrics.horiAdvance);
    glyph.bearing = floorPixels(metrics.horiBearingX);
    glyph.extent = std::max(glyph.advance, glyph.bearing + ceilPixels(metrics.width));
    if (!withBitmap)
        return true;
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0)
        return false;
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    glyph.left = face->glyph->bitmap_left;
    glyph.top = face->glyph->bitmap_top;
    glyph.rows = static_cast<int>(bitmap.rows);
    glyph.width = static_cast<int>(bitmap.width);
    glyph.grey.assign(static_cast<std::size_t>(glyph.rows * glyph.width), 0);
    for (int y = 0; y < glyph.rows; y++) {
        const unsigned char* row = bitmap.buffer + y * bitmap.pitch;
        for (int x = 0; x < glyph.width; x++) {
            Uint8 value;
            if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO)
                value = (row[x / 8] & (0x80 >> (x % 8))) ? 255 : 0;
            else if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY && bitmap.num_grays > 1)
                value = static_cast<Uint8>(row[x] * 255 / (bitmap.num_grays - 1));
            else
                value = 0;
            glyph.grey[static_cast<std::size_t>(y * glyph.width + x)] = value;
        }
    }
    return true;
}

// Lays out a Latin-1 text: each glyph's pen position, and the span from the
// leftmost to the rightmost pixel that any glyph takes. False when a glyph
// cannot be loaded.
bool layOut(TTF_Font* font, const char* text, bool withBitmaps, std::vector<Glyph>& glyphs,
            int& left, int& right)
{
    FT_Face face = font->face;
    bool kerning = FT_HAS_KERNING(face);
    FT_UInt previous = 0;
    int pen = 0;
    left = 0;
    right = 0;
    for (const char* c = text; *c; c++) {
        // Latin-1 is the first 256 code points of Unicode.
        FT_UInt index = FT_Get_Char_Index(face, static_cast<unsigned char>(*c));
        if (kerning && previous && index) {
            FT_Vector delta;
            if (FT_Get_Kerning(face, previous, index, FT_KERNING_DEFAULT, &delta) == 0)
                pen += static_cast<int>(delta.x >> 6);
        }
        Glyph glyph;
        if (!loadGlyph(font, index, glyph, withBitmaps)) {
            SDL_SetError("Couldn't find glyph");
            return false;
        }
        glyph.pen = pen;
        left = std::min(left, pen + glyph.bearing);
        right = std::max(right, pen + glyph.extent);
        pen += glyph.advance;
        previous = index;
        glyphs.push_back(std::move(glyph));
    }
    return true;
}

} // namespace

extern "C" {

int TTF_Init(void)
{
    Engine& state = engine();
    if (state.users == 0 && FT_Init_FreeType(&state.library) != 0) {
        SDL_SetError("Couldn't init FreeType engine");
        return -1;
    }
    state.users++;
    return 0;
}

int TTF_WasInit(void)
{
    return engine().users;
}

void TTF_Quit(void)
{
    Engine& state = engine();
    if (state.users == 0)
        return;
    if (--state.users == 0) {
        FT_Done_FreeType(state.library);
        state.library = nullptr;
    }
}

TTF_Font* TTF_OpenFont(const char* file, int ptsize)
{
    Engine& state = engine();
    if (state.users == 0) {
        SDL_SetError("Library not initialized");
        return nullptr;
    }
    // Read through stdio, not SDL: the game's own file opening is SDL's.
    std::FILE* in = std::fopen(file, "rb");
    if (!in) {
        SDL_SetError("Couldn't open %s", file);
        return nullptr;
    }
    TTF_Font* font = new TTF_Font;
    unsigned char buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0)
        font->file.insert(font->file.end(), buffer, buffer + got);
    std::fclose(in);

    FT_Face face = nullptr;
    if (font->file.empty() ||
        FT_New_Memory_Face(state.library, font->file.data(),
                           static_cast<FT_Long>(font->file.size()), 0, &face) != 0) {
        delete font;
        SDL_SetError("Couldn't load font file");
        return nullptr;
    }
    font->face = face;
    if (!FT_IS_SCALABLE(face) || FT_Set_Char_Size(face, 0, ptsize * 64, 0, 0) != 0) {
        TTF_CloseFont(font);
        SDL_SetError("Couldn't set font size");
        return nullptr;
    }
    // The font's own ascender and descender, scaled but not rounded by
    // FreeType, each rounded up; the baseline takes a row of its own.
    FT_Fixed scale = face->size->metrics.y_scale;
    font->ascent = ceilPixels(FT_MulFix(face->ascender, scale));
    font->descent = ceilPixels(FT_MulFix(face->descender, scale));
    font->height = font->ascent - font->descent + 1;
    return font;
}

void TTF_CloseFont(TTF_Font* font)
{
    if (!font)
        return;
    if (font->face)
        FT_Done_Face(font->face);
    delete font;
}

int TTF_FontHeight(const TTF_Font* font)
{
    return font->height;
}

int TTF_FontAscent(const TTF_Font* font)
{
    return font->ascent;
}

int TTF_FontDescent(const TTF_Font* font)
{
    return font->descent;
}

int TTF_SizeText(TTF_Font* font, const char* text, int* w, int* h)
{
    std::vector<Glyph> glyphs;
    int left, right;
    if (!layOut(font, text, false, glyphs, left, right))
        return -1;
    if (w)
        *w = right - left;
    if (h)
        *h = font->height;
    return 0;
}

SDL_Surface* TTF_RenderText_Shaded(TTF_Font* font, const char* text, SDL_Color fg, SDL_Color bg)
{
    std::vector<Glyph> glyphs;
    int left, right;
    if (!layOut(font, text, true, glyphs, left, right))
        return nullptr;
    int width = right - left;
    if (width == 0) {
        SDL_SetError("Text has zero width");
        return nullptr;
    }
    SDL_Surface* surface = SDL_CreateRGBSurface(SDL_SWSURFACE, width, font->height, 8, 0, 0, 0, 0);
    if (!surface)
        return nullptr;

    // Grey i is bg + i/255 of the way to fg, each channel rounded down.
    SDL_Color palette[256];
    for (int i = 0; i < 256; i++) {
        palette[i].r = static_cast<Uint8>(bg.r + i * (fg.r - bg.r) / 255);
        palette[i].g = static_cast<Uint8>(bg.g + i * (fg.g - bg.g) / 255);
        palette[i].b = static_cast<Uint8>(bg.b + i * (fg.b - bg.b) / 255);
        palette[i].unused = 0;
    }
    SDL_SetColors(surface, palette, 0, 256);

    Uint8* pixels = static_cast<Uint8*>(surface->pixels);
    for (int y = 0; y < surface->h; y++)
        std::fill(pixels + y * surface->pitch, pixels + y * surface->pitch + width, 0);
    for (const Glyph& glyph : glyphs) {
        int x0 = glyph.pen + glyph.left - left;
        int y0 = font->ascent - glyph.top;
        for (int y = 0; y < glyph.rows; y++) {
            int row = y0 + y;
            if (row < 0 || row >= surface->h)
                continue;
            for (int x = 0; x < glyph.width; x++) {
                int column = x0 + x;
                if (column < 0 || column >= width)
                    continue;
                // Where neighbours overlap SDL_ttf ORs their greys together:
                // measured, and matched rather than mended.
                pixels[row * surface->pitch + column] |=
                    glyph.grey[static_cast<std::size_t>(y * glyph.width + x)];
            }
        }
    }
    return surface;
}

} // extern "C"
