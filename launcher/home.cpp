#include "home.h"

#include "run.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cstdio>

namespace {

const int width = 640;
const int height = 480;
const int margin = 24;
const int setHeight = 52; // a set's block in the picker: two lines and a gap
const int listTop = 72;
const int listRows = 6; // sets shown at once
const int buttonHeight = 30;

const SDL_Color white = {255, 255, 255, 0};
const SDL_Color grey = {150, 150, 160, 0};
const SDL_Color yellow = {255, 220, 90, 0};
const SDL_Color cyan = {120, 210, 255, 0};

// A window of the home, open while one screen of it is shown.
struct Window
{
    SDL_Surface* screen = nullptr;
    TTF_Font* small = nullptr;
    TTF_Font* large = nullptr;

    bool open(const std::string& font)
    {
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            std::fprintf(stderr, "pellaro: cannot open the home window: %s\n", SDL_GetError());
            return false;
        }
        if (TTF_Init() != 0 || !(small = TTF_OpenFont(font.c_str(), 14)) ||
            !(large = TTF_OpenFont(font.c_str(), 24))) {
            std::fprintf(stderr, "pellaro: cannot read the font %s\n", font.c_str());
            return false;
        }
        SDL_WM_SetCaption("Pellaro", "Pellaro");
        screen = SDL_SetVideoMode(width, height, 0, SDL_SWSURFACE);
        if (!screen) {
            std::fprintf(stderr, "pellaro: cannot open the home window: %s\n", SDL_GetError());
            return false;
        }
        SDL_EnableKeyRepeat(SDL_DEFAULT_REPEAT_DELAY, SDL_DEFAULT_REPEAT_INTERVAL);
        return true;
    }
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
        SDL_Rect rect = {Sint16(x), Sint16(y), Uint16(w), Uint16(h)};
        SDL_FillRect(screen, &rect, SDL_MapRGB(screen->format, r, g, b));
    }
    // Draws text with its left at x, or its right when alignRight; returns its width.
    int text(TTF_Font* font, const std::string& line, int x, int y, SDL_Color colour,
             bool alignRight = false)
    {
        if (line.empty())
            return 0;
        SDL_Surface* rendered = TTF_RenderUTF8_Blended(font, line.c_str(), colour);
        if (!rendered)
            return 0;
        SDL_Rect at = {Sint16(alignRight ? x - rendered->w : x), Sint16(y), 0, 0};
        SDL_BlitSurface(rendered, nullptr, screen, &at);
        int w = rendered->w;
        SDL_FreeSurface(rendered);
        return w;
    }
};

enum class Wait { event, tick, stop };

// Waits for the next event, for a quarter of a second to pass (to draw what
// has changed meanwhile), or for a stop signal to the launcher.
Wait nextEvent(SDL_Event& event)
{
    for (int waited = 0; waited < 250; waited += 20) {
        if (stopRequested())
            return Wait::stop;
        if (SDL_PollEvent(&event))
            return Wait::event;
        SDL_Delay(20);
    }
    return Wait::tick;
}

std::string progressText(const SetEntry& set, const SetProgress& mine)
{
    if (mine.games == 0)
        return "not played yet";
    std::string text = mine.finished ? "finished"
                                     : "reached " + std::to_string(mine.reached) + " of " +
                                           std::to_string(set.levels);
    return text + ", best " + std::to_string(mine.best);
}

} // namespace

int highestStart(const SetEntry& set, const SetProgress& progress)
{
    if (progress.finished)
        return std::max(1, set.levels);
    return std::max(1, std::min(set.levels, progress.reached + 1));
}

int continueLevel(const SetEntry& set, const SetProgress& progress)
{
    return std::max(1, std::min(progress.reached, set.levels));
}

std::string describeGame(const SetEntry& set, const GameOutcome& outcome)
{
    std::string where =
        "level " + std::to_string(outcome.levelReached) + " of " + std::to_string(set.levels);
    std::string how;
    switch (outcome.ending) {
    case GameEnding::setCleared:
        how = "cleared the set";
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

Choice pickSet(const std::string& font, const std::vector<SetEntry>& sets,
               const PlayerProgress& progress,
               const std::function<std::vector<std::string>()>& difficultyNow, int set)
{
    Choice choice;
    Window window;
    if (!window.open(font))
        return choice;
    auto mine = [&](int i) {
        auto found = progress.sets.find(sets[i].key);
        return found == progress.sets.end() ? SetProgress() : found->second;
    };
    int count = static_cast<int>(sets.size());
    set = std::clamp(set, 0, count - 1);
    int level = continueLevel(sets[set], mine(set));
    int top = 0;
    const int playTop = listTop + listRows * setHeight + 12;
    for (;;) {
        top = std::clamp(top, std::max(0, set - listRows + 1), set);
        std::vector<std::string> difficulty = difficultyNow();
        window.fill(0, 0, width, height, 0, 0, 0);
        window.text(window.large, "Pellaro", margin, 16, white);
        window.text(window.small, "Choose a set and the level to start on", margin, 48, grey);
        for (int row = 0; row < listRows && top + row < count; row++) {
            int i = top + row;
            int y = listTop + row * setHeight;
            if (i == set)
                window.fill(margin - 8, y - 4, width - 2 * margin + 16, setHeight - 4, 0, 0, 110);
            const SetEntry& entry = sets[i];
            std::string heading = entry.title + " - " + std::to_string(entry.levels) + " levels";
            if (i < int(difficulty.size()) && !difficulty[i].empty())
                heading += ", " + difficulty[i];
            if (entry.user)
                heading += " [yours]";
            window.text(window.small, heading, margin, y, i == set ? yellow : white);
            window.text(window.small, progressText(entry, mine(i)), width - margin, y, cyan, true);
            window.text(window.small, entry.description, margin, y + 20, grey);
        }
        if (top > 0)
            window.text(window.small, "more above", width - margin, 48, grey, true);
        if (top + listRows < count)
            window.text(window.small, "more below", width - margin, playTop - 18, grey, true);
        // The start line: a level within reach, Continue where the player got to.
        SetProgress chosen = mine(set);
        std::string start =
            "< Level " + std::to_string(level) + " of " + std::to_string(sets[set].levels) + " >";
        window.fill(margin - 8, playTop, width - 2 * margin + 16, buttonHeight, 40, 40, 60);
        int w = window.text(window.large, start, margin, playTop + 1, yellow);
        if (chosen.games > 0 && level == continueLevel(sets[set], chosen))
            window.text(window.small, "Continue", margin + w + 16, playTop + 8, cyan);
        window.text(window.small, "Enter: play", width - margin, playTop + 8, white, true);
        window.text(window.small, "Up, Down: set   Left, Right: level   Enter: play   Escape: quit",
                    margin, height - 28, grey);
        SDL_Flip(window.screen);

        SDL_Event event;
        Wait waited = nextEvent(event);
        if (waited == Wait::stop)
            return choice;
        if (waited == Wait::tick)
            continue;
        int highest = highestStart(sets[set], chosen);
        int before = set;
        if (event.type == SDL_QUIT)
            return choice;
        if (event.type == SDL_KEYDOWN) {
            switch (event.key.keysym.sym) {
            case SDLK_ESCAPE:
            case SDLK_q:
                return choice;
            case SDLK_UP:
                set = std::max(0, set - 1);
                break;
            case SDLK_DOWN:
                set = std::min(count - 1, set + 1);
                break;
            case SDLK_LEFT:
                level = std::max(1, level - 1);
                break;
            case SDLK_RIGHT:
                level = std::min(highest, level + 1);
                break;
            case SDLK_RETURN:
            case SDLK_KP_ENTER:
            case SDLK_SPACE:
                choice = {Choice::play, set, level};
                return choice;
            default:
                break;
            }
        } else if (event.type == SDL_MOUSEBUTTONDOWN) {
            int x = event.button.x;
            int y = event.button.y;
            if (event.button.button == SDL_BUTTON_WHEELUP)
                set = std::max(0, set - 1);
            else if (event.button.button == SDL_BUTTON_WHEELDOWN)
                set = std::min(count - 1, set + 1);
            else if (event.button.button == SDL_BUTTON_LEFT) {
                int row = (y - listTop + 4) / setHeight;
                if (y >= listTop - 4 && row < listRows && top + row < count) {
                    // A click chooses a set; a click on the chosen one plays it.
                    if (top + row == set) {
                        choice = {Choice::play, set, level};
                        return choice;
                    }
                    set = top + row;
                } else if (y >= playTop && y < playTop + buttonHeight) {
                    if (x < margin + 24)
                        level = std::max(1, level - 1);
                    else if (x < width / 2)
                        level = std::min(highest, level + 1);
                    else {
                        choice = {Choice::play, set, level};
                        return choice;
                    }
                }
            }
        }
        if (set != before)
            level = continueLevel(sets[set], mine(set));
    }
}

Choice summarize(const std::string& font, const SetEntry& set, const GameOutcome& outcome,
                 const SetProgress& progress, bool newBest, bool canWatch)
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
    };
    std::vector<Button> buttons;
    buttons.push_back({Choice::playAgain, "Play again", SDLK_p});
    bool canContinue = outcome.ending != GameEnding::setCleared && outcome.levelReached > 0;
    if (canContinue)
        buttons.push_back({Choice::continueGame,
                           "Continue from level " + std::to_string(outcome.levelReached), SDLK_c});
    if (canWatch)
        buttons.push_back({Choice::watch, "Watch this game", SDLK_w});
    buttons.push_back({Choice::sets, "Back to the sets", SDLK_b});
    buttons.push_back({Choice::quit, "Quit", SDLK_q});
    int chosen = canContinue ? 1 : 0;
    const int buttonsTop = 220;
    std::string heading = outcome.ending == GameEnding::setCleared   ? "Set cleared!"
                          : outcome.ending == GameEnding::outOfLives ? "Out of lives"
                          : outcome.ending == GameEnding::quit       ? "Game ended"
                                                                     : "Game cut short";
    for (;;) {
        window.fill(0, 0, width, height, 0, 0, 0);
        window.text(window.large, heading, margin, 16, white);
        window.text(window.small, set.title, margin, 60, yellow);
        window.text(window.small,
                    "Level reached: " + std::to_string(outcome.levelReached) + " of " +
                        std::to_string(set.levels),
                    margin, 90, white);
        window.text(window.large, "Score: " + std::to_string(outcome.score), margin, 116, white);
        window.text(window.small,
                    newBest ? "A new best score!" : "Your best: " + std::to_string(progress.best),
                    margin, 150, newBest ? yellow : cyan);
        window.text(window.small, progressText(set, progress), margin, 176, grey);
        for (int i = 0; i < int(buttons.size()); i++) {
            int y = buttonsTop + i * (buttonHeight + 8);
            if (i == chosen)
                window.fill(margin - 8, y, 320, buttonHeight, 0, 0, 110);
            else
                window.fill(margin - 8, y, 320, buttonHeight, 30, 30, 40);
            window.text(window.small, buttons[i].label, margin, y + 7,
                        i == chosen ? yellow : white);
        }
        window.text(window.small, "Up, Down and Enter, or click", margin, height - 28, grey);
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
            else if (key == SDLK_RETURN || key == SDLK_KP_ENTER || key == SDLK_SPACE) {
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
                if (x >= margin - 8 && x < margin + 312 && y >= top && y < top + buttonHeight) {
                    choice.action = buttons[i].action;
                    return choice;
                }
            }
        }
    }
}
