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

using editing::spriteNames;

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
