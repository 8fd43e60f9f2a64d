// A level set as files: set.txt, which names and describes it, the level
// chain, and any bitmaps it brings; where the user's sets are installed.
#ifndef PELLARO_LEVELS_SETFILE_H
#define PELLARO_LEVELS_SETFILE_H

#include <map>
#include <string>
#include <vector>

// set.txt: one "key: value" line each, in UTF-8. Level files are Latin-1, as
// the game draws their titles; a set.txt written before it was UTF-8 may hold
// Latin-1, and reads as that.
struct SetInfo
{
    std::string name;        // for the command line: lower case, no blanks
    std::string title;       // as --list shows it
    std::string description; // one line
    std::string chance;      // the model player's chance of finishing it, as "63%"
};

SetInfo parseSetInfo(const std::string& text);

// The chances of the model's other profiles, one "chance-PROFILE: 12%" line
// each after chance (which stays the typical player's, so that a reader that
// knows only chance reads a newer set.txt as before), by profile name. They
// are kept apart from SetInfo so that a program that rewrites set.txt after
// measuring only chance drops them instead of keeping stale ones.
using ProfileChances = std::map<std::string, std::string>;
ProfileChances parseProfileChances(const std::string& text);

std::string formatSetInfo(const SetInfo& info, const ProfileChances& chances = {});

// Text in UTF-8 from Latin-1 (a level's title, as the game reads it), and back
// for drawing in the game's way; a character Latin-1 lacks becomes '?'.
std::string latin1ToUtf8(const std::string& text);
std::string utf8ToLatin1(const std::string& text);
bool isUtf8(const std::string& text);

// Lower-case letters, digits and '-', starting with a letter or digit, at most
// 40 characters: a name that is safe as a directory and easy to type.
bool isSetName(const std::string& name);

// Whether a file belongs in a set: levelN.txt (N from 1, no leading zero),
// set.txt, or one of the game's eleven bitmaps.
bool isSetMemberName(const std::string& name);

// A set's files by name, with their contents.
using SetFiles = std::map<std::string, std::string>;

// Reads the files of a set from a directory: only those that belong in a set,
// other files are left out. False, with the reason, when one cannot be read.
bool readSetDirectory(const std::string& directory, SetFiles& files, std::string& error);

// The number of levels in the chain from level1.txt.
int chainLength(const SetFiles& files);

// $XDG_DATA_HOME/pellaro/sets, or ~/.local/share/pellaro/sets; empty, with
// the reason, when neither is an absolute path.
std::string userSetsDirectory(std::string* error = nullptr);

// The names of the shipped sets, in their numbered directories.
std::vector<std::string> shippedSetNames(const std::string& setsDir);

#endif
