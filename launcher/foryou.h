// A set made for the player from the home: generated, then installed as
// their own by pellaro-levels --install, as a set of theirs would be.
#ifndef PELLARO_LAUNCHER_FORYOU_H
#define PELLARO_LAUNCHER_FORYOU_H

#include "home.h"
#include "installation.h"

#include <set>
#include <string>

struct ForYou
{
    bool made = false;
    std::string name;    // "for-you-3"
    std::string message; // what came of it, in words for the home
};

// The first name for-you-N (N from 1) that no set in setsDir has, nor any
// set named in `used` (those the player's progress remembers, so that a new
// set never inherits a removed one's progress).
std::string nextForYouName(const std::string& setsDir, const std::set<std::string>& used = {});

// Makes the set with a fresh seed, telling progress how far it has come and
// giving up when progress.stop is set; nothing is left behind when it fails
// or stops.
ForYou makeSetForYou(const Installation& installation, WorkProgress& progress,
                     const std::set<std::string>& used = {}, int levels = 10);

#endif
