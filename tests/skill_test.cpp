// The player's skill from their games: a hand-worked case, histories played
// by the model at each profile on the shipped levels, and records that tell
// nothing or are damaged.
#include "skill.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

TEST(Skill, weighsTheProfilesByHowLikelyEachMadeTheGames)
{
    LevelOdds odds;
    odds.lossChance[0] = 0.5;
    odds.lossChance[1] = 0.25;
    odds.lossChance[2] = 0.1;
    // One ball lost and one clear: 0.5 * 0.5, 0.25 * 0.75 and 0.1 * 0.9, or
    // 0.25, 0.1875 and 0.09 of 0.5275.
    SkillEstimate e = estimateSkill({{odds, {1, 1, 1}}});
    EXPECT_NEAR(e.chance[0], 0.25 / 0.5275, 1e-12);
    EXPECT_NEAR(e.chance[1], 0.1875 / 0.5275, 1e-12);
    EXPECT_NEAR(e.chance[2], 0.09 / 0.5275, 1e-12);
    EXPECT_EQ(e.profile, 0);
    EXPECT_EQ(e.levels, 1);
    // Three clears without a loss: 0.125, 0.421875 and 0.729.
    e = estimateSkill({{odds, {3, 0, 3}}});
    EXPECT_EQ(e.profile, 2);
    EXPECT_NEAR(e.chance[2], 0.729 / 1.275875, 1e-12);
    EXPECT_NEAR(e.position, (0.421875 + 2 * 0.729) / 1.275875, 1e-12);

    // Nothing played: each profile as likely as the others, the typical one named.
    e = estimateSkill({});
    EXPECT_EQ(e.profile, typicalProfile);
    EXPECT_EQ(e.levels, 0);
    EXPECT_NEAR(e.chance[0], 1.0 / 3, 1e-12);
    EXPECT_NEAR(e.spread, std::sqrt(2.0 / 3), 1e-12);

    // A level the model never lost a ball on, in 128 clears: a profile that
    // loses one there is unlikely, not impossible: 0.5 / 129.
    Difficulty never;
    never.runs = never.clears = 128;
    Difficulty half = never;
    half.lostPerClear = 1; // 128 lost
    LevelOdds measured = levelOdds({half, never, never});
    EXPECT_NEAR(measured.lossChance[0], 128.5 / 257, 1e-12);
    EXPECT_NEAR(measured.lossChance[1], 0.5 / 129, 1e-12);
    Difficulty stuck;
    stuck.runs = 128;
    stuck.lostPerClear = std::numeric_limits<double>::infinity();
    EXPECT_NEAR(levelOdds({stuck, never, never}).lossChance[0], 128.5 / 129, 1e-12);
}

TEST(Skill, gamesThatTellNothingOrAreDamagedDoNotMoveIt)
{
    LevelOdds odds;
    odds.lossChance[0] = 0.6;
    odds.lossChance[1] = 0.3;
    odds.lossChance[2] = 0.05;
    std::vector<std::pair<LevelOdds, LevelOutcome>> history = {{odds, {2, 3, 1}},
                                                               {odds, {1, 0, 1}}};
    SkillEstimate before = estimateSkill(history);
    const LevelOutcome odd[] = {
        {1, 0, 0},  // Escape at once
        {5, 0, 0},  // five games left at once
        {0, 4, 0},  // balls lost in no game: damaged
        {0, 0, 0},  // a game killed before it reached the level
        {1, -2, 0}, // a negative count
        {1, 0, 2},  // more clears than games
        {2, 1, -1},
    };
    for (const LevelOutcome& outcome : odd) {
        std::vector<std::pair<LevelOdds, LevelOutcome>> more = history;
        more.push_back({odds, outcome});
        more.insert(more.begin(), {odds, outcome});
        SkillEstimate after = estimateSkill(more);
        for (int p = 0; p < profileCount; p++)
            EXPECT_EQ(after.chance[p], before.chance[p])
                << outcome.attempts << " " << outcome.ballsLost << " " << outcome.clears;
        EXPECT_EQ(after.levels, before.levels);
    }
    // Only damaged games: nothing known, the typical profile.
    std::vector<std::pair<LevelOdds, LevelOutcome>> damaged;
    for (const LevelOutcome& outcome : odd)
        damaged.push_back({odds, outcome});
    SkillEstimate none = estimateSkill(damaged);
    EXPECT_EQ(none.levels, 0);
    EXPECT_EQ(none.profile, typicalProfile);
}

// Histories played by the model itself at each profile, on levels drawn from
// all the shipped sets, with seeds apart from those that measured the levels:
// after 8 levels the estimate names the profile that played them at least 9
// times in 10, and it grows surer as levels are added.
TEST(Skill, namesTheProfileThatPlayedSyntheticHistories)
{
    struct Known
    {
        Wall wall;
        int number;
        LevelOdds odds;
    };
    std::vector<Known> levels;
    for (const char* set : {"1", "2", "3", "4"})
        for (const ChainLevel& level : readChain(std::string(PELLARO_SETS_DIR) + "/" + set)) {
            Wall wall(level.level);
            std::vector<Difficulty> byProfile;
            for (int p = 0; p < profileCount; p++)
                byProfile.push_back(
                    measureLevel(wall, level.number, levelRuns, playerProfiles[p].model));
            levels.push_back({wall, level.number, levelOdds(byProfile)});
        }
    ASSERT_GE(levels.size(), 40u);

    const int histories = 200;
    const int lengths[] = {2, 4, 8, 16};
    for (int p = 0; p < profileCount; p++) {
        int named[4] = {};
        double spread[4] = {}, truth[4] = {};
        for (int h = 0; h < histories; h++) {
            Chance draw(0xd1ce0000ull + static_cast<std::uint64_t>(1000 * p + h));
            std::vector<std::pair<LevelOdds, LevelOutcome>> history;
            for (int k = 0; k < 4; k++) {
                while (static_cast<int>(history.size()) < lengths[k]) {
                    const Known& level =
                        levels[draw.uniform(0, static_cast<int>(levels.size()) - 1)];
                    Play play(level.wall.geometry);
                    play.lives = 1 << 30;
                    startLevel(play, level.wall, level.number);
                    Chance chance(draw.next());
                    Attempt a = playAsModel(play, level.wall, chance, playerProfiles[p].model);
                    history.push_back({level.odds, {1, a.ballsLost, a.cleared ? 1 : 0}});
                }
                SkillEstimate e = estimateSkill(history);
                named[k] += e.profile == p;
                spread[k] += e.spread / histories;
                truth[k] += e.chance[p] / histories;
            }
        }
        const char* name = playerProfiles[p].name;
        EXPECT_GE(named[2], 180) << name << ": named in " << named[2] << " of 200 after 8 levels";
        for (int k = 1; k < 4; k++) {
            EXPECT_LT(spread[k], spread[k - 1]) << name << ", " << lengths[k] << " levels";
            EXPECT_GT(truth[k], truth[k - 1]) << name << ", " << lengths[k] << " levels";
        }
    }
}

} // namespace
