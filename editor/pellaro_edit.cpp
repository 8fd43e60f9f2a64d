// pellaro-edit: edits the chain of level files in a directory, showing the wall
// as the game draws it and what the checker finds, as the author works.
#include "commandline.h"
#include "display.h"
#include "editor.h"

#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

const char* const usage = "Usage: pellaro-edit [OPTION]... [DIRECTORY]";

const char* const help =
    "Edit the Pellaro levels level1.txt, level2.txt, ... in DIRECTORY (by default\n"
    "the working directory); a directory without levels starts with one empty level.\n"
    "\n"
    "      --help     display this help and exit\n"
    "      --version  output version information and exit\n"
    "\n"
    "In the window: the left button paints the selected brick and the right one\n"
    "empties a cell; 1-9 select a brick and 0 the eraser; F fills the row under\n"
    "the mouse; PageUp and PageDown go through the levels, with Ctrl move the\n"
    "level shown, and with Shift scroll the pack's list; Ctrl+N inserts a level,\n"
    "Ctrl+Shift+N a copy, and Ctrl+D deletes one; Ctrl+G takes in the levels past\n"
    "a gap; T edits the title at a cursor (Left, Right, Home, End, Backspace,\n"
    "Delete); Ctrl+Z undoes, Ctrl+Y and Ctrl+Shift+Z redo; Ctrl+S saves, set.txt\n"
    "with the chance the model measures included; Ctrl+Shift+S saves the pack in\n"
    "another directory and goes on there (Tab completes the directory); E edits\n"
    "the set's name, title and description, making a pack a set; Ctrl+I installs\n"
    "the saved set with pellaro-levels --install; R reads the level shown again\n"
    "when another program changed its file; P plays from the level shown, and W\n"
    "shows the solver's proof of it in the game's window; Up and\n"
    "Down select a finding to see it on the wall, and Enter lists a group of\n"
    "alike findings one by one; Escape quits, asking first about unsaved changes:\n"
    "S saves, Y throws them away, and Escape again or a second close keeps them\n"
    "for the next start. Unsaved changes are kept in a journal of the editor's own\n"
    "in $XDG_STATE_HOME/pellaro/ (else in $TMPDIR) within a second, so that a crash\n"
    "loses nothing; the next start offers them back. SIGTERM, SIGHUP and SIGINT end\n"
    "it, and the game it plays, keeping them too.\n"
    "\n"
    "Exit status: 0 when the editor ends, 1 when it cannot start (no display, or a\n"
    "directory that does not exist or cannot be read), 2 for a wrong command line,\n"
    "128 plus the signal's number when a signal stopped it. More in pellaro-edit(6).\n";

int fail(const std::string& what)
{
    std::fprintf(stderr, "pellaro-edit: %s\n", what.c_str());
    return 1;
}

// Waits for the next event, or for a stop signal (false); every second
// without one it looks for level files changed on disk, and when that
// changed something an event of no type comes back to redraw it.
bool waitForEvent(Editor& editor, SDL_Event& event)
{
    Uint32 lastCheck = SDL_GetTicks();
    while (!stopSignal) {
        if (SDL_PollEvent(&event))
            return true;
        // A change waits at most a second for the journal.
        if (editor.journal.pending)
            updateJournal(editor, false);
        if (SDL_GetTicks() - lastCheck >= 1000) {
            lastCheck = SDL_GetTicks();
            if (noticeChangesOnDisk(editor)) {
                event.type = SDL_NOEVENT;
                return true;
            }
        }
        SDL_Delay(10);
    }
    return false;
}

// Keeps the unsaved changes where the next start offers them back, never
// over the author's files; returns the exit status for the signal.
int stop(Editor& editor)
{
    int signal = stopSignal;
    keepForNextStart(editor, "stopped by signal " + std::to_string(signal));
    return 128 + signal;
}

} // namespace

int main(int argc, char* argv[])
{
    int first = 0;
    int done = readOptions(argc, argv, "pellaro-edit", usage, help, &first);
    if (done >= 0)
        return done;
    if (argc - first > 1)
        return refuseCommandLine("pellaro-edit", "one directory at most", usage);

    Editor editor;
    std::string error;
    if (!editor.chain.open(first < argc ? argv[first] : ".", error))
        return fail(error);
    // Without a display SDL would fall back to drawing on the terminal. A
    // video driver that the user chose is theirs to choose.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") &&
        !std::getenv("SDL_VIDEODRIVER"))
        return fail("no display: neither DISPLAY nor WAYLAND_DISPLAY is set");
    editor.installation = findInstallation();

    // On X, X it is: a display that does not answer would otherwise send SDL
    // on to drawing ASCII art on the terminal.
    const char* display = std::getenv("DISPLAY");
    bool onX =
        display && *display && !std::getenv("SDL_VIDEODRIVER") && !std::getenv("WAYLAND_DISPLAY");
    if (onX) {
        setenv("SDL_VIDEODRIVER", "x11", 1);
        // Tried as the launcher tries it: a busy display is given a moment,
        // one that does not answer does not hold the editor.
        std::string why;
        DisplayAnswer answer = tryDisplay(why);
        if (answer == DisplayAnswer::silent)
            return fail(std::string("the display '") + display + "' does not answer");
        if (answer == DisplayAnswer::refused)
            return fail(std::string("cannot open display '") + display + "': " + why);
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        if (onX)
            return fail(std::string("cannot open display '") + display + "': " + SDL_GetError());
        return fail(std::string("cannot start SDL: ") + SDL_GetError());
    }
    atexit(SDL_Quit);
    if (TTF_Init() != 0)
        return fail(std::string("cannot start SDL_ttf: ") + TTF_GetError());
    int width = 0, height = 0;
    openingSize(width, height);
    editor.screen = SDL_SetVideoMode(width, height, 32, SDL_SWSURFACE | SDL_RESIZABLE);
    if (!editor.screen)
        return fail("cannot open a " + std::to_string(width) + "x" + std::to_string(height) +
                    " window: " + SDL_GetError());
    if (!loadArt(editor.art, editor.chain.directory(), editor.installation, error)) {
        releaseArt(editor.art);
        return fail(error);
    }
    SDL_EnableUNICODE(1);
    SDL_EnableKeyRepeat(SDL_DEFAULT_REPEAT_DELAY, SDL_DEFAULT_REPEAT_INTERVAL);
    catchEditorStopSignals();
    openSet(editor);
    offerRecovery(editor);

    // Draw, then sleep until the author does something.
    while (!editor.quit) {
        drawEditor(editor);
        SDL_Flip(editor.screen);
        SDL_Event event;
        if (!waitForEvent(editor, event)) {
            releaseArt(editor.art);
            return stop(editor);
        }
        do
            handleEvent(editor, event);
        while (!editor.quit && SDL_PollEvent(&event));
        updateJournal(editor, false);
        if (editor.installRequested) {
            editor.installRequested = false;
            editor.message = "Installing: pellaro-levels proves the set...";
            editor.messageIsError = false;
            drawEditor(editor);
            SDL_Flip(editor.screen);
            installPack(editor, editor.installReplace);
            editor.installReplace = false;
        }
        if (editor.playRequested)
            playRequested(editor);
        if (editor.generateAsked) {
            drawEditor(editor);
            SDL_Flip(editor.screen);
            generateRequested(editor);
        }
    }

    // A chance still being measured for set.txt is written before the end.
    collectChance(editor, true);
    if (editor.keepOnQuit)
        keepForNextStart(editor, "closed with unsaved changes");
    else
        closeJournal(editor, false); // saved, or thrown away by the author's answer
    releaseArt(editor.art);
    TTF_Quit();
    return 0;
}
