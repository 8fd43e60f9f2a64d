// Replays: a game's keys, frame by frame, as text. The solver writes its
// proofs in this format, and the launcher records every game in it.
#ifndef PELLARO_LEVELS_REPLAY_H
#define PELLARO_LEVELS_REPLAY_H

#include <SDL.h>

#include <string>
#include <vector>

enum class Key { left, right, space, escape, release };

// A key pressed, or any key released, before the bat moves in a frame.
struct KeyEvent
{
    int frame;
    Key key;
    bool operator==(const KeyEvent& other) const
    {
        return frame == other.frame && key == other.key;
    }
};

using Replay = std::vector<KeyEvent>;

const char* keyName(Key key);

// The event the game gets for a key of a replay: a press, or any key's release.
SDL_Event eventFor(Key key);

// "FRAME KEY" lines, after a comment line of its own for each given comment.
std::string formatReplay(const Replay& replay, const std::vector<std::string>& comments = {});

// Reads that text back; false, with the line and what is wrong, when it is not one.
bool parseReplay(const std::string& text, Replay& replay, std::string& error);

#endif
