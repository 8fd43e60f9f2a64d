/*
 * Finds the level sets to offer and stages a set's levels for a run. listSets reads shipped sets
 * numbered 1, 2, ... and then the user's set folders in name order, refusing any that reuse a
 * shipped name. Sets that share a title are labelled with their names. stageRun copies a range of
 * level files into a run named with the launcher's PID. removeLeftRuns later deletes such runs
 * once that process is gone.
 */
#include "sets.h"

#include "files.h"
#include "levelfile.h"
#include "playtest.h"
#include "setfile.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// UTF-8 text cut after `limit` characters with "…": a title of megabytes
// would otherwise be drawn and printed whole.
std::string cutText(const std::string& text, std::size_t limit)
{
    // Counts only bytes that begin a character, not 10xxxxxx continuation bytes, and cuts before
    // the start of character limit+1: with limit 2, "abc" becomes "ab…".
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); i++)
        if ((static_cast<unsigned char>(text[i]) & 0xc0) != 0x80 && characters++ == limit)
            return text.substr(0, i) + "\u2026";
    return text;
}

// A set.txt that is a FIFO, a device or past the limit is refused with a
// word, never waited on nor read whole.
bool readSetEntry(const std::string& directory, bool user, SetEntry& entry)
{
    std::string text;
    std::string error;
    // A missing set.txt fails quietly; any other error is printed, cut to 2000 characters.
    if (!files::readRegular(directory + "/set.txt", files::memberLimit, text, error)) {
        if (error != "no such file")
            std::fprintf(stderr, "pellaro: %s\n",
                         files::printable(directory + "/set.txt: " + error, 2000).c_str());
        return false;
    }
    SetInfo info = parseSetInfo(text);
    entry.name = info.name;
    entry.key = info.name;
    entry.title = cutText(info.title.empty() ? info.name : info.title, 80);
    entry.label = entry.title;
    entry.description = cutText(info.description, 400);
    entry.chance = info.chance;
    entry.measured = readChance(info.chance, entry.chanceValue);
    entry.directory = directory;
    entry.levels = chainLength(directory);
    entry.user = user;
    // A set.txt without a name is no set, even though entry has been filled in.
    return !entry.name.empty();
}

} // namespace

std::vector<SetEntry> listSets(const Installation& installation)
{
    std::vector<SetEntry> sets;
    SetEntry entry;
    // The first number without a readable, named set ends the shipped sets, so none after a gap
    // are read.
    for (int n = 1; readSetEntry(installation.setsDir + "/" + std::to_string(n), false, entry); n++)
        sets.push_back(entry);
    std::vector<std::string> names;
    std::error_code error;
    // A missing or unreadable user folder yields an empty loop and no user sets.
    for (const fs::directory_entry& dir : fs::directory_iterator(userSetsDirectory(), error)) {
        std::string name = dir.path().filename().string();
        if (isSetName(name))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    std::size_t shipped = sets.size();
    for (const std::string& name : names) {
        if (!readSetEntry(userSetsDirectory() + "/" + name, true, entry))
            continue;
        // The installer refuses a shipped set's name; a folder put there by
        // hand would otherwise have its games kept as the shipped set's.
        bool taken = false;
        for (std::size_t i = 0; i < shipped; i++)
            taken = taken || sets[i].name == entry.name || sets[i].name == name;
        if (taken) {
            std::fprintf(stderr, "pellaro: %s\n",
                         files::printable("skipping " + entry.directory + ": '" +
                                              (entry.name == name ? name : entry.name) +
                                              "' is the name of a shipped level set",
                                          2000)
                             .c_str());
            continue;
        }
        sets.push_back(entry);
    }
    // Every set bearing a title that appears twice gets its name added: two "Caves" become "Caves
    // (a)" and "Caves (b)".
    for (SetEntry& set : sets)
        for (const SetEntry& other : sets)
            if (&other != &set && other.title == set.title)
                set.label = set.title + " (" + set.name + ")";
    return sets;
}

std::string setDifficulty(const SetEntry& set)
{
    return set.measured ? describeChance(set.chanceValue) : "difficulty not measured";
}

SetEntry packAt(const std::string& directory)
{
    SetEntry entry;
    std::error_code error;
    // Made absolute and then resolved, so two spellings of one existing directory give the same
    // key.
    fs::path path = fs::weakly_canonical(fs::absolute(directory, error), error);
    entry.directory = directory;
    entry.key = "dir:" + path.string();
    entry.name = directory;
    entry.title = path.filename().string();
    entry.label = entry.title;
    entry.levels = chainLength(directory);
    return entry;
}

std::string stageRun(const Installation& installation, const std::string& pack, int first, int last,
                     std::string& error)
{
    RunFiles files;
    // The number of levels skipped before first, e.g. 2 when starting on level 3.
    files.passedOver = first - 1;
    files.spritesFrom = pack;
    files.installed = installation.dataDir;
    std::error_code failure;
    for (const fs::directory_entry& file : fs::directory_iterator(pack, failure)) {
        std::string name = file.path().filename().string();
        int number = levelFileNumber(name);
        // As the game's chain reads them: a FIFO or a device is no level.
        if (number < first || (last != 0 && number > last) || !file.is_regular_file(failure))
            continue;
        std::string bytes;
        if (!files::readRegular(file.path().string(), files::memberLimit, bytes, error)) {
            error = file.path().string() + ": " + error;
            return "";
        }
        files.files.push_back({name, bytes});
    }
    // A listing error fails the whole stage, and no run is made.
    if (failure) {
        error = pack + ": " + failure.message();
        return "";
    }
    // The launcher's number in the name: a later launcher can tell when the
    // one that made it is gone.
    return stageRun("pellaro." + std::to_string(getpid()), files, error);
}

void removeLeftRuns()
{
    std::string place = files::temporaryPlace();
    std::error_code failure;
    for (const fs::directory_entry& entry : fs::directory_iterator(place, failure)) {
        // "pellaro.PID.XXXXXX", and its watch's report "pellaro.PID.XXXXXX.watched".
        std::string name = entry.path().filename().string();
        // Requires "pellaro.", then 1 to 9 digits, then a dot: in "pellaro.4123.Ab12Cd" the dot is
        // at 12.
        std::size_t dot = name.find('.', 8);
        if (name.rfind("pellaro.", 0) != 0 || dot == std::string::npos || dot == 8 ||
            name.find_first_not_of("0123456789", 8) != dot || dot - 8 > 9)
            continue;
        std::string rest = name.substr(dot + 1);
        // After that dot, six characters name a run directory; six plus ".watched", 14 in all,
        // name its report file.
        bool report = rest.size() == 14 && rest.compare(6, 8, ".watched") == 0;
        if (rest.size() != 6 && !report)
            continue;
        struct stat status;
        // lstat, so a symlink is neither directory nor regular file and is passed over; only this
        // user's entries are touched.
        if (lstat(entry.path().c_str(), &status) != 0 || status.st_uid != getuid() ||
            !(report ? S_ISREG(status.st_mode) : S_ISDIR(status.st_mode)))
            continue;
        // Only a launcher that is gone: EPERM is some other live process.
        pid_t pid = static_cast<pid_t>(std::atol(name.substr(8, dot - 8).c_str()));
        // kill with signal 0 only probes. Success, or any error but ESRCH, means the process may
        // still live, so its files stay.
        if (pid <= 0 || kill(pid, 0) == 0 || errno != ESRCH)
            continue;
        if (report)
            unlink(entry.path().c_str());
        else
            removeRun(entry.path().string());
    }
}
