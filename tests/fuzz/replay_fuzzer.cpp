// Any bytes as a replay: reading must refuse them with a reason or give keys
// in frame order that write and read back the same, and playing them through
// the game's rules on a small chain must end within its frame limit. Read as
// a recorded game, its first level and frames must be refused, or be within
// the chain and its frame budget, before anything is played.
#include "gamereplay.h"
#include "levelfile.h"
#include "progress.h"
#include "replay.h"
#include "scratch.h"

#include <cstdint>
#include <limits>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Replay replay;
    std::string error;
    if (!parseReplay(std::string(reinterpret_cast<const char*>(data), size), replay, error)) {
        if (error.empty())
            fail("a refusal without a reason");
        return 0;
    }
    for (std::size_t i = 0; i < replay.size(); i++)
        if (replay[i].frame < 0 || (i > 0 && replay[i].frame < replay[i - 1].frame))
            fail("keys out of frame order");
    Replay again;
    if (!parseReplay(formatReplay(replay, {std::string(reinterpret_cast<const char*>(data),
                                                       size < 64 ? size : 64)}),
                     again, error) ||
        again != replay)
        fail("what was read does not write and read back the same");

    static const std::vector<ChainLevel> chain = {
        {"level1.txt", readLevelText("One\n1\n1111111111111\n1\n").level, 1},
        {"level2.txt", readLevelText("Two\n2\n0000000000000\n0009999900000\n0\n").level, 2}};
    const int limit = 3000;
    GameOutcome outcome = playGame(chain, replay, limit);
    if (outcome.frames < 0 || outcome.frames > limit || outcome.lives < 0 || outcome.lives > 3 ||
        outcome.levelReached < 0 || outcome.levelReached > 2 || outcome.score < 0)
        fail("a played replay ended outside the game's bounds");

    GameRecord game;
    if (!parseGame(std::string(reinterpret_cast<const char*>(data), size), game, error))
        return 0;
    std::string why;
    int levels = static_cast<int>(chain.size());
    if (!replayFits(game.replay, game.frames, game.startLevel, levels, why)) {
        if (why.empty())
            fail("a replay refused without a reason");
        return 0;
    }
    int frames = replayFrames(game.replay, game.frames);
    if (game.startLevel < 1 || game.startLevel > levels || frames < 0 ||
        frames > (levels - game.startLevel + 1) * levelFrameBudget)
        fail("a replay past its chain or its frame budget was let through");
    return 0;
}
