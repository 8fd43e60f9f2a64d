/*
 * Makes a new level set for the player. It picks a free for-you-N name, generates the walls into a
 * private temporary directory, and writes them there as a set. It then runs the installed checker
 * with --install on that set, so the set is proven and installed the same way as a set the player
 * made. Progress goes to a WorkProgress shared with the caller, and the generator watches its stop
 * flag. Once the temporary directory exists it is removed on every path, and result.made is set
 * only when the checker exits with status 0.
 */
#include "foryou.h"

#include "child.h"
#include "files.h"
#include "generate.h"
#include "setfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Set names are this prefix followed by a counter from 1, for example "for-you-3".
const char* const prefix = "for-you-";

// Runs the checker to install the set, as a player would from the command
// line; its words go to `log`. A few seconds: it is not stopped halfway.
int runInstall(const std::string& checker, const std::string& source, const std::string& log,
               std::string& error)
{
    // The log is truncated so it holds only this run. A failed open returns -1 with the error
    // text, which the caller tells apart from a checker's positive refusal status.
    int output = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (output < 0) {
        error = log + ": " + std::strerror(errno);
        return -1;
    }
    child::Options options;
    options.arguments = {checker, "--install", source};
    options.output = output;
    int status = child::run(options, error);
    // The launcher's copy of the log descriptor is closed whatever child::run returned.
    close(output);
    return status;
}

// The last line the checker wrote, which says why it refused.
std::string lastLine(const std::string& log)
{
    // A read error is ignored, so an unreadable log yields an empty line.
    std::string text, error;
    files::readRegular(log, files::memberLimit, text, error);
    // Trailing newlines are dropped first so that rfind finds the break before the last non-empty
    // line; "a\nb\n\n" gives "b".
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    std::string::size_type cut = text.rfind('\n');
    return files::printable(cut == std::string::npos ? text : text.substr(cut + 1));
}

} // namespace

std::string nextForYouName(const std::string& setsDir, const std::set<std::string>& used)
{
    // Tries n = 1, 2, ... and takes the first name that neither exists on disk (symlink_status, so
    // a dangling link still counts as taken) nor appears in used.
    for (int n = 1;; n++) {
        std::string name = prefix + std::to_string(n);
        std::error_code ignored;
        if (!fs::exists(fs::symlink_status(setsDir + "/" + name, ignored)) && !used.count(name))
            return name;
    }
}

ForYou makeSetForYou(const Installation& installation, WorkProgress& progress,
                     const std::set<std::string>& used, int levels)
{
    // made starts false; each early return below fills in only message.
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
    // Everything written before the install, the set and the checker's log, lives in this fresh
    // unique directory.
    if (!files::makeUniqueDirectory(files::temporaryPlace(), "pellaro-for-you.", stage, error)) {
        result.message = "No set could be made: " + files::temporaryPlace() + ": " + error;
        return result;
    }
    result.name = nextForYouName(setsDir, used);

    // Until the launcher can tell how this player plays, the set is made for
    // the typical one, as the home says.
    GenerateRequest request;
    request.levels = levels;
    request.profile = playerProfiles[typicalProfile].name;
    request.model = playerProfiles[typicalProfile].model;
    // The seed mixes random_device with the clock's tick count, so two runs get different walls.
    request.seed =
        std::random_device()() ^
        static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    // At least two threads, even when hardware_concurrency reports 0.
    request.threads = std::max(2u, std::thread::hardware_concurrency());
    request.avoid = shippedWalls(installation.setsDir);
    request.stop = &progress.stop;
    // Generation fills the first 85% of the bar. With levels 10 and kept 3, the share is 0.85 *
    // 3.5 / 10 = 0.2975. The callback captures by reference, which holds because generateSet runs
    // synchronously.
    request.progress = [&](int level, int tried, int kept) {
        progress.set(0.85 * (kept + 0.5) / levels,
                     "Level " + std::to_string(level) + " of " + std::to_string(levels) + ": " +
                         std::to_string(tried) + " walls tried, " + std::to_string(kept) + " kept");
    };
    progress.set(0, "Drawing the first walls...");
    GeneratedSet set = generateSet(request);
    std::string source = stage + "/" + result.name;
    std::error_code ignored;
    // Stop is checked first, so a stopped run reports that it stopped rather than an incomplete
    // set.
    if (progress.stop) {
        result.message = "Stopped: no set was made.";
    } else if (!set.complete || !set.chainCleared) {
        result.message = "No set could be made: " +
                         (set.complete ? "the solver could not finish it in one game" : set.why) +
                         ".";
    } else if (!writeGeneratedSet(source,
                                  generatedSetFiles(set, request, result.name,
                                                    profileChances(set, request.threads)),
                                  false, error)) {
        result.message = "No set could be made: " + error;
    } else {
        progress.set(0.9, "Proving and measuring the set, as pellaro-levels --install does; "
                          "a few seconds more...");
        std::string log = stage + "/install.log";
        int status = runInstall(installation.checker, source, log, error);
        // A negative status carries error text from runInstall or child::run; a positive one is
        // the checker's refusal, explained by its last log line.
        if (status != 0)
            result.message =
                "The set was made but not installed: " + (status < 0 ? error : lastLine(log));
        else
            result.made = true;
    }
    // The stage, with the log and the written set, is removed whether or not the set was made; the
    // log has already been read above.
    fs::remove_all(stage, ignored);
    // The success message replaces the message only when the install succeeded.
    if (result.made) {
        progress.set(1, "Done.");
        result.message = "Made '" + result.name + "': " + std::to_string(levels) +
                         " walls, each proven finishable, for a typical player (your own skill "
                         "is not known yet).";
    }
    return result;
}
