/*
 * Builds a run directory for one game. stageRun checks the level count, makes a unique directory
 * with mkdtemp, and fills it with blank levels, the given files, sprites and the font. It removes
 * the directory when any step fails. writeNew makes each file, and removeRun deletes the whole
 * directory without reporting errors.
 */
#include "stage.h"

#include "files.h"
#include "levelfile.h"
#include "main.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// A new file in a directory made for this run alone: no other writer, and
// nothing to keep after a crash, so neither a rename nor a flush to disk.
bool writeNew(const std::string& run, const std::string& name, const std::string& bytes,
              std::string& why)
{
    std::string path = run + "/" + name;
    // O_EXCL fails on an existing name, so a name given twice stops staging instead of
    // overwriting. O_NOFOLLOW refuses a symlink.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    bool ok = fd >= 0;
    for (std::size_t done = 0; ok && done < bytes.size();) {
        ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        // An interrupted write is retried.
        if (wrote < 0 && errno == EINTR)
            continue;
        ok = wrote > 0;
        if (ok)
            done += static_cast<std::size_t>(wrote);
    }
    if (!ok)
        why = name + ": " + std::strerror(errno);
    // A close error is reported only when the writes succeeded, so an earlier reason is kept.
    if (fd >= 0 && close(fd) != 0 && ok) {
        why = name + ": " + std::strerror(errno);
        ok = false;
    }
    return ok;
}

} // namespace

std::string stageRun(const std::string& prefix, const RunFiles& files, std::string& error)
{
    // The error names level passedOver + 1, the first level actually played.
    if (files.passedOver < 0 || files.passedOver > mostPassedOver) {
        error = "cannot stage a game from level " + std::to_string(files.passedOver + 1) +
                ": no set has that many levels";
        return "";
    }
    // Only this user's: an author's levels in the making are theirs.
    std::string run = files::temporaryPlace() + "/" + prefix + ".XXXXXX";
    // mkdtemp replaces the XXXXXX in the string itself, so run becomes the real path.
    if (!mkdtemp(run.data())) {
        error = "cannot make a run directory in " + files::temporaryPlace() + ": " +
                std::strerror(errno);
        return "";
    }
    bool ok = true;
    Level passedOver;
    passedOver.moreLevels = true;
    // The same blank level's bytes are written under every passed-over number; a passedOver of 0
    // writes none.
    std::string empty = writeLevel(passedOver, false);
    std::string why;
    for (int n = 1; ok && n <= files.passedOver; n++)
        ok = writeNew(run, levelFileName(n), empty, why);
    // ok && stops further writes after a failure, keeping the first reason in why.
    for (const auto& [name, bytes] : files.files)
        ok = ok && writeNew(run, name, bytes, why);
    for (const char* sprite : spriteFiles) {
        if (!ok)
            break;
        std::string bytes, unread;
        // A sprite that cannot be read is linked from installed instead. With neither source it is
        // left out.
        if (!files.spritesFrom.empty() &&
            files::readRegular(files.spritesFrom + "/" + sprite, files::memberLimit, bytes, unread))
            ok = writeNew(run, sprite, bytes, why);
        else if (!files.installed.empty())
            ok = symlink((files.installed + "/" + sprite).c_str(), (run + "/" + sprite).c_str()) ==
                 0;
    }
    if (ok && !files.installed.empty())
        ok = symlink((files.installed + "/VeraMono.ttf").c_str(),
                     (run + "/VeraMono.ttf").c_str()) == 0;
    if (!ok) {
        error = "cannot stage the game in " + run + (why.empty() ? "" : ": " + why);
        // Staging is all or nothing: the partly filled directory is deleted.
        removeRun(run);
        return "";
    }
    return run;
}

void removeRun(const std::string& run)
{
    std::error_code error;
    // The error_code overload keeps removal from throwing.
    if (!run.empty())
        fs::remove_all(run, error);
}
