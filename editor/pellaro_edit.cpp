// pellaro-edit: edits the chain of level files in a directory, showing the wall
// as the game draws it and what the checker finds, as the author works.
#include "commandline.h"
#include "editor.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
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
    "empties a cell; 1-9 select a brick and 0 the eraser; PageUp and PageDown go\n"
    "through the levels; Ctrl+N inserts a level and Ctrl+D deletes one; T edits the\n"
    "title; Ctrl+Z and Ctrl+Y undo and redo; Ctrl+S saves; P plays from the level\n"
    "shown; Escape quits.\n"
    "\n"
    "Exit status: 0 when the editor ends, 1 when it cannot start, 2 for a wrong\n"
    "command line. More in pellaro-edit(6).\n";

// The installed game's data and launcher, found from where this program lies;
// in a build tree, its run directory.
Installation findInstallation()
{
    Installation found;
    char self[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    std::error_code ignored;
    if (length > 0) {
        self[length] = '\0';
        fs::path bin = fs::path(self).parent_path();
        fs::path data = bin / PELLARO_BIN_TO_PREFIX / PELLARO_INSTALL_DATADIR;
        if (fs::exists(data / "VeraMono.ttf", ignored)) {
            found.dataDir = fs::weakly_canonical(data, ignored).string();
            if (fs::exists(bin / "pellaro", ignored))
                found.launcher = (bin / "pellaro").string();
            return found;
        }
    }
    found.dataDir = PELLARO_BUILD_RUN_DIR;
    return found;
}

int fail(const std::string& what)
{
    std::fprintf(stderr, "pellaro-edit: %s\n", what.c_str());
    return 1;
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

    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        return fail(std::string("cannot start SDL: ") + SDL_GetError());
    atexit(SDL_Quit);
    if (TTF_Init() != 0)
        return fail(std::string("cannot start SDL_ttf: ") + TTF_GetError());
    editor.screen = SDL_SetVideoMode(screenWidth, screenHeight, 32, SDL_SWSURFACE);
    if (!editor.screen)
        return fail(std::string("cannot open a 640x480 window: ") + SDL_GetError());
    if (!loadArt(editor.art, editor.chain.directory(), editor.installation, error)) {
        releaseArt(editor.art);
        return fail(error);
    }
    SDL_EnableUNICODE(1);
    SDL_EnableKeyRepeat(SDL_DEFAULT_REPEAT_DELAY, SDL_DEFAULT_REPEAT_INTERVAL);

    // Draw, then sleep until the author does something.
    while (!editor.quit) {
        drawEditor(editor);
        SDL_Flip(editor.screen);
        SDL_Event event;
        if (!SDL_WaitEvent(&event))
            break;
        do
            handleEvent(editor, event);
        while (!editor.quit && SDL_PollEvent(&event));
        if (editor.playRequested) {
            editor.playRequested = false;
            int status = playFromCurrent(editor, error);
            editor.message = status < 0
                                 ? "Cannot play: " + error
                                 : "The game ended with exit code " + std::to_string(status) + ".";
            editor.messageIsError = status != 0;
        }
    }

    releaseArt(editor.art);
    TTF_Quit();
    return 0;
}
