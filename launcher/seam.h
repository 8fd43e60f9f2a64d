// The game's input at one seam, for the builds that play the game's own code
// unchanged: the recording build writes down each key the game gets, and the
// watching build feeds it a replay's keys in place of the player's. Both
// count the game's frames where each frame ends, at its delay.
#ifndef PELLARO_LAUNCHER_SEAM_H
#define PELLARO_LAUNCHER_SEAM_H

#include "replay.h"

#include <SDL.h>

#include <cstdio>
#include <string>

class InputSeam
{
  public:
    InputSeam() = default;
    InputSeam(const InputSeam&) = delete;
    InputSeam& operator=(const InputSeam&) = delete;
    ~InputSeam() { finish(); }

    // Appends each key to the replay file at path, from frame 0.
    bool record(const std::string& path, std::string& error);
    // Plays the replay's keys; the player's Escape and window close still end
    // the game, and their other keys are ignored. A game still running after
    // endFrame frames is closed, as a replay that was cut short would leave it.
    bool watch(const std::string& path, int endFrame, std::string& error);
    // From PELLARO_RECORD, or PELLARO_WATCH with PELLARO_WATCH_FRAMES and
    // PELLARO_WATCH_REPORT; nothing when neither is set. False, with the
    // reason, when the file fails.
    bool openFromEnvironment(std::string& error);

    // The game's poll: the next event for it, taken from `next` (the real
    // poll) or the replay.
    int poll(SDL_Event* event, int (*next)(SDL_Event*));
    // A frame has ended.
    void endFrame();
    // Writes how many frames the game played: at the end of the recording,
    // or for a watch to the report file, so that the launcher can say how far
    // the watching got.
    void finish();
    void reportTo(const std::string& path) { report = path; }

    // Ends the game at its next poll, as closing the window does.
    void closeGame() { closing = true; }
    int frame() const { return frames; }

  private:
    std::FILE* recording = nullptr;
    bool unflushed = false;
    bool watching = false;
    Replay replay;
    std::size_t next = 0;
    int end = -1;
    bool closing = false;
    bool closed = false;
    int frames = 0;
    std::string report;
};

// The key that an event is to the game, if it is one: false for events the
// game passes over (other keys pressed, the mouse, ...).
bool keyOf(const SDL_Event& event, Key& key);

#endif
