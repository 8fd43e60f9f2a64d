// The input: the mouse, the keys, the questions and the prompts.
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
// The cell under a point of the window, or false when it is off the wall.
bool cellAt(int x, int y, int& row, int& column)
{
    // The point is tested against the wall's rectangle in window pixels; the right and bottom
    // edges are exclusive, so a point on wallRight already belongs to the numbers beside the wall.
    if (x < wallLeft || y < wallTop || x >= wallRight || y >= wallBottom)
        return false;
    // Whole-cell division: a point at wallLeft + 2 * cellWidth + 1 lands in column 2, and any
    // point inside a cell maps to that cell.
    column = (x - wallLeft) / cellWidth;
    row = (y - wallTop) / cellHeight;
    // Since wallRight and wallBottom are the wall's cells multiplied out, a point that passed the
    // first test always gives a row and column in range here.
    return row < wallRows && column < wallColumns;
}

// The palette slot under a point: '1' to '9', '0' for the eraser, or 0.
char slotAt(int x, int y)
{
    // The palette is one strip, a cell high, starting at the wall's left edge under the bat's
    // line; anything above, below or to its left is no slot.
    if (y < paletteTop || y >= paletteTop + cellHeight || x < wallLeft)
        return 0;
    // Slots repeat every paletteStep pixels, a cell's width plus a 4-pixel gap, so slot 0 starts
    // at wallLeft and slot 1 at wallLeft + cellWidth + 4.
    int slot = (x - wallLeft) / paletteStep;
    // A point in a gap between slots, or past the last slot (the eraser, slot brickKinds), selects
    // nothing.
    if (slot > brickKinds || (x - wallLeft) % paletteStep >= cellWidth)
        return 0;
    // Slots 0 to brickKinds - 1 are the brick kinds as the digits '1' upwards; the one after them
    // is the eraser, written '0' as the cells store an empty one.
    return slot == brickKinds ? '0' : static_cast<char>('1' + slot);
}

// ---------------------------------------------------------------- input

// Paints the cell under a point and, in a drag, every cell on the line from
// the cell painted last, however far the pointer went between two events.
void paintAt(Editor& editor, int x, int y)
{
    int row, column;
    // Off the wall nothing is painted, but lastRow is kept, so a drag that leaves the wall and
    // comes back draws the line from the last cell painted to where it re-enters.
    if (!cellAt(x, y, row, column))
        return;
    // The right button always erases, whatever kind the palette has selected.
    char cell = editor.painting == SDL_BUTTON_RIGHT ? '0' : editor.selected;
    // lastRow is -1 at the start of a stroke, so the first event paints just the cell under the
    // pointer.
    int fromRow = editor.lastRow >= 0 ? editor.lastRow : row;
    int fromColumn = editor.lastRow >= 0 ? editor.lastColumn : column;
    // One cell per step along the longer axis: from (0,0) to (1,3) steps is 3, so four cells are
    // painted with no holes between them.
    int steps = std::max(std::abs(row - fromRow), std::abs(column - fromColumn));
    // Step 0 paints the start, the cell painted last, again; step `steps` paints the cell under
    // the pointer.
    for (int step = 0; step <= steps; step++) {
        int r = fromRow, c = fromColumn;
        if (steps > 0) {
            // Rounded to the nearest cell, halves away from the start.
            r += ((row - fromRow) * step * 2 + (row >= fromRow ? steps : -steps)) / (2 * steps);
            c += ((column - fromColumn) * step * 2 + (column >= fromColumn ? steps : -steps)) /
                 (2 * steps);
        }
        // setCell returns a negative value when it takes the change, otherwise what refused it,
        // which refusedBy turns into words.
        int refused = editor.chain.setCell(editor.current, r, c, cell);
        // A painted cell clears an earlier plain message, but an error stays on screen until
        // something else is said.
        if (refused < 0 && !editor.messageIsError)
            say(editor, ""); // "Nothing to redo." and the like are old news now
        // A refusal ends the drag here: painting becomes 0, so the later button release no longer
        // matches it and endStroke is not called a second time.
        if (refused >= 0) {
            editor.painting = 0;
            editor.lastRow = -1;
            editor.chain.endStroke();
            refusedBy(editor, refused);
            return;
        }
    }
    // Only after the whole line is painted does its end become the start of the next segment.
    editor.lastRow = row;
    editor.lastColumn = column;
}

// Moves the level shown to another place in the chain, the others renumbered.
void moveLevel(Editor& editor, int to)
{
    // The bounds are checked before asking the chain, so Ctrl+PageUp on the first level and
    // Ctrl+PageDown on the last only say why nothing moved.
    if (to < 0 || to >= editor.chain.size()) {
        say(editor, to < 0 ? "This level is first already." : "This level is last already.");
        return;
    }
    // A refusal leaves the shown level where it was.
    int refused = editor.chain.move(editor.current, to);
    if (refused >= 0) {
        refusedBy(editor, refused);
        return;
    }
    // The view follows the level to its new place, so the author keeps looking at the level they
    // moved.
    show(editor, to);
    say(editor, "Moved to level " + std::to_string(to + 1) + "; a save renumbers the files.");
}

// In SDL 1.2 the keysyms from NumLock to Compose are the lock, Shift, Ctrl, Alt, Meta, Super, Mode
// and Compose keys; pressKey drops them before anything else, so pressing Ctrl on its way to
// Ctrl+G neither answers a question nor draws the past-the-gap message.
bool isModifierKey(SDLKey key)
{
    return key >= SDLK_NUMLOCK && key <= SDLK_COMPOSE;
}

// Only answer keys answer: Y confirms and N or Escape cancels, whatever the
// modifiers; the repeated shortcut confirms where the prompt says so; S at
// the quit question saves first. Other keys leave the question open.
void answer(Editor& editor, const SDL_keysym& key)
{
    // The question is copied because editor.question is cleared before the answer acts, and a save
    // below can set a new one.
    Question question = editor.question;
    // The generate question takes a digit rather than Y: 1 to 4, the digit's value, goes to
    // generateAsked, which generateRequested later reads and resets.
    if (question == Question::generate) {
        if (key.sym >= SDLK_1 && key.sym <= SDLK_4) {
            editor.question = Question::none;
            editor.generateAsked = key.sym - SDLK_0;
            say(editor, "Drawing a wall and proving it...");
        } else if (key.sym == SDLK_ESCAPE || key.sym == SDLK_n) {
            editor.question = Question::none;
            say(editor, "The wall is as it was.");
        }
        // Any key but a digit 1 to 4, N or Escape leaves the generate question open.
        return;
    }
    // again is the shortcut pressed a second time: Ctrl+D at the delete question, Escape at the
    // quit question; it confirms as Y does.
    bool ctrl = (key.mod & KMOD_CTRL) != 0;
    bool again = (question == Question::deleteLevel && key.sym == SDLK_d && ctrl) ||
                 (question == Question::quit && key.sym == SDLK_ESCAPE);
    bool yes = key.sym == SDLK_y || again;
    // Ctrl+Shift+S at the quit or overwrite question leaves it for the Save as prompt;
    // quitAfterSave is set by the quit question and otherwise kept, so an overwrite question
    // reached from the quit question's S still quits after a Save as.
    bool elsewhere = (question == Question::quit || question == Question::overwrite) &&
                     key.sym == SDLK_s && (key.mod & KMOD_CTRL) && (key.mod & KMOD_SHIFT);
    if (elsewhere) {
        editor.question = Question::none;
        editor.quitAfterSave = question == Question::quit || editor.quitAfterSave;
        startSaveAs(editor);
        return;
    }
    // S saves and quits only while the directory can be written; when it cannot, S is no answer
    // and the question stays open.
    bool saveFirst =
        question == Question::quit && key.sym == SDLK_s && editor.chain.directoryReadOnly().empty();
    bool reload = question == Question::overwrite && key.sym == SDLK_r;
    // This comes before the N-or-Escape test below: at the restore question Escape leaves the kept
    // changes where they are, while N throws them away.
    if (question == Question::restore && key.sym == SDLK_ESCAPE) {
        editor.question = Question::none;
        say(editor, "Kept for the next start: " + files::printable(editor.recoveryOffered) + ".");
        return;
    }
    // Escape at the quit question is `again`, a confirm, so it is kept out of `no` here.
    bool no = !again && (key.sym == SDLK_n || key.sym == SDLK_ESCAPE);
    if (!yes && !no && !saveFirst && !reload)
        return;
    // R reads again every level file that the chain reports as changed on disk; those read are no
    // longer marked, and a quit waiting on the overwrite question is given up.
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
    // The question is cleared before acting, so that a save below can ask the overwrite question
    // and leave it set.
    editor.question = Question::none;
    if (no) {
        editor.quitAfterSave = false;
        if (question == Question::restore) {
            // N at the restore question deletes the offered journal or recovery file and moves on
            // to the next waiting one, if any.
            removeJournalFiles(editor.recoveryOffered);
            say(editor, "Discarded the kept changes.");
            offerNext(editor);
        } else {
            say(editor, "Cancelled.");
        }
        return;
    }
    switch (question) {
    case Question::generate: // answered above
        break;
    case Question::deleteLevel: {
        // Whether this was the only level is taken before removing it, as the chain's size
        // changes; removing the only level leaves one empty level, as the message says.
        bool only = editor.chain.size() == 1;
        int refused = editor.chain.remove(editor.current);
        if (refused >= 0) {
            refusedBy(editor, refused);
        } else {
            // The same index now holds the level that moved up into the deleted one's place.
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
        // With S, the editor quits only when the save succeeded; if the save asked the overwrite
        // question instead, quitAfterSave makes that question's Y finish the quit.
        if (saveFirst) {
            editor.quit = save(editor);
            editor.quitAfterSave = !editor.quit && editor.question == Question::overwrite;
        } else {
            editor.quit = true;
        }
        break;
    case Question::rewrite:
        // Confirming lets the read-only level named by questionLevel be edited; its file is
        // rewritten at the next save.
        editor.chain.confirmRewrite(editor.questionLevel);
        say(editor, levelFileName(editor.questionLevel + 1) + " can now be edited.");
        break;
    case Question::overwrite:
        // The overwrite question quits only when it was reached from the quit question; either way
        // quitAfterSave ends here.
        editor.quit = save(editor, true) && editor.quitAfterSave;
        editor.quitAfterSave = false;
        break;
    case Question::restore: {
        std::string path = editor.recoveryOffered, text, error;
        // The offered file is read with journalLimit as its largest size and links refused, then
        // parsed into the editor; either failure leaves the chain as it was and the message gives
        // the reason.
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
        // The answer only sets the flags; the entry does the install with --replace and returns to
        // the window.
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
    // The cursor is shared by the title, the set fields and the Save as path, so it may point past
    // the end of a shorter draft; it is pulled back first.
    cursor = std::min(cursor, text.size());
    switch (key.sym) {
    case SDLK_LEFT:
        // The comparison counts as 0 or 1, so the unsigned cursor never goes below 0 or past the
        // end.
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
        // Backspace removes the character before the cursor and moves it left; at position 0 it
        // does nothing but still counts as handled.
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

// Enter commits the draft through the chain, as one undoable change, and Escape drops it; the
// level's title is untouched while typing since only titleDraft changes.
void typeTitle(Editor& editor, const SDL_keysym& key)
{
    switch (key.sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: {
        editor.editingTitle = false;
        say(editor, "");
        // The message is cleared first, so only a refusal from setTitle is left on screen.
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
    // A key with no character, such as F1, gives 0 and is ignored.
    if (typed == 0 || (key.mod & KMOD_CTRL))
        return;
    // One byte per character is stored: only printable Latin-1 is taken, which excludes the
    // control codes below 32, DEL, 128 to 159 and anything above 255.
    if (typed < 32 || typed == 127 || (typed >= 128 && typed < 160) || typed > 255) {
        say(editor, "The game shows titles in Latin-1: that character cannot be shown.", true);
        return;
    }
    // The draft is capped at titleLimit bytes, one per character typed.
    if (static_cast<int>(editor.titleDraft.size()) >= titleLimit) {
        say(editor, "A title holds at most 254 characters.", true);
        return;
    }
    // Typed characters go in at the cursor, which moves past them.
    editor.titleDraft.insert(editor.cursor++, 1, static_cast<char>(typed));
}

} // namespace editing

// A typed path such as "/home/u/packs//tmp/new/" becomes "/tmp/new": the part before the last "//"
// is dropped, the rest tidied of "." and "..", and trailing slashes removed, though a lone "/" is
// kept.
std::string saveAsDirectory(const std::string& typed)
{
    // "//" anywhere starts afresh, as typing a slash after one does.
    std::string path = typed;
    // Erasing up to fresh + 1 keeps the second slash, so the remainder starts as an absolute path.
    if (std::size_t fresh = path.rfind("//"); fresh != std::string::npos)
        path.erase(0, fresh + 1);
    path = fs::path(path).lexically_normal().string();
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

namespace editing {

void startSaveAs(Editor& editor)
{
    editor.editingSaveAs = true;
    // The draft offered is the parent of the current directory with a slash at the end:
    // "packs/mine" offers "packs/"; a bare "mine" has no parent and offers an empty draft, and "/"
    // is left as it is.
    std::string parent = fs::path(saveAsDirectory(editor.chain.directory())).parent_path().string();
    editor.saveAsDraft = parent.empty() || parent.back() == '/' ? parent : parent + "/";
    // The cursor starts at the end, so typing continues the offered path.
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
        // Enter quits only when the Save as came from the quit question and saveAs saved the pack;
        // either way the wish to quit ends here.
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
        // Tab completes the whole draft, wherever the cursor is, and puts the cursor at the end.
        editor.saveAsDraft = completeDirectory(editor.saveAsDraft);
        editor.cursor = editor.saveAsDraft.size();
        return;
    default:
        break;
    }
    if (editAtCursor(editor.saveAsDraft, editor.cursor, key))
        return;
    Uint16 typed = key.unicode;
    // Control characters, DEL and Ctrl-chords never enter the path; a key with no character gives
    // 0, which the first test covers.
    if (typed < 32 || typed == 127 || (key.mod & KMOD_CTRL))
        return;
    // A path is bytes: what is typed goes in as UTF-8.
    std::string bytes;
    // SDL gives a 16-bit code, encoded here as one, two or three UTF-8 bytes: 'é' (0xE9) becomes
    // 0xC3 0xA9.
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
        // Everything before the cursor goes and text after it stays; the slash inserted next then
        // starts the path, so "packs/" followed by "/" leaves "/".
        editor.saveAsDraft.erase(0, editor.cursor);
        editor.cursor = 0;
    }
    editor.saveAsDraft.insert(editor.cursor, bytes);
    editor.cursor += bytes.size();
}

// Any field but the name and the title, SetField::none included, is labelled as the description.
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

// A reference into setDraft for the field being typed, description for any other; it stays good
// while setDraft is not assigned anew.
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
    // Typing starts from a copy of the set, so Escape can leave editor.set untouched.
    editor.setDraft = editor.set;
    if (!editor.isSet) {
        // A first guess: the directory's name as a set name, the first level's title.
        std::string guess;
        // The guessed name keeps only letters, digits and '-', lower-cased: a directory
        // "My_Pack-2" gives "mypack-2", offered only when isSetName accepts it.
        for (char c : fs::path(editor.chain.directory()).filename().string())
            if (std::isalnum(static_cast<unsigned char>(c)) || c == '-')
                guess += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        editor.setDraft.name = isSetName(guess) ? guess : "";
        editor.setDraft.title = editor.chain.level(0).title;
    }
    editor.editingSet = SetField::name;
    editor.cursor = editor.setDraft.name.size();
    // A guess is marked only for a pack that is no set yet and only when a name was guessed, so
    // the author's own name is never replaced by typing.
    editor.draftIsGuess = !editor.isSet && !editor.setDraft.name.empty();
    say(editor, std::string(editor.isSet ? "" : "Making this pack a set. ") +
                    "Type the set's name (lower-case letters, digits and -); Enter goes on to "
                    "its title and description, Escape cancels." +
                    (editor.draftIsGuess ? " Typing replaces the name offered." : ""));
}

void typeSetField(Editor& editor, const SDL_keysym& key)
{
    // Taken once for this key; after Enter moves to another field, draftOf is asked again.
    std::string& draft = draftOf(editor);
    switch (key.sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        // The name is checked only on Enter, so it may be invalid while being typed.
        if (editor.editingSet == SetField::name && !isSetName(draft)) {
            say(editor,
                "A set's name is 1 to 40 lower-case letters, digits and -, not starting with -.",
                true);
            return;
        }
        // Enter moves from the name to the title and from the title to the description; only Enter
        // on the description commits.
        if (editor.editingSet != SetField::description) {
            editor.editingSet =
                editor.editingSet == SetField::name ? SetField::title : SetField::description;
            editor.cursor = draftOf(editor).size();
            // For a new set the title field offers level 1's title as a guess that typing
            // replaces.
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
        // Once modified the set stays so; making a pack a set counts as a change even when the
        // fields equal the old ones.
        editor.setModified = editor.setModified || !editor.isSet ||
                             editor.setDraft.name != editor.set.name ||
                             editor.setDraft.title != editor.set.title ||
                             editor.setDraft.description != editor.set.description;
        // The committed fields reach set.txt only at the next save.
        editor.set = editor.setDraft;
        editor.isSet = true;
        say(editor, editor.setModified
                        ? "The set is changed; Ctrl+S saves set.txt with the chance the model "
                          "measures."
                        : "The set is as it was.");
        return;
    case SDLK_ESCAPE:
        // The draft is simply abandoned; editor.set was never touched while typing.
        editor.editingSet = SetField::none;
        say(editor, editor.isSet ? "The set is as it was." : "This pack is still no set.");
        return;
    default:
        break;
    }
    // A guess offered is replaced by what is typed, or edited from the
    // first editing key on, as a selected text would be.
    bool replaceGuess = editor.draftIsGuess;
    // Any key ends the guess except those that restore it below, so an editing key such as
    // Backspace edits the offered text instead of replacing it.
    editor.draftIsGuess = false;
    if (editAtCursor(draft, editor.cursor, key))
        return;
    // Ctrl-chords are commands, never characters.
    Uint16 typed = key.unicode;
    if (typed == 0 || (key.mod & KMOD_CTRL)) {
        // A key with no character or a Ctrl-chord keeps the guess on offer.
        editor.draftIsGuess = replaceGuess;
        return;
    }
    // Only a printable ASCII character replaces the guess; anything else is refused below with the
    // guess already given up.
    if (replaceGuess && typed >= 32 && typed <= 126) {
        draft.clear();
        editor.cursor = 0;
    }
    // set.txt is printed as it is by pellaro --list, to terminals of any encoding.
    if (typed < 32 || typed > 126) {
        say(editor, "set.txt keeps to plain ASCII: that character cannot be written.", true);
        return;
    }
    // The name holds at most 40 characters, the title and description 200 each.
    std::size_t limit = editor.editingSet == SetField::name ? 40 : 200;
    if (draft.size() >= limit) {
        say(editor, "That field holds at most " + std::to_string(limit) + " characters.", true);
        return;
    }
    draft.insert(editor.cursor++, 1, static_cast<char>(typed));
}

void pressKey(Editor& editor, const SDL_keysym& key)
{
    // Modifier keys alone do nothing, so holding Shift or Ctrl never disturbs a question or a
    // prompt.
    if (isModifierKey(key.sym))
        return;
    // The order decides who gets a key: an open question, then the title, set and Save as prompts,
    // and only then the commands.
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
        // Past the gap only moving between files, Escape, Ctrl+G to join the files to the chain,
        // Ctrl+S and the palette's digits work; any other key explains why.
        bool allowed = key.sym == SDLK_PAGEUP || key.sym == SDLK_PAGEDOWN ||
                       key.sym == SDLK_ESCAPE ||
                       (ctrl && (key.sym == SDLK_g || key.sym == SDLK_s)) ||
                       (!ctrl && key.sym >= SDLK_0 && key.sym <= SDLK_9);
        if (!allowed) {
            say(editor, pastTheGapWords(editor));
            return;
        }
        // PageUp and PageDown step through the files past the gap in their order; PageUp from the
        // first of them goes back to the chain's last level.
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
        // The digit keys select the kind the left button paints; 0 is the eraser.
        editor.selected = static_cast<char>('0' + (key.sym - SDLK_0));
        return;
    }
    switch (key.sym) {
    case SDLK_DOWN:
    case SDLK_UP: {
        // Through the findings: the one selected is marked on the wall.
        SlowFindings slow;
        bool known = false;
        // Both keys cycle with wrap-around: with nothing selected Down picks the first finding and
        // Up the last; with 5 findings and the first selected, Up gives (0 - 1 + 5) % 5 = 4.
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
            // Shift+PageDown pages the pack's overview by as many rows as the layout shows, and
            // records the level shown in overviewFollowed, as the wheel over the panel does.
            editor.overviewScroll += layoutOf(editor).overviewRows;
            editor.overviewFollowed = editor.current;
            break;
        }
        if (ctrl) {
            moveLevel(editor, editor.current + 1);
            break;
        }
        // After the last level, PageDown goes on to the first file past the gap when there is one.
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
        if (!ctrl) {
            // A read-only level must be allowed to be rewritten before a wall can replace it.
            if (!chain.readOnlyReason(editor.current).empty())
                askToRewrite(editor, editor.current);
            else
                ask(editor, Question::generate,
                    "A generated wall in place of this one, for a typical player: 1 gentle, 2 "
                    "fair, 3 hard, 4 very hard; Escape keeps this one. Ctrl+Z takes it back.");
        } else {
            if (chain.strandedFiles().empty()) {
                say(editor, "There is no gap in the chain.");
            } else {
                std::vector<int> past = chain.strandedFiles();
                // The index of the file past the gap being looked at, or past.size() when none is.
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
                // F fills the row under the mouse with the selected kind, so the pointer must be
                // on the wall.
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
            // Ctrl+Shift+N puts a copy of the level after it and shows the copy; the message's
            // numbers come after show has moved current to the copy.
            int refused = chain.duplicate(editor.current);
            if (refused >= 0) {
                refusedBy(editor, refused);
            } else {
                show(editor, editor.current + 1);
                say(editor, "Level " + std::to_string(editor.current + 1) + " is a copy of level " +
                                std::to_string(editor.current) + ".");
            }
        } else if (ctrl) {
            // Ctrl+N inserts a level after the shown one and shows it.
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
            // Ctrl+Z undoes; Ctrl+Shift+Z and Ctrl+Y redo; the level that changed is shown.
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
        // R acts only on a shown level marked as changed on disk while it had unsaved changes; a
        // file deleted on disk is left to the next save.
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
        // A grouped line opens its kind into one line per finding; a single line of an opened kind
        // closes the kind again.
        std::string kind = selected.group.empty() ? kindOf(selected) : selected.group;
        if (!selected.group.empty())
            editor.openedGroups.insert(kind);
        else if (editor.openedGroups.erase(kind)) {
            // After closing, the list is built again to select the one line the kind has become.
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
        // Installing needs a set with a name, and a saved one, since the set is installed from
        // disk.
        if (!editor.isSet)
            say(editor, "This pack is no set yet: E makes it one, with a name to install it by.");
        else if (hasUnsavedChanges(editor))
            say(editor, "Save first with Ctrl+S: the set is installed as it is on disk.");
        else
            editor.installRequested = true;
        break;
    case SDLK_ESCAPE:
        // Escape quits at once without unsaved changes; otherwise it asks, with S offered only
        // while the directory can be written.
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

} // namespace editing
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
        // Any question or prompt is dropped first, so the Escape below reaches the quit logic
        // instead of cancelling a prompt.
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
        // A finished job's event: collectChance takes a measured chance into set.txt when it can
        // and starts the next measurement asked for.
        collectChance(editor);
        break;
    case SDL_ACTIVEEVENT:
        // Regaining focus is when files changed by another program are looked for.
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
        // The findings box takes clicks from 6 pixels left of its text; in the compact layout it
        // reaches one line above its first line.
        bool inFindings = x >= layout.statusX - 6 && x < layout.statusRight &&
                          y >= layout.statusY - (layout.compact ? lineHeight : 0);
        if (event.button.button == SDL_BUTTON_WHEELUP ||
            event.button.button == SDL_BUTTON_WHEELDOWN) {
            // Each wheel notch scrolls three lines of findings, or three levels of the overview to
            // the right of the wall.
            int step = event.button.button == SDL_BUTTON_WHEELUP ? -3 : 3;
            if (inFindings) {
                editor.findingsScroll = std::max(0, editor.findingsScroll + step);
            } else if (x >= panelLeft) {
                editor.overviewScroll = std::max(0, editor.overviewScroll + step);
                editor.overviewFollowed = editor.current;
            }
            break;
        }
        // Only the left and right buttons go on to select, cancel or paint.
        if (event.button.button != SDL_BUTTON_LEFT && event.button.button != SDL_BUTTON_RIGHT)
            break;
        bool typing =
            editor.editingTitle || editor.editingSet != SetField::none || editor.editingSaveAs;
        if (x >= panelLeft && y >= overviewTop &&
            y < overviewTop + layout.overviewRows * overviewStep &&
            editor.question == Question::none && !typing) {
            // A click in the overview picks the level of that 40-pixel row, counted from the first
            // row scrolled to; a row below the last level does nothing.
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
            // Only lines of a finding select one; the editor's own lines carry -1 and do nothing.
            if (line < static_cast<int>(lines.size()) && lines[line].finding >= 0)
                editor.selectedFinding = lines[line].finding;
            break;
        }
        // Any other click cancels an open question instead of painting.
        if (editor.question != Question::none) {
            editor.question = Question::none;
            say(editor, "Cancelled.");
            break;
        }
        if (typing)
            break;
        int row = 0, column = 0;
        // A file past the gap can only be looked at, so a click on its wall explains that.
        if (editor.pastTheGap && cellAt(x, y, row, column)) {
            say(editor, pastTheGapWords(editor));
            break;
        }
        char slot = slotAt(event.button.x, event.button.y);
        // A left click on the palette selects a kind; a right click there falls through and, being
        // off the wall, does nothing.
        if (slot && event.button.button == SDL_BUTTON_LEFT) {
            editor.selected = slot;
            break;
        }
        if (!cellAt(event.button.x, event.button.y, row, column))
            break;
        // The stroke begins: the button is recorded, lastRow is reset so the first cell stands
        // alone, and beginStroke groups every cell of the drag into one undo step, closed on
        // release or on a refusal.
        editor.painting = event.button.button;
        editor.lastRow = -1;
        editor.chain.beginStroke();
        paintAt(editor, event.button.x, event.button.y);
        break;
    }
    case SDL_MOUSEMOTION: {
        int row, column;
        bool onWall = cellAt(event.motion.x, event.motion.y, row, column);
        // The hover cell is tracked on every move, for F and the hover panel, whether or not a
        // button is held.
        editor.hoverRow = onWall ? row : -1;
        editor.hoverColumn = onWall ? column : -1;
        if (editor.painting)
            paintAt(editor, event.motion.x, event.motion.y);
        break;
    }
    case SDL_MOUSEBUTTONUP:
        // Only releasing the button that started the drag ends the stroke; releasing the other
        // button meanwhile changes nothing.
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
    // The typed path splits at its last slash: "packs/mi" gives the directory "packs/" to list and
    // the prefix "mi" to complete.
    std::string head = slash == std::string::npos ? "" : typed.substr(0, slash + 1);
    std::string prefix = typed.substr(head.size());
    std::vector<std::string> matches;
    std::error_code ec;
    // An error opening or reading the directory ends the listing, keeping the matches found so
    // far; a bare name is looked for in the working directory.
    for (fs::directory_iterator entry(head.empty() ? "." : head, ec), end; !ec && entry != end;
         entry.increment(ec)) {
        std::string name = entry->path().filename().string();
        std::error_code notDir;
        // Only directories match, symbolic links to them included; hidden ones only when the
        // prefix itself starts with '.'.
        if (name.compare(0, prefix.size(), prefix) == 0 && entry->is_directory(notDir) &&
            (name[0] != '.' || (!prefix.empty() && prefix[0] == '.')))
            matches.push_back(name);
    }
    if (matches.empty())
        return typed;
    // The matches are cut to their longest common start: "pa" with "packs" and "pairs" stays "pa",
    // and with "packs" alone becomes "packs/".
    std::string common = matches.front();
    for (const std::string& name : matches) {
        std::size_t n = 0;
        while (n < common.size() && n < name.size() && common[n] == name[n])
            n++;
        common.resize(n);
    }
    return head + common + (matches.size() == 1 ? "/" : "");
}
