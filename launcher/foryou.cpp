#include "foryou.h"

#include "files.h"
#include "generate.h"
#include "setfile.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

extern char** environ;

namespace {

const char* const prefix = "for-you-";

// Runs the checker to install the set, as a player would from the command
// line; its words go to `log`. Stopped by progress.stop.
int runInstall(const std::string& checker, const std::string& source, const std::string& log,
               WorkProgress& progress, std::string& error)
{
    std::vector<std::string> arguments = {checker, "--install", source};
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t child = 0;
    int failed = posix_spawn(&child, checker.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        error = "cannot run " + checker + ": " + std::strerror(failed);
        return -1;
    }
    int status = 0;
    bool stopped = false;
    for (;;) {
        pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child)
            break;
        if (ended < 0 && errno != EINTR) {
            error = "cannot wait for " + checker + ": " + std::strerror(errno);
            return -1;
        }
        if (progress.stop && !stopped) {
            kill(child, SIGTERM);
            stopped = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The last line the checker wrote, which says why it refused.
std::string lastLine(const std::string& log)
{
    std::string text, error;
    files::readRegular(log, files::memberLimit, text, error);
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    std::string::size_type cut = text.rfind('\n');
    return files::printable(cut == std::string::npos ? text : text.substr(cut + 1));
}

} // namespace

std::string nextForYouName(const std::string& setsDir)
{
    for (int n = 1;; n++) {
        std::string name = prefix + std::to_string(n);
        std::error_code ignored;
        if (!fs::exists(fs::symlink_status(setsDir + "/" + name, ignored)))
            return name;
    }
}

ForYou makeSetForYou(const Installation& installation, WorkProgress& progress, int levels)
{
    ForYou result;
    std::string error;
    std::string setsDir = userSetsDirectory(&error);
    if (setsDir.empty()) {
        result.message = "No set could be made: " + error;
        return result;
    }
    if (installation.checker.empty()) {
        result.message = "No set could be made: pellaro-levels is not installed beside the game.";
        return result;
    }
    std::string stage;
    if (!files::makeUniqueDirectory(files::temporaryPlace(), "pellaro-for-you.", stage, error)) {
        result.message = "No set could be made: " + files::temporaryPlace() + ": " + error;
        return result;
    }
    result.name = nextForYouName(setsDir);

    // Until the launcher can tell how this player plays, the set is made for
    // the typical one, as the home says.
    GenerateRequest request;
    request.levels = levels;
    request.profile = playerProfiles[typicalProfile].name;
    request.model = playerProfiles[typicalProfile].model;
    request.seed = std::random_device()() ^
                   static_cast<std::uint64_t>(
                       std::chrono::system_clock::now().time_since_epoch().count());
    request.threads = std::max(2u, std::thread::hardware_concurrency());
    request.avoid = shippedWalls(installation.setsDir);
    request.stop = &progress.stop;
    request.progress = [&](int level, int tried, int kept) {
        progress.set(0.85 * (kept + 0.5) / levels, "Level " + std::to_string(level) + " of " +
                                                       std::to_string(levels) + ": " +
                                                       std::to_string(tried) + " walls tried, " +
                                                       std::to_string(kept) + " kept");
    };
    progress.set(0, "Drawing the first walls...");
    GeneratedSet set = generateSet(request);
    std::string source = stage + "/" + result.name;
    std::error_code ignored;
    if (progress.stop) {
        result.message = "Stopped: no set was made.";
    } else if (!set.complete || !set.chainCleared) {
        result.message = "No set could be made: " +
                         (set.complete ? "the solver could not finish it in one game" : set.why) +
                         ".";
    } else if (!writeGeneratedSet(source, generatedSetFiles(set, request, result.name,
                                                            profileChances(set, request.threads)),
                                  false, error)) {
        result.message = "No set could be made: " + error;
    } else {
        progress.set(0.9, "Proving and measuring the set, as pellaro-levels --install does...");
        std::string log = stage + "/install.log";
        int status = runInstall(installation.checker, source, log, progress, error);
        if (progress.stop)
            result.message = "Stopped: no set was made.";
        else if (status != 0)
            result.message = "The set was made but not installed: " +
                             (status < 0 ? error : lastLine(log));
        else
            result.made = true;
    }
    fs::remove_all(stage, ignored);
    if (result.made) {
        progress.set(1, "Done.");
        result.message = "Made '" + result.name + "' for a typical player (the home does not " +
                         "know your own skill yet): " + std::to_string(levels) +
                         " walls, each proven finishable; a typical player finishes it " +
                         std::to_string(std::lround(100 * set.chance)) + " % of the time.";
    }
    return result;
}
