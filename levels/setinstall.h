// Installing a user's set: written whole into a hidden directory beside the
// installed sets, then renamed into place, so that an install cut short
// leaves no half-written set, only a hidden directory the next one clears.
#ifndef PELLARO_LEVELS_SETINSTALL_H
#define PELLARO_LEVELS_SETINSTALL_H

#include "setfile.h"

#include <string>

// Removes what installs and removals that did not finish left behind: hidden
// directories of processes that are no longer running.
void clearUnfinished(const std::string& setsDir);

// Writes the files, each synced to disk, into a new hidden directory of
// setsDir (made when missing) and names it in staged.
bool stageSet(const std::string& setsDir, const SetFiles& files, std::string& staged,
              std::string& error);

// Writes one more file into a staged set.
bool writeStagedFile(const std::string& staged, const std::string& name, const std::string& content,
                     std::string& error);

// Renames a staged set to setsDir/name. An installed set of that name is
// refused, or with replace swapped out and removed.
bool commitSet(const std::string& staged, const std::string& setsDir, const std::string& name,
               bool replace, std::string& error);

void discardStaged(const std::string& staged);

// Removes setsDir/name: renamed out of sight first, so that it goes at once.
bool removeUserSet(const std::string& setsDir, const std::string& name, std::string& error);

#endif
