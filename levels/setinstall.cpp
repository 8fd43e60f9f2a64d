/*
 * Installs and removes a user's sets so that a set's own directory is only ever moved into or out
 * of place by a rename, never filled or emptied where it stands. stageSet writes the files into a
 * hidden ".install-" directory, then commitSet syncs it and renames it to the set's name.
 * removeUserSet renames a set away into a hidden ".remove-" directory and deletes it there. Each
 * hidden directory is held by an exclusive flock on an open descriptor, so clearUnfinished deletes
 * those whose process has ended and leaves those still in use.
 */
#include "setinstall.h"

#include "files.h"
#include "main.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Set names cannot start with '.', since isSetName allows only letters, digits and '-', so these
// names never collide with a set.
const char* const stagingPrefix = ".install-";
const char* const removalPrefix = ".remove-";

// A hidden directory of setsDir, held with a lock that ends with this
// process, however it ends: a PID would be reused, or another namespace's.
bool makeHidden(const std::string& setsDir, const char* prefix, StagedSet& made, std::string& error)
{
    if (!files::makeUniqueDirectory(setsDir, prefix, made.path, error))
        return false;
    // The lock lives on this descriptor: a flock lock ends when the descriptor is closed, as it is
    // when the process dies.
    made.lock = open(made.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (made.lock < 0 || flock(made.lock, LOCK_EX | LOCK_NB) != 0) {
        error = std::string("locking it: ") + std::strerror(errno);
        // Removes the directory just made and closes the descriptor if it was opened.
        discardStaged(made);
        return false;
    }
    return true;
}

void unlock(StagedSet& staged)
{
    // lock is -1 when nothing is held, so unlock may safely run twice on the same StagedSet.
    if (staged.lock >= 0)
        close(staged.lock);
    staged.lock = -1;
}

bool startsWith(const std::string& name, const char* prefix)
{
    return name.compare(0, std::strlen(prefix), prefix) == 0;
}

} // namespace

void clearUnfinished(const std::string& setsDir)
{
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(setsDir, ignored)) {
        std::string name = entry.path().filename().string();
        if (!startsWith(name, stagingPrefix) && !startsWith(name, removalPrefix))
            continue;
        // O_NOFOLLOW keeps a link with a hidden prefix from being followed; an entry that cannot
        // be opened as a directory is left alone.
        int fd = open(entry.path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        // Only a directory whose lock can be taken is removed; one still locked by a running
        // install or removal stays.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            fs::remove_all(entry.path(), ignored);
        close(fd);
    }
}

bool writeStagedFile(const StagedSet& staged, const std::string& name, const std::string& content,
                     std::string& error)
{
    if (files::createAtomic(staged.path, name, content, error))
        return true;
    error = "cannot write " + staged.path + "/" + name + ": " + error;
    return false;
}

bool stageSet(const std::string& setsDir, const SetFiles& files, StagedSet& staged,
              std::string& error)
{
    std::error_code failed;
    // No error is set when setsDir exists already.
    fs::create_directories(setsDir, failed);
    if (failed) {
        error = "cannot make " + setsDir + ": " + failed.message();
        return false;
    }
    if (!makeHidden(setsDir, stagingPrefix, staged, error)) {
        error = "cannot write in " + setsDir + ": " + error;
        return false;
    }
    for (const auto& [name, content] : files)
        if (!writeStagedFile(staged, name, content, error)) {
            // A failed write removes the whole staging directory, so no half-written set is left.
            discardStaged(staged);
            return false;
        }
    return true;
}

bool commitSet(StagedSet& staged, const std::string& setsDir, const std::string& name, bool replace,
               std::string& error)
{
    std::string target = setsDir + "/" + name;
    // The staged files are synced before the rename that puts them in place.
    files::syncDirectory(staged.path);
    std::string why;
    if (!files::renameDirectory(staged.path, target, replace, setsDir + "/.lock", why)) {
        // A reason of exactly "exists" is worded as a set already installed under that name.
        error = why == "exists" ? "a set named '" + name + "' is installed already"
                                : "cannot rename " + staged.path + " to " + target + ": " + why;
        return false;
    }
    // After an exchange the staged directory holds the set that was replaced.
    if (replace)
        discardStaged(staged);
    unlock(staged);
    return true;
}

bool checkBitmaps(const std::string& dir, const SetFiles& files, std::string& error)
{
    for (const auto& entry : files) {
        const std::string& name = entry.first;
        // Only names ending in ".bmp" are checked; "x.bmp" has size 5 and passes the length test.
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".bmp") != 0)
            continue;
        // Each bitmap is loaded and freed at once: this only tests that loadSprite accepts it.
        SDL_Surface* sprite = loadSprite((dir + "/" + name).c_str());
        if (!sprite) {
            error = "'" + name +
                    "' is not a bitmap the game can draw: " + files::printable(SDL_GetError());
            return false;
        }
        SDL_FreeSurface(sprite);
    }
    return true;
}

void discardStaged(StagedSet& staged)
{
    std::error_code ignored;
    // An empty path means nothing was made, so there is nothing to remove.
    if (!staged.path.empty())
        fs::remove_all(staged.path, ignored);
    unlock(staged);
}

bool removeUserSet(const std::string& setsDir, const std::string& name, std::string& error)
{
    std::string target = setsDir + "/" + name;
    std::error_code failed;
    // symlink_status does not follow a link, so a link with the set's name is not taken for an
    // installed set.
    if (!fs::is_directory(fs::symlink_status(target, failed))) {
        error = "no set named '" + name + "' is installed in " + setsDir;
        return false;
    }
    StagedSet hidden;
    // A rename may replace an empty directory: the hidden one just made.
    if (!makeHidden(setsDir, removalPrefix, hidden, error) ||
        rename(target.c_str(), hidden.path.c_str()) != 0) {
        // A lock still at -1 means makeHidden failed and left its own error; otherwise errno comes
        // from rename.
        error = "cannot remove " + target + ": " + (hidden.lock < 0 ? error : std::strerror(errno));
        // rmdir removes only the empty hidden directory, never one a set was moved into.
        if (hidden.lock >= 0)
            rmdir(hidden.path.c_str());
        unlock(hidden);
        return false;
    }
    // From the rename on, the set sits under a hidden name, so if the process dies before this,
    // clearUnfinished can remove it later.
    discardStaged(hidden);
    files::syncDirectory(setsDir);
    return true;
}
