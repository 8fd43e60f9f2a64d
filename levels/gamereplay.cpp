#include "gamereplay.h"

GameOutcome playGame(const std::vector<ChainLevel>& chain, const Replay& replay, int frameLimit)
{
    GameOutcome outcome;
    std::vector<Wall> walls;
    for (const ChainLevel& level : chain)
        walls.emplace_back(level.level);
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
            if (gameFrame + play.frame >= frameLimit) {
                outcome.frames = gameFrame + play.frame;
                outcome.score = play.score;
                outcome.lives = play.lives;
                return outcome;
            }
            int frame = gameFrame + play.frame;
            while (next < replay.size() && replay[next].frame < frame)
                next++;
            std::vector<Key> keys;
            for (; next < replay.size() && replay[next].frame == frame; next++)
                keys.push_back(replay[next].key);
            playFrame(play, walls[i], keys.data(), static_cast<int>(keys.size()));
        }
        gameFrame += play.frame;
        if (play.bricksLeft == 0 && walls[i].breakable > 0)
            outcome.levelsCleared++;
    }
    outcome.ending = play.quit         ? GameEnding::quit
                     : play.lives <= 0 ? GameEnding::outOfLives
                                       : GameEnding::setCleared;
    outcome.frames = gameFrame;
    outcome.score = play.score;
    outcome.lives = play.lives;
    return outcome;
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
    default:
        return "cut short";
    }
}
