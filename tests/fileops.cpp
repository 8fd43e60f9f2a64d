/*
 * Makes the file calls that saving uses fail on demand. Each __wrap_ function asks failsNow
 * whether the shared Faults select this call. If they do, it returns -1 with errno set; otherwise
 * it forwards to the matching __real_ function, following the linker's --wrap convention. A test
 * fills in faults() before the calls under test, and reset() clears the state, counter included,
 * afterwards.
 */
#include "fileops.h"

#include <sys/types.h>

#include <cstdarg>
#include <fcntl.h>

#include <cerrno>
#include <cstdlib>

namespace fileops {

Faults& faults()
{
    // One object for the whole process, created on first use, so tests and wrappers share the same
    // instance.
    static Faults state;
    return state;
}

void reset()
{
    // Assigning a fresh Faults also clears beforeRename and the seen counter, so nothing carries
    // into the next test.
    faults() = Faults();
}

namespace {
bool failsNow(const char* call)
{
    Faults& f = faults();
    // Calls of other kinds are not counted, so at numbers only calls of the chosen kind.
    if (f.call != call)
        return false;
    ++f.seen;
    // With at 2 and times 3, the 1st call passes, the 2nd to 4th fail and the 5th on pass; the
    // defaults fail only the first.
    if (f.seen < f.at || f.seen >= f.at + f.times)
        return false;
    errno = f.error;
    return true;
}
} // namespace

} // namespace fileops

extern "C" {
ssize_t __real_write(int fd, const void* data, size_t size);
int __real_fsync(int fd);
int __real_rename(const char* from, const char* to);
int __real_mkstemp(char* pattern);
int __real_access(const char* path, int mode);
int __real_renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags);
int __real_open(const char* path, int flags, ...);
int __real_link(const char* from, const char* to);

int __wrap_open(const char* path, int flags, ...)
{
    mode_t mode = 0;
    // The mode argument is only passed with these flags; reading it otherwise would take an
    // argument that was never given.
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list rest;
        va_start(rest, flags);
        mode = static_cast<mode_t>(va_arg(rest, int));
        va_end(rest);
    }
    // Only opens that create a file count, so that a fault hits a write.
    if ((flags & O_CREAT) && fileops::failsNow("open"))
        return -1;
    return __real_open(path, flags, mode);
}

int __wrap_link(const char* from, const char* to)
{
    return fileops::failsNow("link") ? -1 : __real_link(from, to);
}

ssize_t __wrap_write(int fd, const void* data, size_t size)
{
    return fileops::failsNow("write") ? -1 : __real_write(fd, data, size);
}

int __wrap_fsync(int fd)
{
    return fileops::failsNow("fsync") ? -1 : __real_fsync(fd);
}

int __wrap_rename(const char* from, const char* to)
{
    // The hook runs before the fault check, so it sees a rename even when that rename is then
    // failed.
    if (fileops::faults().beforeRename)
        fileops::faults().beforeRename(from, to);
    return fileops::failsNow("rename") ? -1 : __real_rename(from, to);
}

int __wrap_renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags)
{
    if (fileops::faults().beforeRename)
        fileops::faults().beforeRename(from, to);
    return fileops::failsNow("rename") ? -1 : __real_renameat2(fromDir, from, toDir, to, flags);
}

int __wrap_access(const char* path, int mode)
{
    return fileops::failsNow("access") ? -1 : __real_access(path, mode);
}

int __wrap_mkstemp(char* pattern)
{
    return fileops::failsNow("mkstemp") ? -1 : __real_mkstemp(pattern);
}
}
