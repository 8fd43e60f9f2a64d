/*
 * Converts a replay, a list of frame-numbered key events, to and from lines of "FRAME KEY" text,
 * and turns each key into the SDL keyboard event the game receives. formatReplay writes the "# "
 * comment lines first, then one line per event. parseReplay skips blank and '#' lines, checks
 * every other line, and requires frames never to go down. keyName is the one table of names both
 * directions share, so a new Key needs a name there and a case in eventFor.
 */
#include "replay.h"

#include "files.h"

#include <cstring>
#include <limits>
#include <sstream>

SDL_Event eventFor(Key key)
{
    SDL_Event event;
    // Zeroing the whole event leaves every field the switch does not set at zero; a release
    // carries no key symbol, so it stands for any key's release.
    std::memset(&event, 0, sizeof event);
    if (key == Key::release) {
        event.type = SDL_KEYUP;
        return event;
    }
    event.type = SDL_KEYDOWN;
    switch (key) {
    case Key::left:
        event.key.keysym.sym = SDLK_LEFT;
        break;
    case Key::right:
        event.key.keysym.sym = SDLK_RIGHT;
        break;
    case Key::space:
        event.key.keysym.sym = SDLK_SPACE;
        break;
    // Key::escape lands here, as does any value outside the three named cases.
    default:
        event.key.keysym.sym = SDLK_ESCAPE;
        break;
    }
    return event;
}

const char* keyName(Key key)
{
    switch (key) {
    case Key::left:
        return "left";
    case Key::right:
        return "right";
    case Key::space:
        return "space";
    case Key::escape:
        return "escape";
    // Reached by Key::release and by any value outside the four named keys.
    default:
        return "release";
    }
}

std::string formatReplay(const Replay& replay, const std::vector<std::string>& comments)
{
    std::string text;
    // A comment holds one line whatever it is given: a name with a line
    // break in it must not make a line the reader takes for keys.
    for (const std::string& comment : comments)
        text += "# " + files::printable(comment, comment.size()) + "\n";
    for (const KeyEvent& event : replay)
        text += std::to_string(event.frame) + " " + keyName(event.key) + "\n";
    return text;
}

bool parseReplay(const std::string& text, Replay& replay, std::string& error)
{
    replay.clear();
    std::istringstream in(text);
    std::string line;
    // number counts every line, comment and blank lines included, so an error names the line as an
    // editor shows it.
    for (int number = 1; std::getline(in, line); number++) {
        // Files saved with CRLF endings parse the same as LF ones.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        long long frame = -1;
        std::string name, rest;
        fields >> frame >> name;
        bool known = false;
        Key key = Key::release;
        // The loop does not stop at a match; the five names differ, so at most one matches.
        for (Key k : {Key::left, Key::right, Key::space, Key::escape, Key::release})
            if (name == keyName(k)) {
                key = k;
                known = true;
            }
        // Refuses a missing or non-numeric frame, a frame outside int (read as long long to see
        // that), an unknown key name, or any third field: "12 left x" fails because rest is read.
        if (!fields || frame < 0 || frame > std::numeric_limits<int>::max() || !known ||
            (fields >> rest)) {
            error = "line " + std::to_string(number) + ": not 'FRAME KEY': " + line;
            return false;
        }
        // Equal frames are allowed, so several events may share a frame in file order; only a
        // frame going back, such as 5 after 7, is refused.
        if (!replay.empty() && frame < replay.back().frame) {
            error = "line " + std::to_string(number) + ": frame " + std::to_string(frame) +
                    " comes after frame " + std::to_string(replay.back().frame);
            return false;
        }
        replay.push_back({static_cast<int>(frame), key});
    }
    return true;
}
