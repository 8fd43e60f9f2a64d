/*
 * Plays a recorded game again over a chain of levels and reports how it ended, and checks a replay
 * against a chain before anything is played. playGame builds one Wall per level and carries a
 * single Play through them, so score and lives pass from level to level. Keys are matched to
 * absolute game frames: the sum of the frames of earlier levels plus the current level's frame.
 * replayFits and replayFrames take a file's declared frame count, -1 for none, beside its keys.
 */
#include "gamereplay.h"

#include <algorithm>
#include <limits>

GameOutcome playGame(const std::vector<ChainLevel>& chain, const Replay& replay, int frameLimit)
{
    GameOutcome outcome;
    std::vector<Wall> walls;
    for (const ChainLevel& level : chain)
        walls.emplace_back(level.level);
    // An empty chain still needs a geometry for the Play, so a default TrapGeometry is used.
    Play play(walls.empty() ? TrapGeometry() : walls.front().geometry);
    std::size_t next = 0;
    int gameFrame = 0;
    bool moreLevels = true;
    // The game's level loop, with its conditions in its order.
    for (std::size_t i = 0; i < chain.size() && moreLevels && play.lives > 0 && !play.quit; i++) {
        startLevel(play, walls[i], chain[i].number);
        moreLevels = chain[i].level.moreLevels;
        if (play.bricksLeft > 0)
            outcome.levelReached = chain[i].number;
        while (play.bricksLeft != 0 && !play.quit && play.lives > 0) {
            // The limit is checked before each frame, so the outcome keeps its unfinished ending;
            // with a limit of 100, 60 earlier frames and play.frame at 40, it returns with frames
            // 100.
            if (gameFrame + play.frame >= frameLimit) {
                outcome.frames = gameFrame + play.frame;
                outcome.score = play.score;
                outcome.lives = play.lives;
                return outcome;
            }
            int frame = gameFrame + play.frame;
            // Keys are read in replay order, and keys for frames already passed are skipped; with
            // keys at frames 5, 5 and 7, frame 5 gets two keys and frame 6 none.
            while (next < replay.size() && replay[next].frame < frame)
                next++;
            std::vector<Key> keys;
            for (; next < replay.size() && replay[next].frame == frame; next++)
                keys.push_back(replay[next].key);
            playFrame(play, walls[i], keys.data(), static_cast<int>(keys.size()));
        }
        gameFrame += play.frame;
        // A level with no breakable bricks is not counted as cleared.
        if (play.bricksLeft == 0 && walls[i].breakable > 0)
            outcome.levelsCleared++;
    }
    // Quitting outranks running out of lives when both hold.
    outcome.ending = play.quit         ? GameEnding::quit
                     : play.lives <= 0 ? GameEnding::outOfLives
                                       : GameEnding::setCleared;
    outcome.frames = gameFrame;
    outcome.score = play.score;
    outcome.lives = play.lives;
    return outcome;
}

bool replayFits(const Replay& replay, long long declaredFrames, long long firstLevel,
                int chainLevels, std::string& why)
{
    if (chainLevels < 1) {
        why = "there is no level to play it on";
        return false;
    }
    if (firstLevel < 1 || firstLevel > chainLevels) {
        why = "it starts on level " + std::to_string(firstLevel) + ", and the set has " +
              std::to_string(chainLevels) + (chainLevels == 1 ? " level" : " levels");
        return false;
    }
    // Starting on level 3 of 5 allows 3 levels, so the last frame must stay below 3 times
    // levelFrameBudget.
    long long levels = chainLevels - firstLevel + 1;
    long long budget = levels * levelFrameBudget;
    // With no keys and no declared count, frames is -1 and always fits.
    long long last = replay.empty() ? -1 : replay.back().frame;
    long long frames = std::max(declaredFrames, last);
    if (frames >= budget) {
        why = "it runs to frame " + std::to_string(frames) + ", past the " +
              std::to_string(budget) + " frames that " + std::to_string(levels) +
              (levels == 1 ? " level" : " levels") + " can take";
        return false;
    }
    return true;
}

int replayFrames(const Replay& replay, long long declaredFrames)
{
    // A declared count is the last frame's number from 0, so 99 gives 100 frames; a last key at
    // frame 41 gives 42.
    long long frames = declaredFrames >= 0 ? declaredFrames + 1
                       : replay.empty()    ? 0
                                           : static_cast<long long>(replay.back().frame) + 1;
    return static_cast<int>(std::min<long long>(frames, std::numeric_limits<int>::max()));
}

std::string describeEnding(GameEnding ending)
{
    switch (ending) {
    case GameEnding::setCleared:
        return "cleared the set";
    case GameEnding::outOfLives:
        return "out of lives";
    case GameEnding::quit:
        return "ended with Escape";
    // unfinished ends up here.
    default:
        return "cut short";
    }
}
