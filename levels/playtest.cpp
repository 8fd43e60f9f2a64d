/*
 * Replays the game's level loop frame by frame without drawing, so that levels can be solved,
 * measured and put into words. A Wall holds a level's bricks as an indexed table, and a Play holds
 * the state that changes; startLevel resets that state and playFrame advances it one frame through
 * the game's own helpers, then a brick pass and a clip. playReplay feeds recorded keys into
 * playFrame, and playtestChain runs the solver's whole game together with each profile's level and
 * chain measurements as numbered tasks that shareOut hands to threads. The describe, word and read
 * functions turn proofs, difficulties and chances into the text the tools show, and read a chance
 * back from text.
 */
#include "playtest.h"

#include "Brick.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <thread>
#include <unordered_set>

namespace {

const int batTop = screenHeight - batLift;
const Sint16 batAway = -1000; // where the bat cannot meet the ball

// ---------------------------------------------------------------- the frame

int floorDiv(int a, int b)
{
    // Rounds toward minus infinity where C++ division rounds toward zero: floorDiv(-1, 20) gives
    // -((1 + 19) / 20) = -1, while -1 / 20 is 0. This keeps a ball above or left of the wall from
    // landing in row or column 0. It assumes b is positive.
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// The brick pass without its drawing: the first standing brick in table order
// that the ball overlaps takes the frame's one hit.
void strikeBricks(Play& play, const Wall& wall)
{
    const TrapGeometry& g = wall.geometry;
    const SDL_Rect& ball = play.ballRect;
    // The window runs from the cell a brick's height before the ball's top or left edge to the
    // cell under its bottom or right edge, clamped to the table, so only cells whose brick could
    // reach the ball are tested.
    int firstRow = std::max(0, floorDiv(ball.y - wallTop - g.brickH, cellHeight));
    int lastRow = std::min(wallRows - 1, floorDiv(ball.y + ball.h - 1 - wallTop, cellHeight));
    int firstColumn = std::max(0, floorDiv(ball.x - wallLeft - g.brickW, cellWidth));
    int lastColumn = std::min(wallColumns - 1, floorDiv(ball.x + ball.w - 1 - wallLeft, cellWidth));
    for (int r = firstRow; r <= lastRow; r++)
        for (int c = firstColumn; c <= lastColumn; c++) {
            // A cell without a brick holds -1 in the index, and a broken brick has 0 hits left;
            // both are skipped.
            int i = wall.index[r][c];
            // The game's collision test says whether the ball overlaps it.
            if (i < 0 || play.hits[i] == 0 ||
                !hitBrick(ball, wall.rects[i], play.ballDx, play.ballDy))
                continue;
            play.hits[i] = static_cast<std::int8_t>(countHit(play.hits[i]));
            // A brick that takes several hits only counts down here. Only the hit that brings it
            // to 0 lowers bricksLeft and adds its points.
            if (play.hits[i] == 0) {
                play.bricksLeft--;
                play.score += brickPoints(wall.cells[i]);
            }
            // Only one brick is struck per frame. A ball that overlaps two bricks strikes the
            // first one in row-then-column order, and the other is left standing.
            return;
        }
}

// What a blit writes back into its destination: the part of the image that
// lies on the screen.
void clipToScreen(SDL_Rect& rect, int w, int h)
{
    // Example: an image 16 wide at x = -10 keeps its on-screen part, from 0 to 6, so the rectangle
    // becomes x 0, w 6. The next frame starts from this clipped rectangle, just as it would after
    // a blit.
    int left = std::max<int>(rect.x, 0);
    int top = std::max<int>(rect.y, 0);
    int right = std::min(rect.x + w, screenWidth);
    int bottom = std::min(rect.y + h, screenHeight);
    // An image wholly off the screen keeps its position but gets zero size.
    if (right <= left || bottom <= top) {
        rect.w = rect.h = 0;
        return;
    }
    rect.x = static_cast<Sint16>(left);
    rect.y = static_cast<Sint16>(top);
    rect.w = static_cast<Uint16>(right - left);
    rect.h = static_cast<Uint16>(bottom - top);
}

} // namespace

// ---------------------------------------------------------------- the game's state

Wall::Wall(const Level& level, const TrapGeometry& geometry) : geometry(geometry)
{
    for (int r = 0; r < wallRows; r++)
        for (int c = 0; c < wallColumns; c++) {
            // rects and cells grow together, and index points into both. Cells are visited row by
            // row, so the table order is the file's reading order.
            index[r][c] = -1;
            char cell = level.cells[r][c];
            if (!isBrickCell(cell))
                continue;
            index[r][c] = static_cast<int>(rects.size());
            rects.push_back(brickRect(r, c, geometry));
            cells.push_back(cell);
            // Only breakable bricks are counted, because this count becomes bricksLeft and a level
            // ends when it reaches 0.
            if (isBreakableCell(cell))
                breakable++;
        }
}

Play::Play(const TrapGeometry& geometry)
{
    // Only the sizes come from the geometry; startLevel and holdBall place the rectangles.
    ballRect.w = static_cast<Uint16>(geometry.ballW);
    ballRect.h = static_cast<Uint16>(geometry.ballH);
    batRect.w = static_cast<Uint16>(geometry.batW);
    batRect.h = static_cast<Uint16>(geometry.batH);
}

void startLevel(Play& play, const Wall& wall, int number)
{
    // Lives and score are not reset, so a Play that is reused carries them from level to level as
    // the game does. frame restarts at 0, which makes replay frames level-relative.
    centreBat(play.batRect, screenWidth, screenHeight, wall.geometry.batW);
    play.ballHeld = true;
    play.ballOnBat = false;
    play.level = number;
    play.bricksLeft = wall.breakable;
    // Only the first wall.cells.size() entries of hits are set. strikeBricks reads only indexes
    // that the wall's index table gives, so older entries past them are never read.
    for (std::size_t i = 0; i < wall.cells.size(); i++)
        play.hits[i] = static_cast<std::int8_t>(brickHits(wall.cells[i]));
    play.frame = 0;
}

void playFrame(Play& play, const Wall& wall, const Key* keys, int keyCount)
{
    for (int i = 0; i < keyCount; i++)
        applyEvent(eventFor(keys[i]), play.quit, play.batSpeed, play.ballHeld, play.ballOnBat);
    moveBat(play.batRect, play.batSpeed, screenWidth);
    if (play.ballHeld)
        holdBall(play.ballRect, play.ballDy, play.ballOnBat, play.batRect, play.level);
    else if (moveBall(play.ballRect, play.ballDx, play.ballDy, screenWidth, screenHeight))
        loseBall(play.batRect, play.ballHeld, play.ballOnBat, play.lives, screenWidth, screenHeight,
                 wall.geometry.batW);
    // Runs in every frame, whether the ball is held, moved or just lost, as in the game's loop.
    bounceOffBat(play.ballRect, play.batRect, play.ballDx, play.ballDy);
    strikeBricks(play, wall);
    clipToScreen(play.ballRect, wall.geometry.ballW, wall.geometry.ballH);
    // A bat parked at batAway is left unclipped; clipping would pull it back to x 0, where the
    // ball could meet it.
    if (play.batRect.x != batAway)
        clipToScreen(play.batRect, wall.geometry.batW, wall.geometry.batH);
    play.frame++;
}

void playReplay(Play& play, const Wall& wall, const Replay& replay, int frameLimit,
                std::vector<SDL_Rect>* path)
{
    std::size_t next = 0;
    // frameLimit is compared with play.frame, which counts from the level's start, so the limit
    // counts frames from the level's start, not from this call.
    while (!play.isOver() && play.frame < frameLimit) {
        std::size_t first = next;
        // The cursor moves past every event up to the current frame, but only events of exactly
        // this frame are applied. Events for earlier frames are dropped, so the replay must be
        // sorted by frame.
        while (next < replay.size() && replay[next].frame <= play.frame)
            next++;
        std::vector<Key> keys;
        for (std::size_t i = first; i < next; i++)
            if (replay[i].frame == play.frame)
                keys.push_back(replay[i].key);
        playFrame(play, wall, keys.data(), static_cast<int>(keys.size()));
        if (path)
            path->push_back(play.ballRect);
    }
}

// ---------------------------------------------------------------- chains

std::vector<ChainLevel> readChain(const std::string& directory)
{
    std::vector<ChainLevel> chain;
    // The loop stops only when a level says that none follows. Each entry's number is its place in
    // the chain, and a path that is not a regular file gets a default LevelText.
    for (int number = 1;; number++) {
        std::string name = levelFileName(number);
        std::string path = directory + "/" + name;
        struct stat status;
        LevelText read;
        if (stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode))
            read = readLevelFile(path);
        chain.push_back({name, read.level, number});
        if (!read.level.moreLevels)
            return chain;
    }
}

int findProfile(const std::string& name)
{
    for (int p = 0; p < profileCount; p++)
        if (name == playerProfiles[p].name)
            return p;
    return -1;
}

namespace {

std::vector<int> orTypical(const std::vector<int>& profiles)
{
    return profiles.empty() ? std::vector<int>{typicalProfile} : profiles;
}

} // namespace

int chainLength(const std::string& directory)
{
    struct stat status;
    std::string first = directory + "/" + levelFileName(1);
    // Only level1.txt is checked for readability, since the game cannot start without it. The
    // later levels count even when their files cannot be read.
    if (stat(first.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
        access(first.c_str(), R_OK) != 0)
        return 0;
    return static_cast<int>(readChain(directory).size());
}

void shareOut(int count, int threads, const std::function<void(int task)>& task)
{
    std::atomic<int> next(0);
    auto work = [&]() {
        // Threads claim indexes from the shared counter until it passes count, so each task runs
        // once and a slow task does not hold up the others.
        for (int i; (i = next++) < count;)
            task(i);
    };
    std::vector<std::thread> pool;
    // Starts at most count - 1 threads, because the caller works too. With threads = 4 and count =
    // 3, two threads are started; with count 0, none are, and nothing runs.
    for (int t = 1; t < std::min(std::max(threads, 1), count); t++)
        pool.emplace_back(work);
    work();
    for (std::thread& thread : pool)
        thread.join();
}

ChainPlaytest playtestChain(const std::vector<ChainLevel>& chain, int threads,
                            const Progress& progress, bool withModel, const std::vector<int>& asked)
{
    ChainPlaytest result;
    std::vector<int> profiles = orTypical(asked);
    int models = static_cast<int>(profiles.size());
    std::vector<Wall> walls;
    for (const ChainLevel& level : chain)
        walls.emplace_back(level.level);
    // All result slots are sized before any thread starts. Each task then writes only its own
    // slot, and no vector is resized while threads run.
    result.levels.resize(chain.size());
    for (LevelPlaytest& level : result.levels)
        level.byProfile.resize(profiles.size());
    result.chances.resize(profiles.size());

    // The solver's game, level after level as the game carries it on; after a
    // level it could not finish, each later one is tried from a fresh start.
    auto solve = [&]() {
        Play play(walls.empty() ? TrapGeometry() : walls.front().geometry);
        bool whole = true;
        int gameFrame = 0;
        for (std::size_t i = 0; i < chain.size(); i++) {
            // After a failed level, each later level is tried with a fresh Play: three lives,
            // score 0.
            if (!whole)
                play = Play(walls[i].geometry);
            startLevel(play, walls[i], chain[i].number);
            LevelPlaytest& level = result.levels[i];
            level.startFrame = gameFrame;
            // startFrame is still set here, so a level without breakable bricks sits at the frame
            // where the game passes over it.
            if (play.bricksLeft == 0)
                continue; // the game passes it over without a frame
            level.proof = solveLevel(play, walls[i]);
            // Replay events are shifted by the frames already played, so result.replay is one game
            // from level 1. This happens only while the game is unbroken.
            if (whole) {
                for (KeyEvent event : level.proof.replay)
                    result.replay.push_back({event.frame + gameFrame, event.key});
                gameFrame += level.proof.frames;
            }
            // A level the solver cleared with its last life lost still ends the game.
            if (!level.proof.cleared || play.lives <= 0)
                whole = false;
        }
        result.cleared = whole && !chain.empty();
        result.frames = gameFrame;
    };

    // The solver's game, and for each profile each level's model runs and the
    // chain's, shared out over threads. The least skilled loses most balls and
    // plays longest, so its parts are handed out first; each part writes only
    // its own figures, so the results do not depend on the threads.
    std::vector<int> order(profiles.size());
    for (int m = 0; m < models; m++)
        order[m] = m;
    // Profile indexes run from the least to the most skilled, so sorting on them puts the slowest
    // profile first. The sort is stable, so a profile asked twice keeps the order asked.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return profiles[a] < profiles[b]; });
    int levels = static_cast<int>(chain.size());
    int perModel = levels + 1;
    int all = withModel ? 1 + models * perModel : 1;
    std::atomic<int> done(0);
    auto work = [&](int task) {
        if (task == 0) {
            solve();
        } else {
            // Task 0 is the solver. Example with 3 levels: perModel is 4, and task 6 gives
            // order[1] and part 1, the second model's level 1. Part 3 would be that model's chain
            // chance.
            int m = order[(task - 1) / perModel], part = (task - 1) % perModel;
            const PlayerModel& model = playerProfiles[profiles[m]].model;
            if (part < levels)
                result.levels[part].byProfile[m] =
                    measureLevel(walls[part], chain[part].number, levelRuns, model);
            else
                result.chances[m] = chainChance(walls, chainRuns, model);
        }
        // done counts finished tasks from any thread, so progress sees each count from 1 to all
        // once, not always in order.
        int finished = ++done;
        if (progress)
            progress(finished, all);
    };
    shareOut(all, threads, work);
    if (withModel) {
        // m indexes profiles in the order asked, so front() is the first profile asked, not the
        // first in the sorted order. Without the model, these figures keep their defaults.
        for (LevelPlaytest& level : result.levels)
            level.difficulty = level.byProfile.front();
        result.chance = result.chances.front();
    }
    return result;
}

LevelPlaytest playtestLevel(const Level& level, int number, const std::vector<int>& asked)
{
    LevelPlaytest result;
    Wall wall(level);
    Play play(wall.geometry);
    startLevel(play, wall, number);
    // A level without breakable bricks is left unsolved and unmeasured, and byProfile stays empty.
    if (play.bricksLeft == 0)
        return result;
    result.proof = solveLevel(play, wall);
    // solveLevel has moved play to the level's end, but measureLevel starts from the wall and the
    // level number.
    for (int profile : orTypical(asked))
        result.byProfile.push_back(
            measureLevel(wall, number, levelRuns, playerProfiles[profile].model));
    result.difficulty = result.byProfile.front();
    return result;
}

std::string describePlayTime(int frames)
{
    // Rounds to the nearest second: 1525 frames gives (1525 + 25) / 50 = 31 s, shown as "0 min 31
    // s".
    int seconds = (frames + framesPerSecond / 2) / framesPerSecond;
    char text[32];
    std::snprintf(text, sizeof text, "%d min %02d s", seconds / 60, seconds % 60);
    return text;
}

namespace {

std::string plural(long long count, const char* one, const char* many)
{
    // Only a count of exactly 1 takes the singular, so 0 takes the plural.
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string figure(double value, const char* format)
{
    return formatFigure(value, format, "never");
}

} // namespace

std::string formatFigure(double value, const char* format, const char* infinite)
{
    if (std::isinf(value))
        return infinite;
    char text[32];
    // format must take exactly one double.
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string describeProof(const Proof& proof)
{
    if (proof.cleared)
        return "proven finishable: the solver clears it in " + describePlayTime(proof.frames) +
               " of play, " +
               (proof.ballsLost == 0 ? std::string("losing no ball")
                                     : "losing " + plural(proof.ballsLost, "ball", "balls"));
    return "not proven finishable: the solver left " + plural(proof.bricksLeft, "brick", "bricks") +
           " standing after " + describePlayTime(proof.frames) + " of play" +
           (proof.ballsLost > 0 ? ", losing " + plural(proof.ballsLost, "ball", "balls") : "");
}

const char* difficultyWord(double difficulty)
{
    const int last = static_cast<int>(std::size(difficultyBands)) - 1;
    // The first band whose top the value lies under gives the word: 1.5 is not under 0.5 or 1.5
    // but is under 3, so it is "hard". Values from 6 up, and infinity, fall to the last band.
    for (int i = 0; i < last; i++)
        if (difficulty < difficultyBands[i].high)
            return difficultyBands[i].word;
    return difficultyBands[last].word;
}

const char* chanceWord(double chance)
{
    // Judged on the percentage shown beside the word, so that the two agree.
    long percent = std::lround(100 * chance);
    if (percent >= 50)
        return "gentle";
    if (percent >= 20)
        return "fair";
    if (percent >= 1)
        return "hard";
    return "very hard";
}

std::string describeChance(double chance, const char* who)
{
    return std::string(chanceWord(chance)) + ": " + who + " finishes it " +
           std::to_string(std::lround(100 * chance)) + " % of the time";
}

bool readChance(const std::string& text, double& chance)
{
    std::string digits = text;
    // Trailing '%' and spaces are dropped. A '%' is still required somewhere in the text, and the
    // rest must be one to three digits with no sign or leading space: "2%" gives 0.02, "101%" is
    // refused.
    while (!digits.empty() && (digits.back() == '%' || digits.back() == ' '))
        digits.pop_back();
    if (digits.empty() || digits.size() > 3 || text.find('%') == std::string::npos ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    int percent = std::atoi(digits.c_str());
    if (percent > 100)
        return false;
    chance = percent / 100.0;
    return true;
}

std::string describeDifficulty(const Difficulty& d)
{
    // With no clears the figures would be infinite, so the runs are told instead.
    if (d.clears == 0)
        return "difficulty: never, the model player did not clear it in " +
               plural(d.runs, "try", "tries") + " of 10 minutes";
    return "difficulty " + figure(d.difficulty, "%.2f") + " +/- " + figure(d.noise, "%.2f") + ", " +
           difficultyWord(d.difficulty) + ": the model player clears it " +
           figure(100 * d.cleanChance, "%.0f") + "% of the time without losing a ball, loses " +
           figure(d.lostPerClear, "%.2f") + " balls per clear, takes " +
           (std::isinf(d.medianSeconds) ? std::string("over 10 minutes")
                                        : figure(d.medianSeconds, "%.0f") + " s") +
           " (median)";
}
