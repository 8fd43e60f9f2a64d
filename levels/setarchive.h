// A set as one file to share: a plain POSIX tar archive (ustar) of the set's
// files, with no directory in it. Reading one trusts nothing in it.
#ifndef PELLARO_LEVELS_SETARCHIVE_H
#define PELLARO_LEVELS_SETARCHIVE_H

#include "setfile.h"

#include <ctime>
#include <string>

const int maxArchiveMembers = 1000;
const long maxMemberSize = 1L << 20;
// All the members together: far beyond any set, and a bound on what a
// hostile archive can make the reader hold.
const long maxArchiveContent = 16L << 20;
// The largest archive within those limits: each member's header and the
// padding of its last block, the end blocks, and tar's padding to a 10 KiB record.
const long maxArchiveSize = maxArchiveContent + maxArchiveMembers * 1024L + 22 * 512L;

// The archive of the files, in the order of their names, each owned by root
// with mode 0644 and the given time.
std::string packSetArchive(const SetFiles& files, std::time_t mtime);

// Reads an archive made by packSetArchive or by tar. Refuses, with the reason,
// anything that is not a regular file with a set's name: absolute names, ".."
// and directories, links, devices and FIFOs, extended headers, more than
// maxArchiveMembers members, a member over maxMemberSize, a name twice, a
// damaged or truncated archive.
bool unpackSetArchive(const std::string& archive, SetFiles& files, std::string& error);

#endif
