/*
 * Stands between the game and SDL's event poll. openFromEnvironment picks recording or watching.
 * In recording, poll passes real events through and writes each key with the current frame. In
 * watching, poll replaces them with the replay's keys, frame by frame. Both modes share one frame
 * count, advanced only by endFrame, so a key is written and replayed at the number of delays that
 * came before it. finish writes that count at the end.
 */
#include "seam.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

bool keyOf(const SDL_Event& event, Key& key)
{
    switch (event.type) {
    case SDL_KEYDOWN:
        switch (event.key.keysym.sym) {
        case SDLK_LEFT:
            key = Key::left;
            return true;
        case SDLK_RIGHT:
            key = Key::right;
            return true;
        case SDLK_SPACE:
            key = Key::space;
            return true;
        case SDLK_ESCAPE:
            key = Key::escape;
            return true;
        default:
            return false;
        }
    case SDL_KEYUP:
        // Any key released counts as the single release key, even one that is not mapped above.
        key = Key::release;
        return true;
    case SDL_QUIT:
        // The game ends on a closed window just as on Escape.
        key = Key::escape;
        return true;
    default:
        return false;
    }
}

bool InputSeam::record(const std::string& path, std::string& error)
{
    // Opened for appending, so keys follow whatever the file already holds.
    recording = std::fopen(path.c_str(), "a");
    if (!recording) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool InputSeam::watch(const std::string& path, int endFrame, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // A file that cannot be opened leaves `in` failed, and it is caught here.
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    if (!parseReplay(text.str(), replay, error)) {
        error = path + ": " + error;
        return false;
    }
    watching = true;
    end = endFrame;
    return true;
}

bool InputSeam::openFromEnvironment(std::string& error)
{
    // Recording wins when both are set. A PELLARO_WATCH_FRAMES that is not a number reads as 0
    // through atoi.
    if (const char* path = std::getenv("PELLARO_RECORD"))
        return record(path, error);
    if (const char* path = std::getenv("PELLARO_WATCH")) {
        const char* frames = std::getenv("PELLARO_WATCH_FRAMES");
        if (const char* report = std::getenv("PELLARO_WATCH_REPORT"))
            reportTo(report);
        return watch(path, frames ? std::atoi(frames) : -1, error);
    }
    return true;
}

int InputSeam::poll(SDL_Event* event, int (*nextEvent)(SDL_Event*))
{
    // closeGame's quit is handed over once, ahead of any real or replayed event.
    if (closing && !closed) {
        closed = true;
        std::memset(event, 0, sizeof *event);
        event->type = SDL_QUIT;
        return 1;
    }
    if (!watching) {
        int got = nextEvent(event);
        Key key;
        if (got && recording && keyOf(*event, key)) {
            std::fprintf(recording, "%d %s\n", frames, keyName(key));
            unflushed = true;
        }
        return got;
    }
    // Only the player's way out is theirs while a replay plays.
    SDL_Event real;
    while (nextEvent(&real)) {
        Key key;
        if (keyOf(real, key) && key == Key::escape) {
            *event = real;
            return 1;
        }
    }
    // Entries stamped for frames already gone are skipped: at frame 5, an entry for frame 3 is
    // passed.
    while (next < replay.size() && replay[next].frame < frames)
        next++;
    // One replayed key per poll, so two keys stamped with the same frame come on successive polls
    // within that frame.
    if (next < replay.size() && replay[next].frame == frames) {
        *event = eventFor(replay[next++].key);
        return 1;
    }
    // Past the end frame, a single SDL_QUIT is made, shared with closeGame's flag.
    if (end >= 0 && frames >= end && !closed) {
        closed = true;
        std::memset(event, 0, sizeof *event);
        event->type = SDL_QUIT;
        return 1;
    }
    return 0;
}

void InputSeam::endFrame()
{
    frames++;
    // A game that crashes keeps all but its last frame's keys.
    if (unflushed) {
        std::fflush(recording);
        unflushed = false;
    }
}

void InputSeam::finish()
{
    if (!report.empty()) {
        if (std::FILE* out = std::fopen(report.c_str(), "w")) {
            std::fprintf(out, "frames %d\n", frames);
            std::fclose(out);
        }
        report.clear();
    }
    if (!recording)
        return;
    std::fprintf(recording, "# frames %d\n", frames);
    std::fclose(recording);
    recording = nullptr;
}
