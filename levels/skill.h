// The player's skill, read from their own games: which of the model's
// profiles plays the levels as they did.
//
// Each level's figures per profile give the chance that a ball is lost rather
// than the one that clears the level. A player's games on a level are then
// balls lost and clears, and their likelihood under a profile is
// lossChance^lost * (1 - lossChance)^clears. Over the three profiles, with no
// profile favoured before a game is played, the product over the levels gives
// how likely each profile is to have played them: a likelihood over the
// profiles. It was chosen over a one-parameter item response model or
// Glicko-2 because the levels' difficulties are measured per profile already,
// and need no fitting to other players' games, which a game played alone does
// not have; and because a game that tells nothing (Escape at once) then
// changes nothing by itself: it has no ball lost and no clear.
#ifndef PELLARO_LEVELS_SKILL_H
#define PELLARO_LEVELS_SKILL_H

#include "playtest.h"

#include <vector>

// A level as each profile's model played it.
struct LevelOdds
{
    double lossChance[profileCount] = {}; // that a ball is lost before the level is cleared
};

// From the level's figures, one per profile in playerProfiles' order. The
// model's balls lost and clears are counted with half a ball and half a clear
// more (Jeffreys' prior), so that a profile that never lost a ball there is
// very unlikely, not ruled out, to lose one.
LevelOdds levelOdds(const std::vector<Difficulty>& byProfile);

// What the player did on one level, over all their games of it.
struct LevelOutcome
{
    int attempts = 0;  // games that reached it
    int ballsLost = 0; // on it, in all of them
    int clears = 0;    // of those games, the ones that cleared it
};

struct SkillEstimate
{
    int levels = 0;                   // levels that told something
    double chance[profileCount] = {}; // how likely each profile is to have played them
    int profile = typicalProfile;     // the likeliest
    double position = typicalProfile; // between the profiles: 0 newcomer, 2 skilled
    double spread = 0;                // one standard deviation of position
};

// The estimate from the levels played, each with its odds. An outcome that
// cannot be (no attempt, a negative count, more clears than attempts) is a
// damaged record and left out; one with no ball lost and no clear tells
// nothing and changes nothing.
SkillEstimate estimateSkill(const std::vector<std::pair<LevelOdds, LevelOutcome>>& history);

#endif
