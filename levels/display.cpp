#include "display.h"

#include "child.h"

#include <SDL.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

long long millisecondsNow()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// One try, given two seconds to answer; SDL's reason comes back through a pipe.
DisplayAnswer tryOnce(std::string& why)
{
    long long deadline = millisecondsNow() + 2000;
    int channel[2];
    if (pipe(channel) != 0)
        return DisplayAnswer::opened; // the game will say so itself
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t trial = fork();
    if (trial == 0) {
        close(channel[0]);
        if (SDL_Init(SDL_INIT_VIDEO) == 0)
            _exit(0);
        const char* reason = SDL_GetError();
        ssize_t ignored = write(channel[1], reason, std::strlen(reason));
        (void)ignored;
        _exit(1);
    }
    close(channel[1]);
    if (trial < 0) {
        close(channel[0]);
        return DisplayAnswer::opened;
    }
    int status = 0;
    int left = static_cast<int>(std::max(0LL, deadline - millisecondsNow()));
    if (!child::waitFor(trial, status, left)) {
        kill(trial, SIGKILL);
        child::waitFor(trial, status);
        close(channel[0]);
        return DisplayAnswer::silent;
    }
    char reason[512];
    ssize_t got = read(channel[0], reason, sizeof reason - 1);
    close(channel[0]);
    if (child::exitCode(status) == 0) {
        why.clear();
        return DisplayAnswer::opened;
    }
    why = got > 0 ? std::string(reason, static_cast<std::size_t>(got)) : "SDL gave no reason";
    return DisplayAnswer::refused;
}

} // namespace

DisplayAnswer tryDisplay(std::string& why)
{
    long long deadline = millisecondsNow() + 2000;
    for (;;) {
        DisplayAnswer answer = tryOnce(why);
        if (answer != DisplayAnswer::refused || millisecondsNow() >= deadline)
            return answer;
        usleep(100 * 1000);
    }
}
