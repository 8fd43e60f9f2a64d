#include "run.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A signal handler can reach nothing else.
volatile sig_atomic_t stopping = 0;
volatile sig_atomic_t child = 0;

void onStop(int)
{
    stopping = 1;
    if (child > 0)
        kill(child, SIGTERM);
}

} // namespace

void catchStopSignals()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onStop;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}

bool stopRequested()
{
    return stopping != 0;
}

int runGame(const std::string& game, const std::string& run,
            const std::vector<std::pair<std::string, std::string>>& environment)
{
    std::fflush(stdout);
    std::fflush(stderr);
    sigset_t block, previous;
    sigemptyset(&block);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&block, signal);
    // Held until the child's number is known, so that no stop is lost between.
    sigprocmask(SIG_BLOCK, &block, &previous);
    pid_t pid = fork();
    if (pid == 0) {
        // The game takes the signals' default actions, as it would alone.
        for (int signal : {SIGINT, SIGTERM, SIGHUP})
            ::signal(signal, SIG_DFL);
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        for (const auto& [name, value] : environment)
            setenv(name.c_str(), value.c_str(), 1);
        if (chdir(run.c_str()) != 0) {
            std::fprintf(stderr, "pellaro: %s: %s\n", run.c_str(), std::strerror(errno));
            _exit(1);
        }
        execl(game.c_str(), game.c_str(), static_cast<char*>(nullptr));
        std::fprintf(stderr, "pellaro: cannot start %s: %s\n", game.c_str(), std::strerror(errno));
        _exit(126);
    }
    if (pid < 0) {
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        std::fprintf(stderr, "pellaro: cannot start the game: %s\n", std::strerror(errno));
        return 1;
    }
    child = pid;
    if (stopping)
        kill(pid, SIGTERM);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    child = 0;
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}
