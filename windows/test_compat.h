// The POSIX calls that the in-process tests' harness makes and MinGW lacks,
// for the tests' Windows build alone.
#ifndef PELLARO_WINDOWS_TEST_COMPAT_H
#define PELLARO_WINDOWS_TEST_COMPAT_H

#ifdef __cplusplus
#include <direct.h>
#include <io.h>
#include <process.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

inline int setenv(const char* name, const char* value, int overwrite)
{
    if (!overwrite && std::getenv(name))
        return 0;
    return _putenv_s(name, value) == 0 ? 0 : -1;
}

// Replaces the pattern's trailing XXXXXX and makes the directory.
inline char* mkdtemp(char* pattern)
{
    std::size_t length = std::strlen(pattern);
    if (length < 6 || std::strcmp(pattern + length - 6, "XXXXXX") != 0) {
        errno = EINVAL;
        return nullptr;
    }
    static unsigned seed = static_cast<unsigned>(std::time(nullptr)) ^ (_getpid() << 16);
    const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 1000; attempt++) {
        for (std::size_t i = length - 6; i < length; i++) {
            seed = seed * 1103515245u + 12345u;
            pattern[i] = letters[(seed >> 16) % (sizeof letters - 1)];
        }
        if (_mkdir(pattern) == 0)
            return pattern;
        if (errno != EEXIST)
            return nullptr;
    }
    return nullptr;
}

inline int mkdir(const char* path, int)
{
    return _mkdir(path);
}
#endif

#endif
