#include "files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace files {

namespace {

std::string because(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

// Sixteen hex digits no other writer will pick: names made this way are
// created with O_EXCL, so a clash costs only a retry.
std::string uniqueSuffix()
{
    unsigned char bytes[8] = {};
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        // Without entropy yet, the clock and the pid differ between tries.
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        unsigned long long mix = static_cast<unsigned long long>(now.tv_nsec) ^
                                 (static_cast<unsigned long long>(getpid()) << 32) ^
                                 static_cast<unsigned long long>(now.tv_sec);
        std::memcpy(bytes, &mix, sizeof bytes);
    }
    char text[17];
    for (int i = 0; i < 8; i++)
        std::snprintf(text + 2 * i, 3, "%02x", bytes[i]);
    return text;
}

bool writeAll(int fd, const std::string& content)
{
    for (std::size_t done = 0; done < content.size();) {
        ssize_t wrote = ::write(fd, content.data() + done, content.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            if (wrote == 0)
                errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

bool fallsBack(int error)
{
    return error == EINVAL || error == ENOSYS || error == ENOTSUP;
}

// Held while a rename that the file system would not do atomically is done
// by steps; every writer that falls back takes the same lock.
struct Lock
{
    int fd = -1;
    explicit Lock(const std::string& path)
    {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
        while (fd >= 0 && flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~Lock()
    {
        if (fd >= 0)
            close(fd);
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
};

bool exists(const std::string& path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

std::string parentOf(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

// ---------------------------------------------------------------- writing

namespace {

// Only a regular file is replaced: a link, a device, a FIFO or a directory
// at the name is the user's, and its kind would be lost.
bool replaceable(const std::string& dir, const std::string& name, std::string& error)
{
    struct stat there;
    if (lstat((dir + "/" + name).c_str(), &there) != 0 || S_ISREG(there.st_mode))
        return true;
    error = std::string("it is ") +
            (S_ISLNK(there.st_mode)                             ? "a link"
             : S_ISDIR(there.st_mode)                           ? "a directory"
             : S_ISFIFO(there.st_mode)                          ? "a FIFO"
             : S_ISCHR(there.st_mode) || S_ISBLK(there.st_mode) ? "a device"
                                                                : "not a regular file") +
            ", which is left as it is";
    return false;
}

} // namespace

bool writePending(const std::string& dir, const std::string& name, const std::string& content,
                  Pending& pending, std::string& error)
{
    pending = Pending{dir, name, ""};
    int fd = -1;
    std::string temp;
    for (int tries = 0; fd < 0 && tries < 100; tries++) {
        temp = dir + "/." + name + "." + uniqueSuffix();
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        error = because("creating a temporary file");
        return false;
    }
    pending.temp = temp;
    struct stat old;
    bool ok = true;
    const char* what = "setting its mode";
    if (stat((dir + "/" + name).c_str(), &old) == 0)
        ok = fchmod(fd, old.st_mode & 07777) == 0;
    if (ok) {
        what = "writing";
        ok = writeAll(fd, content);
    }
    if (ok) {
        what = "flushing to disk";
        ok = fsync(fd) == 0;
    }
    int saved = errno;
    if (close(fd) != 0 && ok) {
        what = "closing";
        saved = errno;
        ok = false;
    }
    if (!ok) {
        errno = saved;
        error = because(what);
        discardPending(pending);
    }
    return ok;
}

bool commitPending(Pending& pending, std::string& error)
{
    if (!replaceable(pending.dir, pending.name, error)) {
        discardPending(pending);
        return false;
    }
    if (std::rename(pending.temp.c_str(), (pending.dir + "/" + pending.name).c_str()) != 0) {
        error = because("replacing the file");
        discardPending(pending);
        return false;
    }
    pending.temp.clear();
    return true;
}

void discardPending(Pending& pending)
{
    if (!pending.temp.empty())
        unlink(pending.temp.c_str());
    pending.temp.clear();
}

void syncDirectory(const std::string& dir)
{
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

bool writeAtomic(const std::string& dir, const std::string& name, const std::string& content,
                 std::string& error)
{
    Pending pending;
    if (!replaceable(dir, name, error) || !writePending(dir, name, content, pending, error) ||
        !commitPending(pending, error))
        return false;
    syncDirectory(dir);
    return true;
}

bool createAtomic(const std::string& dir, const std::string& name, const std::string& content,
                  std::string& error)
{
    Pending pending;
    if (!writePending(dir, name, content, pending, error))
        return false;
    std::string target = dir + "/" + name;
    int done =
        renameat2(AT_FDCWD, pending.temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    // link() never replaces either, and works where the rename flags do not.
    if (done != 0 && fallsBack(errno) && link(pending.temp.c_str(), target.c_str()) == 0)
        done = 0;
    if (done != 0) {
        error = errno == EEXIST ? "it exists already" : because("putting it in place");
        discardPending(pending);
        return false;
    }
    discardPending(pending); // gone already after a rename; the second name after a link
    syncDirectory(dir);
    return true;
}

bool renameDirectory(const std::string& from, const std::string& to, bool replace,
                     const std::string& lockFile, std::string& error)
{
    unsigned flags = replace ? RENAME_EXCHANGE : RENAME_NOREPLACE;
    int done = renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags);
    if (done != 0 && replace && errno == ENOENT)
        done = renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    if (done != 0 && fallsBack(errno)) {
        Lock lock(lockFile);
        if (lock.fd < 0) {
            error = "locking " + lockFile + ": " + std::strerror(errno);
            return false;
        }
        if (!exists(to)) {
            done = std::rename(from.c_str(), to.c_str());
        } else if (!replace) {
            errno = EEXIST;
            done = -1;
        } else {
            // By steps, each a plain rename: the old directory waits under a
            // hidden name that the next install clears, and ends at `from`
            // as an exchange would leave it.
            std::string aside = parentOf(to) + "/.remove-" + uniqueSuffix();
            done = std::rename(to.c_str(), aside.c_str());
            if (done == 0 && std::rename(from.c_str(), to.c_str()) != 0) {
                int saved = errno;
                std::rename(aside.c_str(), to.c_str());
                errno = saved;
                done = -1;
            } else if (done == 0) {
                std::rename(aside.c_str(), from.c_str());
            }
        }
    }
    if (done != 0) {
        error = errno == EEXIST ? "exists" : because("renaming");
        return false;
    }
    syncDirectory(parentOf(to));
    return true;
}

bool makeUniqueDirectory(const std::string& dir, const std::string& prefix, std::string& made,
                         std::string& error)
{
    for (int tries = 0; tries < 100; tries++) {
        std::string path = dir + "/" + prefix + uniqueSuffix();
        if (mkdir(path.c_str(), 0777) == 0) {
            made = path;
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    error = because("making a directory");
    return false;
}

// ---------------------------------------------------------------- reading

bool readRegular(const std::string& path, std::size_t limit, std::string& bytes, std::string& error,
                 Links links)
{
    bytes.clear();
    // O_NONBLOCK so that opening a FIFO does not wait for a writer.
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (links == Links::refuse)
        flags |= O_NOFOLLOW;
    int fd = ::open(path.c_str(), flags, 0);
    if (fd < 0) {
        if (errno == ENOENT)
            error = "no such file";
        else if (errno == ELOOP && links == Links::refuse)
            error = "is a link";
        else
            error = because("opening it");
        return false;
    }
    struct stat status;
    bool ok = fstat(fd, &status) == 0;
    if (!ok) {
        error = because("reading its status");
    } else if (S_ISDIR(status.st_mode)) {
        error = "is a directory";
        ok = false;
    } else if (!S_ISREG(status.st_mode)) {
        error = "is not a regular file";
        ok = false;
    } else if (static_cast<unsigned long long>(status.st_size) > limit) {
        error = "is larger than " + std::to_string(limit) + " bytes";
        ok = false;
    }
    // Read to the limit and one byte past it: the file may grow meanwhile.
    char buffer[65536];
    while (ok) {
        std::size_t room = limit + 1 - bytes.size();
        ssize_t got = ::read(fd, buffer, room < sizeof buffer ? room : sizeof buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got < 0) {
            error = because("reading it");
            ok = false;
        } else if (got == 0) {
            break;
        } else {
            bytes.append(buffer, static_cast<std::size_t>(got));
            if (bytes.size() > limit) {
                error = "is larger than " + std::to_string(limit) + " bytes";
                ok = false;
            }
        }
    }
    close(fd);
    if (!ok)
        bytes.clear();
    return ok;
}

// ---------------------------------------------------------------- places

bool xdgPlace(const char* variable, const char* underHome, std::string& dir, std::string& error)
{
    const char* value = std::getenv(variable);
    if (value && value[0] == '/') {
        dir = std::string(value) + "/pellaro";
        return true;
    }
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') {
        dir = std::string(home) + (std::strcmp(home, "/") == 0 ? "" : "/") + underHome + "/pellaro";
        return true;
    }
    error = std::string("neither $") + variable + " nor $HOME is an absolute path";
    return false;
}

std::string temporaryPlace()
{
    const char* tmp = std::getenv("TMPDIR");
    return tmp && tmp[0] == '/' ? tmp : "/tmp";
}

} // namespace files
