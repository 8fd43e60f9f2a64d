// The view: the layout of the window and everything drawn in it.
#include "editing.h"
#include "files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

using namespace editing;

namespace editing {

// Fewer status lines than this below the wall switch the window to the compact layout, where the
// findings move under the pack's list.
const int bottomLinesWanted = 8;

// Derives the places of the status box and the pack's list from the window's size, or from the
// default size before a window exists. With room for at least bottomLinesWanted lines under
// statusTop, the status box sits under the wall and the list runs down the full height. Otherwise
// the list gets a third of the height below overviewTop, and the status box starts under it in the
// panel column. For example, if (h - statusTop - 4) / lineHeight comes to 5, the layout is
// compact.
Layout layoutOf(const Editor& editor)
{
    int w = editor.screen ? editor.screen->w : editorWidth;
    int h = editor.screen ? editor.screen->h : editorHeight;
    Layout l;
    l.right = w;
    // The 4 pixels are a bottom margin; integer division drops a part line.
    int bottomLines = (h - statusTop - 4) / lineHeight;
    l.compact = bottomLines < bottomLinesWanted;
    if (!l.compact) {
        l.statusX = textLeft;
        l.statusY = statusTop;
        l.statusRight = textRight;
        l.statusLines = bottomLines;
        // At least one row, so a very short window still shows the list's first level.
        l.overviewRows = std::max(1, (h - overviewTop) / overviewStep);
        return l;
    }
    // The list gets a third of the height, leaving the rest to the status box beneath it.
    l.overviewRows = std::max(1, (h - overviewTop) / 3 / overviewStep);
    l.statusX = panelLeft;
    // A line above the box says which of its lines show.
    l.statusY = overviewTop + l.overviewRows * overviewStep + 8 + lineHeight;
    l.statusRight = w - 8;
    // The status box fills what is left, but always gets at least one line.
    l.statusLines = std::max(1, (h - l.statusY - 4) / lineHeight);
    return l;
}
// A pack's own sprite where it has one, else the installed one.
std::string spritePath(const std::string& pack, const Installation& installation, const char* name)
{
    // The error_code overload makes a missing or unreadable pack directory mean "no own sprite"
    // instead of throwing.
    std::error_code ignored;
    fs::path own = fs::path(pack) / name;
    return fs::is_regular_file(own, ignored) ? own.string() : installation.dataDir + "/" + name;
}

// The most the score can show in level i: its points and those before it.
int widestScoreOf(const Editor& editor, int i)
{
    // Sums the points of levels 0 to i. For example, levels worth 10, 20 and 30 give 30 for i = 1.
    int score = 0;
    for (int level = 0; level <= i; level++)
        score += editor.chain.level(level).points();
    return score;
}
// ---------------------------------------------------------------- drawing

void fill(SDL_Surface* screen, int x, int y, int w, int h, Uint8 r, Uint8 g, Uint8 b)
{
    // SDL_Rect holds 16-bit fields, so the ints are narrowed; SDL_FillRect clips the rectangle to
    // the surface.
    SDL_Rect rect = {static_cast<Sint16>(x), static_cast<Sint16>(y), static_cast<Uint16>(w),
                     static_cast<Uint16>(h)};
    SDL_FillRect(screen, &rect, SDL_MapRGB(screen->format, r, g, b));
}

void frame(SDL_Surface* screen, int x, int y, int w, int h, Uint8 r, Uint8 g, Uint8 b)
{
    // Four one-pixel strips: top, bottom, left and right, so the outline lies inside the w by h
    // box.
    fill(screen, x, y, w, 1, r, g, b);
    fill(screen, x, y + h - 1, w, 1, r, g, b);
    fill(screen, x, y, 1, h, r, g, b);
    fill(screen, x + w - 1, y, 1, h, r, g, b);
}

void blitAt(SDL_Surface* sprite, SDL_Surface* screen, int x, int y)
{
    // SDL_BlitSurface reads only x and y of the destination, so w and h stay 0; the null source
    // rectangle blits the whole sprite.
    SDL_Rect at = {static_cast<Sint16>(x), static_cast<Sint16>(y), 0, 0};
    SDL_BlitSurface(sprite, nullptr, screen, &at);
}

// Returns the width drawn.
int drawText(Editor& editor, const std::string& text, int x, int y, SDL_Color colour)
{
    // Nothing is rendered for an empty string, and the width 0 lets callers go on at the same x.
    if (text.empty())
        return 0;
    // Shaded rendering paints a black box behind the glyphs, so text drawn over old pixels covers
    // them.
    SDL_Surface* rendered = TTF_RenderText_Shaded(editor.art.font, text.c_str(), colour, black);
    if (!rendered)
        return 0;
    // The width is read before the surface is freed; drawInfo uses it to place the next piece of
    // text after this one.
    int width = rendered->w;
    blitAt(rendered, editor.screen, x, y);
    SDL_FreeSurface(rendered);
    return width;
}

// How many characters of the monospaced font fit between the margins.
std::size_t columnsOfText(Editor& editor, int left, int right)
{
    int w = 0, h = 0;
    // One column is the width of "M" in the monospaced font. If measuring fails, 80 columns are
    // assumed.
    if (TTF_SizeText(editor.art.font, "M", &w, &h) != 0 || w <= 0)
        return 80;
    // For example, 600 pixels between the margins with an 8-pixel "M" give 75 columns. The result
    // is never below 1, which keeps wrap from looping on a zero width.
    return static_cast<std::size_t>(std::max(1, (right - left) / w));
}

// Breaks text into lines of at most width characters, at blanks where it can.
std::vector<std::string> wrap(const std::string& text, std::size_t width)
{
    std::vector<std::string> lines;
    std::string rest = text;
    while (rest.size() > width) {
        // Looks for the last blank at or before index width, so the line holds at most width
        // characters.
        std::size_t cut = rest.rfind(' ', width);
        // With no blank, or only a blank at the start, the line is cut hard at width characters.
        if (cut == std::string::npos || cut == 0)
            cut = width;
        lines.push_back(rest.substr(0, cut));
        // A blank at the cut is dropped. For example, "aaa bbb ccc" at width 7 cuts at the blank
        // in index 7, giving "aaa bbb" and then "ccc".
        rest = rest.substr(rest[cut] == ' ' ? cut + 1 : cut);
    }
    lines.push_back(rest);
    return lines;
}

void drawWall(Editor& editor)
{
    SDL_Surface* screen = editor.screen;
    // There are wallColumns + 1 vertical grid lines and wallRows + 1 horizontal ones, so each cell
    // is closed on all four sides.
    for (int c = 0; c <= wallColumns; c++)
        fill(screen, wallLeft + cellWidth * c, wallTop, 1, cellHeight * wallRows + 1, 34, 34, 44);
    for (int r = 0; r <= wallRows; r++)
        fill(screen, wallLeft, wallTop + cellHeight * r, cellWidth * wallColumns + 1, 1, 34, 34,
             44);
    // Draws the level shownLevel returns, which may be a file past the gap rather than the current
    // chain level.
    const Level& level = shownLevel(editor);
    for (int r = 0; r < wallRows; r++)
        for (int c = 0; c < wallColumns; c++)
            if (isBrickCell(level.cells[r][c]))
                blitAt(editor.art.bricks[level.cells[r][c] - '1'], screen, wallLeft + cellWidth * c,
                       wallTop + cellHeight * r);
}

void drawPalette(Editor& editor)
{
    SDL_Surface* screen = editor.screen;
    // One slot more than the brick kinds: the last slot is the eraser, which selects '0'.
    for (int slot = 0; slot <= brickKinds; slot++) {
        int x = wallLeft + paletteStep * slot;
        char kind = slot == brickKinds ? '0' : static_cast<char>('1' + slot);
        if (slot < brickKinds) {
            blitAt(editor.art.bricks[slot], screen, x, paletteTop);
        } else {
            frame(screen, x, paletteTop, cellWidth, cellHeight, 120, 120, 130);
            // Draws the eraser's cross as two diagonals of 2-pixel dashes, one falling and one
            // rising, inset from the slot's frame.
            for (int i = 6; i < cellHeight - 6; i++) {
                fill(screen, x + 8 + i, paletteTop + i, 2, 1, 200, 80, 80);
                fill(screen, x + cellWidth - 10 - i, paletteTop + i, 2, 1, 200, 80, 80);
            }
        }
        // editor.selected holds the cell character, so the eraser matches '0' and bricks match '1'
        // + slot.
        if (kind == editor.selected) {
            // Two nested white frames outside the slot make a 2-pixel ring that does not cover the
            // sprite.
            frame(screen, x - 2, paletteTop - 2, cellWidth + 4, cellHeight + 4, 255, 255, 255);
            frame(screen, x - 1, paletteTop - 1, cellWidth + 2, cellHeight + 2, 255, 255, 255);
        }
    }
    std::string keys = "keys 1-9, 0";
    drawText(editor, keys, wallLeft + paletteStep * (brickKinds + 1), paletteTop + 8, grey);
}

void drawInfo(Editor& editor)
{
    const Level& level = shownLevel(editor);
    // Past the gap the line names the file itself, because it has no place in the chain's
    // numbering.
    std::string info = (editor.pastTheGap ? levelFileName(editor.pastTheGap) + ", past the gap"
                                          : "Level " + std::to_string(editor.current + 1) + " of " +
                                                std::to_string(editor.chain.size())) +
                       "   " +
                       plural(level.breakableBricks(), "breakable brick", "breakable bricks") +
                       ", " + plural(level.points(), "point", "points");
    std::string reason =
        editor.pastTheGap ? "past the gap" : editor.chain.readOnlyReason(editor.current);
    // The returned width places the read-only mark right after the info text.
    int x = textLeft + drawText(editor, info, textLeft, infoTop, white);
    if (!reason.empty())
        drawText(editor, "   read-only", x, infoTop, orange);

    std::size_t columns = columnsOfText(editor);
    // Any of the three text fields being edited turns the title line into an input line with a
    // cursor.
    bool typing =
        editor.editingTitle || editor.editingSet != SetField::none || editor.editingSaveAs;
    // The draft being typed wins over the level's title, in this order: title, set field, save-as
    // directory.
    std::string title = editor.editingTitle                   ? editor.titleDraft
                        : editor.editingSet != SetField::none ? draftOf(editor)
                        : editor.editingSaveAs                ? editor.saveAsDraft
                                                              : level.title;
    std::string label = editor.editingSet != SetField::none ? fieldLabel(editor.editingSet)
                        : editor.editingSaveAs              ? "Save as: "
                                                            : "Title: ";
    // room is the number of characters left after the label and one column of margin, and it is
    // never below 1.
    std::size_t room = columns > label.size() + 1 ? columns - label.size() - 1 : 1;
    // While typing, the part around the cursor; else the start, cut with "...".
    std::size_t cursor = std::min(editor.cursor, title.size());
    // When the cursor passes the room, the window slides so that the cursor sits in its last
    // column. For example, with room 10 and cursor 14, first is 5, and characters 5 to 14 show.
    std::size_t first = typing && cursor >= room ? cursor - room + 1 : 0;
    if (typing)
        title = title.substr(first, room);
    else if (title.size() > room)
        title = title.substr(0, room - 3) + "...";
    int labelWidth = drawText(editor, label, textLeft, titleTop, grey);
    drawText(editor, title, textLeft + labelWidth, titleTop, typing ? yellow : white);
    int charWidth = 0, charHeight = 0;
    // The cursor is an underline one character wide under the character at the cursor. Its x
    // position counts characters from the window's start, which is why the font has to be
    // monospaced.
    if (typing && TTF_SizeText(editor.art.font, "M", &charWidth, &charHeight) == 0)
        fill(editor.screen, textLeft + labelWidth + static_cast<int>(cursor - first) * charWidth,
             titleTop + charHeight, charWidth, 2, 255, 220, 80);
}

// What the checker finds in the level shown that an author acts on: errors
// and warnings, the slow checks' once they are known.
// A finding's kind: its severity and its words with the numbers left out.
std::string kindOf(const Finding& finding)
{
    // Starts the key with the severity as a digit. Dropping every digit from the message makes
    // findings that differ only in their row or column numbers share a kind.
    std::string kind(1, static_cast<char>('0' + static_cast<int>(finding.severity)));
    for (char c : finding.message)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            kind += c;
    return kind;
}

// Three or more findings of a kind about cells are one line, with all their
// cells, unless the author has opened that kind.
std::vector<Finding> groupAlike(const std::vector<Finding>& findings,
                                const std::set<std::string>& opened)
{
    // Only findings that name cells are counted, so findings without cells are never grouped.
    std::map<std::string, int> count;
    for (const Finding& finding : findings)
        if (!finding.cells.empty())
            count[kindOf(finding)]++;
    std::vector<Finding> shown;
    std::map<std::string, std::size_t> group; // kind -> its line in shown
    for (const Finding& finding : findings) {
        std::string kind = kindOf(finding);
        // A finding passes through unchanged if it names no cells, if fewer than three of its kind
        // exist, or if the author opened that kind to list them one by one.
        if (finding.cells.empty() || count[kind] < 3 || opened.count(kind)) {
            shown.push_back(finding);
            continue;
        }
        auto at = group.find(kind);
        if (at == group.end()) {
            // The first finding of a kind becomes the group's line. Its index is remembered so
            // that later ones of the kind add their cells to it.
            group[kind] = shown.size();
            shown.push_back(finding);
            // Setting group marks the line for the rewriting below and records the kind that
            // opening the group adds to openedGroups.
            shown.back().group = kind;
            continue;
        }
        Finding& line = shown[at->second];
        line.cells.insert(line.cells.end(), finding.cells.begin(), finding.cells.end());
        line.otherCells.insert(line.otherCells.end(), finding.otherCells.begin(),
                               finding.otherCells.end());
    }
    // Each group line has at least one cell here, so the ranges below always narrow from their
    // empty starting values.
    for (Finding& line : shown) {
        if (line.group.empty())
            continue;
        // Each pair holds the lowest and highest index seen, starting inverted so that the first
        // cell sets both.
        int rows[2] = {wallRows, -1}, columns[2] = {wallColumns, -1};
        for (auto [r, c] : line.cells) {
            rows[0] = std::min(rows[0], r), rows[1] = std::max(rows[1], r);
            columns[0] = std::min(columns[0], c), columns[1] = std::max(columns[1], c);
        }
        auto span = [](const char* one, const char* many, const int* range) {
            // For example, cells in rows 2 to 4 of column 5 (counted from 0) give "rows 3-5,
            // column 6".
            return range[0] == range[1] ? std::string(one) + " " + std::to_string(range[0] + 1)
                                        : std::string(many) + " " + std::to_string(range[0] + 1) +
                                              "-" + std::to_string(range[1] + 1);
        };
        std::string where = span("row", "rows", rows) + ", " + span("column", "columns", columns);
        std::size_t n = line.cells.size();
        // Walled-in bricks get their own sentence. Any other kind keeps the first member's message
        // after the count and the place, numbers and all.
        bool walledIn = line.message.find("is walled in") != std::string::npos;
        line.message = walledIn ? std::to_string(n) +
                                      " bricks are walled in by unbreakable bricks: " + where +
                                      "; the level cannot be finished"
                                : std::to_string(n) + " alike, in " + where + ": " + line.message;
        line.message += " (Enter lists them)";
    }
    return shown;
}

} // namespace editing

std::vector<Finding> shownFindings(Editor& editor, SlowFindings& slow, bool& known)
{
    // The fast findings come first and the slow checks' traps after them. The indices in the
    // result are what selectedFinding and StatusLine.finding refer to.
    std::vector<Finding> all = findingsOf(editor);
    // known is false while the slow checks of this level are still running; only what they have
    // found so far is added.
    known = slowFindingsOf(editor, slow);
    all.insert(all.end(), slow.traps.begin(), slow.traps.end());
    std::vector<Finding> shown;
    // Notes are about how a text is written, which the editor takes care of.
    for (const Finding& finding : all)
        if (finding.severity != Severity::note)
            shown.push_back(finding);
    // Notes are dropped before grouping, so they do not count toward the three a group needs.
    return groupAlike(shown, editor.openedGroups);
}

namespace editing {

// Builds the status box's text as wrapped lines. Each line carries the index of the finding it
// belongs to, or -1 for other messages, so that drawStatus can find every wrapped line of the
// selected finding.
std::vector<StatusLine> statusLinesOf(Editor& editor, const std::vector<Finding>& findings,
                                      const SlowFindings& slow, bool known)
{
    Layout layout = layoutOf(editor);
    std::size_t columns = columnsOfText(editor, layout.statusX, layout.statusRight);
    std::vector<StatusLine> lines;
    // Each piece of text is wrapped to the box's width; every piece it makes keeps the same colour
    // and finding index.
    auto add = [&](const std::string& text, SDL_Color colour, int finding) {
        for (const std::string& line : wrap(text, columns))
            lines.push_back({line, colour, finding});
    };
    if (!editor.message.empty())
        add(editor.message,
            editor.messageIsError || editor.question != Question::none ? yellow : white, -1);
    // Past the gap only that message shows, with no findings and no playtest.
    if (editor.pastTheGap) {
        add(pastTheGapWords(editor), orange, -1);
        return lines;
    }
    std::string reason = editor.chain.readOnlyReason(editor.current);
    // Hidden while a question is asked, so the question's message is not followed by a warning
    // about the very rewrite it asks about.
    if (!reason.empty() && editor.question == Question::none)
        add("Read-only: " + reason + ". Any change asks before it rewrites the file.", orange, -1);
    std::vector<int> stranded = editor.chain.strandedFiles();
    if (!stranded.empty()) {
        std::string files;
        for (int number : stranded)
            files += (files.empty() ? "" : ", ") + levelFileName(number);
        add(files + (stranded.size() == 1 ? " comes" : " come") +
                " after a gap in the numbering: the game never reaches " +
                (stranded.size() == 1 ? "it" : "them") +
                ". Ctrl+G puts them at the end of the chain; a save renumbers them.",
            orange, -1);
    }
    std::string changed, gone;
    for (int i : editor.changedOnDisk) {
        // Each changed index goes into one of two lists, depending on whether its file is gone, so
        // that each list gets its own message.
        std::string& list = editor.chain.isLevelGone(i) ? gone : changed;
        // Indices count from 0 and file numbers from 1, hence i + 1.
        list += (list.empty() ? "" : ", ") + levelFileName(i + 1);
    }
    if (!changed.empty())
        add(changed + " changed on disk while unsaved here: " +
                (editor.changedOnDisk.count(editor.current) &&
                         !editor.chain.isLevelGone(editor.current)
                     ? "R reads this level again (Ctrl+Z brings back yours); "
                     : "") +
                "a save asks before it overwrites.",
            orange, -1);
    if (!gone.empty())
        add(gone + " deleted on disk by another program: the levels stay here, unsaved; a save "
                   "writes them back.",
            orange, -1);
    if (!editor.chain.directoryReadOnly().empty())
        add("Read-only: " + editor.chain.directoryReadOnly() +
                "; nothing can be saved here: Ctrl+Shift+S saves elsewhere.",
            orange, -1);
    // Errors first: a level with a trap is not "proven finishable" above all.
    auto addFindings = [&](Severity severity) {
        // Keeps the index into findings, not a count of those of this severity, so that selection
        // and status lines agree.
        for (std::size_t f = 0; f < findings.size(); f++) {
            const Finding& finding = findings[f];
            if (finding.severity != severity)
                continue;
            // A finding about cells names them as the wall's labels do; the
            // line of the file is for the others.
            std::string text =
                std::string(severity == Severity::error ? "error" : "warning") +
                (finding.cells.empty() ? ", line " + std::to_string(finding.line) : std::string()) +
                ": " + finding.message;
            add(text, severity == Severity::error ? red : grey, static_cast<int>(f));
        }
    };
    addFindings(Severity::error);
    // Until the slow checks finish, two placeholder lines stand where the trap findings and the
    // playtest will go.
    if (!known) {
        add("Looking for ball traps...", grey, -1);
        add("Playing it...", grey, -1);
    } else if (slow.played) {
        // Green only when the solver cleared the level.
        add(describePlaytest(slow.playtest), slow.playtest.proof.cleared ? green : orange, -1);
        // How far the last change moved the difficulty, against the noise.
        std::string key = slowKey(editor, editor.current);
        std::pair<std::string, double>& seen = editor.difficultySeen[editor.current];
        // When the key changes, the difficulty stored under the old key becomes the "before"
        // figure for the new key. For example, seen {A, 0.8} followed by key B with 1.1 makes
        // before {B, 0.8} and seen {B, 1.1}. The first playtest of a level has no before.
        if (seen.first != key) {
            if (!seen.first.empty())
                editor.difficultyBefore[editor.current] = {key, seen.second};
            seen = {key, slow.playtest.difficulty.difficulty};
        }
        auto before = editor.difficultyBefore.find(editor.current);
        // The comparison shows only while its key matches the current one, so it lasts until the
        // next change.
        if (before != editor.difficultyBefore.end() && before->second.first == key) {
            std::string change =
                describeDifficultyChange(before->second.second, slow.playtest.difficulty);
            if (!change.empty())
                add(change, grey, -1);
        }
    }
    addFindings(Severity::warning);
    // Printed only once the slow checks are known, so it is never said while traps may still turn
    // up.
    if (known && findings.empty())
        add("No findings: the game plays this level as it is shown.", grey, -1);
    return lines;
}

// The findings, every line of them, scrolled so that the selected one shows.
void drawStatus(Editor& editor, const std::vector<StatusLine>& lines)
{
    Layout layout = layoutOf(editor);
    // shown is the number of lines the box holds; count is the number of lines there are.
    int shown = layout.statusLines;
    int count = static_cast<int>(lines.size());
    // Scrolls just enough for the selected finding's lines to show. A finding that is longer than
    // the box keeps its first line in view, because of the min with first below.
    if (editor.selectedFinding >= 0) {
        int first = -1, last = -1;
        for (int i = 0; i < count; i++)
            if (lines[i].finding == editor.selectedFinding) {
                first = first < 0 ? i : first;
                last = i;
            }
        if (first >= 0 && first < editor.findingsScroll)
            editor.findingsScroll = first;
        if (last >= editor.findingsScroll + shown)
            editor.findingsScroll = std::min(first, last - shown + 1);
    }
    // The clamp keeps the scroll within the lines. With fewer lines than the box holds, it stays
    // at 0.
    editor.findingsScroll = std::clamp(editor.findingsScroll, 0, std::max(0, count - shown));
    for (int i = 0; i < shown && editor.findingsScroll + i < count; i++) {
        const StatusLine& line = lines[editor.findingsScroll + i];
        int y = layout.statusY + lineHeight * i;
        // A yellow bar left of the text marks each wrapped line of the selected finding.
        if (line.finding >= 0 && line.finding == editor.selectedFinding)
            fill(editor.screen, layout.statusX - 6, y + 1, 3, lineHeight - 2, 255, 220, 80);
        drawText(editor, line.text, layout.statusX, y, line.colour);
    }
    // The range line appears only when the lines overflow the box. In the compact layout it sits
    // on the line layoutOf leaves above the box; otherwise it sits on the info line.
    if (count > shown)
        drawText(editor,
                 "lines " + std::to_string(editor.findingsScroll + 1) + "-" +
                     std::to_string(std::min(count, editor.findingsScroll + shown)) + " of " +
                     std::to_string(count) + ": the wheel scrolls",
                 layout.statusRight - 230, layout.compact ? layout.statusY - lineHeight : infoTop,
                 grey);
}

// The rows' numbers right of the wall, the columns' below it, as the checker
// counts them.
void drawNumbers(Editor& editor)
{
    // The number is offset from the row's middle by about half a text line's height.
    for (int r = 0; r < wallRows; r++)
        drawText(editor, std::to_string(r + 1), rowNumbersLeft,
                 wallTop + cellHeight * r + cellHeight / 2 - 7,
                 r == editor.hoverRow ? white : grey);
    for (int c = 0; c < wallColumns; c++) {
        std::string number = std::to_string(c + 1);
        // Shifts the number left by 4 pixels per digit so that it stays near the column's middle
        // as it grows longer.
        drawText(editor, number,
                 wallLeft + cellWidth * c + cellWidth / 2 - 4 * static_cast<int>(number.size()),
                 columnNumbersTop, c == editor.hoverColumn ? white : grey);
    }
}

void drawHover(Editor& editor)
{
    // A negative hoverRow means the mouse is off the wall. Otherwise hoverColumn is read as a
    // valid column, too.
    if (editor.hoverRow < 0) {
        drawText(editor, "Point at a cell to name it.", panelLeft, hoverTop, grey);
        return;
    }
    int x = wallLeft + cellWidth * editor.hoverColumn;
    int y = wallTop + cellHeight * editor.hoverRow;
    frame(editor.screen, x, y, cellWidth, cellHeight, 200, 200, 210);
    // The cell is read from the level shown, so the words match the bricks drawn.
    char cell = shownLevel(editor).cells[editor.hoverRow][editor.hoverColumn];
    // '9' and '8' are named before the general breakable case, and '8' gets its fixed 100 points.
    std::string what = cell == '9'             ? "steel"
                       : cell == '8'           ? "armoured, 100 points"
                       : isBreakableCell(cell) ? "brick " + std::string(1, cell) + ", " +
                                                     std::to_string(brickPoints(cell)) + " points"
                                               : "empty";
    drawText(editor,
             "row " + std::to_string(editor.hoverRow + 1) + " column " +
                 std::to_string(editor.hoverColumn + 1) + ": " + what,
             panelLeft, hoverTop, white);
}

// The cells a selected finding names, and a trap's loop drawn by the game's rules.
// A cell's mark: a light outline between two dark ones, which shows on
// every brick's colour and on the black between bricks.
void markCell(Editor& editor, int r, int c, Uint8 red, Uint8 green, Uint8 blue)
{
    // Four frames step inward one pixel each: black, two in the colour, then black. Each ring
    // stays inside the cell.
    int x = wallLeft + cellWidth * c, y = wallTop + cellHeight * r;
    frame(editor.screen, x, y, cellWidth, cellHeight, 0, 0, 0);
    frame(editor.screen, x + 1, y + 1, cellWidth - 2, cellHeight - 2, red, green, blue);
    frame(editor.screen, x + 2, y + 2, cellWidth - 4, cellHeight - 4, red, green, blue);
    frame(editor.screen, x + 3, y + 3, cellWidth - 6, cellHeight - 6, 0, 0, 0);
}

void drawMarks(Editor& editor, const Finding& finding)
{
    // White for what the finding is about, cyan for the steel or bricks it names beside.
    for (auto [r, c] : finding.cells)
        markCell(editor, r, c, 255, 255, 255);
    for (auto [r, c] : finding.otherCells)
        markCell(editor, r, c, 0, 230, 255);
    // The trap's loop is replayed only when the finding carries a known ball state and the dot
    // sprite loaded. Each traced position gets a dot.
    if (finding.loop.known && editor.art.dot) {
        const LoopState& l = finding.loop;
        // The loop is traced on the chain's current level. drawEditor draws no marks past the gap,
        // so this is the level shown.
        for (const SDL_Rect& ball :
             traceLoop(editor.chain.level(editor.current), l.x, l.y, l.dx, l.dy, l.frames))
            blitAt(editor.art.dot, editor.screen, ball.x + ball.w / 2 - 2, ball.y + ball.h / 2 - 2);
    }
}

// Errors and warnings among findings.
std::pair<int, int> countsIn(const std::vector<Finding>& findings)
{
    std::pair<int, int> counts = {0, 0};
    for (const Finding& finding : findings) {
        // Notes fall into neither count.
        if (finding.severity == Severity::error)
            counts.first++;
        else if (finding.severity == Severity::warning)
            counts.second++;
    }
    return counts;
}

// A level's errors and warnings: the fast checks', kept on the document,
// and the slow checks' once they are known; `pending` until then.
std::pair<int, int> countsOf(Editor& editor, int i, bool& pending)
{
    // Counts the raw findings of the fast checks, ungrouped, so a group shown as one line in the
    // status box counts each of its members here.
    std::pair<int, int> counts = countsIn(levelFindings(editor, i));
    SlowFindings slow;
    // pending is true while the slow checks of level i have no result. Their traps then add
    // nothing.
    pending = !slowFindingsFor(editor, i, slow);
    std::pair<int, int> more = countsIn(slow.traps);
    return {counts.first + more.first, counts.second + more.second};
}

std::string figureOf(double value)
{
    return formatFigure(value, "%.1f", "inf");
}

std::string describeCounts(std::pair<int, int> counts)
{
    // Words only the kinds present. For example, {2, 0} gives "2 errors", {1, 3} gives "1 error, 3
    // warnings", and {0, 0} gives "no findings".
    if (counts.first == 0 && counts.second == 0)
        return "no findings";
    std::string out;
    if (counts.first)
        out = plural(counts.first, "error", "errors");
    if (counts.second)
        out += (out.empty() ? "" : ", ") + plural(counts.second, "warning", "warnings");
    return out;
}

// The pack: each level in miniature with its findings; a click goes there.
void drawOverview(Editor& editor)
{
    // The totals cover every level of the pack, not just the rows that fit in the list.
    int size = editor.chain.size();
    int withFindings = 0, errors = 0;
    int pending = 0;
    for (int i = 0; i < size; i++) {
        bool waiting = false;
        std::pair<int, int> counts = countsOf(editor, i, waiting);
        // Counts levels with any finding, not findings.
        withFindings += counts.first + counts.second > 0;
        errors += counts.first;
        pending += waiting;
    }
    // The set above the pack: its name and title, and its description.
    std::size_t panelColumns = columnsOfText(editor, panelLeft, editor.screen->w - 4);
    // Cuts a line that is too long to the panel's columns, ending it with "...".
    auto clip = [panelColumns](std::string text) {
        return text.size() > panelColumns ? text.substr(0, panelColumns - 3) + "..." : text;
    };
    if (editor.isSet) {
        drawText(editor, clip("Set " + editor.set.name + ": " + editor.set.title), panelLeft,
                 setTop, white);
        drawText(editor, clip(editor.set.description), panelLeft, setTop + lineHeight, grey);
    } else {
        drawText(editor, "Not a set: E makes it one", panelLeft, setTop, grey);
    }
    const int overviewRows = layoutOf(editor).overviewRows;
    // The list follows the level shown when it changes, and is the wheel's
    // and Shift+PageUp/PageDown's to scroll in between.
    if (editor.current != editor.overviewFollowed) {
        if (editor.current < editor.overviewScroll)
            editor.overviewScroll = editor.current;
        if (editor.current >= editor.overviewScroll + overviewRows)
            editor.overviewScroll = editor.current - overviewRows + 1;
        editor.overviewFollowed = editor.current;
    }
    // Applied every time because a resize or a deleted level can leave the scroll past the end.
    editor.overviewScroll = std::clamp(editor.overviewScroll, 0, std::max(0, size - overviewRows));
    int last = std::min(size, editor.overviewScroll + overviewRows);
    // The header names the visible range only when the pack has more levels than the rows that
    // fit.
    std::string which = size <= overviewRows
                            ? "Pack of " + std::to_string(size)
                            : "Levels " + std::to_string(editor.overviewScroll + 1) + "-" +
                                  std::to_string(last) + " of " + std::to_string(size);
    drawText(editor,
             which + ": " +
                 (withFindings ? std::to_string(withFindings) + " with findings" : "no findings") +
                 (pending ? ", " + std::to_string(pending) + " to play" : ""),
             panelLeft, setTop + 2 * lineHeight, errors ? red : grey);
    for (int row = 0; row < overviewRows && editor.overviewScroll + row < size; row++) {
        int i = editor.overviewScroll + row;
        int y = overviewTop + overviewStep * row;
        const Level& level = editor.chain.level(i);
        int w = miniatureCellW * wallColumns, h = miniatureCellH * wallRows;
        // The current level's row gets a dark blue background across the panel.
        if (i == editor.current)
            fill(editor.screen, panelLeft - 4, y - 3, editor.screen->w - panelLeft,
                 overviewStep - 2, 40, 40, 70);
        frame(editor.screen, panelLeft - 1, y - 1, w + 2, h + 2, 60, 60, 75);
        for (int r = 0; r < wallRows; r++)
            for (int c = 0; c < wallColumns; c++) {
                char cell = level.cells[r][c];
                if (!isBrickCell(cell))
                    continue;
                // Each brick is a one-pixel-gapped rectangle. Steel is grey. Other kinds darken by
                // 20 per digit in red, with green at half of red. For example, '3' gives 215, 107,
                // 60.
                Uint8 shade = cell == '9' ? 150 : static_cast<Uint8>(255 - (cell - '1') * 20);
                fill(editor.screen, panelLeft + miniatureCellW * c, y + miniatureCellH * r,
                     miniatureCellW - 1, miniatureCellH - 1, shade, cell == '9' ? 150 : shade / 2,
                     cell == '9' ? 160 : 60);
            }
        bool waiting = false;
        std::pair<int, int> counts = countsOf(editor, i, waiting);
        SlowFindings slow;
        std::string played;
        // The playtest is summed up only once the slow checks played the level; until then the
        // counts line says it is still playing.
        if (slowFindingsFor(editor, i, slow) && slow.played)
            played = !slow.playtest.proof.cleared ? ", not proven"
                     : slow.playtest.difficulty.clears == 0
                         ? ", never cleared"
                         : ", difficulty " + figureOf(slow.playtest.difficulty.difficulty);
        std::string title = std::to_string(i + 1) + " " + level.title;
        // A longer label is cut to 23 characters plus "...", 26 in all.
        if (title.size() > 26)
            title = title.substr(0, 23) + "...";
        drawText(editor, title, panelLeft + w + 8, y, i == editor.current ? white : grey);
        // Red for any error, orange for warnings only, grey otherwise.
        SDL_Color colour = counts.first ? red : counts.second ? orange : grey;
        drawText(editor, describeCounts(counts) + (waiting ? ", playing..." : played),
                 panelLeft + w + 8, y + 15, colour);
    }
}

} // namespace editing

// ---------------------------------------------------------------- art

bool loadArt(Art& art, const std::string& directory, const Installation& installation,
             std::string& error)
{
    // Stops at the first sprite that fails, leaving earlier sprites loaded and the error set; main
    // then calls releaseArt.
    for (int i = 0; i < brickKinds; i++) {
        std::string path = spritePath(directory, installation, spriteNames[i]);
        art.bricks[i] = loadSprite(path.c_str());
        if (!art.bricks[i]) {
            error = "cannot load " + path + ": " + SDL_GetError();
            return false;
        }
        // Pure red pixels become transparent in each brick sprite.
        SDL_SetColorKey(art.bricks[i], SDL_SRCCOLORKEY,
                        SDL_MapRGB(art.bricks[i]->format, 255, 0, 0));
    }
    std::string font = installation.dataDir + "/VeraMono.ttf";
    art.font = TTF_OpenFont(font.c_str(), fontSize);
    // The same font file opens twice, at the editor's size and at the size of the game's score
    // display.
    art.gameFont = TTF_OpenFont(font.c_str(), hudFontSize);
    // The dot's failure is not an error; drawMarks then skips the loop's dots.
    art.dot = SDL_CreateRGBSurface(SDL_SWSURFACE, 4, 4, 32, 0xff0000, 0xff00, 0xff, 0);
    // White in a dark edge: a point that shows on every brick's colour.
    if (art.dot) {
        // A black 4 by 4 square with a white 2 by 2 centre.
        SDL_FillRect(art.dot, nullptr, SDL_MapRGB(art.dot->format, 0, 0, 0));
        SDL_Rect centre = {1, 1, 2, 2};
        SDL_FillRect(art.dot, &centre, SDL_MapRGB(art.dot->format, 255, 255, 255));
    }
    // The font is checked after the dot is made, so a missing font still leaves the dot for
    // releaseArt to free.
    if (!art.font || !art.gameFont) {
        error = "cannot open the font " + font + ": " + TTF_GetError();
        return false;
    }
    return true;
}

void releaseArt(Art& art)
{
    // Null pointers after freeing let releaseArt run again on the same Art without freeing
    // anything twice, as main's error paths and its end both call it.
    for (SDL_Surface*& sprite : art.bricks) {
        SDL_FreeSurface(sprite);
        sprite = nullptr;
    }
    if (art.dot)
        SDL_FreeSurface(art.dot);
    art.dot = nullptr;
    for (TTF_Font** font : {&art.font, &art.gameFont}) {
        if (*font)
            TTF_CloseFont(*font);
        *font = nullptr;
    }
}

void openingSize(int& width, int& height)
{
    // The default size is used when SDL reports no desktop size.
    width = editorWidth;
    height = editorHeight;
    const SDL_VideoInfo* screen = SDL_GetVideoInfo();
    if (screen && screen->current_w > 0 && screen->current_h > 0) {
        // Leaves a margin for the window's frame and panels, and keeps the size between the
        // minimum and the default. For example, a 1280-pixel-wide desktop gives 1264 if
        // editorWidth is larger than that.
        width = std::clamp(screen->current_w - 16, editorMinimumWidth, editorWidth);
        height = std::clamp(screen->current_h - 64, editorMinimumHeight, editorHeight);
    }
}

// ---------------------------------------------------------------- drawing

std::string captionOf(const Editor& editor)
{
    // A trailing " *" marks unsaved changes.
    return "Pellaro level editor - " + editor.chain.directory() +
           (hasUnsavedChanges(editor) ? " *" : "");
}

std::string describePlaytest(const LevelPlaytest& playtest)
{
    const Proof& proof = playtest.proof;
    const Difficulty& d = playtest.difficulty;
    // Reports either the solver's time to clear the level or the bricks it left. Lost balls are
    // added only to a clear.
    std::string said =
        proof.cleared
            ? "Proven finishable: the solver clears it in " + describePlayTime(proof.frames)
            : "Not proven finishable: the solver left " + std::to_string(proof.bricksLeft) +
                  (proof.bricksLeft == 1 ? " brick" : " bricks");
    if (proof.cleared && proof.ballsLost > 0)
        said += ", losing " + std::to_string(proof.ballsLost) +
                (proof.ballsLost == 1 ? " ball" : " balls");
    // With no clears by the model player there are no figures to give, so the sentence ends there.
    if (d.clears == 0)
        return said + ". The model player never clears it.";
    char figures[200];
    // cleanChance is a fraction printed as a percentage. For example, 0.42 gives "42%".
    std::snprintf(figures, sizeof figures,
                  ". Difficulty %.2f \xb1 %.2f, %s: a typical player loses %.2f balls per clear, "
                  "clears it cleanly %.0f%% of the time.",
                  d.difficulty, d.noise, difficultyWord(d.difficulty), d.lostPerClear,
                  100 * d.cleanChance);
    return said + figures;
}

std::string describeDifficultyChange(double before, const Difficulty& now)
{
    // An empty result tells statusLinesOf to add no line: there are no clears now, or there was no
    // finite figure before.
    if (now.clears == 0 || std::isinf(before))
        return "";
    double change = now.difficulty - before;
    // A move smaller than the measured noise is called possibly chance.
    const char* noise =
        std::fabs(change) < now.noise ? ", less than the noise: it may be chance" : "";
    char from[32], to[32], said[160];
    std::snprintf(from, sizeof from, "%.2f", before);
    std::snprintf(to, sizeof to, "%.2f", now.difficulty);
    // "from 0.67 to 0.67" says nothing: a move smaller than the figures show is none.
    if (std::string(from) == to)
        std::snprintf(said, sizeof said, "The change left the difficulty at %s%s.", to, noise);
    else
        std::snprintf(said, sizeof said, "The change moved the difficulty from %s to %s%s.", from,
                      to, noise);
    return said;
}

void drawEditor(Editor& editor)
{
    // Each frame is drawn whole on black.
    SDL_FillRect(editor.screen, nullptr, SDL_MapRGB(editor.screen->format, 0, 0, 0));
    SlowFindings slow;
    bool known = false;
    // The findings are built first so that a selection past their end is dropped before anything
    // indexes it.
    std::vector<Finding> findings = shownFindings(editor, slow, known);
    if (editor.selectedFinding >= static_cast<int>(findings.size()))
        editor.selectedFinding = -1;
    drawWall(editor);
    drawNumbers(editor);
    // Marks are drawn after the wall and the numbers so that they lie on top of them, and before
    // the hover frame so that the hover frame shows over them.
    if (editor.selectedFinding >= 0 && !editor.pastTheGap)
        drawMarks(editor, findings[editor.selectedFinding]);
    drawHover(editor);
    // The bat's top edge: the ball turns back no lower than this.
    for (int x = 0; x < screenWidth; x += 8)
        fill(editor.screen, x, batLine, 5, 1, 70, 110, 200);
    drawPalette(editor);
    drawInfo(editor);
    drawStatus(editor, statusLinesOf(editor, findings, slow, known));
    drawOverview(editor);

    std::string caption = captionOf(editor);
    // The window title is sent only when it changes.
    if (caption != editor.caption) {
        editor.caption = caption;
        SDL_WM_SetCaption(caption.c_str(), "Pellaro level editor");
    }
}
