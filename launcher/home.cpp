/*
 * Draws the launcher's home screens with SDL 1.2 and SDL_ttf: the set picker, the summary after a
 * game, the list of past games, and a progress screen for work run on another thread. Each screen
 * opens its own Window, redraws everything on each pass, waits in nextEvent for at most about a
 * quarter second, and returns a Choice. A default Choice is returned on a stop signal, on window
 * close, or when the window cannot be opened. WorkProgress is the mutex-guarded state shared
 * between a worker thread and the drawing loop of showWork.
 */
#include "home.h"

#include "run.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// Layout in pixels for a 640x480 window. Five set blocks of 52 start at 72, so the details line is
// at 72 + 260 + 2 = 334, the play bar at 356, the message at 392 and the footer at 436.
const int width = 640;
const int height = 480;
const int margin = 24;
const int setHeight = 52; // a set's block in the picker: two lines and a gap
const int listTop = 72;
const int listRows = 5; // sets shown at once
const int detailsTop = listTop + listRows * setHeight + 2;
const int playTop = detailsTop + 22;
const int buttonHeight = 30;
const int messageTop = playTop + buttonHeight + 6; // two lines
const int footerTop = height - 44;                 // two lines of keys
const int rowHeight = 20;                          // a past game's line

const SDL_Color white = {255, 255, 255, 0};
const SDL_Color grey = {150, 150, 160, 0};
const SDL_Color yellow = {255, 220, 90, 0};
const SDL_Color cyan = {120, 210, 255, 0};
const SDL_Color orange = {255, 150, 90, 0};

// A window of the home, open while one screen of it is shown.
struct Window
{
    SDL_Surface* screen = nullptr;
    TTF_Font* small = nullptr;
    TTF_Font* large = nullptr;

    // SDL_Init and SDL_SetVideoMode are retried every 100 ms, with SDL_Quit between tries, until
    // they succeed or two seconds pass or a stop is requested. The fonts are then opened at 14 and
    // 24 points. On failure the destructor releases whatever was opened.
    bool open(const std::string& font)
    {
        // Just after the game's window closes the display may be busy for a
        // moment: the window is tried again for about two seconds. The first
        // try costs nothing more than before.
        auto start = std::chrono::steady_clock::now();
        for (;;) {
            if (SDL_Init(SDL_INIT_VIDEO) == 0) {
                SDL_WM_SetCaption("Pellaro", "Pellaro");
                screen = SDL_SetVideoMode(width, height, 0, SDL_SWSURFACE);
                if (screen)
                    break;
            }
            std::string why = SDL_GetError();
            SDL_Quit();
            if (stopRequested() ||
                std::chrono::steady_clock::now() - start > std::chrono::seconds(2)) {
                std::fprintf(stderr, "pellaro: cannot open the home window: %s\n", why.c_str());
                return false;
            }
            usleep(100 * 1000);
        }
        if (TTF_Init() != 0 || !(small = TTF_OpenFont(font.c_str(), 14)) ||
            !(large = TTF_OpenFont(font.c_str(), 24))) {
            std::fprintf(stderr, "pellaro: cannot read the font %s\n", font.c_str());
            return false;
        }
        SDL_EnableKeyRepeat(SDL_DEFAULT_REPEAT_DELAY, SDL_DEFAULT_REPEAT_INTERVAL);
        SDL_EnableUNICODE(1);
        return true;
    }
    // Closes only what open got, so a Window that failed halfway is still released. SDL_Quit runs
    // even if SDL_Init never succeeded.
    ~Window()
    {
        if (small)
            TTF_CloseFont(small);
        if (large)
            TTF_CloseFont(large);
        if (TTF_WasInit())
            TTF_Quit();
        SDL_Quit();
    }

    void fill(int x, int y, int w, int h, Uint8 r, Uint8 g, Uint8 b)
    {
        // SDL 1.2 rectangles hold 16-bit fields, hence the casts.
        SDL_Rect rect = {Sint16(x), Sint16(y), Uint16(w), Uint16(h)};
        SDL_FillRect(screen, &rect, SDL_MapRGB(screen->format, r, g, b));
    }
    // Draws UTF-8 text with its left at x, or its right when alignRight;
    // returns its width.
    int text(TTF_Font* font, const std::string& line, int x, int y, SDL_Color colour,
             bool alignRight = false)
    {
        // An empty line draws nothing and reports width 0.
        if (line.empty())
            return 0;
        SDL_Surface* rendered = TTF_RenderUTF8_Blended(font, line.c_str(), colour);
        if (!rendered)
            return 0;
        // Right alignment moves the left edge back by the rendered width, so x is the right edge.
        SDL_Rect at = {Sint16(alignRight ? x - rendered->w : x), Sint16(y), 0, 0};
        SDL_BlitSurface(rendered, nullptr, screen, &at);
        int w = rendered->w;
        SDL_FreeSurface(rendered);
        return w;
    }
    // Draws text broken at spaces into lines of at most w pixels.
    // Lines of at most w pixels, broken at spaces, or within a word (a
    // path) too long for a line; the y below the last.
    int paragraph(const std::string& line, int x, int y, int w, SDL_Color colour)
    {
        std::string rest = line;
        while (!rest.empty()) {
            // First pass: move the cut back to earlier spaces until the prefix fits. It stops at a
            // leading space or when no space remains, so a line is never empty.
            std::size_t cut = rest.size();
            while (widthOf(rest.substr(0, cut)) > w) {
                std::size_t space = rest.rfind(' ', cut - 1);
                if (space == std::string::npos || space == 0)
                    break;
                cut = space;
            }
            // When the cut lands on a space, that space is skipped rather than starting the next
            // line.
            bool atSpace = cut < rest.size() && rest[cut] == ' ';
            // Second pass, for a word too long for a line: drop bytes until the prefix fits,
            // keeping at least one byte so that each round consumes text.
            while (cut > 1 && widthOf(rest.substr(0, cut)) > w) {
                cut--;
                // Whole characters only: no UTF-8 sequence is split.
                while (cut > 1 && (static_cast<unsigned char>(rest[cut]) & 0xC0) == 0x80)
                    cut--;
                atSpace = false;
            }
            text(small, rest.substr(0, cut), x, y, colour);
            rest = rest.substr(std::min(rest.size(), cut + (atSpace ? 1 : 0)));
            // Lines are 18 pixels apart; the returned y lets callers stack text below a paragraph.
            y += 18;
        }
        return y;
    }
    int widthOf(const std::string& line)
    {
        int w = 0, h = 0;
        // Measured in the small font; a failed measurement counts as width 0.
        return TTF_SizeUTF8(small, line.c_str(), &w, &h) == 0 ? w : 0;
    }
    // The text, cut to fit in w pixels with "..." after it when it does not.
    std::string fit(const std::string& line, int w)
    {
        if (widthOf(line) <= w)
            return line;
        std::string cut = line;
        // Removes one whole character per round: its continuation bytes (10xxxxxx), then its lead
        // byte (11xxxxxx). If nothing fits, the result is just "...".
        while (!cut.empty() && widthOf(cut + "...") > w) {
            cut.pop_back();
            // Whole characters only: no UTF-8 sequence is left half.
            while (!cut.empty() && (static_cast<unsigned char>(cut.back()) & 0xC0) == 0x80)
                cut.pop_back();
            if (!cut.empty() && static_cast<unsigned char>(cut.back()) >= 0xC0)
                cut.pop_back();
        }
        return cut + "...";
    }
    void footer(const std::string& first, const std::string& second)
    {
        text(small, first, margin, footerTop, grey);
        text(small, second, margin, footerTop + 20, grey);
    }
};

enum class Wait { event, tick, stop };

// Waits for the next event, for a quarter of a second to pass (to draw what
// has changed meanwhile), or for a stop signal to the launcher.
Wait nextEvent(SDL_Event& event)
{
    // Thirteen polls 20 ms apart, roughly 260 ms in all. A stop request is noticed within one
    // poll.
    for (int waited = 0; waited < 250; waited += 20) {
        if (stopRequested())
            return Wait::stop;
        if (SDL_PollEvent(&event))
            return Wait::event;
        SDL_Delay(20);
    }
    return Wait::tick;
}

// True when the window regains input focus or becomes active; pickSet uses this to read progress
// again.
bool gainsFocus(const SDL_Event& event)
{
    return event.type == SDL_ACTIVEEVENT && event.active.gain &&
           (event.active.state & (SDL_APPINPUTFOCUS | SDL_APPACTIVE));
}

// The first matching case wins: no games, finished, a level reached, else a count of games. The
// best score is appended, or "no points yet" when a best game exists with a zero score.
std::string progressText(const SetEntry& set, const SetProgress& mine)
{
    if (mine.games == 0)
        return "not played yet";
    std::string text = mine.finished      ? "finished"
                       : mine.reached > 0 ? "reached " + std::to_string(mine.reached) + " of " +
                                                std::to_string(set.levels)
                                          : countOf(mine.games, "game", "games") + " played";
    if (mine.best > 0)
        return text + ", best " + std::to_string(mine.best);
    return mine.bestGame.empty() ? text : text + ", no points yet";
}

std::string percentOf(double chance)
{
    // Rounds to the nearest whole percent: 0.347 gives "35 %".
    return std::to_string(static_cast<int>(chance * 100 + 0.5)) + " %";
}

} // namespace

std::string countOf(int n, const std::string& one, const std::string& many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// One past the furthest level reached, kept between 1 and the set's size. With 10 levels and 4
// reached this gives 5; a finished set allows every level.
int highestStart(const SetEntry& set, const SetProgress& progress)
{
    if (progress.finished)
        return std::max(1, set.levels);
    return std::max(1, std::min(set.levels, progress.reached + 1));
}

// The level reached itself, at least 1, so Continue restarts on the level where the player
// stopped.
int continueLevel(const SetEntry& set, const SetProgress& progress)
{
    return std::max(1, std::min(progress.reached, set.levels));
}

std::string describeGame(const SetEntry& set, const GameOutcome& outcome, int lastLevel)
{
    std::string where =
        "level " + std::to_string(outcome.levelReached) + " of " + std::to_string(set.levels);
    std::string how;
    switch (outcome.ending) {
    case GameEnding::setCleared:
        // A cleared game whose last level lies inside the set was a partial run, so it names that
        // level rather than the whole set.
        how = lastLevel > 0 && lastLevel < set.levels
                  ? "cleared level " + std::to_string(outcome.levelReached)
                  : "cleared the set";
        break;
    case GameEnding::outOfLives:
        how = "out of lives on " + where;
        break;
    case GameEnding::quit:
        how = "ended on " + where;
        break;
    default:
        how = "cut short on " + where;
        break;
    }
    return how + ", score " + std::to_string(outcome.score);
}

std::string describeBest(const SetProgress& progress)
{
    if (progress.best > 0)
        return "best from level 1: " + std::to_string(progress.best);
    if (progress.bestGame.empty())
        return "no game from level 1 yet";
    return "best from level 1: no points yet";
}

namespace {

// The picker's list: each set's heading, progress and description, then the
// row that offers a new set.
void drawSetRows(Window& window, int top, int set, const std::vector<SetEntry>& sets,
                 const std::function<SetProgress(int)>& mine)
{
    int count = static_cast<int>(sets.size());
    for (int row = 0; row < listRows && top + row <= count; row++) {
        int i = top + row;
        int y = listTop + row * setHeight;
        if (i == set)
            window.fill(margin - 8, y - 4, width - 2 * margin + 16, setHeight - 4, 0, 0, 110);
        if (i == count) {
            window.text(window.small, "A new set for you", margin, y, i == set ? yellow : white);
            window.text(window.small,
                        "Ten new walls, each proven finishable, made for a typical player", margin,
                        y + 20, grey);
            continue;
        }
        const SetEntry& entry = sets[i];
        std::string heading = entry.label + " - " + countOf(entry.levels, "level", "levels");
        if (entry.measured)
            heading += ", " + std::string(chanceWord(entry.chanceValue)) + " (" +
                       percentOf(entry.chanceValue) + ")";
        if (entry.user)
            heading += " [yours]";
        std::string progressLine = progressText(entry, mine(i));
        // The heading gets the width left over after the right-aligned progress line and a
        // 12-pixel gap.
        int room = width - 2 * margin - window.widthOf(progressLine) - 12;
        window.text(window.small, window.fit(heading, room), margin, y, i == set ? yellow : white);
        window.text(window.small, progressLine, width - margin, y, cyan, true);
        window.text(window.small, window.fit(entry.description, width - 2 * margin), margin, y + 20,
                    grey);
    }
}

} // namespace

Choice pickSet(const std::string& font, const std::vector<SetEntry>& sets,
               const std::function<PlayerProgress()>& load, int set, int level,
               const std::string& shown)
{
    Choice choice;
    Window window;
    if (!window.open(font))
        return choice;
    PlayerProgress progress = load();
    std::string message = shown;
    // Sets with no remembered progress get a default SetProgress.
    auto mine = [&](int i) {
        auto found = progress.sets.find(sets[i].key);
        return found == progress.sets.end() ? SetProgress() : found->second;
    };
    int count = static_cast<int>(sets.size());
    const int fresh = count; // the row that offers a new set
    // The starting selection is always a real set, never the new-set row.
    set = std::clamp(set, 0, count - 1);
    // A requested level is clamped to what the player may start on; 0 or less means the Continue
    // level.
    level = level > 0 ? std::clamp(level, 1, highestStart(sets[set], mine(set)))
                      : continueLevel(sets[set], mine(set));
    int top = 0;
    for (;;) {
        // Scrolls just enough to keep the selection visible. With set 7 and five rows, top ends up
        // between 3 and 7.
        top = std::clamp(top, std::max(0, set - listRows + 1), set);
        window.fill(0, 0, width, height, 0, 0, 0);
        window.text(window.large, "Pellaro", margin, 16, white);
        window.text(window.small, "Choose a set and the level to start on", margin, 48, grey);
        drawSetRows(window, top, set, sets, mine);
        if (top > 0)
            window.text(window.small, "more above", width - margin, 48, grey, true);
        if (top + listRows <= count)
            window.text(window.small, "more below", width - margin, detailsTop, grey, true);
        SetProgress chosen = set == fresh ? SetProgress() : mine(set);
        window.fill(margin - 8, playTop, width - 2 * margin + 16, buttonHeight, 40, 40, 60);
        if (set == fresh) {
            window.text(window.small,
                        "It takes about half a minute, and is yours to keep or remove.", margin,
                        detailsTop, grey);
            window.text(window.large, "Make a new set", margin, playTop + 1, yellow);
            window.text(window.small, "Enter: make it", width - margin, playTop + 8, white, true);
        } else {
            window.text(window.small, setDifficulty(sets[set]), margin, detailsTop, grey);
            // The start line: a level within reach, Continue where the player got to.
            std::string start = "< Level " + std::to_string(level) + " of " +
                                std::to_string(sets[set].levels) + " >";
            int w = window.text(window.large, start, margin, playTop + 1, yellow);
            // "Continue" marks the level only when it equals the level Continue would pick.
            if (chosen.games > 0 && chosen.reached > 0 && level == continueLevel(sets[set], chosen))
                window.text(window.small, "Continue", margin + w + 16, playTop + 8, cyan);
            window.text(window.small, "Enter: play", width - margin, playTop + 8, white, true);
        }
        window.paragraph(message, margin, messageTop, width - 2 * margin, yellow);
        if (set == fresh)
            window.footer("Up, Down: set   Enter: make the new set   Escape, Q: quit", "");
        else
            window.footer("Up, Down: set   Left, Right: level   Enter: play   Escape, Q: quit",
                          "W: watch the level's proof   B: watch your best   H: past games");
        SDL_Flip(window.screen);

        SDL_Event event;
        Wait waited = nextEvent(event);
        if (waited == Wait::stop)
            return choice;
        if (waited == Wait::tick)
            continue;
        // highest is taken from the selection before this event, because right() must judge the
        // set as it was drawn.
        int highest = set == fresh ? 1 : highestStart(sets[set], chosen);
        int before = set;
        // Raises the level up to highest, or else explains which limit stopped it.
        auto right = [&] {
            if (set == fresh)
                return;
            if (level < highest) {
                level++;
                return;
            }
            message = highest >= sets[set].levels
                          ? "Level " + std::to_string(highest) + " is the set's last."
                      : highest <= 1
                          ? "You start at level 1: no level of this set has been reached in "
                            "play yet."
                          : "You may start up to level " + std::to_string(highest) +
                                ": one past the furthest you have reached in play.";
        };
        if (event.type == SDL_QUIT)
            return choice;
        // Progress is read again on regaining focus, so figures written meanwhile are shown.
        if (gainsFocus(event))
            progress = load();
        if (event.type == SDL_KEYDOWN) {
            message.clear();
            switch (event.key.keysym.sym) {
            case SDLK_ESCAPE:
            case SDLK_q:
                return choice;
            case SDLK_UP:
                set = std::max(0, set - 1);
                break;
            case SDLK_DOWN:
                set = std::min(fresh, set + 1);
                break;
            case SDLK_LEFT:
                level = std::max(1, level - 1);
                break;
            case SDLK_RIGHT:
                right();
                break;
            case SDLK_RETURN:
            case SDLK_KP_ENTER:
                return {set == fresh ? Choice::newSet : Choice::play, set, level};
            case SDLK_w:
            case SDLK_b:
            case SDLK_h:
                if (set == fresh) {
                    message = "The new set is not made yet: Enter makes it.";
                    break;
                }
                return {event.key.keysym.sym == SDLK_w   ? Choice::watchProof
                        : event.key.keysym.sym == SDLK_b ? Choice::watchBest
                                                         : Choice::history,
                        set, level};
            default:
                break;
            }
        } else if (event.type == SDL_MOUSEBUTTONDOWN) {
            int x = event.button.x;
            int y = event.button.y;
            message.clear();
            if (event.button.button == SDL_BUTTON_WHEELUP)
                set = std::max(0, set - 1);
            else if (event.button.button == SDL_BUTTON_WHEELDOWN)
                set = std::min(fresh, set + 1);
            else if (event.button.button == SDL_BUTTON_LEFT) {
                // Blocks are highlighted from 4 pixels above their row, hence the +4; y = 124
                // gives row (124 - 72 + 4) / 52 = 1.
                int row = (y - listTop + 4) / setHeight;
                if (y >= listTop - 4 && row < listRows && top + row <= fresh) {
                    // A click chooses a set; a click on the chosen one plays it.
                    if (top + row == set)
                        return {set == fresh ? Choice::newSet : Choice::play, set, level};
                    set = top + row;
                } else if (y >= playTop && y < playTop + buttonHeight) {
                    // On the play bar, the first 48 pixels lower the level, the rest of the left
                    // half raises it, and the right half plays.
                    if (x < margin + 24)
                        level = std::max(1, level - 1);
                    else if (x < width / 2)
                        right();
                    else
                        return {set == fresh ? Choice::newSet : Choice::play, set, level};
                }
            }
        }
        // Moving to another set starts it on that set's Continue level.
        if (set != before && set != fresh)
            level = continueLevel(sets[set], mine(set));
    }
}

// Shows the outcome of one game and offers the follow-up actions that fit it: Continue only when
// the set was not cleared, and Next only when it was cleared and there is a next set. Enter, a
// hint key or a click returns the chosen action.
Choice summarize(const std::string& font, const SetEntry& set, const GameSummary& game,
                 const std::string& message)
{
    Choice choice;
    Window window;
    if (!window.open(font))
        return choice;
    struct Button
    {
        Choice::Action action;
        std::string label;
        SDLKey key;
        const char* hint;
    };
    const GameOutcome& outcome = game.outcome;
    std::vector<Button> buttons;
    buttons.push_back({Choice::playAgain, "Play again", SDLK_p, "P: play again"});
    bool canContinue = outcome.ending != GameEnding::setCleared && outcome.levelReached > 0;
    if (canContinue)
        buttons.push_back({Choice::continueGame,
                           "Continue from level " + std::to_string(outcome.levelReached), SDLK_c,
                           "C: continue"});
    bool hasNext = outcome.ending == GameEnding::setCleared && !game.nextSet.empty();
    if (hasNext)
        buttons.push_back({Choice::nextSet, "Next set: " + game.nextSet, SDLK_n, "N: next set"});
    if (game.canWatch)
        buttons.push_back({Choice::watch, "Watch this game", SDLK_w, "W: watch"});
    buttons.push_back({Choice::sets, "Back to the sets", SDLK_b, "B: sets"});
    buttons.push_back({Choice::quit, "Quit", SDLK_q, "Q: quit"});
    // Index 1 preselects Continue or Next when either was added; otherwise Play again.
    int chosen = canContinue || hasNext ? 1 : 0;
    const int buttonsTop = 206;
    std::string heading = outcome.ending == GameEnding::setCleared   ? "Set cleared!"
                          : outcome.ending == GameEnding::outOfLives ? "Out of lives"
                          : outcome.ending == GameEnding::quit       ? "Game ended"
                                                                     : "Game cut short";
    std::string best = describeBest(game.progress);
    // Capitalises the first letter of describeBest's phrase, which is never empty.
    best[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(best[0])));
    // Only games started on level 1 count for the best, so other starts get an explanation instead
    // of a cheer.
    if (game.startLevel == 1 && game.newBest)
        best = "A new best from level 1!";
    else if (game.startLevel != 1)
        best = "Started on level " + std::to_string(game.startLevel) +
               ": only games from level 1 count for the best. " + best + ".";
    std::string keys;
    for (const Button& button : buttons)
        keys += (keys.empty() ? "" : "  ") + std::string(button.hint);
    for (;;) {
        window.fill(0, 0, width, height, 0, 0, 0);
        window.text(window.large, heading, margin, 16, white);
        window.text(window.small, set.label, margin, 56, yellow);
        window.text(window.small,
                    "Level reached: " + std::to_string(outcome.levelReached) + " of " +
                        std::to_string(set.levels),
                    margin, 84, white);
        window.text(window.large, "Score: " + std::to_string(outcome.score), margin, 108, white);
        window.paragraph(best, margin, 140, width - 2 * margin, game.newBest ? yellow : cyan);
        window.text(window.small, progressText(set, game.progress), margin, 180, grey);
        for (int i = 0; i < int(buttons.size()); i++) {
            int y = buttonsTop + i * (buttonHeight + 8);
            if (i == chosen)
                window.fill(margin - 8, y, 320, buttonHeight, 0, 0, 110);
            else
                window.fill(margin - 8, y, 320, buttonHeight, 30, 30, 40);
            window.text(window.small, buttons[i].label, margin, y + 7,
                        i == chosen ? yellow : white);
        }
        // The right-hand column beside the 320-pixel buttons: 640 - 24 - 330 - 24 = 262 pixels
        // wide.
        int column = width - margin - 330 - margin;
        int below = buttonsTop;
        if (!game.notKept.empty())
            below = window.paragraph("This game could not be kept: " + game.notKept, margin + 330,
                                     below, column, orange) +
                    10;
        window.paragraph(message, margin + 330, below, column, yellow);
        window.footer("Up, Down, Enter or click: choose   Escape: back to the sets", keys);
        SDL_Flip(window.screen);

        SDL_Event event;
        Wait waited = nextEvent(event);
        if (waited == Wait::stop)
            return choice;
        if (waited == Wait::tick)
            continue;
        if (event.type == SDL_QUIT)
            return choice;
        if (event.type == SDL_KEYDOWN) {
            SDLKey key = event.key.keysym.sym;
            if (key == SDLK_ESCAPE) {
                choice.action = Choice::sets;
                return choice;
            }
            if (key == SDLK_UP)
                chosen = std::max(0, chosen - 1);
            else if (key == SDLK_DOWN)
                chosen = std::min(int(buttons.size()) - 1, chosen + 1);
            else if (key == SDLK_RETURN || key == SDLK_KP_ENTER) {
                choice.action = buttons[chosen].action;
                return choice;
            }
            for (const Button& button : buttons)
                if (key == button.key) {
                    choice.action = button.action;
                    return choice;
                }
        } else if (event.type == SDL_MOUSEBUTTONDOWN && event.button.button == SDL_BUTTON_LEFT) {
            int x = event.button.x;
            int y = event.button.y;
            for (int i = 0; i < int(buttons.size()); i++) {
                int top = buttonsTop + i * (buttonHeight + 8);
                // The hit area spans x from 16 to 335, matching the 320-pixel filled button.
                if (x >= margin - 8 && x < margin + 312 && y >= top && y < top + buttonHeight) {
                    choice.action = buttons[i].action;
                    return choice;
                }
            }
        }
    }
}

// Lists the set's past games and returns Choice::watch with the index of the game to watch, or
// Choice::sets to go back.
Choice pickPastGame(const std::string& font, const SetEntry& set,
                    const std::vector<PastGame>& games, int chosen, const std::string& message)
{
    Choice choice;
    Window window;
    if (!window.open(font))
        return choice;
    const int rowsTop = listTop + 24;
    // (436 - 48 - 96) / 20 = 14 rows fit between the header and the message above the footer.
    const int rows = (footerTop - 48 - rowsTop) / rowHeight;
    int count = static_cast<int>(games.size());
    // With no games, chosen stays 0 and nothing can be watched.
    chosen = std::clamp(chosen, 0, std::max(0, count - 1));
    int top = 0;
    for (;;) {
        top = std::clamp(top, std::max(0, chosen - rows + 1), chosen);
        window.fill(0, 0, width, height, 0, 0, 0);
        window.text(window.large, "Past games", margin, 16, white);
        window.text(window.small, set.label + ", newest first", margin, 48, yellow);
        if (games.empty())
            window.text(window.small, "No game of this set is kept yet.", margin, listTop, white);
        else
            window.text(window.small, "played            start  reached   score  how it ended",
                        margin, listTop, grey);
        for (int row = 0; row < rows && top + row < count; row++) {
            int i = top + row;
            const PastGame& game = games[i];
            int y = rowsTop + row * rowHeight;
            if (i == chosen)
                window.fill(margin - 8, y - 2, width - 2 * margin + 16, rowHeight, 0, 0, 110);
            char line[160];
            // The fixed-width fields line up under the header line drawn above.
            std::snprintf(line, sizeof line, "%-16s  %5d  %7d  %6d  ", game.when.c_str(),
                          game.startLevel, game.outcome.levelReached, game.outcome.score);
            // A game whose ending is not known is described as such rather than by a guessed
            // ending.
            std::string ending = game.known ? describeEnding(game.outcome.ending) : "not known";
            window.text(window.small, line + ending, margin, y, i == chosen ? yellow : white);
        }
        window.paragraph(message, margin, footerTop - 42, width - 2 * margin, yellow);
        window.footer("Up, Down: game   Enter, W: watch it   Escape, B: back to the sets",
                      "Q: quit");
        SDL_Flip(window.screen);

        SDL_Event event;
        Wait waited = nextEvent(event);
        if (waited == Wait::stop)
            return choice;
        if (waited == Wait::tick)
            continue;
        if (event.type == SDL_QUIT)
            return choice;
        if (event.type == SDL_KEYDOWN) {
            switch (event.key.keysym.sym) {
            case SDLK_q:
                return choice;
            case SDLK_ESCAPE:
            case SDLK_b:
                choice.action = Choice::sets;
                return choice;
            case SDLK_UP:
                chosen = std::max(0, chosen - 1);
                break;
            case SDLK_DOWN:
                chosen = std::min(std::max(0, count - 1), chosen + 1);
                break;
            case SDLK_RETURN:
            case SDLK_KP_ENTER:
            case SDLK_w:
                if (count > 0)
                    return {Choice::watch, 0, chosen};
                break;
            default:
                break;
            }
        } else if (event.type == SDL_MOUSEBUTTONDOWN && event.button.button == SDL_BUTTON_LEFT) {
            // Rows are highlighted from 2 pixels above, hence the +2 in the row arithmetic.
            int row = (event.button.y - rowsTop + 2) / rowHeight;
            if (event.button.y >= rowsTop - 2 && row < rows && top + row < count) {
                if (top + row == chosen)
                    return {Choice::watch, 0, chosen};
                chosen = top + row;
            }
        }
    }
}

void WorkProgress::set(double done, const std::string& line)
{
    std::lock_guard<std::mutex> lock(mutex);
    // The share is clamped to 0..1 so the bar never overflows its frame.
    shareDone = std::clamp(done, 0.0, 1.0);
    shown = line;
}

double WorkProgress::done() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return shareDone;
}

std::string WorkProgress::line() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return shown;
}

// Runs work on a thread while this thread draws a bar from progress.done() and the latest line.
// Escape, closing the window or a stop signal sets progress.stop, and work must notice it and
// return. Returns work's result after joining.
bool showWork(const std::string& font, const std::string& heading,
              const std::function<bool(WorkProgress&)>& work)
{
    WorkProgress progress;
    std::atomic<bool> finished{false};
    bool result = false;
    std::thread worker([&] {
        // result is written only by the worker and read only after join.
        result = work(progress);
        finished = true;
    });
    {
        Window window;
        bool shown = window.open(font);
        while (!finished) {
            // Without a window, this just waits in 20 ms steps for the worker to finish.
            if (!shown) {
                SDL_Delay(20);
                continue;
            }
            window.fill(0, 0, width, height, 0, 0, 0);
            window.text(window.large, "Pellaro", margin, 16, white);
            window.text(window.small, heading, margin, 48, grey);
            const int barTop = 200, barWidth = width - 2 * margin;
            window.fill(margin, barTop, barWidth, buttonHeight, 40, 40, 60);
            window.fill(margin, barTop, static_cast<int>(barWidth * progress.done()), buttonHeight,
                        60, 120, 200);
            window.paragraph(progress.stop ? "Stopping..." : progress.line(), margin,
                             barTop + buttonHeight + 12, barWidth, yellow);
            window.footer("Escape: stop", "");
            SDL_Flip(window.screen);
            SDL_Event event;
            Wait waited = nextEvent(event);
            if (waited == Wait::stop ||
                (waited == Wait::event &&
                 (event.type == SDL_QUIT ||
                  (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE))))
                progress.stop = true;
        }
    }
    worker.join();
    return result;
}
