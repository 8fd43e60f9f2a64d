// What the editor's parts share: the window's layout, its colours, and the
// helpers that the document, the view and the input call in one another.
// The editor's interface is editor.h.
#ifndef PELLARO_EDITOR_EDITING_H
#define PELLARO_EDITOR_EDITING_H

#include "editor.h"

#include <SDL.h>

#include <string>
#include <utility>
#include <vector>

namespace editing {

// ---------------------------------------------------------------- layout

// The wall and the bat's top edge where the game has them; the rows' numbers
// to the right of the wall and the columns' below it. Under the bat's line:
// the palette, a line about the level, its title, and the findings with what
// the editor says. To the right: the cell under the mouse and the pack.
const int wallRight = wallLeft + cellWidth * wallColumns;
const int wallBottom = wallTop + cellHeight * wallRows;
const int rowNumbersLeft = wallRight + 6;
const int columnNumbersTop = wallBottom + 4;
const int batLine = screenHeight - batLift;
const int paletteTop = batLine + 10;
const int paletteStep = cellWidth + 4;
const int infoTop = paletteTop + cellHeight + 8;
const int titleTop = infoTop + 15;
const int lineHeight = 15;
const int statusTop = titleTop + 22;

const int textLeft = 8;
const int textRight = wallRight + 24; // the findings' lines end here
const int panelLeft = textRight + 12;
const int hoverTop = 8;
const int setTop = hoverTop + 22;
const int overviewTop = setTop + 3 * lineHeight + 8;
const int overviewStep = 40;

// Where the findings go, and how many of their lines and of the pack's rows
// fit, for the window's size. Under the bat's line when enough lines fit
// there; in a short window in the right-hand column, under a shorter pack list.
struct Layout
{
    int statusX, statusY, statusRight; // the findings' box, and its lines
    int statusLines;
    int overviewRows;
    int right; // the window's right edge
    bool compact;
};
const int miniatureCellW = 3;
const int miniatureCellH = 3;
const int fontSize = 12;

const SDL_Color black = {0, 0, 0, 0};
const SDL_Color white = {255, 255, 255, 0};
const SDL_Color grey = {150, 150, 160, 0};
const SDL_Color yellow = {255, 220, 80, 0};
const SDL_Color red = {255, 110, 100, 0};
const SDL_Color orange = {255, 170, 60, 0};
const SDL_Color green = {130, 220, 130, 0};

const char* const spriteNames[] = {"brick1.bmp", "brick2.bmp", "brick3.bmp", "brick4.bmp",
                                   "brick5.bmp", "brick6.bmp", "brick7.bmp", "brick8.bmp",
                                   "brick9.bmp", "bat.bmp",    "ball.bmp"};

// One line of the findings panel; `finding` is the index of the finding it
// belongs to, or -1 for what the editor says.
struct StatusLine
{
    std::string text;
    SDL_Color colour;
    int finding;
};

// In document.cpp.
void say(Editor& editor, const std::string& message, bool error = false);
void ask(Editor& editor, Question question, const std::string& prompt, int level = -1);
void askToRewrite(Editor& editor, int i);
void refusedBy(Editor& editor, int refused);
void show(Editor& editor, int level);
const Level& shownLevel(const Editor& editor);
std::string pastTheGapWords(const Editor& editor);
std::string plural(int count, const char* one, const char* many);
std::string readWhole(const std::string& path);
std::string chainKey(const Editor& editor);
void startChance(Editor& editor);
bool saveSet(Editor& editor, std::string& error);
bool save(Editor& editor, bool overwrite = false);
std::string recoveryName(const std::string& directory);
bool writeRecoveryTo(const std::string& path, const std::string& text, std::string& error);
std::vector<std::string> journalPrefixes(const std::string& directory);
bool endsWith(const std::string& text, const std::string& end);
bool lockHeld(const std::string& path);
void removeJournalFiles(const std::string& journal);
void offerNext(Editor& editor);
void startSlowCheck(Editor& editor, int i);
// The fast checks' findings of level i, found again only after a change.
const std::vector<Finding>& levelFindings(const Editor& editor, int i);

// In view.cpp.
Layout layoutOf(const Editor& editor);
std::string spritePath(const std::string& pack, const Installation& installation, const char* name);
int widestScoreOf(const Editor& editor, int i);
void fill(SDL_Surface* screen, int x, int y, int w, int h, Uint8 r, Uint8 g, Uint8 b);
void frame(SDL_Surface* screen, int x, int y, int w, int h, Uint8 r, Uint8 g, Uint8 b);
void blitAt(SDL_Surface* sprite, SDL_Surface* screen, int x, int y);
int drawText(Editor& editor, const std::string& text, int x, int y, SDL_Color colour);
std::size_t columnsOfText(Editor& editor, int left = textLeft, int right = textRight);
std::vector<std::string> wrap(const std::string& text, std::size_t width);
void drawWall(Editor& editor);
void drawPalette(Editor& editor);
void drawInfo(Editor& editor);
std::string kindOf(const Finding& finding);
std::vector<Finding> groupAlike(const std::vector<Finding>& findings,
                                const std::set<std::string>& opened);
std::vector<StatusLine> statusLinesOf(Editor& editor, const std::vector<Finding>& findings,
                                      const SlowFindings& slow, bool known);
void drawStatus(Editor& editor, const std::vector<StatusLine>& lines);
void drawNumbers(Editor& editor);
void drawHover(Editor& editor);
void markCell(Editor& editor, int r, int c, Uint8 red, Uint8 green, Uint8 blue);
void drawMarks(Editor& editor, const Finding& finding);
std::pair<int, int> countsIn(const std::vector<Finding>& findings);
std::pair<int, int> countsOf(Editor& editor, int i, bool& pending);
std::string figureOf(double value);
std::string describeCounts(std::pair<int, int> counts);
void drawOverview(Editor& editor);

// In input.cpp.
bool cellAt(int x, int y, int& row, int& column);
char slotAt(int x, int y);
void paintAt(Editor& editor, int x, int y);
void moveLevel(Editor& editor, int to);
bool isModifierKey(SDLKey key);
void answer(Editor& editor, const SDL_keysym& key);
bool editAtCursor(std::string& text, std::size_t& cursor, const SDL_keysym& key);
void typeTitle(Editor& editor, const SDL_keysym& key);
void startSaveAs(Editor& editor);
void typeSaveAs(Editor& editor, const SDL_keysym& key);
const char* fieldLabel(SetField field);
std::string& draftOf(Editor& editor);
void startSetEditing(Editor& editor);
void typeSetField(Editor& editor, const SDL_keysym& key);
void pressKey(Editor& editor, const SDL_keysym& key);

} // namespace editing

#endif
