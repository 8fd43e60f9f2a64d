// Where the installed game lies, for the programs beside it.
#ifndef PELLARO_LEVELS_INSTALLATION_H
#define PELLARO_LEVELS_INSTALLATION_H

#include <string>

// The installed game's files: a directory that holds the sprites and the
// font, and the launcher that plays a pack.
struct Installation
{
    std::string dataDir;  // the installed data, or a build's run directory
    std::string launcher; // the pellaro launcher, or empty when there is none
    std::string setsDir;  // the shipped level sets, numbered from 1
    std::string checker;  // pellaro-levels
    std::string game;     // the game as the launcher plays it
};

// Found from where the running program lies; in a build tree, its run
// directory, as the tree's pellaro-build-tree file names it. Empty paths when
// neither is found.
Installation findInstallation();

#endif
