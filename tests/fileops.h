// Faults injected into the file calls that saving makes: write, fsync,
// rename and mkstemp are interposed at link time, like the SDL calls.
#ifndef PELLARO_TESTS_FILEOPS_H
#define PELLARO_TESTS_FILEOPS_H

#include <functional>
#include <string>

namespace fileops {

struct Faults
{
    // "write", "fsync", "rename" (rename and renameat2), "open" (an open that
    // creates), "link", "mkstemp" or "access"; empty for none
    std::string call;
    int at = 1;    // the call of that kind, counted from 1, that fails
    int times = 1; // how many calls from there on fail
    int error = 0; // the errno it fails with
    // Called before every rename and renameat2, with the names it is given.
    std::function<void(const char* from, const char* to)> beforeRename;
    int seen = 0; // calls of that kind so far
};

Faults& faults();
void reset();

} // namespace fileops

#endif
