#include "sets.h"

#include "files.h"
#include "playtest.h"
#include "setfile.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

const char* const sprites[] = {"bat",    "ball",   "brick1", "brick2", "brick3", "brick4",
                               "brick5", "brick6", "brick7", "brick8", "brick9"};

// UTF-8 text cut after `limit` characters with "…": a title of megabytes
// would otherwise be drawn and printed whole.
std::string cutText(const std::string& text, std::size_t limit)
{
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
    return !entry.name.empty();
}

// A level file's number, or 0 when its name is not levelN.txt.
int levelNumber(const std::string& name)
{
    if (name.size() < 10 || name.compare(0, 5, "level") != 0 ||
        name.compare(name.size() - 4, 4, ".txt") != 0)
        return -1;
    std::string digits = name.substr(5, name.size() - 9);
    if (digits.empty() || digits.size() > 6 || digits[0] == '0' ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return std::atoi(digits.c_str());
}

bool copyFile(const fs::path& from, const fs::path& to)
{
    std::error_code error;
    return fs::copy_file(from, to, error);
}

} // namespace

std::vector<SetEntry> listSets(const Installation& installation)
{
    std::vector<SetEntry> sets;
    SetEntry entry;
    for (int n = 1; readSetEntry(installation.setsDir + "/" + std::to_string(n), false, entry); n++)
        sets.push_back(entry);
    std::vector<std::string> names;
    std::error_code error;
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
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/pellaro.XXXXXX";
    if (!mkdtemp(pattern.data())) {
        error = "cannot make a run directory in " + pattern.substr(0, pattern.rfind('/')) + ": " +
                std::strerror(errno);
        return "";
    }
    fs::path run = pattern;
    bool ok = true;
    for (int n = 1; n < first; n++) {
        std::ofstream empty(run / ("level" + std::to_string(n) + ".txt"), std::ios::binary);
        empty << "\n1\n\n1\n";
        ok = ok && empty.flush().good();
    }
    std::error_code failure;
    for (const fs::directory_entry& file : fs::directory_iterator(pack, failure)) {
        std::string name = file.path().filename().string();
        int number = levelNumber(name);
        if (number < 0 || !file.is_regular_file(failure))
            continue;
        // Files not named as the game names its levels are the pack's to have.
        if (number == 0 || (number >= first && (last == 0 || number <= last)))
            ok = copyFile(file.path(), run / name) && ok;
    }
    for (const char* sprite : sprites) {
        std::string name = std::string(sprite) + ".bmp";
        if (fs::is_regular_file(fs::path(pack) / name, failure))
            ok = copyFile(fs::path(pack) / name, run / name) && ok;
        else
            ok = symlink((installation.dataDir + "/" + name).c_str(), (run / name).c_str()) == 0 &&
                 ok;
    }
    ok = symlink((installation.dataDir + "/VeraMono.ttf").c_str(),
                 (run / "VeraMono.ttf").c_str()) == 0 &&
         ok;
    if (!ok) {
        error = "cannot stage the game in " + run.string();
        removeRun(run.string());
        return "";
    }
    return run.string();
}

void removeRun(const std::string& run)
{
    std::error_code error;
    if (!run.empty())
        fs::remove_all(run, error);
}
