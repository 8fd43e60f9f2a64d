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

volatile std::sig_atomic_t stopSignal = 0;

namespace {

// The process group of the program the editor waits for, or 0.
volatile std::sig_atomic_t childGroup = 0;

void noteStop(int signal)
{
    stopSignal = signal;
    // The game's launcher ends on SIGTERM, removing what it staged; an
    // interrupt from the terminal reaches only the editor's group.
    if (pid_t group = childGroup; group > 0)
        kill(-group, SIGTERM);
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
    // Everything the child needs is made before the fork: another thread may
    // hold the allocator's lock at that moment.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t parent = getpid();
    pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        // A SIGKILL gives the editor no time to end it, so the kernel does.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(127);
        if (output >= 0) {
            dup2(output, STDOUT_FILENO);
            dup2(output, STDERR_FILENO);
        }
        execv(argv[0], argv.data());
        const char cannot[] = "cannot run the program\n";
        ssize_t ignored = write(STDERR_FILENO, cannot, sizeof cannot - 1);
        (void)ignored;
        _exit(127);
    }
    if (child < 0) {
        error = "cannot start " + arguments[0] + ": " + std::strerror(errno);
        return -1;
    }
    setpgid(child, child); // as the child does, whichever runs first
    childGroup = child;
    if (stopSignal) // it came before the group was known
        kill(-child, SIGTERM);
    int raw = 0;
    pid_t ended;
    while ((ended = waitpid(child, &raw, 0)) < 0 && errno == EINTR) {
    }
    childGroup = 0;
    if (ended != child) {
        error = "cannot wait for " + arguments[0] + ": " + std::strerror(errno);
        return -1;
    }
    if (WIFEXITED(raw) && WEXITSTATUS(raw) == 127) {
        error = "cannot start " + arguments[0];
        return -1;
    }
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

int playFromCurrent(Editor& editor, std::string& error, bool watch)
{
    if (editor.installation.launcher.empty()) {
        error = "the game is not installed beside the editor, so it cannot play the levels";
        return -1;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/pellaro-edit.XXXXXX";
    std::vector<char> path(pattern.begin(), pattern.end());
    path.push_back('\0');
    if (!mkdtemp(path.data())) {
        error = "cannot make a directory to play in: " + std::string(std::strerror(errno));
        return -1;
    }
    std::string stage = path.data();

    // Levels without bricks before it are passed over unseen, at no cost of time.
    Level passedOver;
    passedOver.moreLevels = true;
    bool written = true;
    int number = 1;
    for (int i = 0; i < editor.current; i++) {
        std::ofstream file(stage + "/" + levelFileName(number++), std::ios::binary);
        file << writeLevel(passedOver, false);
        written = written && file.good();
    }
    for (int i = editor.current; i < editor.chain.size(); i++) {
        std::ofstream file(stage + "/" + levelFileName(number++), std::ios::binary);
        file << editor.chain.text(i);
        written = written && file.good();
    }
    for (const char* name : spriteNames) {
        std::error_code missing, failed;
        fs::path own = fs::path(editor.chain.directory()) / name;
        if (fs::is_regular_file(own, missing))
            fs::copy_file(own, fs::path(stage) / name, failed);
        written = written && !failed;
    }

    int status = -1;
    if (!written) {
        error = "cannot write the levels to play into " + stage;
    } else {
        // The editor's plays are trials, not the player's games.
        std::vector<std::string> arguments = {editor.installation.launcher, "--no-progress"};
        if (watch)
            arguments.insert(arguments.end(),
                             {"--watch", "--level", std::to_string(editor.current + 1)});
        else
            arguments.push_back("--no-home"); // the game ends back here, not in the home
        arguments.push_back(stage);
        status = runChild(arguments, -1, error);
    }
    std::error_code ignored;
    fs::remove_all(stage, ignored);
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
