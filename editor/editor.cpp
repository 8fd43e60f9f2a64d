#include "editor.h"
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

namespace {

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

const int bottomLinesWanted = 8;

Layout layoutOf(const Editor& editor)
{
    int w = editor.screen ? editor.screen->w : editorWidth;
    int h = editor.screen ? editor.screen->h : editorHeight;
    Layout l;
    l.right = w;
    int bottomLines = (h - statusTop - 4) / lineHeight;
    l.compact = bottomLines < bottomLinesWanted;
    if (!l.compact) {
        l.statusX = textLeft;
        l.statusY = statusTop;
        l.statusRight = textRight;
        l.statusLines = bottomLines;
        l.overviewRows = std::max(1, (h - overviewTop) / overviewStep);
        return l;
    }
    l.overviewRows = std::max(1, (h - overviewTop) / 3 / overviewStep);
    l.statusX = panelLeft;
    // A line above the box says which of its lines show.
    l.statusY = overviewTop + l.overviewRows * overviewStep + 8 + lineHeight;
    l.statusRight = w - 8;
    l.statusLines = std::max(1, (h - l.statusY - 4) / lineHeight);
    return l;
}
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

// A pack's own sprite where it has one, else the installed one.
std::string spritePath(const std::string& pack, const Installation& installation, const char* name)
{
    std::error_code ignored;
    fs::path own = fs::path(pack) / name;
    return fs::is_regular_file(own, ignored) ? own.string() : installation.dataDir + "/" + name;
}

// The cell under a point of the window, or false when it is off the wall.
bool cellAt(int x, int y, int& row, int& column)
{
    if (x < wallLeft || y < wallTop || x >= wallRight || y >= wallBottom)
        return false;
    column = (x - wallLeft) / cellWidth;
    row = (y - wallTop) / cellHeight;
    return row < wallRows && column < wallColumns;
}

// The palette slot under a point: '1' to '9', '0' for the eraser, or 0.
char slotAt(int x, int y)
{
    if (y < paletteTop || y >= paletteTop + cellHeight || x < wallLeft)
        return 0;
    int slot = (x - wallLeft) / paletteStep;
    if (slot > brickKinds || (x - wallLeft) % paletteStep >= cellWidth)
        return 0;
    return slot == brickKinds ? '0' : static_cast<char>('1' + slot);
}

void say(Editor& editor, const std::string& message, bool error = false)
{
    editor.message = message;
    editor.messageIsError = error;
}

void ask(Editor& editor, Question question, const std::string& prompt, int level = -1)
{
    editor.question = question;
    editor.questionLevel = level;
    say(editor, prompt);
}

// A change was refused because it would alter read-only level i: ask first.
void askToRewrite(Editor& editor, int i)
{
    ask(editor, Question::rewrite,
        levelFileName(i + 1) + " is read-only: " + editor.chain.readOnlyReason(i) +
            ". Y makes it editable; saving then keeps the old file as " + levelFileName(i + 1) +
            ".orig.",
        i);
}

void refusedBy(Editor& editor, int refused)
{
    if (refused >= 0) {
        editor.current = refused;
        askToRewrite(editor, refused);
    }
}

void show(Editor& editor, int level)
{
    editor.pastTheGap = 0;
    if (level >= 0) {
        int shown = std::min(level, editor.chain.size() - 1);
        if (shown != editor.current) {
            editor.selectedFinding = -1;
            editor.findingsScroll = 0;
        }
        editor.current = shown;
    }
    say(editor, "");
}

// The level on the wall: the chain's level shown, or a file past the gap.
const Level& shownLevel(const Editor& editor)
{
    const Level* past = editor.pastTheGap ? editor.chain.strandedLevel(editor.pastTheGap) : nullptr;
    return past ? *past : editor.chain.level(editor.current);
}

std::string pastTheGapWords(const Editor& editor)
{
    return levelFileName(editor.pastTheGap) +
           " lies past the gap in the numbering: the game never reaches it, and it is shown "
           "read-only. Ctrl+G puts the levels past the gap at the end of the chain, to edit them.";
}

void offerNext(Editor& editor);
void removeJournalFiles(const std::string& journal);

std::string plural(int count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string readWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The chain as saved, with its directory: what a chance is measured for.
std::string chainKey(const Editor& editor)
{
    std::string key = editor.chain.directory();
    for (int i = 0; i < editor.chain.size(); i++)
        key += '\0' + editor.chain.text(i);
    return key;
}

void startChance(Editor& editor)
{
    ChanceCheck& check = editor.chance;
    if (check.job.valid() || check.pendingKey.empty() || check.done.count(check.pendingKey))
        return;
    check.runningKey = check.pendingKey;
    auto measure = check.measure;
    check.job = std::async(std::launch::async, [measure, walls = check.pendingWalls] {
        double chance = measure ? measure(walls) : chainChance(walls, chainRuns);
        SDL_Event done = {};
        done.type = SDL_USEREVENT;
        SDL_PushEvent(&done);
        return chance;
    });
}

// Writes set.txt with the chance the model measured for the chain as it is
// now, so that it never goes stale, or with the one it had while that is
// measured. A set.txt that another program changed since it was read is kept
// as set.txt.orig.
bool saveSet(Editor& editor, std::string& error)
{
    // The editor keeps the set's text in Latin-1, as it draws and edits it;
    // set.txt is UTF-8.
    SetInfo info = editor.set;
    info.title = latin1ToUtf8(info.title);
    info.description = latin1ToUtf8(info.description);
    ChanceCheck& check = editor.chance;
    std::string key = chainKey(editor);
    if (auto known = check.done.find(key); known != check.done.end()) {
        info.chance = known->second;
        check.pendingKey.clear();
    } else {
        check.pendingKey = key;
        check.pendingWalls.clear();
        for (int i = 0; i < editor.chain.size(); i++)
            check.pendingWalls.emplace_back(editor.chain.level(i));
    }
    double chance = 0;
    editor.setWord = readChance(info.chance, chance) ? chanceWord(chance) : "";
    std::string text = formatSetInfo(info);
    const std::string& dir = editor.chain.directory();
    std::error_code missing;
    bool exists = fs::exists(dir + "/set.txt", missing);
    std::string onDisk = exists ? readWhole(dir + "/set.txt") : "";
    if (exists && onDisk != editor.setOnDisk && onDisk != text &&
        !writeFileWhole(dir, "set.txt.orig", onDisk, error))
        return false;
    if (!writeFileWhole(dir, "set.txt", text, error))
        return false;
    editor.set.chance = info.chance;
    editor.setOnDisk = text;
    editor.setModified = false;
    startChance(editor);
    return true;
}

// Saves; returns whether the chain is on disk now. A save that would replace
// files the editor did not read asks first.
bool save(Editor& editor, bool overwrite = false)
{
    if (!hasUnsavedChanges(editor)) {
        say(editor, "Nothing to save.");
        return true;
    }
    std::string error;
    int written = 0;
    bool levels = editor.chain.isModified();
    if (!levels || editor.chain.save(error, overwrite, &written)) {
        std::string saved = !levels ? "Saved set.txt"
                            : written > 0
                                ? "Saved " + plural(written, "level", "levels")
                                : "Saved: the files past the end of the chain are removed";
        if (editor.isSet) {
            std::string setError;
            if (!saveSet(editor, setError)) {
                say(editor, saved + ", but not set.txt: " + setError + ".", true);
                return false;
            }
            if (levels)
                saved +=
                    !editor.chance.pendingKey.empty()
                        ? " and set.txt (its chance follows once measured)"
                    : editor.setWord.empty()
                        ? " and set.txt (chance " + editor.set.chance + ")"
                        : " and set.txt (chance " + editor.set.chance + ", " + editor.setWord + ")";
        }
        say(editor, saved + " in " + editor.chain.directory() + ".");
        // Kept changes waiting behind a restored one come once it is saved.
        if (!editor.chain.isModified())
            offerNext(editor);
        return true;
    }
    if (!editor.chain.conflicts().empty()) {
        std::string files;
        for (const std::string& conflict : editor.chain.conflicts())
            files += (files.empty() ? "" : "; ") + conflict;
        ask(editor, Question::overwrite,
            "Not saved: " + files +
                ". Y overwrites, keeping each old file as its name with .orig; R reads the "
                "changed levels again (Ctrl+Z brings back yours); Ctrl+Shift+S saves "
                "elsewhere; N or Escape cancels.");
        return false;
    }
    say(editor, error + ". Nothing was changed on disk; Ctrl+Shift+S saves elsewhere.", true);
    return false;
}

// The most the score can show in level i: its points and those before it.
int widestScoreOf(const Editor& editor, int i)
{
    int score = 0;
    for (int level = 0; level <= i; level++)
        score += editor.chain.level(level).points();
    return score;
}

// One line of the findings panel; `finding` is the index of the finding it
// belongs to, or -1 for what the editor says.
struct StatusLine
{
    std::string text;
    SDL_Color colour;
    int finding;
};

std::string kindOf(const Finding& finding);
void startSaveAs(Editor& editor);
std::vector<StatusLine> statusLinesOf(Editor& editor, const std::vector<Finding>& findings,
                                      const SlowFindings& slow, bool known);

// ---------------------------------------------------------------- input

// Paints the cell under a point and, in a drag, every cell on the line from
// the cell painted last, however far the pointer went between two events.
void paintAt(Editor& editor, int x, int y)
{
    int row, column;
    if (!cellAt(x, y, row, column))
        return;
    char cell = editor.painting == SDL_BUTTON_RIGHT ? '0' : editor.selected;
    int fromRow = editor.lastRow >= 0 ? editor.lastRow : row;
    int fromColumn = editor.lastRow >= 0 ? editor.lastColumn : column;
    int steps = std::max(std::abs(row - fromRow), std::abs(column - fromColumn));
    for (int step = 0; step <= steps; step++) {
        int r = fromRow, c = fromColumn;
        if (steps > 0) {
            // Rounded to the nearest cell, halves away from the start.
            r += ((row - fromRow) * step * 2 + (row >= fromRow ? steps : -steps)) / (2 * steps);
            c += ((column - fromColumn) * step * 2 + (column >= fromColumn ? steps : -steps)) /
                 (2 * steps);
        }
        int refused = editor.chain.setCell(editor.current, r, c, cell);
        if (refused < 0 && !editor.messageIsError)
            say(editor, ""); // "Nothing to redo." and the like are old news now
        if (refused >= 0) {
            editor.painting = 0;
            editor.lastRow = -1;
            editor.chain.endStroke();
            refusedBy(editor, refused);
            return;
        }
    }
    editor.lastRow = row;
    editor.lastColumn = column;
}

// Moves the level shown to another place in the chain, the others renumbered.
void moveLevel(Editor& editor, int to)
{
    if (to < 0 || to >= editor.chain.size()) {
        say(editor, to < 0 ? "This level is first already." : "This level is last already.");
        return;
    }
    int refused = editor.chain.move(editor.current, to);
    if (refused >= 0) {
        refusedBy(editor, refused);
        return;
    }
    show(editor, to);
    say(editor, "Moved to level " + std::to_string(to + 1) + "; a save renumbers the files.");
}

bool isModifierKey(SDLKey key)
{
    return key >= SDLK_NUMLOCK && key <= SDLK_COMPOSE;
}

// Only answer keys answer: Y confirms and N or Escape cancels, whatever the
// modifiers; the repeated shortcut confirms where the prompt says so; S at
// the quit question saves first. Other keys leave the question open.
void answer(Editor& editor, const SDL_keysym& key)
{
    Question question = editor.question;
    bool ctrl = (key.mod & KMOD_CTRL) != 0;
    bool again = (question == Question::deleteLevel && key.sym == SDLK_d && ctrl) ||
                 (question == Question::quit && key.sym == SDLK_ESCAPE);
    bool yes = key.sym == SDLK_y || again;
    bool elsewhere = (question == Question::quit || question == Question::overwrite) &&
                     key.sym == SDLK_s && (key.mod & KMOD_CTRL) && (key.mod & KMOD_SHIFT);
    if (elsewhere) {
        editor.question = Question::none;
        editor.quitAfterSave = question == Question::quit || editor.quitAfterSave;
        startSaveAs(editor);
        return;
    }
    bool saveFirst =
        question == Question::quit && key.sym == SDLK_s && editor.chain.directoryReadOnly().empty();
    bool reload = question == Question::overwrite && key.sym == SDLK_r;
    if (question == Question::restore && key.sym == SDLK_ESCAPE) {
        editor.question = Question::none;
        say(editor, "Kept for the next start: " + files::printable(editor.recoveryOffered) + ".");
        return;
    }
    bool no = !again && (key.sym == SDLK_n || key.sym == SDLK_ESCAPE);
    if (!yes && !no && !saveFirst && !reload)
        return;
    if (reload) {
        editor.question = Question::none;
        editor.quitAfterSave = false;
        std::string files;
        for (int i : editor.chain.changedOnDisk())
            if (editor.chain.reload(i)) {
                files += (files.empty() ? "" : ", ") + levelFileName(i + 1);
                editor.changedOnDisk.erase(i);
            }
        say(editor, files.empty() ? "No level file changed on disk: nothing read again."
                                  : "Read " + files +
                                        " again; Ctrl+Z brings back what you had. The rest is "
                                        "not saved yet.");
        return;
    }
    editor.question = Question::none;
    if (no) {
        editor.quitAfterSave = false;
        if (question == Question::restore) {
            removeJournalFiles(editor.recoveryOffered);
            say(editor, "Discarded the kept changes.");
            offerNext(editor);
        } else {
            say(editor, "Cancelled.");
        }
        return;
    }
    switch (question) {
    case Question::deleteLevel: {
        bool only = editor.chain.size() == 1;
        int refused = editor.chain.remove(editor.current);
        if (refused >= 0) {
            refusedBy(editor, refused);
        } else {
            show(editor, editor.current);
            say(editor, only ? "Level 1 was the only level: it is empty now. Ctrl+Z brings it back."
                             : "Deleted; the levels after it moved up. Ctrl+Z brings it back.");
        }
        break;
    }
    case Question::quit:
        // Escape again is a person's "nothing happened": the changes are kept
        // for the next start, and only Y throws them away.
        editor.keepOnQuit = again;
        if (saveFirst) {
            editor.quit = save(editor);
            editor.quitAfterSave = !editor.quit && editor.question == Question::overwrite;
        } else {
            editor.quit = true;
        }
        break;
    case Question::rewrite:
        editor.chain.confirmRewrite(editor.questionLevel);
        say(editor, levelFileName(editor.questionLevel + 1) + " can now be edited.");
        break;
    case Question::overwrite:
        editor.quit = save(editor, true) && editor.quitAfterSave;
        editor.quitAfterSave = false;
        break;
    case Question::restore: {
        std::string path = editor.recoveryOffered, text, error;
        if (!files::readRegular(path, journalLimit, text, error, files::Links::refuse) ||
            !restoreJournal(editor, text, error)) {
            say(editor, "Cannot restore " + files::printable(path) + ": " + error + ".", true);
            break;
        }
        show(editor, 0);
        // Gone only once this editor's own journal holds the changes.
        if (updateJournal(editor, true)) {
            removeJournalFiles(path);
            say(editor, "Restored the kept changes; they are not saved yet.");
        } else {
            say(editor,
                "Restored the kept changes, which stay in " + files::printable(path) +
                    " too: this editor's journal cannot be written.",
                true);
        }
        break;
    }
    case Question::reinstall:
        editor.installRequested = true;
        editor.installReplace = true;
        break;
    case Question::none:
        break;
    }
}

// Left, Right, Home, End, Backspace and Delete at the cursor; true when the
// key was one of them.
bool editAtCursor(std::string& text, std::size_t& cursor, const SDL_keysym& key)
{
    cursor = std::min(cursor, text.size());
    switch (key.sym) {
    case SDLK_LEFT:
        cursor -= cursor > 0;
        return true;
    case SDLK_RIGHT:
        cursor += cursor < text.size();
        return true;
    case SDLK_HOME:
        cursor = 0;
        return true;
    case SDLK_END:
        cursor = text.size();
        return true;
    case SDLK_BACKSPACE:
        if (cursor > 0)
            text.erase(--cursor, 1);
        return true;
    case SDLK_DELETE:
        if (cursor < text.size())
            text.erase(cursor, 1);
        return true;
    default:
        return false;
    }
}

void typeTitle(Editor& editor, const SDL_keysym& key)
{
    switch (key.sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: {
        editor.editingTitle = false;
        say(editor, "");
        refusedBy(editor, editor.chain.setTitle(editor.current, editor.titleDraft));
        return;
    }
    case SDLK_ESCAPE:
        editor.editingTitle = false;
        say(editor, "The title is as it was.");
        return;
    default:
        break;
    }
    if (editAtCursor(editor.titleDraft, editor.cursor, key))
        return;
    // Ctrl-chords are commands, never characters.
    Uint16 typed = key.unicode;
    if (typed == 0 || (key.mod & KMOD_CTRL))
        return;
    if (typed < 32 || typed == 127 || (typed >= 128 && typed < 160) || typed > 255) {
        say(editor, "The game shows titles in Latin-1: that character cannot be shown.", true);
        return;
    }
    if (static_cast<int>(editor.titleDraft.size()) >= titleLimit) {
        say(editor, "A title holds at most 254 characters.", true);
        return;
    }
    editor.titleDraft.insert(editor.cursor++, 1, static_cast<char>(typed));
}

} // namespace

std::string saveAsDirectory(const std::string& typed)
{
    // "//" anywhere starts afresh, as typing a slash after one does.
    std::string path = typed;
    if (std::size_t fresh = path.rfind("//"); fresh != std::string::npos)
        path.erase(0, fresh + 1);
    path = fs::path(path).lexically_normal().string();
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

namespace {

void startSaveAs(Editor& editor)
{
    editor.editingSaveAs = true;
    std::string parent = fs::path(saveAsDirectory(editor.chain.directory())).parent_path().string();
    editor.saveAsDraft = parent.empty() || parent.back() == '/' ? parent : parent + "/";
    editor.cursor = editor.saveAsDraft.size();
    say(editor, "Save as: type a directory, new or without a pack's files (Tab completes; / after "
                "/ starts from the root); Enter saves the pack there and goes on editing there, "
                "Escape cancels.");
}

void typeSaveAs(Editor& editor, const SDL_keysym& key)
{
    switch (key.sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        editor.editingSaveAs = false;
        if (saveAs(editor, editor.saveAsDraft) && editor.quitAfterSave)
            editor.quit = true;
        editor.quitAfterSave = false;
        return;
    case SDLK_ESCAPE:
        editor.editingSaveAs = false;
        editor.quitAfterSave = false;
        say(editor, "Not saved elsewhere.");
        return;
    case SDLK_TAB:
        editor.saveAsDraft = completeDirectory(editor.saveAsDraft);
        editor.cursor = editor.saveAsDraft.size();
        return;
    default:
        break;
    }
    if (editAtCursor(editor.saveAsDraft, editor.cursor, key))
        return;
    Uint16 typed = key.unicode;
    if (typed < 32 || typed == 127 || (key.mod & KMOD_CTRL))
        return;
    // A path is bytes: what is typed goes in as UTF-8.
    std::string bytes;
    if (typed < 0x80) {
        bytes = std::string(1, static_cast<char>(typed));
    } else if (typed < 0x800) {
        bytes = {static_cast<char>(0xc0 | typed >> 6), static_cast<char>(0x80 | (typed & 0x3f))};
    } else {
        bytes = {static_cast<char>(0xe0 | typed >> 12),
                 static_cast<char>(0x80 | ((typed >> 6) & 0x3f)),
                 static_cast<char>(0x80 | (typed & 0x3f))};
    }
    // A slash after a slash starts an absolute path afresh, in place of the
    // directory offered, as file prompts do.
    if (bytes == "/" && editor.cursor > 0 && editor.saveAsDraft[editor.cursor - 1] == '/') {
        editor.saveAsDraft.erase(0, editor.cursor);
        editor.cursor = 0;
    }
    editor.saveAsDraft.insert(editor.cursor, bytes);
    editor.cursor += bytes.size();
}

const char* fieldLabel(SetField field)
{
    switch (field) {
    case SetField::name:
        return "Set name: ";
    case SetField::title:
        return "Set title: ";
    default:
        return "Set description: ";
    }
}

std::string& draftOf(Editor& editor)
{
    SetInfo& draft = editor.setDraft;
    return editor.editingSet == SetField::name    ? draft.name
           : editor.editingSet == SetField::title ? draft.title
                                                  : draft.description;
}

// E asks for the set's name, title and description in turn: Enter takes a
// field and goes to the next, Escape leaves the set as it was.
void startSetEditing(Editor& editor)
{
    editor.setDraft = editor.set;
    if (!editor.isSet) {
        // A first guess: the directory's name as a set name, the first level's title.
        std::string guess;
        for (char c : fs::path(editor.chain.directory()).filename().string())
            if (std::isalnum(static_cast<unsigned char>(c)) || c == '-')
                guess += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        editor.setDraft.name = isSetName(guess) ? guess : "";
        editor.setDraft.title = editor.chain.level(0).title;
    }
    editor.editingSet = SetField::name;
    editor.cursor = editor.setDraft.name.size();
    editor.draftIsGuess = !editor.isSet && !editor.setDraft.name.empty();
    say(editor, std::string(editor.isSet ? "" : "Making this pack a set. ") +
                    "Type the set's name (lower-case letters, digits and -); Enter goes on to "
                    "its title and description, Escape cancels." +
                    (editor.draftIsGuess ? " Typing replaces the name offered." : ""));
}

void typeSetField(Editor& editor, const SDL_keysym& key)
{
    std::string& draft = draftOf(editor);
    switch (key.sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        if (editor.editingSet == SetField::name && !isSetName(draft)) {
            say(editor,
                "A set's name is 1 to 40 lower-case letters, digits and -, not starting with -.",
                true);
            return;
        }
        if (editor.editingSet != SetField::description) {
            editor.editingSet =
                editor.editingSet == SetField::name ? SetField::title : SetField::description;
            editor.cursor = draftOf(editor).size();
            editor.draftIsGuess =
                !editor.isSet && editor.editingSet == SetField::title && !draftOf(editor).empty();
            say(editor, std::string("Type the set's ") +
                            (editor.editingSet == SetField::title ? "title" : "description") +
                            "; Enter goes on, Escape cancels." +
                            (editor.draftIsGuess ? " Typing replaces the title offered, level "
                                                   "1's; Backspace edits it."
                                                 : ""));
            return;
        }
        editor.editingSet = SetField::none;
        editor.setModified = editor.setModified || !editor.isSet ||
                             editor.setDraft.name != editor.set.name ||
                             editor.setDraft.title != editor.set.title ||
                             editor.setDraft.description != editor.set.description;
        editor.set = editor.setDraft;
        editor.isSet = true;
        say(editor, editor.setModified
                        ? "The set is changed; Ctrl+S saves set.txt with the chance the model "
                          "measures."
                        : "The set is as it was.");
        return;
    case SDLK_ESCAPE:
        editor.editingSet = SetField::none;
        say(editor, editor.isSet ? "The set is as it was." : "This pack is still no set.");
        return;
    default:
        break;
    }
    // A guess offered is replaced by what is typed, or edited from the
    // first editing key on, as a selected text would be.
    bool replaceGuess = editor.draftIsGuess;
    editor.draftIsGuess = false;
    if (editAtCursor(draft, editor.cursor, key))
        return;
    // Ctrl-chords are commands, never characters.
    Uint16 typed = key.unicode;
    if (typed == 0 || (key.mod & KMOD_CTRL)) {
        editor.draftIsGuess = replaceGuess;
        return;
    }
    if (replaceGuess && typed >= 32 && typed <= 126) {
        draft.clear();
        editor.cursor = 0;
    }
    // set.txt is printed as it is by pellaro --list, to terminals of any encoding.
    if (typed < 32 || typed > 126) {
        say(editor, "set.txt keeps to plain ASCII: that character cannot be written.", true);
        return;
    }
    std::size_t limit = editor.editingSet == SetField::name ? 40 : 200;
    if (draft.size() >= limit) {
        say(editor, "That field holds at most " + std::to_string(limit) + " characters.", true);
        return;
    }
    draft.insert(editor.cursor++, 1, static_cast<char>(typed));
}

void pressKey(Editor& editor, const SDL_keysym& key)
{
    if (isModifierKey(key.sym))
        return;
    if (editor.question != Question::none) {
        answer(editor, key);
        return;
    }
    if (editor.editingTitle) {
        typeTitle(editor, key);
        return;
    }
    if (editor.editingSet != SetField::none) {
        typeSetField(editor, key);
        return;
    }
    if (editor.editingSaveAs) {
        typeSaveAs(editor, key);
        return;
    }
    bool ctrl = (key.mod & KMOD_CTRL) != 0;
    Chain& chain = editor.chain;
    // A file past the gap is only looked at: going, joining, saving and quitting.
    if (editor.pastTheGap) {
        bool allowed = key.sym == SDLK_PAGEUP || key.sym == SDLK_PAGEDOWN ||
                       key.sym == SDLK_ESCAPE ||
                       (ctrl && (key.sym == SDLK_g || key.sym == SDLK_s)) ||
                       (!ctrl && key.sym >= SDLK_0 && key.sym <= SDLK_9);
        if (!allowed) {
            say(editor, pastTheGapWords(editor));
            return;
        }
        if (key.sym == SDLK_PAGEUP || key.sym == SDLK_PAGEDOWN) {
            std::vector<int> past = chain.strandedFiles();
            auto at = std::find(past.begin(), past.end(), editor.pastTheGap);
            if (key.sym == SDLK_PAGEDOWN) {
                if (at != past.end() && at + 1 != past.end())
                    editor.pastTheGap = *(at + 1);
                else
                    say(editor, "This is the last level file.");
            } else if (at != past.end() && at != past.begin()) {
                editor.pastTheGap = *(at - 1);
            } else {
                show(editor, chain.size() - 1);
            }
            return;
        }
    }
    if (!ctrl && key.sym >= SDLK_0 && key.sym <= SDLK_9) {
        editor.selected = static_cast<char>('0' + (key.sym - SDLK_0));
        return;
    }
    switch (key.sym) {
    case SDLK_DOWN:
    case SDLK_UP: {
        // Through the findings: the one selected is marked on the wall.
        SlowFindings slow;
        bool known = false;
        int count = static_cast<int>(shownFindings(editor, slow, known).size());
        if (count == 0) {
            say(editor, "No findings to select.");
            break;
        }
        int step = key.sym == SDLK_DOWN ? 1 : -1;
        editor.selectedFinding = editor.selectedFinding < 0
                                     ? (step > 0 ? 0 : count - 1)
                                     : (editor.selectedFinding + step + count) % count;
        say(editor, "");
        break;
    }
    case SDLK_PAGEDOWN:
        if (key.mod & KMOD_SHIFT) {
            editor.overviewScroll += layoutOf(editor).overviewRows;
            editor.overviewFollowed = editor.current;
            break;
        }
        if (ctrl) {
            moveLevel(editor, editor.current + 1);
            break;
        }
        if (editor.current + 1 < chain.size()) {
            show(editor, editor.current + 1);
        } else if (!chain.strandedFiles().empty()) {
            show(editor, editor.current);
            editor.pastTheGap = chain.strandedFiles().front();
            editor.selectedFinding = -1;
        } else {
            say(editor, "This is the last level; Ctrl+N adds one after it.");
        }
        break;
    case SDLK_PAGEUP:
        if (key.mod & KMOD_SHIFT) {
            editor.overviewScroll =
                std::max(0, editor.overviewScroll - layoutOf(editor).overviewRows);
            editor.overviewFollowed = editor.current;
            break;
        }
        if (ctrl) {
            moveLevel(editor, editor.current - 1);
            break;
        }
        if (editor.current > 0)
            show(editor, editor.current - 1);
        else
            say(editor, "This is the first level.");
        break;
    case SDLK_g:
        if (ctrl) {
            if (chain.strandedFiles().empty()) {
                say(editor, "There is no gap in the chain.");
            } else {
                std::vector<int> past = chain.strandedFiles();
                int viewed = static_cast<int>(
                    std::find(past.begin(), past.end(), editor.pastTheGap) - past.begin());
                int refused = chain.adoptStranded();
                if (refused >= 0) {
                    refusedBy(editor, refused);
                } else {
                    // The level that was looked at, where it is in the chain now: the
                    // files past the gap were put at its end in their order.
                    if (editor.pastTheGap)
                        show(editor, chain.size() - static_cast<int>(past.size()) + viewed);
                    say(editor, "The levels past the gap are at the end of the chain now; a "
                                "save renumbers their files. Ctrl+Z undoes it.");
                }
            }
        }
        break;
    case SDLK_f:
        if (!ctrl) {
            if (editor.hoverRow < 0) {
                say(editor, "Point at a row of the wall to fill it.");
            } else {
                int refused = chain.fillRow(editor.current, editor.hoverRow, editor.selected);
                if (refused >= 0)
                    refusedBy(editor, refused);
                else
                    say(editor, "Filled row " + std::to_string(editor.hoverRow + 1) + ".");
            }
        }
        break;
    case SDLK_n:
        if (ctrl && (key.mod & KMOD_SHIFT)) {
            int refused = chain.duplicate(editor.current);
            if (refused >= 0) {
                refusedBy(editor, refused);
            } else {
                show(editor, editor.current + 1);
                say(editor, "Level " + std::to_string(editor.current + 1) + " is a copy of level " +
                                std::to_string(editor.current) + ".");
            }
        } else if (ctrl) {
            int refused = chain.insertAfter(editor.current);
            if (refused >= 0)
                refusedBy(editor, refused);
            else
                show(editor, editor.current + 1);
        }
        break;
    case SDLK_d:
        if (ctrl)
            ask(editor, Question::deleteLevel,
                "Delete level " + std::to_string(editor.current + 1) +
                    "? Ctrl+D again or Y deletes it; N or Escape keeps it.");
        break;
    case SDLK_t:
        if (!chain.readOnlyReason(editor.current).empty()) {
            askToRewrite(editor, editor.current);
        } else {
            editor.editingTitle = true;
            editor.titleDraft = chain.level(editor.current).title;
            editor.cursor = editor.titleDraft.size();
            say(editor, "Type the title; Enter keeps it, Escape cancels.");
        }
        break;
    case SDLK_z:
    case SDLK_y:
        if (ctrl) {
            bool undo = key.sym == SDLK_z && !(key.mod & KMOD_SHIFT);
            int changed = undo ? chain.undo() : chain.redo();
            if (changed < 0)
                say(editor, undo ? "Nothing to undo." : "Nothing to redo.");
            else
                show(editor, changed);
        }
        break;
    case SDLK_s:
        if (ctrl && (key.mod & KMOD_SHIFT))
            startSaveAs(editor);
        else if (ctrl)
            save(editor);
        break;
    case SDLK_p:
        if (!ctrl)
            editor.playRequested = true;
        break;
    case SDLK_w:
        if (!ctrl)
            editor.playRequested = editor.watchRequested = true;
        break;
    case SDLK_e:
        if (!ctrl)
            startSetEditing(editor);
        break;
    case SDLK_r:
        if (!ctrl && editor.changedOnDisk.count(editor.current)) {
            if (chain.isLevelGone(editor.current)) {
                say(editor, levelFileName(editor.current + 1) +
                                " was deleted on disk: nothing to read; a save writes it back.");
            } else if (chain.reload(editor.current)) {
                editor.changedOnDisk.erase(editor.current);
                say(editor, "Read " + levelFileName(editor.current + 1) +
                                " again; Ctrl+Z brings back what you had.");
            } else {
                say(editor, "Cannot read " + levelFileName(editor.current + 1) + ".", true);
            }
        }
        break;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: {
        // Opens the selected group of alike findings into one line each, or closes it.
        SlowFindings slow;
        bool known = false;
        std::vector<Finding> findings = shownFindings(editor, slow, known);
        if (editor.selectedFinding < 0 ||
            editor.selectedFinding >= static_cast<int>(findings.size()))
            break;
        const Finding& selected = findings[editor.selectedFinding];
        std::string kind = selected.group.empty() ? kindOf(selected) : selected.group;
        if (!selected.group.empty())
            editor.openedGroups.insert(kind);
        else if (editor.openedGroups.erase(kind)) {
            std::vector<Finding> closed = shownFindings(editor, slow, known);
            for (std::size_t f = 0; f < closed.size(); f++)
                if (closed[f].group == kind)
                    editor.selectedFinding = static_cast<int>(f);
        }
        break;
    }
    case SDLK_i:
        if (!ctrl)
            break;
        if (!editor.isSet)
            say(editor, "This pack is no set yet: E makes it one, with a name to install it by.");
        else if (hasUnsavedChanges(editor))
            say(editor, "Save first with Ctrl+S: the set is installed as it is on disk.");
        else
            editor.installRequested = true;
        break;
    case SDLK_ESCAPE:
        if (hasUnsavedChanges(editor))
            ask(editor, Question::quit,
                chain.directoryReadOnly().empty()
                    ? "There are unsaved changes. S saves and quits; Ctrl+Shift+S saves "
                      "elsewhere; Y quits without saving; Escape again quits keeping them for "
                      "the next start; N stays."
                    : "There are unsaved changes, and this directory cannot be written. "
                      "Ctrl+Shift+S saves them elsewhere and quits; Y quits without saving; "
                      "Escape again quits keeping them for the next start; N stays.");
        else
            editor.quit = true;
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- drawing

void fill(SDL_Surface* screen, int x, int y, int w, int h, Uint8 r, Uint8 g, Uint8 b)
{
    SDL_Rect rect = {static_cast<Sint16>(x), static_cast<Sint16>(y), static_cast<Uint16>(w),
                     static_cast<Uint16>(h)};
    SDL_FillRect(screen, &rect, SDL_MapRGB(screen->format, r, g, b));
}

void frame(SDL_Surface* screen, int x, int y, int w, int h, Uint8 r, Uint8 g, Uint8 b)
{
    fill(screen, x, y, w, 1, r, g, b);
    fill(screen, x, y + h - 1, w, 1, r, g, b);
    fill(screen, x, y, 1, h, r, g, b);
    fill(screen, x + w - 1, y, 1, h, r, g, b);
}

void blitAt(SDL_Surface* sprite, SDL_Surface* screen, int x, int y)
{
    SDL_Rect at = {static_cast<Sint16>(x), static_cast<Sint16>(y), 0, 0};
    SDL_BlitSurface(sprite, nullptr, screen, &at);
}

// Returns the width drawn.
int drawText(Editor& editor, const std::string& text, int x, int y, SDL_Color colour)
{
    if (text.empty())
        return 0;
    SDL_Surface* rendered = TTF_RenderText_Shaded(editor.art.font, text.c_str(), colour, black);
    if (!rendered)
        return 0;
    int width = rendered->w;
    blitAt(rendered, editor.screen, x, y);
    SDL_FreeSurface(rendered);
    return width;
}

// How many characters of the monospaced font fit between the margins.
std::size_t columnsOfText(Editor& editor, int left = textLeft, int right = textRight)
{
    int w = 0, h = 0;
    if (TTF_SizeText(editor.art.font, "M", &w, &h) != 0 || w <= 0)
        return 80;
    return static_cast<std::size_t>(std::max(1, (right - left) / w));
}

// Breaks text into lines of at most width characters, at blanks where it can.
std::vector<std::string> wrap(const std::string& text, std::size_t width)
{
    std::vector<std::string> lines;
    std::string rest = text;
    while (rest.size() > width) {
        std::size_t cut = rest.rfind(' ', width);
        if (cut == std::string::npos || cut == 0)
            cut = width;
        lines.push_back(rest.substr(0, cut));
        rest = rest.substr(rest[cut] == ' ' ? cut + 1 : cut);
    }
    lines.push_back(rest);
    return lines;
}

void drawWall(Editor& editor)
{
    SDL_Surface* screen = editor.screen;
    for (int c = 0; c <= wallColumns; c++)
        fill(screen, wallLeft + cellWidth * c, wallTop, 1, cellHeight * wallRows + 1, 34, 34, 44);
    for (int r = 0; r <= wallRows; r++)
        fill(screen, wallLeft, wallTop + cellHeight * r, cellWidth * wallColumns + 1, 1, 34, 34,
             44);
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
    for (int slot = 0; slot <= brickKinds; slot++) {
        int x = wallLeft + paletteStep * slot;
        char kind = slot == brickKinds ? '0' : static_cast<char>('1' + slot);
        if (slot < brickKinds) {
            blitAt(editor.art.bricks[slot], screen, x, paletteTop);
        } else {
            frame(screen, x, paletteTop, cellWidth, cellHeight, 120, 120, 130);
            for (int i = 6; i < cellHeight - 6; i++) {
                fill(screen, x + 8 + i, paletteTop + i, 2, 1, 200, 80, 80);
                fill(screen, x + cellWidth - 10 - i, paletteTop + i, 2, 1, 200, 80, 80);
            }
        }
        if (kind == editor.selected) {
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
    std::string info = (editor.pastTheGap ? levelFileName(editor.pastTheGap) + ", past the gap"
                                          : "Level " + std::to_string(editor.current + 1) + " of " +
                                                std::to_string(editor.chain.size())) +
                       "   " +
                       plural(level.breakableBricks(), "breakable brick", "breakable bricks") +
                       ", " + plural(level.points(), "point", "points");
    std::string reason =
        editor.pastTheGap ? "past the gap" : editor.chain.readOnlyReason(editor.current);
    int x = textLeft + drawText(editor, info, textLeft, infoTop, white);
    if (!reason.empty())
        drawText(editor, "   read-only", x, infoTop, orange);

    std::size_t columns = columnsOfText(editor);
    bool typing =
        editor.editingTitle || editor.editingSet != SetField::none || editor.editingSaveAs;
    std::string title = editor.editingTitle                   ? editor.titleDraft
                        : editor.editingSet != SetField::none ? draftOf(editor)
                        : editor.editingSaveAs                ? editor.saveAsDraft
                                                              : level.title;
    std::string label = editor.editingSet != SetField::none ? fieldLabel(editor.editingSet)
                        : editor.editingSaveAs              ? "Save as: "
                                                            : "Title: ";
    std::size_t room = columns > label.size() + 1 ? columns - label.size() - 1 : 1;
    // While typing, the part around the cursor; else the start, cut with "...".
    std::size_t cursor = std::min(editor.cursor, title.size());
    std::size_t first = typing && cursor >= room ? cursor - room + 1 : 0;
    if (typing)
        title = title.substr(first, room);
    else if (title.size() > room)
        title = title.substr(0, room - 3) + "...";
    int labelWidth = drawText(editor, label, textLeft, titleTop, grey);
    drawText(editor, title, textLeft + labelWidth, titleTop, typing ? yellow : white);
    int charWidth = 0, charHeight = 0;
    if (typing && TTF_SizeText(editor.art.font, "M", &charWidth, &charHeight) == 0)
        fill(editor.screen, textLeft + labelWidth + static_cast<int>(cursor - first) * charWidth,
             titleTop + charHeight, charWidth, 2, 255, 220, 80);
}

// What the checker finds in the level shown that an author acts on: errors
// and warnings, the slow checks' once they are known.
// A finding's kind: its severity and its words with the numbers left out.
std::string kindOf(const Finding& finding)
{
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
    std::map<std::string, int> count;
    for (const Finding& finding : findings)
        if (!finding.cells.empty())
            count[kindOf(finding)]++;
    std::vector<Finding> shown;
    std::map<std::string, std::size_t> group; // kind -> its line in shown
    for (const Finding& finding : findings) {
        std::string kind = kindOf(finding);
        if (finding.cells.empty() || count[kind] < 3 || opened.count(kind)) {
            shown.push_back(finding);
            continue;
        }
        auto at = group.find(kind);
        if (at == group.end()) {
            group[kind] = shown.size();
            shown.push_back(finding);
            shown.back().group = kind;
            continue;
        }
        Finding& line = shown[at->second];
        line.cells.insert(line.cells.end(), finding.cells.begin(), finding.cells.end());
        line.otherCells.insert(line.otherCells.end(), finding.otherCells.begin(),
                               finding.otherCells.end());
    }
    for (Finding& line : shown) {
        if (line.group.empty())
            continue;
        int rows[2] = {wallRows, -1}, columns[2] = {wallColumns, -1};
        for (auto [r, c] : line.cells) {
            rows[0] = std::min(rows[0], r), rows[1] = std::max(rows[1], r);
            columns[0] = std::min(columns[0], c), columns[1] = std::max(columns[1], c);
        }
        auto span = [](const char* one, const char* many, const int* range) {
            return range[0] == range[1] ? std::string(one) + " " + std::to_string(range[0] + 1)
                                        : std::string(many) + " " + std::to_string(range[0] + 1) +
                                              "-" + std::to_string(range[1] + 1);
        };
        std::string where = span("row", "rows", rows) + ", " + span("column", "columns", columns);
        std::size_t n = line.cells.size();
        bool walledIn = line.message.find("is walled in") != std::string::npos;
        line.message = walledIn ? std::to_string(n) +
                                      " bricks are walled in by unbreakable bricks: " + where +
                                      "; the level cannot be finished"
                                : std::to_string(n) + " alike, in " + where + ": " + line.message;
        line.message += " (Enter lists them)";
    }
    return shown;
}

} // namespace

std::vector<Finding> shownFindings(Editor& editor, SlowFindings& slow, bool& known)
{
    std::vector<Finding> all = findingsOf(editor);
    known = slowFindingsOf(editor, slow);
    all.insert(all.end(), slow.traps.begin(), slow.traps.end());
    std::vector<Finding> shown;
    // Notes are about how a text is written, which the editor takes care of.
    for (const Finding& finding : all)
        if (finding.severity != Severity::note)
            shown.push_back(finding);
    return groupAlike(shown, editor.openedGroups);
}

namespace {

std::vector<StatusLine> statusLinesOf(Editor& editor, const std::vector<Finding>& findings,
                                      const SlowFindings& slow, bool known)
{
    Layout layout = layoutOf(editor);
    std::size_t columns = columnsOfText(editor, layout.statusX, layout.statusRight);
    std::vector<StatusLine> lines;
    auto add = [&](const std::string& text, SDL_Color colour, int finding) {
        for (const std::string& line : wrap(text, columns))
            lines.push_back({line, colour, finding});
    };
    if (!editor.message.empty())
        add(editor.message,
            editor.messageIsError || editor.question != Question::none ? yellow : white, -1);
    if (editor.pastTheGap) {
        add(pastTheGapWords(editor), orange, -1);
        return lines;
    }
    std::string reason = editor.chain.readOnlyReason(editor.current);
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
        std::string& list = editor.chain.isLevelGone(i) ? gone : changed;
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
    if (!known) {
        add("Looking for ball traps...", grey, -1);
        add("Playing it...", grey, -1);
    } else if (slow.played) {
        add(describePlaytest(slow.playtest), slow.playtest.proof.cleared ? green : orange, -1);
        // How far the last change moved the difficulty, against the noise.
        std::string key = slowKey(editor, editor.current);
        std::pair<std::string, double>& seen = editor.difficultySeen[editor.current];
        if (seen.first != key) {
            if (!seen.first.empty())
                editor.difficultyBefore[editor.current] = {key, seen.second};
            seen = {key, slow.playtest.difficulty.difficulty};
        }
        auto before = editor.difficultyBefore.find(editor.current);
        if (before != editor.difficultyBefore.end() && before->second.first == key) {
            std::string change =
                describeDifficultyChange(before->second.second, slow.playtest.difficulty);
            if (!change.empty())
                add(change, grey, -1);
        }
    }
    addFindings(Severity::warning);
    if (known && findings.empty())
        add("No findings: the game plays this level as it is shown.", grey, -1);
    return lines;
}

// The findings, every line of them, scrolled so that the selected one shows.
void drawStatus(Editor& editor, const std::vector<StatusLine>& lines)
{
    Layout layout = layoutOf(editor);
    int shown = layout.statusLines;
    int count = static_cast<int>(lines.size());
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
    editor.findingsScroll = std::clamp(editor.findingsScroll, 0, std::max(0, count - shown));
    for (int i = 0; i < shown && editor.findingsScroll + i < count; i++) {
        const StatusLine& line = lines[editor.findingsScroll + i];
        int y = layout.statusY + lineHeight * i;
        if (line.finding >= 0 && line.finding == editor.selectedFinding)
            fill(editor.screen, layout.statusX - 6, y + 1, 3, lineHeight - 2, 255, 220, 80);
        drawText(editor, line.text, layout.statusX, y, line.colour);
    }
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
    for (int r = 0; r < wallRows; r++)
        drawText(editor, std::to_string(r + 1), rowNumbersLeft,
                 wallTop + cellHeight * r + cellHeight / 2 - 7,
                 r == editor.hoverRow ? white : grey);
    for (int c = 0; c < wallColumns; c++) {
        std::string number = std::to_string(c + 1);
        drawText(editor, number,
                 wallLeft + cellWidth * c + cellWidth / 2 - 4 * static_cast<int>(number.size()),
                 columnNumbersTop, c == editor.hoverColumn ? white : grey);
    }
}

void drawHover(Editor& editor)
{
    if (editor.hoverRow < 0) {
        drawText(editor, "Point at a cell to name it.", panelLeft, hoverTop, grey);
        return;
    }
    int x = wallLeft + cellWidth * editor.hoverColumn;
    int y = wallTop + cellHeight * editor.hoverRow;
    frame(editor.screen, x, y, cellWidth, cellHeight, 200, 200, 210);
    char cell = shownLevel(editor).cells[editor.hoverRow][editor.hoverColumn];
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
    if (finding.loop.known && editor.art.dot) {
        const LoopState& l = finding.loop;
        for (const SDL_Rect& ball :
             traceLoop(editor.chain.level(editor.current), l.x, l.y, l.dx, l.dy, l.frames))
            blitAt(editor.art.dot, editor.screen, ball.x + ball.w / 2 - 2, ball.y + ball.h / 2 - 2);
    }
}

// Errors and warnings of a level's fast checks, kept by its text.
std::pair<int, int> countsIn(const std::vector<Finding>& findings)
{
    std::pair<int, int> counts = {0, 0};
    for (const Finding& finding : findings) {
        if (finding.severity == Severity::error)
            counts.first++;
        else if (finding.severity == Severity::warning)
            counts.second++;
    }
    return counts;
}

// A level's errors and warnings: the fast checks', kept by what they depend
// on, and the slow checks' once they are known; `pending` until then.
std::pair<int, int> countsOf(Editor& editor, int i, bool& pending)
{
    int widestScore = widestScoreOf(editor, i);
    std::string key = std::to_string(i) + " " + std::to_string(i + 1 < editor.chain.size()) + " " +
                      std::to_string(widestScore) + "\n" + editor.chain.text(i);
    auto known = editor.counts.find(key);
    if (known == editor.counts.end()) {
        std::vector<Finding> findings =
            checkLevel(levelFileName(i + 1), readLevelText(editor.chain.text(i)), i + 1,
                       i + 1 < editor.chain.size(), false);
        std::vector<Finding> room = checkTitleRoom(
            levelFileName(i + 1), editor.chain.level(i).title, widestScore, editor.art.gameFont);
        findings.insert(findings.end(), room.begin(), room.end());
        if (editor.counts.size() > 4096)
            editor.counts.clear();
        known = editor.counts.emplace(key, countsIn(findings)).first;
    }
    std::pair<int, int> counts = known->second;
    SlowFindings slow;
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
    int size = editor.chain.size();
    int withFindings = 0, errors = 0;
    int pending = 0;
    for (int i = 0; i < size; i++) {
        bool waiting = false;
        std::pair<int, int> counts = countsOf(editor, i, waiting);
        withFindings += counts.first + counts.second > 0;
        errors += counts.first;
        pending += waiting;
    }
    // The set above the pack: its name and title, and its description.
    std::size_t panelColumns = columnsOfText(editor, panelLeft, editor.screen->w - 4);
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
    editor.overviewScroll = std::clamp(editor.overviewScroll, 0, std::max(0, size - overviewRows));
    int last = std::min(size, editor.overviewScroll + overviewRows);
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
        if (i == editor.current)
            fill(editor.screen, panelLeft - 4, y - 3, editor.screen->w - panelLeft,
                 overviewStep - 2, 40, 40, 70);
        frame(editor.screen, panelLeft - 1, y - 1, w + 2, h + 2, 60, 60, 75);
        for (int r = 0; r < wallRows; r++)
            for (int c = 0; c < wallColumns; c++) {
                char cell = level.cells[r][c];
                if (!isBrickCell(cell))
                    continue;
                Uint8 shade = cell == '9' ? 150 : static_cast<Uint8>(255 - (cell - '1') * 20);
                fill(editor.screen, panelLeft + miniatureCellW * c, y + miniatureCellH * r,
                     miniatureCellW - 1, miniatureCellH - 1, shade, cell == '9' ? 150 : shade / 2,
                     cell == '9' ? 160 : 60);
            }
        bool waiting = false;
        std::pair<int, int> counts = countsOf(editor, i, waiting);
        SlowFindings slow;
        std::string played;
        if (slowFindingsFor(editor, i, slow) && slow.played)
            played = !slow.playtest.proof.cleared ? ", not proven"
                     : slow.playtest.difficulty.clears == 0
                         ? ", never cleared"
                         : ", difficulty " + figureOf(slow.playtest.difficulty.difficulty);
        std::string title = std::to_string(i + 1) + " " + level.title;
        if (title.size() > 26)
            title = title.substr(0, 23) + "...";
        drawText(editor, title, panelLeft + w + 8, y, i == editor.current ? white : grey);
        SDL_Color colour = counts.first ? red : counts.second ? orange : grey;
        drawText(editor, describeCounts(counts) + (waiting ? ", playing..." : played),
                 panelLeft + w + 8, y + 15, colour);
    }
}

} // namespace

// ---------------------------------------------------------------- art

bool loadArt(Art& art, const std::string& directory, const Installation& installation,
             std::string& error)
{
    for (int i = 0; i < brickKinds; i++) {
        std::string path = spritePath(directory, installation, spriteNames[i]);
        art.bricks[i] = loadSprite(path.c_str());
        if (!art.bricks[i]) {
            error = "cannot load " + path + ": " + SDL_GetError();
            return false;
        }
        SDL_SetColorKey(art.bricks[i], SDL_SRCCOLORKEY,
                        SDL_MapRGB(art.bricks[i]->format, 255, 0, 0));
    }
    std::string font = installation.dataDir + "/VeraMono.ttf";
    art.font = TTF_OpenFont(font.c_str(), fontSize);
    art.gameFont = TTF_OpenFont(font.c_str(), hudFontSize);
    art.dot = SDL_CreateRGBSurface(SDL_SWSURFACE, 4, 4, 32, 0xff0000, 0xff00, 0xff, 0);
    // White in a dark edge: a point that shows on every brick's colour.
    if (art.dot) {
        SDL_FillRect(art.dot, nullptr, SDL_MapRGB(art.dot->format, 0, 0, 0));
        SDL_Rect centre = {1, 1, 2, 2};
        SDL_FillRect(art.dot, &centre, SDL_MapRGB(art.dot->format, 255, 255, 255));
    }
    if (!art.font || !art.gameFont) {
        error = "cannot open the font " + font + ": " + TTF_GetError();
        return false;
    }
    return true;
}

void releaseArt(Art& art)
{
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
    width = editorWidth;
    height = editorHeight;
    const SDL_VideoInfo* screen = SDL_GetVideoInfo();
    if (screen && screen->current_w > 0 && screen->current_h > 0) {
        width = std::clamp(screen->current_w - 16, editorMinimumWidth, editorWidth);
        height = std::clamp(screen->current_h - 64, editorMinimumHeight, editorHeight);
    }
}

// ---------------------------------------------------------------- events

void handleEvent(Editor& editor, const SDL_Event& event)
{
    switch (event.type) {
    case SDL_QUIT: {
        // Closing the window is Escape, whatever was going on.
        // A second close is Escape again: it quits, keeping the changes.
        if (editor.question == Question::quit) {
            editor.quit = true;
            editor.keepOnQuit = true;
            break;
        }
        editor.question = Question::none;
        editor.editingTitle = false;
        editor.editingSet = SetField::none;
        editor.editingSaveAs = false;
        SDL_keysym escape = {};
        escape.sym = SDLK_ESCAPE;
        pressKey(editor, escape);
        break;
    }
    case SDL_KEYDOWN:
        pressKey(editor, event.key.keysym);
        break;
    case SDL_USEREVENT:
        collectChance(editor);
        break;
    case SDL_ACTIVEEVENT:
        if (event.active.gain)
            noticeChangesOnDisk(editor);
        break;
    case SDL_VIDEORESIZE: {
        // The wall stays where the game has it; the rest reflows.
        SDL_Surface* resized = SDL_SetVideoMode(std::max(event.resize.w, editorMinimumWidth),
                                                std::max(event.resize.h, editorMinimumHeight), 32,
                                                SDL_SWSURFACE | SDL_RESIZABLE);
        if (resized)
            editor.screen = resized;
        break;
    }
    case SDL_MOUSEBUTTONDOWN: {
        int x = event.button.x, y = event.button.y;
        Layout layout = layoutOf(editor);
        bool inFindings = x >= layout.statusX - 6 && x < layout.statusRight &&
                          y >= layout.statusY - (layout.compact ? lineHeight : 0);
        if (event.button.button == SDL_BUTTON_WHEELUP ||
            event.button.button == SDL_BUTTON_WHEELDOWN) {
            int step = event.button.button == SDL_BUTTON_WHEELUP ? -3 : 3;
            if (inFindings) {
                editor.findingsScroll = std::max(0, editor.findingsScroll + step);
            } else if (x >= panelLeft) {
                editor.overviewScroll = std::max(0, editor.overviewScroll + step);
                editor.overviewFollowed = editor.current;
            }
            break;
        }
        if (event.button.button != SDL_BUTTON_LEFT && event.button.button != SDL_BUTTON_RIGHT)
            break;
        bool typing =
            editor.editingTitle || editor.editingSet != SetField::none || editor.editingSaveAs;
        if (x >= panelLeft && y >= overviewTop &&
            y < overviewTop + layout.overviewRows * overviewStep &&
            editor.question == Question::none && !typing) {
            int level = editor.overviewScroll + (y - overviewTop) / overviewStep;
            if (level < editor.chain.size())
                show(editor, level);
            break;
        }
        if (inFindings && y >= layout.statusY && editor.question == Question::none) {
            SlowFindings slow;
            bool known = false;
            std::vector<Finding> findings = shownFindings(editor, slow, known);
            std::vector<StatusLine> lines = statusLinesOf(editor, findings, slow, known);
            int line = editor.findingsScroll + (y - layout.statusY) / lineHeight;
            if (line < static_cast<int>(lines.size()) && lines[line].finding >= 0)
                editor.selectedFinding = lines[line].finding;
            break;
        }
        if (editor.question != Question::none) {
            editor.question = Question::none;
            say(editor, "Cancelled.");
            break;
        }
        if (typing)
            break;
        int row = 0, column = 0;
        if (editor.pastTheGap && cellAt(x, y, row, column)) {
            say(editor, pastTheGapWords(editor));
            break;
        }
        char slot = slotAt(event.button.x, event.button.y);
        if (slot && event.button.button == SDL_BUTTON_LEFT) {
            editor.selected = slot;
            break;
        }
        if (!cellAt(event.button.x, event.button.y, row, column))
            break;
        editor.painting = event.button.button;
        editor.lastRow = -1;
        editor.chain.beginStroke();
        paintAt(editor, event.button.x, event.button.y);
        break;
    }
    case SDL_MOUSEMOTION: {
        int row, column;
        bool onWall = cellAt(event.motion.x, event.motion.y, row, column);
        editor.hoverRow = onWall ? row : -1;
        editor.hoverColumn = onWall ? column : -1;
        if (editor.painting)
            paintAt(editor, event.motion.x, event.motion.y);
        break;
    }
    case SDL_MOUSEBUTTONUP:
        if (editor.painting == event.button.button) {
            editor.painting = 0;
            editor.lastRow = -1;
            editor.chain.endStroke();
        }
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- save as

std::string completeDirectory(const std::string& typed)
{
    std::size_t slash = typed.rfind('/');
    std::string head = slash == std::string::npos ? "" : typed.substr(0, slash + 1);
    std::string prefix = typed.substr(head.size());
    std::vector<std::string> matches;
    std::error_code ec;
    for (fs::directory_iterator entry(head.empty() ? "." : head, ec), end; !ec && entry != end;
         entry.increment(ec)) {
        std::string name = entry->path().filename().string();
        std::error_code notDir;
        if (name.compare(0, prefix.size(), prefix) == 0 && entry->is_directory(notDir) &&
            (name[0] != '.' || (!prefix.empty() && prefix[0] == '.')))
            matches.push_back(name);
    }
    if (matches.empty())
        return typed;
    std::string common = matches.front();
    for (const std::string& name : matches) {
        std::size_t n = 0;
        while (n < common.size() && n < name.size() && common[n] == name[n])
            n++;
        common.resize(n);
    }
    return head + common + (matches.size() == 1 ? "/" : "");
}

bool saveAs(Editor& editor, const std::string& typed)
{
    std::string directory = saveAsDirectory(typed);
    std::error_code ec;
    if (directory.empty()) {
        say(editor, "Not saved: no directory was given.", true);
        return false;
    }
    if (fs::exists(directory, ec)) {
        if (!fs::is_directory(directory, ec)) {
            say(editor, "Not saved: " + files::printable(directory) + " is not a directory.", true);
            return false;
        }
        if (fs::equivalent(directory, editor.chain.directory(), ec)) {
            say(editor,
                "Not saved: " + files::printable(directory) +
                    " is the pack's own directory; Ctrl+S saves there.",
                true);
            return false;
        }
        // What the saved pack would be made of there, beside its own files:
        // levels, set.txt and bitmaps that it does not have would join it.
        std::vector<std::string> taken;
        for (fs::directory_iterator entry(directory, ec), end; !ec && entry != end;
             entry.increment(ec)) {
            std::string name = entry->path().filename().string();
            bool sprite =
                std::find_if(std::begin(spriteNames), std::end(spriteNames),
                             [&](const char* s) { return name == s; }) != std::end(spriteNames);
            if (levelFileNumber(name) || name == "set.txt" || sprite)
                taken.push_back(name);
        }
        if (ec) {
            say(editor,
                "Not saved: cannot read " + files::printable(directory) + ": " + ec.message() + ".",
                true);
            return false;
        }
        if (!taken.empty()) {
            std::sort(taken.begin(), taken.end());
            std::string names;
            for (std::size_t i = 0; i < taken.size() && i < 3; i++)
                names += (i ? ", " : "") + files::printable(taken[i], 40);
            if (taken.size() > 3)
                names += " and " + std::to_string(taken.size() - 3) + " more";
            say(editor,
                "Not saved: " + files::printable(directory) + " holds a pack's files already (" +
                    names + "); choose a new directory or one without them.",
                true);
            return false;
        }
    } else if (!fs::create_directories(directory, ec)) {
        say(editor,
            "Not saved: cannot make " + files::printable(directory) + ": " + ec.message() + ".",
            true);
        return false;
    }
    std::string error;
    for (int i = 0; i < editor.chain.size(); i++)
        if (!writeFileWhole(directory, levelFileName(i + 1), editor.chain.text(i), error)) {
            say(editor, "Not saved in full: " + error + ".", true);
            return false;
        }
    // The pack's own bitmaps go with it.
    for (const char* name : spriteNames) {
        std::string bytes;
        if (!files::readRegular(editor.chain.directory() + "/" + name, files::memberLimit, bytes,
                                error, files::Links::refuse)) {
            if (error == "no such file")
                continue;
            say(editor, "Not saved in full: " + std::string(name) + ": " + error + ".", true);
            return false;
        }
        if (!writeFileWhole(directory, name, bytes, error)) {
            say(editor, "Not saved in full: " + error + ".", true);
            return false;
        }
    }
    int levels = editor.chain.size();
    if (!editor.chain.open(directory, error)) {
        say(editor, "Saved in " + directory + ", but cannot open it: " + error + ".", true);
        return false;
    }
    editor.current = std::min(editor.current, editor.chain.size() - 1);
    editor.changedOnDisk.clear();
    if (editor.isSet && !saveSet(editor, error)) {
        say(editor, "Saved the levels in " + directory + ", but not set.txt: " + error + ".", true);
        return true;
    }
    say(editor,
        "Saved " + plural(levels, "level", "levels") + " in " + directory + "; editing there now.");
    return true;
}

// ---------------------------------------------------------------- changes on disk

bool noticeChangesOnDisk(Editor& editor)
{
    std::set<int> before = editor.changedOnDisk;
    std::string reloaded;
    for (int i : editor.chain.changedOnDisk()) {
        if (!editor.chain.isLevelModified(i) && editor.chain.reload(i)) {
            reloaded += (reloaded.empty() ? "" : ", ") + levelFileName(i + 1);
            editor.changedOnDisk.erase(i);
        } else {
            editor.changedOnDisk.insert(i);
        }
    }
    // A level whose changes were saved or undone since is no longer at odds.
    for (auto i = editor.changedOnDisk.begin(); i != editor.changedOnDisk.end();)
        if (*i >= editor.chain.size() || !editor.chain.isLevelModified(*i))
            i = editor.changedOnDisk.erase(i);
        else
            ++i;
    if (!reloaded.empty() && editor.question == Question::none)
        say(editor, reloaded + " changed on disk and " +
                        (reloaded.find(',') == std::string::npos ? "was" : "were") +
                        " read again.");
    std::string appeared;
    for (int number : editor.chain.appearedOnDisk())
        appeared += (appeared.empty() ? "" : ", ") + levelFileName(number);
    if (!appeared.empty() && editor.question == Question::none)
        say(editor, appeared + " appeared on disk, made by another program: shown past the "
                               "chain, kept as it is; Ctrl+G takes it in.");
    return !reloaded.empty() || !appeared.empty() || editor.changedOnDisk != before;
}

// ---------------------------------------------------------------- the set

void openSet(Editor& editor)
{
    std::string path = editor.chain.directory() + "/set.txt";
    std::error_code missing;
    editor.isSet = fs::is_regular_file(path, missing);
    editor.setOnDisk = editor.isSet ? readWhole(path) : "";
    editor.set = parseSetInfo(editor.setOnDisk);
    editor.set.title = utf8ToLatin1(editor.set.title);
    editor.set.description = utf8ToLatin1(editor.set.description);
    editor.setModified = false;
}

bool collectChance(Editor& editor, bool wait)
{
    ChanceCheck& check = editor.chance;
    if (check.job.valid() &&
        (wait || check.job.wait_for(std::chrono::seconds(0)) == std::future_status::ready))
        check.done[check.runningKey] = std::to_string(std::lround(100 * check.job.get())) + "%";
    auto known = check.done.find(check.pendingKey);
    if (check.pendingKey.empty() || known == check.done.end()) {
        startChance(editor);
        if (wait && check.job.valid())
            return collectChance(editor, true);
        return false;
    }
    // Only into the set.txt that the save wrote, for the chain that it saved.
    std::string chance = known->second;
    check.pendingKey.clear();
    const std::string& dir = editor.chain.directory();
    std::string error;
    if (chainKey(editor) != known->first && editor.chain.isModified() == false)
        return false;
    if (known->first.compare(0, dir.size() + 1, dir + '\0') != 0 ||
        readWhole(dir + "/set.txt") != editor.setOnDisk)
        return false;
    SetInfo info = parseSetInfo(editor.setOnDisk);
    info.chance = chance;
    std::string text = formatSetInfo(info);
    if (!writeFileWhole(dir, "set.txt", text, error)) {
        say(editor,
            "The set's chance is measured (" + chance + "), but not written: " + error +
                ". Ctrl+S writes it.",
            true);
        editor.setModified = true;
        return false;
    }
    editor.setOnDisk = text;
    editor.set.chance = chance;
    double figure = 0;
    editor.setWord = readChance(chance, figure) ? chanceWord(figure) : "";
    return true;
}

bool hasUnsavedChanges(const Editor& editor)
{
    return editor.chain.isModified() || editor.setModified;
}

int installPack(Editor& editor, bool replace)
{
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        say(editor, "Cannot install: " + std::string(std::strerror(errno)) + ".", true);
        return -1;
    }
    std::vector<std::string> arguments = {editor.installation.checker, "--install",
                                          editor.chain.directory()};
    if (replace)
        arguments.push_back("--replace");
    // The output is read as it comes, so that a long one cannot fill the pipe.
    std::string output;
    std::future<void> reader = std::async(std::launch::async, [&output, end = pipeEnds[0]] {
        char buffer[4096];
        for (ssize_t n; (n = read(end, buffer, sizeof buffer)) != 0;)
            if (n > 0)
                output.append(buffer, static_cast<std::size_t>(n));
            else if (errno != EINTR)
                break;
    });
    std::string error;
    int status = runChild(arguments, pipeEnds[1], error);
    close(pipeEnds[1]);
    reader.wait();
    close(pipeEnds[0]);
    if (status < 0) {
        say(editor, "Cannot install: " + error + ".", true);
        return -1;
    }
    // The verdict is the last line; the checker's summary and chain lines lead to it.
    std::vector<std::string> lines;
    std::istringstream text(output);
    for (std::string line; std::getline(text, line);)
        if (line.rfind("pellaro-levels: ", 0) == 0)
            lines.push_back(line.substr(16));
    std::string verdict = lines.empty() ? "pellaro-levels said nothing" : lines.back();
    if (status == 0) {
        say(editor, "Installed: " + verdict);
    } else if (verdict.find("is installed already") != std::string::npos) {
        ask(editor, Question::reinstall,
            "A set named '" + editor.set.name +
                "' is installed already. Y replaces it with this pack; N keeps it.");
    } else {
        std::string counts;
        for (const std::string& line : lines)
            if (line.find(" level file") != std::string::npos)
                counts = " (" + line + ")";
        say(editor, "Not installed: " + verdict + counts, true);
    }
    return status;
}

// ---------------------------------------------------------------- recovery

namespace {

// The directory's absolute path with every byte but letters, digits, '.', '_'
// and '-' as %XX: one name per directory.
std::string recoveryName(const std::string& directory)
{
    std::error_code ignored;
    std::string absolute = fs::absolute(directory, ignored).lexically_normal().string();
    while (absolute.size() > 1 && absolute.back() == '/')
        absolute.pop_back();
    std::string name;
    for (unsigned char c : absolute) {
        if (std::isalnum(c) || c == '.' || c == '_' || c == '-') {
            name += static_cast<char>(c);
        } else {
            char code[4];
            std::snprintf(code, sizeof code, "%%%02X", c);
            name += code;
        }
    }
    if (name.size() > 200)
        name = name.substr(name.size() - 180) + "-" +
               std::to_string(std::hash<std::string>()(absolute));
    return name + ".recovery";
}

bool writeRecoveryTo(const std::string& path, const std::string& text, std::string& error)
{
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    std::string temporary = path + ".new";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    bool ok = fd >= 0;
    for (std::size_t done = 0; ok && done < text.size();) {
        ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        ok = wrote > 0 || (wrote < 0 && errno == EINTR);
        if (wrote > 0)
            done += static_cast<std::size_t>(wrote);
    }
    ok = ok && fsync(fd) == 0;
    if (fd >= 0)
        ok = close(fd) == 0 && ok;
    if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace

std::string recoveryPath(const std::string& directory)
{
    std::string base;
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/')
        base = state;
    else if (const char* home = std::getenv("HOME"); home && home[0])
        base = std::string(home) + "/.local/state";
    else
        return "";
    return base + "/pellaro/" + recoveryName(directory);
}

std::vector<std::string> recoveryPlaces(const std::string& directory)
{
    std::vector<std::string> places;
    std::string state = recoveryPath(directory);
    if (!state.empty())
        places.push_back(state);
    places.push_back(directory + "/.pellaro-edit.recovery");
    const char* tmp = std::getenv("TMPDIR");
    places.push_back(std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/pellaro-edit-" +
                     recoveryName(directory));
    return places;
}

bool writeRecovery(const Chain& chain, std::string& error, std::string* where)
{
    std::string text = chain.recoveryText();
    std::string reasons;
    for (const std::string& place : recoveryPlaces(chain.directory())) {
        std::string why;
        if (writeRecoveryTo(place, text, why)) {
            if (where)
                *where = place;
            return true;
        }
        reasons += (reasons.empty() ? "" : "; ") + why;
    }
    error = reasons;
    return false;
}

namespace {

const char journalHeader[] = "pellaro-edit journal 1\n";

// Where journals go, as path prefixes: the state directory, then $TMPDIR.
std::vector<std::string> journalPrefixes(const std::string& directory)
{
    std::string name = recoveryName(directory);
    name.resize(name.size() - std::strlen(".recovery"));
    std::vector<std::string> prefixes;
    std::string state = recoveryPath(directory);
    if (!state.empty())
        prefixes.push_back(fs::path(state).parent_path().string() + "/" + name + ".");
    prefixes.push_back(files::temporaryPlace() + "/pellaro-edit-" + name + ".");
    return prefixes;
}

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Whether another process holds the lock file, and so runs.
bool lockHeld(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return held;
}

void removeJournalFiles(const std::string& journal)
{
    std::remove(journal.c_str());
    if (endsWith(journal, ".journal")) {
        std::string lock = journal.substr(0, journal.size() - 8) + ".lock";
        if (!lockHeld(lock))
            std::remove(lock.c_str());
    }
}

void offerNext(Editor& editor)
{
    if (editor.offers.empty())
        return;
    editor.recoveryOffered = editor.offers.front();
    editor.offers.erase(editor.offers.begin());
    ask(editor, Question::restore,
        "An editor of this directory ended with unsaved changes, kept in " +
            files::printable(editor.recoveryOffered) +
            ". Y restores them; N discards them; Escape keeps them for the next start.");
}

} // namespace

std::string journalText(const Editor& editor)
{
    bool title = editor.editingTitle && editor.current < editor.chain.size() &&
                 editor.titleDraft != editor.chain.level(editor.current).title;
    bool set = editor.editingSet != SetField::none || editor.setModified;
    if (!editor.chain.isModified() && !title && !set)
        return "";
    std::string text = journalHeader;
    if (set) {
        std::string info =
            formatSetInfo(editor.editingSet != SetField::none ? editor.setDraft : editor.set);
        text += "set " + std::to_string(info.size()) + "\n" + info;
    }
    if (title)
        text += "title " + std::to_string(editor.current) + " " +
                std::to_string(editor.titleDraft.size()) + "\n" + editor.titleDraft;
    std::string chain = editor.chain.recoveryText();
    return text + "chain " + std::to_string(chain.size()) + "\n" + chain;
}

bool restoreJournal(Editor& editor, const std::string& text, std::string& error)
{
    if (text.compare(0, std::strlen(journalHeader), journalHeader) != 0)
        return editor.chain.restore(text, error); // an older editor's recovery file
    std::map<std::string, std::string> parts;
    int titleLevel = -1;
    for (std::size_t at = std::strlen(journalHeader); at < text.size();) {
        std::size_t end = text.find('\n', at);
        char kind[8] = {};
        int level = 0;
        unsigned long long length = 0;
        std::string line = end == std::string::npos ? "" : text.substr(at, end - at);
        bool ok = std::sscanf(line.c_str(), "%7s", kind) == 1;
        std::string what = kind;
        ok = ok &&
             (what == "title" ? std::sscanf(line.c_str(), "title %d %llu", &level, &length) == 2
                              : std::sscanf(line.c_str(), "%*s %llu", &length) == 1);
        if (!ok || (what != "set" && what != "title" && what != "chain") || parts.count(what) ||
            length > text.size() - end - 1) {
            error = "the journal is damaged";
            return false;
        }
        parts[what] = text.substr(end + 1, length);
        if (what == "title")
            titleLevel = level;
        at = end + 1 + length;
    }
    if (!parts.count("chain")) {
        error = "the journal is damaged";
        return false;
    }
    if (!editor.chain.restore(parts["chain"], error))
        return false;
    if (parts.count("title") && titleLevel >= 0 && titleLevel < editor.chain.size() &&
        Chain::isValidTitle(parts["title"]))
        editor.chain.setTitle(titleLevel, parts["title"]);
    if (parts.count("set")) {
        editor.set = parseSetInfo(parts["set"]);
        editor.isSet = true;
        editor.setModified = true;
    }
    return true;
}

bool openJournal(Editor& editor, std::string& error)
{
    Journal& journal = editor.journal;
    std::random_device random;
    std::string reasons;
    for (const std::string& prefix : journalPrefixes(editor.chain.directory())) {
        std::error_code ec;
        fs::create_directories(fs::path(prefix).parent_path(), ec);
        for (int attempt = 0; attempt < 3; attempt++) {
            char unique[32];
            std::snprintf(unique, sizeof unique, "%ld-%08x", static_cast<long>(getpid()), random());
            std::string stem = prefix + unique;
            std::string lock = stem + ".lock";
            int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0) {
                reasons += (reasons.empty() ? "" : "; ") + lock + ": " + std::strerror(errno);
                break;
            }
            // Another editor may take the lock file, unlocked for an instant,
            // for a dead one's and remove it: the lock counts only while the
            // name is still the file locked.
            struct stat locked = {}, named = {};
            if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &locked) == 0 &&
                lstat(lock.c_str(), &named) == 0 && locked.st_ino == named.st_ino &&
                locked.st_dev == named.st_dev) {
                journal.directory = editor.chain.directory();
                journal.stem = stem;
                journal.lock = fd;
                journal.written.clear();
                return true;
            }
            close(fd);
        }
    }
    error = "cannot make a journal: " + reasons;
    return false;
}

bool updateJournal(Editor& editor, bool now)
{
    Journal& journal = editor.journal;
    bool moved = !journal.stem.empty() && journal.directory != editor.chain.directory();
    std::string text = journalText(editor);
    if (text == journal.written && !moved) {
        journal.pending = false;
        return true;
    }
    auto clock = std::chrono::steady_clock::now();
    if (!now && clock - journal.writtenAt < std::chrono::seconds(1)) {
        journal.pending = true;
        return true;
    }
    journal.pending = false;
    journal.writtenAt = clock;
    if (moved) // saved elsewhere: what was unsaved here is saved there
        closeJournal(editor, false);
    std::string error;
    if (text.empty()) {
        if (!journal.written.empty())
            std::remove((journal.stem + ".journal").c_str());
        journal.written.clear();
        return true;
    }
    if ((journal.stem.empty() && !openJournal(editor, error)) ||
        !files::writeAtomic(fs::path(journal.stem).parent_path().string(),
                            fs::path(journal.stem).filename().string() + ".journal", text, error)) {
        if (journal.error != error)
            say(editor, "Unsaved changes cannot be kept in a journal: " + error + ".", true);
        journal.error = error;
        return false;
    }
    journal.written = text;
    journal.error.clear();
    return true;
}

std::string closeJournal(Editor& editor, bool keep)
{
    Journal& journal = editor.journal;
    std::string kept;
    if (keep && updateJournal(editor, true) && !journal.written.empty())
        kept = journal.stem + ".journal";
    else if (!journal.stem.empty())
        std::remove((journal.stem + ".journal").c_str());
    if (journal.lock >= 0) {
        // Gone before it is unlocked, so that no one takes it for a dead editor's.
        std::remove((journal.stem + ".lock").c_str());
        close(journal.lock);
        journal.lock = -1;
    }
    journal.stem.clear();
    journal.written.clear();
    return kept;
}

std::vector<std::string> deadJournals(const Editor& editor, std::vector<long>* live)
{
    std::vector<std::string> dead;
    for (const std::string& prefix : journalPrefixes(editor.chain.directory())) {
        std::string place = fs::path(prefix).parent_path().string();
        std::string start = fs::path(prefix).filename().string();
        std::error_code ec;
        std::vector<std::string> names;
        for (fs::directory_iterator entry(place, ec), end; !ec && entry != end; entry.increment(ec))
            names.push_back(entry->path().filename().string());
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            if (name.compare(0, start.size(), start) != 0)
                continue;
            std::string stem = place + "/" + name.substr(0, name.rfind('.'));
            if (stem == editor.journal.stem)
                continue;
            bool held = lockHeld(stem + ".lock");
            if (endsWith(name, ".journal") && !held)
                dead.push_back(place + "/" + name);
            if (endsWith(name, ".lock") && held && live)
                live->push_back(std::atol(name.c_str() + start.size()));
            // The lock of an editor killed with nothing unsaved: nothing to offer.
            if (endsWith(name, ".lock") && !held &&
                !std::binary_search(names.begin(), names.end(),
                                    name.substr(0, name.size() - 5) + ".journal"))
                std::remove((place + "/" + name).c_str());
        }
    }
    return dead;
}

bool keepForNextStart(Editor& editor, const std::string& why)
{
    auto sayKept = [&](const std::string& where) {
        std::fprintf(stderr,
                     "pellaro-edit: %s; the unsaved changes are kept in %s and offered back "
                     "when %s is opened again\n",
                     why.c_str(), files::printable(where).c_str(),
                     files::printable(editor.chain.directory()).c_str());
        return true;
    };
    std::string where = closeJournal(editor, true);
    if (!where.empty())
        return sayKept(where);
    if (!editor.chain.isModified())
        return true;
    std::string error;
    if (writeRecovery(editor.chain, error, &where))
        return sayKept(where);
    std::fprintf(stderr, "pellaro-edit: %s; the unsaved changes are lost: %s\n", why.c_str(),
                 error.c_str());
    return false;
}

void offerRecovery(Editor& editor)
{
    std::vector<long> live;
    editor.offers = deadJournals(editor, &live);
    for (const std::string& place : recoveryPlaces(editor.chain.directory())) {
        std::error_code ec;
        if (fs::exists(place, ec))
            editor.offers.push_back(place);
    }
    std::string error;
    if (editor.journal.stem.empty() && !openJournal(editor, error))
        say(editor, "Unsaved changes cannot be kept in a journal: " + error + ".", true);
    // The window says why nothing can be saved, in its read-only line.
    if (!live.empty())
        editor.chain.setReadOnly("another editor (process " + std::to_string(live.front()) +
                                 ") has this directory open");
    offerNext(editor);
}

// ---------------------------------------------------------------- drawing

std::string captionOf(const Editor& editor)
{
    return "Pellaro level editor - " + editor.chain.directory() +
           (hasUnsavedChanges(editor) ? " *" : "");
}

std::vector<Finding> findingsOf(const Editor& editor)
{
    int i = editor.current;
    int n = editor.chain.size();
    std::vector<Finding> findings = checkLevel(
        levelFileName(i + 1), readLevelText(editor.chain.text(i)), i + 1, i + 1 < n, false);
    int widestScore = widestScoreOf(editor, i);
    std::vector<Finding> room = checkTitleRoom(levelFileName(i + 1), editor.chain.level(i).title,
                                               widestScore, editor.art.gameFont);
    findings.insert(findings.end(), room.begin(), room.end());
    return findings;
}

std::string slowKey(const Editor& editor, int i)
{
    return std::to_string(i + 1) + "\n" + editor.chain.text(i);
}

namespace {

void startSlowCheck(Editor& editor, int i)
{
    TrapCheck& check = editor.traps;
    int number = i + 1;
    check.runningKey = slowKey(editor, i);
    Level level = editor.chain.level(i);
    check.job = std::async(std::launch::async, [level, number] {
        SlowFindings slow;
        slow.traps = checkTraps(levelFileName(number), level, number);
        slow.played = level.breakableBricks() > 0;
        if (slow.played)
            slow.playtest = playtestLevel(level, number);
        SDL_Event done = {};
        done.type = SDL_USEREVENT;
        SDL_PushEvent(&done);
        return slow;
    });
}

} // namespace

bool slowFindingsFor(Editor& editor, int i, SlowFindings& found)
{
    TrapCheck& check = editor.traps;
    if (check.job.valid() &&
        check.job.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        if (check.done.size() > 4096)
            check.done.clear();
        check.done[check.runningKey] = check.job.get();
    }
    auto known = check.done.find(slowKey(editor, i));
    if (known == check.done.end())
        return false;
    found = known->second;
    return true;
}

bool slowFindingsOf(Editor& editor, SlowFindings& found)
{
    bool known = slowFindingsFor(editor, editor.current, found);
    if (editor.traps.job.valid())
        return known;
    if (!known) {
        startSlowCheck(editor, editor.current);
        return false;
    }
    // The level shown is done: go on with the next level not checked yet.
    for (int step = 1; step < editor.chain.size(); step++) {
        int i = (editor.current + step) % editor.chain.size();
        if (!editor.traps.done.count(slowKey(editor, i))) {
            startSlowCheck(editor, i);
            break;
        }
    }
    return true;
}

std::string describePlaytest(const LevelPlaytest& playtest)
{
    const Proof& proof = playtest.proof;
    const Difficulty& d = playtest.difficulty;
    std::string said =
        proof.cleared
            ? "Proven finishable: the solver clears it in " + describePlayTime(proof.frames)
            : "Not proven finishable: the solver left " + std::to_string(proof.bricksLeft) +
                  (proof.bricksLeft == 1 ? " brick" : " bricks");
    if (proof.cleared && proof.ballsLost > 0)
        said += ", losing " + std::to_string(proof.ballsLost) +
                (proof.ballsLost == 1 ? " ball" : " balls");
    if (d.clears == 0)
        return said + ". The model player never clears it.";
    char figures[200];
    std::snprintf(figures, sizeof figures,
                  ". Difficulty %.2f \xb1 %.2f, %s: a typical player loses %.2f balls per clear, "
                  "clears it cleanly %.0f%% of the time.",
                  d.difficulty, d.noise, difficultyWord(d.difficulty), d.lostPerClear,
                  100 * d.cleanChance);
    return said + figures;
}

std::string describeDifficultyChange(double before, const Difficulty& now)
{
    if (now.clears == 0 || std::isinf(before))
        return "";
    double change = now.difficulty - before;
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
    SDL_FillRect(editor.screen, nullptr, SDL_MapRGB(editor.screen->format, 0, 0, 0));
    SlowFindings slow;
    bool known = false;
    std::vector<Finding> findings = shownFindings(editor, slow, known);
    if (editor.selectedFinding >= static_cast<int>(findings.size()))
        editor.selectedFinding = -1;
    drawWall(editor);
    drawNumbers(editor);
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
    if (caption != editor.caption) {
        editor.caption = caption;
        SDL_WM_SetCaption(caption.c_str(), "Pellaro level editor");
    }
}

// ---------------------------------------------------------------- play

// Kept in this section, which stays whole where the rest of the file moves.
#include "child.h"
#include "stage.h"

volatile std::sig_atomic_t stopSignal = 0;

namespace {

void noteStop(int signal)
{
    stopSignal = signal;
    // The game's launcher ends on SIGTERM, removing what it staged; an
    // interrupt from the terminal reaches only the editor's group.
    child::noteStop(signal);
}

} // namespace

void catchEditorStopSignals()
{
    struct sigaction action = {};
    action.sa_handler = noteStop;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGHUP, SIGINT})
        sigaction(signal, &action, nullptr);
}

int runChild(const std::vector<std::string>& arguments, int output, std::string& error)
{
    child::Options options;
    options.arguments = arguments;
    options.output = output;
    options.ownGroup = true;
    return child::run(options, error);
}

int playFromCurrent(Editor& editor, std::string& error, bool watch)
{
    if (editor.installation.launcher.empty()) {
        error = "the game is not installed beside the editor, so it cannot play the levels";
        return -1;
    }
    // Levels without bricks before it are passed over unseen, at no cost of time.
    RunFiles files;
    files.passedOver = editor.current;
    for (int i = editor.current; i < editor.chain.size(); i++)
        files.files.push_back({levelFileName(i + 1), editor.chain.text(i)});
    files.spritesFrom = editor.chain.directory();
    std::string stage = stageRun("pellaro-edit", files, error);
    if (stage.empty())
        return -1;

    // The editor's plays are trials, not the player's games.
    std::vector<std::string> arguments = {editor.installation.launcher, "--no-progress"};
    if (watch)
        arguments.insert(arguments.end(),
                         {"--watch", "--level", std::to_string(editor.current + 1)});
    else
        arguments.push_back("--no-home"); // the game ends back here, not in the home
    arguments.push_back(stage);
    int status = runChild(arguments, -1, error);
    removeRun(stage);
    return status;
}

void playRequested(Editor& editor)
{
    bool watch = editor.watchRequested;
    editor.playRequested = false;
    editor.watchRequested = false;
    editor.message = (watch ? "Showing the solver's proof of level " : "Playing level ") +
                     std::to_string(editor.current + 1) +
                     " in the game's window; Escape there comes back here.";
    editor.messageIsError = false;
    drawEditor(editor);
    SDL_Flip(editor.screen);
    std::string error;
    int status = playFromCurrent(editor, error, watch);
    // Clicks and keys meant for the game must not paint the wall now; a close
    // of this window still counts.
    SDL_Event event;
    bool closed = false;
    while (SDL_PollEvent(&event))
        closed = closed || event.type == SDL_QUIT;
    editor.message = status < 0 ? "Cannot play: " + error
                                : "The game ended with exit code " + std::to_string(status) + ".";
    editor.messageIsError = status != 0;
    if (closed) {
        SDL_Event close = {};
        close.type = SDL_QUIT;
        handleEvent(editor, close);
    }
}
