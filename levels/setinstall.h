// Installing a user's set: written whole into a hidden directory beside the
// installed sets, then renamed into place, so that an install cut short
// leaves no half-written set, only a hidden directory the next one clears.
#ifndef PELLARO_LEVELS_SETINSTALL_H
#define PELLARO_LEVELS_SETINSTALL_H

#include "setfile.h"

#include <string>

// A set being installed: its hidden directory, locked for as long as this
// process has it, so that no other install takes it for debris.
struct StagedSet
{
    std::string path;
    int lock = -1;
};

// Removes what installs and removals that did not finish left behind: hidden
// directories that no running process holds locked.
void clearUnfinished(const std::string& setsDir);

// Writes the files, each synced to disk, into a new hidden directory of
// setsDir (made when missing).
bool stageSet(const std::string& setsDir, const SetFiles& files, StagedSet& staged,
              std::string& error);

// Writes one more file into a staged set.
bool writeStagedFile(const StagedSet& staged, const std::string& name, const std::string& content,
                     std::string& error);

// Renames a staged set to setsDir/name. An installed set of that name is
// refused, or with replace swapped out and removed.
bool commitSet(StagedSet& staged, const std::string& setsDir, const std::string& name, bool replace,
               std::string& error);

// Loads each bitmap of a staged set as the game will, so that a set that
// installs can start.
bool checkBitmaps(const std::string& dir, const SetFiles& files, std::string& error);

void discardStaged(StagedSet& staged);

// Removes setsDir/name: renamed out of sight first, so that it goes at once.
bool removeUserSet(const std::string& setsDir, const std::string& name, std::string& error);

#endif
