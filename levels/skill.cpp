/*
 * Turns each level's per-profile figures into a loss chance per profile, then combines a player's
 * outcomes on many levels into how likely each profile is to have played them. levelOdds gives the
 * odds that estimateSkill expects beside each outcome; estimateSkill adds log-likelihoods per
 * profile, scales them into chances, and reads off the likeliest profile, the mean position and
 * its spread.
 */
#include "skill.h"

#include <algorithm>
#include <cmath>

LevelOdds levelOdds(const std::vector<Difficulty>& byProfile)
{
    LevelOdds odds;
    for (int p = 0; p < profileCount; p++) {
        double lost = 0, clears = 0;
        if (p < static_cast<int>(byProfile.size())) {
            const Difficulty& d = byProfile[p];
            clears = d.clears;
            // lostPerClear is infinite where it never cleared: all its balls
            // were lost, and at least one a run.
            lost = d.clears > 0 ? d.lostPerClear * d.clears : d.runs;
        }
        // Missing profiles get 0 lost and 0 clears, so 0.5 / 1 = 0.5. Zero lost over 4 clears
        // gives 0.5 / 5 = 0.1.
        odds.lossChance[p] = (lost + 0.5) / (lost + clears + 1);
    }
    return odds;
}

SkillEstimate estimateSkill(const std::vector<std::pair<LevelOdds, LevelOutcome>>& history)
{
    SkillEstimate estimate;
    double logLikelihood[profileCount] = {};
    for (const auto& level : history) {
        const LevelOutcome& outcome = level.second;
        if (outcome.attempts <= 0 || outcome.ballsLost < 0 || outcome.clears < 0 ||
            outcome.clears > outcome.attempts)
            continue;
        if (outcome.ballsLost == 0 && outcome.clears == 0)
            continue;
        estimate.levels++;
        for (int p = 0; p < profileCount; p++) {
            double q = level.first.lossChance[p];
            // log1p(-q) is log(1 - q), kept accurate when q is small.
            logLikelihood[p] += outcome.ballsLost * std::log(q) + outcome.clears * std::log1p(-q);
        }
    }
    // Normalised from the largest, so that long histories do not underflow.
    double most = logLikelihood[0];
    for (double l : logLikelihood)
        most = std::max(most, l);
    double sum = 0;
    for (int p = 0; p < profileCount; p++)
        sum += estimate.chance[p] = std::exp(logLikelihood[p] - most);
    for (double& chance : estimate.chance)
        chance /= sum;
    double mean = 0, square = 0;
    for (int p = 0; p < profileCount; p++) {
        mean += p * estimate.chance[p];
        square += p * p * estimate.chance[p];
        // Only a strictly larger chance takes over, so equal chances keep typicalProfile.
        if (estimate.chance[p] > estimate.chance[estimate.profile])
            estimate.profile = p;
    }
    estimate.position = mean;
    // Clamped at zero, since rounding can leave the variance slightly negative.
    estimate.spread = std::sqrt(std::max(square - mean * mean, 0.0));
    return estimate;
}
