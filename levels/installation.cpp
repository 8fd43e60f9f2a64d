/*
 * Finds where the game's data, shipped sets, checker, game and launcher lie, starting from the
 * running program's own path as /proc/self/exe gives it. An installed layout is tried first,
 * recognised by the font in the data directory reached from the program's directory. Failing that,
 * a build tree's file of key=value lines is looked for upward from the program's directory. Any
 * path found by neither stays empty.
 */
#include "installation.h"

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// A build tree names its parts in a file at its top, written when it is
// configured, rather than in the programs: a path of the build compiled in
// would make two builds of the same source differ.
bool readBuildTree(fs::path dir, Installation& found)
{
    // Looks in the given directory and at most three above it; the first file that opens ends the
    // search, even when it names nothing.
    for (int up = 0; up < 4 && !dir.empty(); up++, dir = dir.parent_path()) {
        std::ifstream in(dir / "pellaro-build-tree");
        if (!in)
            continue;
        std::string line;
        while (std::getline(in, line)) {
            std::size_t equals = line.find('=');
            std::string key = line.substr(0, equals);
            // A line without '=' becomes a whole key with an empty value; unknown keys are
            // skipped, and a key given twice keeps its later value.
            std::string value = equals == std::string::npos ? "" : line.substr(equals + 1);
            if (key == "run")
                found.dataDir = value;
            else if (key == "sets")
                found.setsDir = value;
            else if (key == "checker")
                found.checker = value;
            else if (key == "game")
                found.game = value;
            else if (key == "launcher")
                found.launcher = value;
        }
        return true;
    }
    return false;
}

} // namespace

Installation findInstallation()
{
    Installation found;
    char self[PATH_MAX];
    // One byte is kept back for the terminator, which readlink does not write.
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    std::error_code ignored;
    if (length > 0) {
        self[length] = '\0';
        fs::path bin = fs::path(self).parent_path();
        fs::path data = bin / PELLARO_BIN_TO_PREFIX / PELLARO_INSTALL_DATADIR;
        if (fs::exists(data / "VeraMono.ttf", ignored)) {
            found.dataDir = fs::weakly_canonical(data, ignored).string();
            found.setsDir = found.dataDir + "/sets";
            // Only the launcher is looked for; the checker and the game are named without checking
            // that they exist.
            if (fs::exists(bin / "pellaro", ignored))
                found.launcher = (bin / "pellaro").string();
            found.checker = (bin / "pellaro-levels").string();
            found.game =
                (bin / PELLARO_BIN_TO_LIBEXEC / "pellaro/pellaro").lexically_normal().string();
            return found;
        }
    }
    if (length > 0)
        readBuildTree(fs::path(self).parent_path(), found);
    return found;
}
