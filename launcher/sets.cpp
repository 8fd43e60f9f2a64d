#include "sets.h"

#include "playtest.h"
#include "setfile.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

const char* const sprites[] = {"bat",    "ball",   "brick1", "brick2", "brick3", "brick4",
                               "brick5", "brick6", "brick7", "brick8", "brick9"};

bool readSetEntry(const std::string& directory, bool user, SetEntry& entry)
{
    std::ifstream in(directory + "/set.txt", std::ios::binary);
    if (!in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    SetInfo info = parseSetInfo(text.str());
    entry.name = info.name;
    entry.key = info.name;
    entry.title = info.title.empty() ? info.name : info.title;
    entry.label = entry.title;
    entry.description = info.description;
    entry.chance = info.chance;
    entry.measured = readChance(info.chance, entry.chanceValue);
    entry.directory = directory;
    entry.levels = countLevels(directory);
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

int countLevels(const std::string& directory)
{
    int count = 0;
    std::error_code error;
    while (fs::is_regular_file(directory + "/level" + std::to_string(count + 1) + ".txt", error))
        count++;
    return count;
}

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
    for (const std::string& name : names)
        if (readSetEntry(userSetsDirectory() + "/" + name, true, entry))
            sets.push_back(entry);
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
    entry.levels = countLevels(directory);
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
