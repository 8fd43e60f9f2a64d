// The one way every program beside the game reads and writes the user's files:
// whole files replaced atomically, reads that refuse links, FIFOs, devices and
// files past a limit, the XDG places, and text from files made safe to print.
#ifndef PELLARO_LEVELS_FILES_H
#define PELLARO_LEVELS_FILES_H

#include <cstddef>
#include <string>

namespace files {

// ---------------------------------------------------------------- writing
//
// Errors read "what was being done: why", for the caller to put after the
// file's name.

// A file written beside its target under a unique hidden name, flushed to
// disk, not yet in place. Its mode is the target's if there is one, else
// what the umask allows.
struct Pending
{
    std::string dir;
    std::string name;
    std::string temp; // empty once committed or discarded
};

bool writePending(const std::string& dir, const std::string& name, const std::string& content,
                  Pending& pending, std::string& error);
// Renames it over the target, which must be a regular file or nothing; the
// directory is flushed by syncDirectory.
bool commitPending(Pending& pending, std::string& error);
void discardPending(Pending& pending);
void syncDirectory(const std::string& dir);

// Replaces dir/name with content whole: after a crash the file holds either
// the old content or the new one. Only a regular file is replaced: a link, a
// device, a FIFO or a directory at the name is refused and left as it is.
bool writeAtomic(const std::string& dir, const std::string& name, const std::string& content,
                 std::string& error);

// Writes dir/name only when there is no such file (or link) yet, as atomically.
bool createAtomic(const std::string& dir, const std::string& name, const std::string& content,
                  std::string& error);

// Renames a directory to a name that must not exist yet, or exchanges it with
// the directory there (`replace`). Where the file system refuses the flags
// (FUSE, NFS and CIFS answer EINVAL), the same promise is kept by plain
// renames under a lock held on `lockFile`. error is "exists" when the target
// is there and replace is false.
bool renameDirectory(const std::string& from, const std::string& to, bool replace,
                     const std::string& lockFile, std::string& error);

// A new directory with a unique name from `prefix` inside dir, with the mode
// that the umask allows.
bool makeUniqueDirectory(const std::string& dir, const std::string& prefix, std::string& made,
                         std::string& error);

// ---------------------------------------------------------------- reading

// The limits for each kind of file the programs read.
constexpr std::size_t memberLimit = 1 << 20;   // a file of a set: a level, set.txt, a bitmap
constexpr std::size_t progressLimit = 4 << 20; // the player's progress
constexpr std::size_t replayLimit = 16 << 20;  // a recorded game or proof

enum class Links { follow, refuse };

// Reads a regular file whole, never more than limit bytes; a link (when
// refused), a FIFO, a device or a directory is refused before any read.
// false with error "no such file" when there is none, so callers can tell.
bool readRegular(const std::string& path, std::size_t limit, std::string& bytes, std::string& error,
                 Links links = Links::follow);

// ---------------------------------------------------------------- places

// $variable/pellaro, or $HOME/underHome/pellaro when the variable is unset,
// empty or relative, as the XDG rules say. Never "/" nor a relative path:
// with neither an absolute variable nor an absolute HOME, false and an error
// that says so.
bool xdgPlace(const char* variable, const char* underHome, std::string& dir, std::string& error);

// $TMPDIR when it is an absolute path, else /tmp.
std::string temporaryPlace();

// ---------------------------------------------------------------- printing

// Text from a file made safe for a terminal or a window: control characters,
// escape sequences and malformed UTF-8 shown escaped (\x1b, \n, \t, \xNN), and
// cut after `limit` characters with "…".
std::string printable(const std::string& text, std::size_t limit = 200);

} // namespace files

#endif
