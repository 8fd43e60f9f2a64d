/*
 * Runs the game's own code inside the test process and watches it through SDL and SDL_ttf calls
 * wrapped at link time. Each __wrap_ function records into the one Recorder, may fail on request,
 * and forwards to its __real_ counterpart. Opened bitmaps and rendered texts give surfaces names,
 * so every blit is logged as a Draw under a readable item. Each SDL_Delay ends a frame, and
 * SDL_PollEvent hands out the events scripted for the current frame. The fixtures put each test in
 * a fresh temporary directory with a reset recorder, and play() runs SDL_main once, then copies
 * what was recorded into a GameResult.
 */
#include "harness.h"

#include "seam.h"

#include "main.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace harness {

Recorder& recorder()
{
    // Built on first use, so the wrappers can reach it whenever the game calls them.
    static Recorder instance;
    return instance;
}

void resetRecorder()
{
    recorder() = Recorder();
    // Starts with one frame so that draws made before the first SDL_Delay have somewhere to go;
    // the blit wrapper records nothing while frames is empty.
    recorder().frames.resize(1);
}

const char* const firstSteps = "First steps\n"
                               "3\n"
                               "1111111111111\n"
                               "2  8  9  8  2\n"
                               "7\n"
                               "1\n";

const Draw* Frame::find(const std::string& item) const
{
    // Returns a pointer into draws, valid only while that frame is neither changed nor destroyed.
    for (const Draw& draw : draws)
        if (draw.item == item)
            return &draw;
    return nullptr;
}

std::vector<std::string> Frame::items() const
{
    std::vector<std::string> result;
    for (const Draw& draw : draws)
        result.push_back(draw.item);
    return result;
}

namespace {

void putLe(std::string& out, Uint32 value, int bytes)
{
    // Low byte first: 54 written as four bytes is 36 00 00 00.
    for (int i = 0; i < bytes; i++)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

std::string nameOf(const SDL_Surface* surface)
{
    auto found = recorder().names.find(surface);
    // Surfaces the harness never named, such as ones made with SDL_CreateRGBSurface, show as "?".
    return found == recorder().names.end() ? std::string("?") : found->second;
}

} // namespace

std::string makeBmp(int w, int h, const std::function<Uint32(int, int)>& colour)
{
    // Rows are padded to a multiple of four bytes: w = 9 gives 27 bytes, rounded up to 28; w = 16
    // gives exactly 48.
    int stride = (w * 3 + 3) & ~3;
    std::string out = "BM";
    // The fourteen-byte file header holds the total size, a reserved zero and the pixel offset,
    // 54, which falls just after both headers.
    putLe(out, 54 + stride * h, 4);
    putLe(out, 0, 4);
    putLe(out, 54, 4);
    // A forty-byte info header follows, with a positive height (so rows are stored bottom-up), one
    // plane, 24 bits and no compression.
    putLe(out, 40, 4);
    putLe(out, static_cast<Uint32>(w), 4);
    putLe(out, static_cast<Uint32>(h), 4);
    putLe(out, 1, 2);
    putLe(out, 24, 2);
    putLe(out, 0, 4);
    putLe(out, static_cast<Uint32>(stride * h), 4);
    putLe(out, 2835, 4);
    putLe(out, 2835, 4);
    putLe(out, 0, 4);
    putLe(out, 0, 4);
    // The last picture row is written first, as a positive height requires.
    for (int y = h - 1; y >= 0; y--) {
        std::string row;
        for (int x = 0; x < w; x++)
            putLe(row, colour(x, y), 3); // little-endian 0xRRGGBB is B, G, R
        // Pads the row with zeros out to the stride.
        row.resize(static_cast<std::size_t>(stride), '\0');
        out += row;
    }
    return out;
}

std::vector<std::string> writeGames(const std::string& dir, const std::string& content, int count)
{
    std::vector<std::string> names;
    for (int i = 0; i < count; i++) {
        char name[64];
        // The last two digits are i, so for up to 100 games the names sort as text in the order
        // written, oldest first.
        std::snprintf(name, sizeof name, "20261213-1000%02d-1.replay", i);
        names.push_back(name);
        writeFile(dir + "/" + name, content);
    }
    return names;
}

std::vector<std::string> shippedSets()
{
    std::vector<std::string> sets;
    // Counts up from 1 and stops at the first missing number, so a gap hides every set after it.
    for (int n = 1; std::filesystem::is_directory(PELLARO_SETS_DIR "/" + std::to_string(n)); n++)
        sets.push_back(PELLARO_SETS_DIR "/" + std::to_string(n));
    return sets;
}

void copyLevels(const std::string& directory)
{
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        if (entry.path().filename().string().rfind("level", 0) == 0 &&
            entry.path().extension() == ".txt") {
            // copy_file with no options throws when the target exists, so any earlier copy is
            // removed first.
            std::filesystem::remove(entry.path().filename());
            std::filesystem::copy_file(entry.path(), entry.path().filename());
        }
}

void writeFile(const std::string& name, const std::string& content)
{
    std::ofstream file(name, std::ios::binary);
    file << content;
    // An ASSERT here returns from writeFile only: gtest still fails the test, but the caller
    // carries on.
    ASSERT_TRUE(file.good()) << name;
}

std::pair<int, int> GameResult::at(int frame, const std::string& item) const
{
    // A frame outside the run reads as not drawn rather than being an out-of-range index.
    if (frame < 0 || frame >= static_cast<int>(frames.size()))
        return notDrawn;
    const Draw* draw = frames[static_cast<std::size_t>(frame)].find(item);
    // Gives the destination before the blit, as the game asked for it, not after SDL's clipping.
    return draw ? std::make_pair(int(draw->before.x), int(draw->before.y)) : notDrawn;
}

bool GameResult::drew(int frame, const std::string& item) const
{
    return at(frame, item) != notDrawn;
}

std::string GameResult::text(int frame, const std::string& prefix) const
{
    if (frame < 0 || frame >= static_cast<int>(frames.size()))
        return "";
    for (const Draw& draw : frames[static_cast<std::size_t>(frame)].draws)
        if (draw.item.compare(0, prefix.size(), prefix) == 0)
            return draw.item;
    return "";
}

// ---------------------------------------------------------------- fixtures

void ScratchTest::SetUp()
{
    // Set before any SDL_Init, so every test runs without a display.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    home = std::filesystem::current_path().string();
    char pattern[] = "/tmp/pellaro-test-XXXXXX";
    // mkdtemp replaces the Xs in place, so pattern then holds the path it created.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    // The game opens its files by bare name, so they resolve in this directory.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    resetRecorder();
}

void ScratchTest::TearDown()
{
    // Leaving first means the directory being removed is never the current one; removal errors are
    // ignored, so a partly removed tree does not fail the test.
    if (chdir(home.c_str()) != 0)
        perror("chdir");
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

void ScratchTest::writeSprites(const SpriteSizes& sizes)
{
    writeFile("bat.bmp", makeBmp(sizes.batW, sizes.batH, [](int, int) { return 0xc0c0ffu; }));
    writeFile("ball.bmp", makeBmp(sizes.ballW, sizes.ballH, [](int, int) { return 0xffffffu; }));
    for (int i = 1; i <= 9; i++) {
        // Shades run from 0x101010 to 0x909090, one per brick, and none of them is the pure red
        // key.
        Uint32 shade = 0x101010u * static_cast<Uint32>(i);
        writeFile("brick" + std::to_string(i) + ".bmp",
                  makeBmp(sizes.brickW, sizes.brickH, [shade](int, int) { return shade; }));
    }
}

void ScratchTest::writeFont()
{
    // Removed first: MinGW's libstdc++ 12 takes any two files for the same
    // one on Windows, and refuses to copy over an existing file.
    std::filesystem::remove("VeraMono.ttf");
    std::filesystem::copy_file(PELLARO_FONT, "VeraMono.ttf");
}

void ScratchTest::writeLevel(int level, const std::string& content)
{
    writeFile("level" + std::to_string(level) + ".txt", content);
}

void LoaderTest::SetUp()
{
    ScratchTest::SetUp();
    ASSERT_EQ(TTF_Init(), 0);
    font = TTF_OpenFont(PELLARO_FONT, 14);
    ASSERT_NE(font, nullptr);
    // Plain 48 × 24 surfaces made directly, so they carry no name in the recorder.
    for (SDL_Surface*& sprite : brickSprites)
        sprite = SDL_CreateRGBSurface(SDL_SWSURFACE, 48, 24, 32, 0, 0, 0, 0);
}

void LoaderTest::TearDown()
{
    releaseBricks(bricks);
    for (SDL_Surface* sprite : brickSprites)
        SDL_FreeSurface(sprite);
    TTF_CloseFont(font);
    ScratchTest::TearDown();
}

void GameTest::writeGameFiles(const SpriteSizes& sizes)
{
    writeSprites(sizes);
    writeFont();
}

namespace {
void queueKey(int frame, Uint8 type, SDLKey key)
{
    // Zeroed first, so members this leaves unset, such as the modifiers, read as zero.
    SDL_Event event = {};
    event.type = type;
    event.key.type = type;
    // The state agrees with the type, as it does in SDL's own key events.
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.sym = key;
    // Appended, so keys queued for one frame are polled in the order they were queued.
    recorder().events[frame].push_back(event);
}
} // namespace

void GameTest::press(int frame, SDLKey key)
{
    queueKey(frame, SDL_KEYDOWN, key);
}

void GameTest::release(int frame, SDLKey key)
{
    queueKey(frame, SDL_KEYUP, key);
}

void GameTest::closeWindow(int frame)
{
    SDL_Event event = {};
    event.type = SDL_QUIT;
    recorder().events[frame].push_back(event);
}

void GameTest::putBall(int frame, int x, int y)
{
    recorder().ballPositions[frame] = {x, y};
}

GameResult GameTest::launchAndPut(const std::vector<std::pair<int, std::pair<int, int>>>& puts,
                                  int lastFrame)
{
    press(1, SDLK_SPACE);
    for (auto [frame, at] : puts)
        putBall(frame, at.first, at.second);
    // Without a close, the run ends at the recorder's frame limit.
    if (lastFrame >= 0)
        closeWindow(lastFrame);
    return play();
}

// A start-up failure leaves the font open and the sprites loaded until the
// process exits; in-process, give them back so that leak checks see the rest.
void releaseLeftovers()
{
    Recorder& rec = recorder();
    std::vector<SDL_Surface*> sprites;
    // Names are gathered first because freeing goes through the wrapped SDL_FreeSurface, which
    // erases from this same map and would break the loop.
    for (auto [surface, name] : rec.names)
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".bmp") == 0)
            sprites.push_back(const_cast<SDL_Surface*>(surface));
    for (SDL_Surface* sprite : sprites)
        SDL_FreeSurface(sprite);
    if (rec.font)
        TTF_CloseFont(rec.font);
    // Cleared so that a second call does not close the font again.
    rec.font = nullptr;
}

GameResult GameTest::play()
{
    char name[] = "pellaro";
    // A null-terminated argument list holding only the program name, as a bare launch would pass.
    char* argv[] = {name, nullptr};
    GameResult result;
    testing::internal::CaptureStdout();
    result.exitCode = SDL_main(1, argv);
    result.output = testing::internal::GetCapturedStdout();
    if (result.exitCode != 0)
        releaseLeftovers();
    Recorder& rec = recorder();
    // While recording, frames holds one entry more than the frames finished, since it starts with
    // one: after three delays it has four, and trimming to three drops the draws made after the
    // last delay.
    rec.frames.resize(std::min(rec.frames.size(), static_cast<std::size_t>(rec.frame)));
    result.frames = rec.frames;
    result.delays = rec.delays;
    result.probed = rec.probed;
    result.flips = rec.flips;
    result.sentQuit = rec.sentQuit;
    SDL_Quit(); // the next run starts from a clean SDL
    return result;
}

} // namespace harness

// ---------------------------------------------------------------- interposed calls

using harness::recorder;

namespace {
void record(const std::string& call)
{
    // calls stays empty while a test has turned recording off.
    if (recorder().recording)
        recorder().calls.push_back(call);
}
} // namespace

extern "C" {

int __real_SDL_Init(Uint32 flags);
SDL_Surface* __real_SDL_SetVideoMode(int width, int height, int bpp, Uint32 flags);
int __real_TTF_Init(void);
void __real_SDL_WM_SetCaption(const char* title, const char* icon);
TTF_Font* __real_TTF_OpenFont(const char* file, int ptsize);
int __real_SDL_Flip(SDL_Surface* screen);
int __real_SDL_UpperBlit(SDL_Surface* src, SDL_Rect* srcrect, SDL_Surface* dst, SDL_Rect* dstrect);
#ifndef _WIN32 // the home is Linux's; the Windows text layer has no UTF-8 blending
SDL_Surface* __real_TTF_RenderUTF8_Blended(TTF_Font* font, const char* text, SDL_Color fg);
#endif
SDL_Surface* __real_TTF_RenderText_Shaded(TTF_Font* font, const char* text, SDL_Color fg,
                                          SDL_Color bg);
SDL_RWops* __real_SDL_RWFromFile(const char* file, const char* mode);
SDL_Surface* __real_SDL_LoadBMP_RW(SDL_RWops* src, int freesrc);
void __real_SDL_FreeSurface(SDL_Surface* surface);

int __wrap_SDL_Init(Uint32 flags)
{
    record("SDL_Init " + std::to_string(flags));
    // Forces the failure with an SDL error text, so the game's report of it can be checked.
    if (recorder().failInit) {
        SDL_SetError("no video device here");
        return -1;
    }
    // Seen by a child too, whose own memory its parent never sees.
    if (!recorder().failInitOnce.empty() && unlink(recorder().failInitOnce.c_str()) == 0) {
        // The unlink succeeds only while the file exists, so this fails once and the next call
        // reaches the real SDL_Init.
        SDL_SetError("the display is busy");
        return -1;
    }
    return __real_SDL_Init(flags);
}

SDL_Surface* __wrap_SDL_SetVideoMode(int width, int height, int bpp, Uint32 flags)
{
    record("SDL_SetVideoMode " + std::to_string(width) + "x" + std::to_string(height) + "x" +
           std::to_string(bpp) + " " + std::to_string(flags));
    if (recorder().failVideoMode) {
        SDL_SetError("no such mode");
        return nullptr;
    }
    return __real_SDL_SetVideoMode(width, height, bpp, flags);
}

void __wrap_SDL_WM_SetCaption(const char* title, const char* icon)
{
    record(std::string("SDL_WM_SetCaption ") + title + "|" + icon);
    __real_SDL_WM_SetCaption(title, icon);
}

int __wrap_TTF_Init(void)
{
    record("TTF_Init");
    if (recorder().failTtfInit) {
        SDL_SetError("no font engine");
        return -1;
    }
    return __real_TTF_Init();
}

TTF_Font* __wrap_TTF_OpenFont(const char* file, int ptsize)
{
    record(std::string("TTF_OpenFont ") + file + " " + std::to_string(ptsize));
    // Kept even when the open fails, and only the latest one, so releaseLeftovers closes what the
    // game opened last.
    recorder().font = __real_TTF_OpenFont(file, ptsize);
    return recorder().font;
}

namespace {

int pollScript(SDL_Event* event)
{
    harness::Recorder& rec = recorder();
    int frame = rec.frame;
    auto pending = rec.events.find(frame);
    // Scripted events for this frame come first, one per call, in the order they were queued.
    if (pending != rec.events.end() && !pending->second.empty()) {
        *event = pending->second.front();
        pending->second.erase(pending->second.begin());
        return 1;
    }
    // Past the limit a single quit is sent; sentQuit keeps it from repeating on every poll and
    // tells a test that the game did not end on its own.
    if (frame >= rec.frameLimit && !rec.sentQuit) {
        rec.sentQuit = true;
        event->type = SDL_QUIT;
        return 1;
    }
    // With no callback, or when the callback has nothing, the frame's polling ends.
    return rec.input && rec.input(frame, event) ? 1 : 0;
}

} // namespace

int __wrap_SDL_PollEvent(SDL_Event* event)
{
    harness::Recorder& rec = recorder();
    // With a seam installed, the seam decides what the game sees and is handed pollScript as the
    // source behind it.
    return rec.seam ? rec.seam->poll(event, pollScript) : pollScript(event);
}

// Recorded, never slept: a frame index is the number of delays so far.
void __wrap_SDL_Delay(Uint32 ms)
{
    harness::Recorder& rec = recorder();
    if (rec.seam)
        rec.seam->endFrame();
    // The frame is counted even while not recording, so scripted frames stay aligned; frames grows
    // only while recording, and the new entry takes the next frame's draws.
    rec.frame++;
    if (rec.recording) {
        rec.delays.push_back(ms);
        rec.frames.emplace_back();
    }
}

int __wrap_SDL_Flip(SDL_Surface* screen)
{
    harness::Recorder& rec = recorder();
    rec.flips++;
    if (!rec.probes.empty()) {
        std::vector<Uint32> colours;
        SDL_LockSurface(screen);
        // Each probe is read as a 32-bit pixel, its row found by pitch, and stored as 0xRRGGBB
        // through the screen's format, one list per flip.
        for (auto [x, y] : rec.probes) {
            Uint8* row = static_cast<Uint8*>(screen->pixels) + y * screen->pitch;
            Uint32 pixel = reinterpret_cast<Uint32*>(row)[x];
            Uint8 r, g, b;
            SDL_GetRGB(pixel, screen->format, &r, &g, &b);
            colours.push_back(Uint32(r) << 16 | Uint32(g) << 8 | b);
        }
        SDL_UnlockSurface(screen);
        rec.probed.push_back(colours);
    }
    return __real_SDL_Flip(screen);
}

int __wrap_SDL_UpperBlit(SDL_Surface* src, SDL_Rect* srcrect, SDL_Surface* dst, SDL_Rect* dstrect)
{
    harness::Recorder& rec = recorder();
    harness::Draw draw;
    draw.item = harness::nameOf(src);
    // The rect is copied both before and after the blit, because SDL clips it and writes the
    // result back.
    draw.before = dstrect ? *dstrect : SDL_Rect{0, 0, 0, 0};
    int result = __real_SDL_UpperBlit(src, srcrect, dst, dstrect);
    draw.after = dstrect ? *dstrect : SDL_Rect{0, 0, 0, 0};
    // Draws land in the current frame, which is the entry appended last.
    if (rec.recording && !rec.frames.empty())
        rec.frames.back().draws.push_back(draw);

    if (rec.onBlit)
        rec.onBlit(draw.item, *dstrect);
    int frame = rec.frame;
    auto moved = rec.ballPositions.find(frame);
    // The move writes into the rect the game passed, after the blit, so it changes the game's
    // value but not this frame's drawing.
    if (draw.item == "ball.bmp" && dstrect && moved != rec.ballPositions.end()) {
        dstrect->x = static_cast<Sint16>(moved->second.first);
        dstrect->y = static_cast<Sint16>(moved->second.second);
    }
    return result;
}

#ifndef _WIN32
// The home's text, recorded as the game's is.
SDL_Surface* __wrap_TTF_RenderUTF8_Blended(TTF_Font* font, const char* text, SDL_Color fg)
{
    harness::Recorder& rec = recorder();
    if (rec.recording)
        rec.rendered.push_back(text);
    return __real_TTF_RenderUTF8_Blended(font, text, fg);
}
#endif

SDL_Surface* __wrap_TTF_RenderText_Shaded(TTF_Font* font, const char* text, SDL_Color fg,
                                          SDL_Color bg)
{
    harness::Recorder& rec = recorder();
    if (rec.recording)
        rec.rendered.push_back(text);
    // A failing text still counts as rendered, and the game gets null as it would from a real
    // failure.
    if (rec.failText && rec.failText(text))
        return nullptr;
    SDL_Surface* surface = __real_TTF_RenderText_Shaded(font, text, fg, bg);
    // Naming the surface by its words is what lets blits of the score and lives texts be found by
    // prefix.
    if (surface)
        rec.names[surface] = text;
    return surface;
}

SDL_RWops* __wrap_SDL_RWFromFile(const char* file, const char* mode)
{
    // Kept even while not recording, because the bitmap loader names its surface from it.
    recorder().lastOpened = file;
    if (recorder().recording)
        recorder().opened.push_back(file);
    // The file is listed before the real call, so a file that fails to open is still counted.
    return __real_SDL_RWFromFile(file, mode);
}

SDL_Surface* __wrap_SDL_LoadBMP_RW(SDL_RWops* src, int freesrc)
{
    if (recorder().recording)
        recorder().decoded.push_back(recorder().lastOpened);
    // The surface takes the name of the file opened last, which is correct when opening and
    // decoding happen back to back.
    SDL_Surface* surface = __real_SDL_LoadBMP_RW(src, freesrc);
    if (surface)
        recorder().names[surface] = recorder().lastOpened;
    return surface;
}

void __wrap_SDL_FreeSurface(SDL_Surface* surface)
{
    harness::Recorder& rec = recorder();
    auto found = rec.names.find(surface);
    if (found != rec.names.end()) {
        if (rec.recording)
            rec.freed.push_back(found->second);
        // Forgotten before the real free, so a later surface at the same address is not taken for
        // this one.
        rec.names.erase(found);
    }
    __real_SDL_FreeSurface(surface);
}

} // extern "C"
