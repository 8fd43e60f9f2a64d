#include "setinstall.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

const char* const stagingPrefix = ".install-";
const char* const removalPrefix = ".remove-";

std::string reason()
{
    return std::strerror(errno);
}

bool syncPath(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    bool ok = fsync(fd) == 0;
    return close(fd) == 0 && ok;
}

// A hidden directory named for this process: .install-PID-XXXXXX.
bool makeHidden(const std::string& setsDir, const char* prefix, std::string& made)
{
    std::string pattern = setsDir + "/" + prefix + std::to_string(getpid()) + "-XXXXXX";
    if (!mkdtemp(pattern.data()))
        return false;
    made = pattern;
    return true;
}

} // namespace

void clearUnfinished(const std::string& setsDir)
{
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(setsDir, ignored)) {
        std::string name = entry.path().filename().string();
        std::string rest;
        for (const char* prefix : {stagingPrefix, removalPrefix})
            if (name.compare(0, std::strlen(prefix), prefix) == 0)
                rest = name.substr(std::strlen(prefix));
        long pid = std::strtol(rest.c_str(), nullptr, 10);
        if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            fs::remove_all(entry.path(), ignored);
    }
}

bool writeStagedFile(const std::string& staged, const std::string& name, const std::string& content,
                     std::string& error)
{
    std::string path = staged + "/" + name;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    bool ok = fd >= 0;
    for (std::size_t done = 0; ok && done < content.size();) {
        ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += ok ? static_cast<std::size_t>(n) : 0;
    }
    ok = ok && fsync(fd) == 0;
    if (fd >= 0 && close(fd) != 0)
        ok = false;
    if (!ok)
        error = "cannot write " + path + ": " + reason();
    return ok;
}

bool stageSet(const std::string& setsDir, const SetFiles& files, std::string& staged,
              std::string& error)
{
    std::error_code failed;
    fs::create_directories(setsDir, failed);
    if (failed) {
        error = "cannot make " + setsDir + ": " + failed.message();
        return false;
    }
    if (!makeHidden(setsDir, stagingPrefix, staged)) {
        error = "cannot write in " + setsDir + ": " + reason();
        return false;
    }
    chmod(staged.c_str(), 0755);
    for (const auto& [name, content] : files)
        if (!writeStagedFile(staged, name, content, error)) {
            discardStaged(staged);
            return false;
        }
    return true;
}

bool commitSet(const std::string& staged, const std::string& setsDir, const std::string& name,
               bool replace, std::string& error)
{
    std::string target = setsDir + "/" + name;
    if (!syncPath(staged)) {
        error = "cannot write " + staged + ": " + reason();
        return false;
    }
    int done = renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, target.c_str(),
                         replace ? RENAME_EXCHANGE : RENAME_NOREPLACE);
    if (done != 0 && replace && errno == ENOENT)
        done = renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    if (done != 0) {
        error = errno == EEXIST ? "a set named '" + name + "' is installed already"
                                : "cannot rename " + staged + " to " + target + ": " + reason();
        return false;
    }
    // After an exchange the staged directory holds the set that was replaced.
    if (replace)
        discardStaged(staged);
    syncPath(setsDir);
    return true;
}

void discardStaged(const std::string& staged)
{
    std::error_code ignored;
    fs::remove_all(staged, ignored);
}

bool removeUserSet(const std::string& setsDir, const std::string& name, std::string& error)
{
    std::string target = setsDir + "/" + name;
    std::error_code failed;
    if (!fs::is_directory(fs::symlink_status(target, failed))) {
        error = "no set named '" + name + "' is installed in " + setsDir;
        return false;
    }
    std::string hidden;
    // A rename may replace an empty directory: the hidden one just made.
    if (!makeHidden(setsDir, removalPrefix, hidden) ||
        rename(target.c_str(), hidden.c_str()) != 0) {
        error = "cannot remove " + target + ": " + reason();
        if (!hidden.empty())
            rmdir(hidden.c_str());
        return false;
    }
    fs::remove_all(hidden, failed);
    syncPath(setsDir);
    return true;
}
