#include "playtest.h"

#include "Brick.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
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
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// The brick pass without its drawing: the first standing brick in table order
// that the ball overlaps takes the frame's one hit.
void strikeBricks(Play& play, const Wall& wall)
{
    const TrapGeometry& g = wall.geometry;
    const SDL_Rect& ball = play.ballRect;
    int firstRow = std::max(0, floorDiv(ball.y - wallTop - g.brickH, cellHeight));
    int lastRow = std::min(wallRows - 1, floorDiv(ball.y + ball.h - 1 - wallTop, cellHeight));
    int firstColumn = std::max(0, floorDiv(ball.x - wallLeft - g.brickW, cellWidth));
    int lastColumn = std::min(wallColumns - 1, floorDiv(ball.x + ball.w - 1 - wallLeft, cellWidth));
    for (int r = firstRow; r <= lastRow; r++)
        for (int c = firstColumn; c <= lastColumn; c++) {
            int i = wall.index[r][c];
            // The game's collision test says whether the ball overlaps it.
            if (i < 0 || play.hits[i] == 0 ||
                !hitBrick(ball, wall.rects[i], play.ballDx, play.ballDy))
                continue;
            play.hits[i] = static_cast<std::int8_t>(countHit(play.hits[i]));
            if (play.hits[i] == 0) {
                play.bricksLeft--;
                play.score += brickPoints(wall.cells[i]);
            }
            return;
        }
}

// What a blit writes back into its destination: the part of the image that
// lies on the screen.
void clipToScreen(SDL_Rect& rect, int w, int h)
{
    int left = std::max<int>(rect.x, 0);
    int top = std::max<int>(rect.y, 0);
    int right = std::min(rect.x + w, screenWidth);
    int bottom = std::min(rect.y + h, screenHeight);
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
            index[r][c] = -1;
            char cell = level.cells[r][c];
            if (!isBrickCell(cell))
                continue;
            index[r][c] = static_cast<int>(rects.size());
            rects.push_back({static_cast<Sint16>(wallLeft + cellWidth * c),
                             static_cast<Sint16>(wallTop + cellHeight * r),
                             static_cast<Uint16>(geometry.brickW),
                             static_cast<Uint16>(geometry.brickH)});
            cells.push_back(cell);
            if (isBreakableCell(cell))
                breakable++;
        }
}

Play::Play(const TrapGeometry& geometry)
{
    ballRect.w = static_cast<Uint16>(geometry.ballW);
    ballRect.h = static_cast<Uint16>(geometry.ballH);
    batRect.w = static_cast<Uint16>(geometry.batW);
    batRect.h = static_cast<Uint16>(geometry.batH);
}

void startLevel(Play& play, const Wall& wall, int number)
{
    centreBat(play.batRect, screenWidth, screenHeight, wall.geometry.batW);
    play.ballHeld = true;
    play.ballOnBat = false;
    play.level = number;
    play.bricksLeft = wall.breakable;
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
    bounceOffBat(play.ballRect, play.batRect, play.ballDx, play.ballDy);
    strikeBricks(play, wall);
    clipToScreen(play.ballRect, wall.geometry.ballW, wall.geometry.ballH);
    if (play.batRect.x != batAway)
        clipToScreen(play.batRect, wall.geometry.batW, wall.geometry.batH);
    play.frame++;
}

void playReplay(Play& play, const Wall& wall, const Replay& replay, int frameLimit,
                std::vector<SDL_Rect>* path)
{
    std::size_t next = 0;
    while (!play.isOver() && play.frame < frameLimit) {
        std::size_t first = next;
        while (next < replay.size() && replay[next].frame <= play.frame)
            next++;
        Key keys[16];
        int count = 0;
        for (std::size_t i = first; i < next; i++)
            if (replay[i].frame == play.frame && count < 16)
                keys[count++] = replay[i].key;
        playFrame(play, wall, keys, count);
        if (path)
            path->push_back(play.ballRect);
    }
}

// ---------------------------------------------------------------- the solver

namespace {

// One bat move: from the frame `from` the bat goes from one place to another,
// then the ball is launched at `space` (or -1 for a catch).
struct Move
{
    int from;
    int batFrom, batTo;
    int space = -1;
    int batSpeed = 0; // the bat's speed before the move, as the keys left it
};

// A point of the search: the ball about to reach the bat's line in the next
// frame (or held, waiting to be launched), and how it got here.
struct Node
{
    Play state;
    bool launch = false;
    int batX = 0;     // the real bat's place
    int batFree = 0;  // the first frame at which it may move again
    int batSpeed = 0; // the real bat's speed
    int losses = 0;
    int parent = -1;
    Move move{0, 0, 0};
    int hitsLeft = 0;
    bool cleared = false;
};

int hitsLeft(const Play& play, const Wall& wall)
{
    int sum = 0;
    for (std::size_t i = 0; i < wall.cells.size(); i++)
        if (play.hits[i] > 0)
            sum += play.hits[i];
    return sum;
}

std::uint64_t stateHash(const Node& node, const Wall& wall)
{
    const Play& p = node.state;
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&h](std::uint64_t v) {
        h ^= v;
        h *= 1099511628211ull;
    };
    mix(static_cast<std::uint64_t>(p.ballRect.x + 0x10000));
    mix(static_cast<std::uint64_t>(p.ballRect.y + 0x10000));
    mix(static_cast<std::uint64_t>(p.ballDx + 64));
    mix(static_cast<std::uint64_t>(p.ballDy + 64));
    mix(static_cast<std::uint64_t>(node.batX));
    mix(node.launch ? 1 : 2);
    for (std::size_t i = 0; i < wall.cells.size(); i++)
        mix(static_cast<std::uint64_t>(p.hits[i] + 2));
    return h;
}

class Solver
{
  public:
    Solver(const Play& start, const Wall& wall) : wall(wall), start(start)
    {
        maxBatX = screenWidth - batTravelWidth;
    }

    Proof solve();

  private:
    void expand(const Node& node, int self, std::vector<Node>& children);
    void fly(Node& child);
    void dropBall(const Node& node, int self, std::vector<Node>& children);
    Replay replayOf(int last) const;

    const Wall& wall;
    Play start;
    int maxBatX;
    std::vector<Node> nodes; // every node kept, for the way back
    long long work = 0;
};

// Flies the ball with no bat until it is about to reach the bat's line, the
// level is cleared, or the budget of game time is spent.
void Solver::fly(Node& child)
{
    Play& p = child.state;
    p.batRect.x = batAway;
    while (!p.isOver() && p.frame < levelFrameBudget) {
        if (!p.ballHeld && p.ballDy > 0 && p.ballRect.y + p.ballDy + ballExtent >= batTop)
            break;
        playFrame(p, wall);
        work++;
    }
    child.cleared = p.bricksLeft == 0;
    child.hitsLeft = hitsLeft(p, wall);
}

// The bat's places, in steps of its speed from where it stands, that it can
// reach in `frames` frames.
void Solver::expand(const Node& node, int self, std::vector<Node>& children)
{
    if (node.launch) {
        // Any place along the bottom: the ball waits on the bat.
        for (int x = node.batX % batStep; x <= maxBatX; x += batStep) {
            int steps = std::abs(x - node.batX) / batStep;
            Node child = node;
            child.parent = self;
            child.launch = false;
            child.move = {node.state.frame, node.batX, x, node.state.frame + std::max(steps, 1),
                          node.batSpeed};
            // Played for real: the keys move the bat, and Space launches.
            Play& p = child.state;
            Key keys[2];
            int frame = node.state.frame;
            while (p.ballHeld && !p.isOver()) {
                int count = 0;
                if (frame == child.move.from) {
                    if (steps > 0)
                        keys[count++] = x > node.batX ? Key::right : Key::left;
                    else if (node.batSpeed != 0)
                        keys[count++] = Key::release;
                }
                if (steps > 0 && frame == child.move.from + steps)
                    keys[count++] = Key::release;
                if (frame == child.move.space)
                    keys[count++] = Key::space;
                playFrame(p, wall, keys, count);
                work++;
                frame++;
            }
            child.batX = x;
            child.batSpeed = 0;
            child.batFree = frame;
            fly(child);
            children.push_back(child);
        }
        return;
    }

    // The ball reaches the bat's line in the next frame, at ball.x.
    SDL_Rect ball = node.state.ballRect;
    int dx = node.state.ballDx, dy = node.state.ballDy;
    moveBall(ball, dx, dy, screenWidth, screenHeight);
    int reach = batStep * (node.state.frame - node.batFree + 1);
    bool caught = false;
    // Sorted from the nearest: each speed the bat can give, from its nearest place.
    std::vector<int> places;
    for (int x = node.batX % batStep; x <= maxBatX; x += batStep)
        if (ball.x >= x && ball.x + ball.w <= x + node.state.batRect.w &&
            std::abs(x - node.batX) <= reach)
            places.push_back(x);
    std::sort(places.begin(), places.end(),
              [&](int a, int b) { return std::abs(a - node.batX) < std::abs(b - node.batX); });
    std::vector<int> speedsGiven;
    for (int x : places) {
        Node child = node;
        child.parent = self;
        Play& p = child.state;
        p.batRect.x = static_cast<Sint16>(x);
        p.batRect.w = node.state.batRect.w;
        p.batSpeed = 0;
        playFrame(p, wall);
        work++;
        if (p.ballDy >= 0)
            continue;
        if (std::find(speedsGiven.begin(), speedsGiven.end(), p.ballDx) != speedsGiven.end())
            continue;
        speedsGiven.push_back(p.ballDx);
        caught = true;
        child.move = {node.batFree, node.batX, x, -1, node.batSpeed};
        child.batX = x;
        child.batSpeed = 0;
        child.batFree = node.state.frame + 1;
        fly(child);
        children.push_back(child);
    }
    if (!caught)
        dropBall(node, self, children);
}

// No place of the bat meets the ball where it first reaches the bat's line. It
// is lost, unless the bat where it stands meets it a frame later.
void Solver::dropBall(const Node& node, int self, std::vector<Node>& children)
{
    Node child = node;
    child.parent = self;
    child.move = {node.batFree, node.batX, node.batX, -1, node.batSpeed};
    Play& p = child.state;
    p.batRect.x = static_cast<Sint16>(node.batX);
    p.batSpeed = 0;
    while (!p.ballHeld && p.ballDy > 0 && !p.isOver()) {
        playFrame(p, wall);
        work++;
    }
    if (p.isOver() && p.bricksLeft != 0)
        return;
    if (!p.ballHeld) {
        child.batFree = p.frame;
        fly(child);
        children.push_back(child);
        return;
    }
    child.losses++;
    child.launch = true;
    child.batX = p.batRect.x;
    child.batSpeed = 0;
    child.batFree = p.frame;
    child.hitsLeft = hitsLeft(p, wall);
    children.push_back(child);
}

// The keys of the moves on the way to a node.
Replay Solver::replayOf(int last) const
{
    std::vector<Move> moves;
    for (int n = last; nodes[n].parent >= 0; n = nodes[n].parent)
        moves.push_back(nodes[n].move);
    std::reverse(moves.begin(), moves.end());
    Replay replay;
    for (const Move& move : moves) {
        int steps = std::abs(move.batTo - move.batFrom) / batStep;
        if (steps > 0) {
            replay.push_back({move.from, move.batTo > move.batFrom ? Key::right : Key::left});
            replay.push_back({move.from + steps, Key::release});
        } else if (move.space >= 0 && move.batSpeed != 0) {
            replay.push_back({move.from, Key::release});
        }
        if (move.space >= 0)
            replay.push_back({move.space, Key::space});
    }
    std::stable_sort(replay.begin(), replay.end(),
                     [](const KeyEvent& a, const KeyEvent& b) { return a.frame < b.frame; });
    return replay;
}

const int beamWidth = 24;
const long long searchBudget = 6000000; // simulated frames, about a second here

Proof Solver::solve()
{
    Proof proof;
    Node root;
    root.state = start;
    root.launch = true;
    root.batX = start.batRect.x;
    root.batSpeed = start.batSpeed;
    root.batFree = start.frame;
    root.hitsLeft = hitsLeft(start, wall);
    nodes.push_back(root);

    std::unordered_set<std::uint64_t> seen;
    std::vector<int> beam = {0};
    int best = 0;
    int done = -1;
    while (!beam.empty() && work < searchBudget) {
        std::vector<Node> children;
        for (int n : beam) {
            Node node = nodes[n];
            expand(node, n, children);
        }
        std::vector<int> next;
        for (Node& child : children) {
            if (child.state.frame >= levelFrameBudget && !child.cleared)
                continue;
            if (!child.cleared && !seen.insert(stateHash(child, wall)).second)
                continue;
            nodes.push_back(std::move(child));
            next.push_back(static_cast<int>(nodes.size()) - 1);
        }
        auto better = [&](int a, int b) {
            const Node& x = nodes[a];
            const Node& y = nodes[b];
            if (x.losses != y.losses)
                return x.losses < y.losses;
            if (x.hitsLeft != y.hitsLeft)
                return x.hitsLeft < y.hitsLeft;
            return x.state.frame < y.state.frame;
        };
        std::sort(next.begin(), next.end(), better);
        for (int n : next)
            if (nodes[n].cleared && (done < 0 || better(n, done)))
                done = n;
        if (done >= 0)
            break;
        if (next.size() > beamWidth)
            next.resize(beamWidth);
        if (!next.empty() && better(next.front(), best))
            best = next.front();
        beam = next;
    }
    proof.work = work;

    // The proof is the game played with the keys, not the search's picture of it.
    int last = done >= 0 ? done : best;
    proof.replay = replayOf(last);
    Play play = start;
    playReplay(play, wall, proof.replay, levelFrameBudget);
    proof.cleared = play.bricksLeft == 0 && play.lives > 0;
    proof.frames = play.frame;
    proof.ballsLost = start.lives - play.lives;
    proof.bricksLeft = play.bricksLeft;
    while (!proof.replay.empty() && proof.replay.back().frame >= play.frame)
        proof.replay.pop_back();
    return proof;
}

} // namespace

Proof solveLevel(Play& play, const Wall& wall)
{
    Play start = play;
    start.frame = 0;
    Solver solver(start, wall);
    Proof proof = solver.solve();
    playReplay(play, wall, proof.replay, levelFrameBudget);
    return proof;
}

// ---------------------------------------------------------------- the model player

std::uint64_t Chance::next()
{
    // splitmix64: small, fast, and the same everywhere.
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

int Chance::uniform(int low, int high)
{
    return low + static_cast<int>(next() % static_cast<std::uint64_t>(high - low + 1));
}

double Chance::normal()
{
    // Box and Muller, from two uniform draws in (0, 1].
    double u = (static_cast<double>(next() >> 11) + 1) / 9007199254740992.0;
    double v = static_cast<double>(next() >> 11) / 9007199254740992.0;
    return std::sqrt(-2 * std::log(u)) * std::cos(2 * M_PI * v);
}

namespace {

// Where a ball seen at x, y moving dx, dy comes down to the bat's line, if it
// flies straight on and folds off the side walls; the bricks are not foreseen.
int foreseeLanding(int x, int y, int dx, int dy)
{
    int frames = dy > 0 ? (batTop - ballExtent - y) / dy : 0;
    long span = screenWidth - ballExtent;
    long at = x + static_cast<long>(dx) * std::max(frames, 0);
    at %= 2 * span;
    if (at < 0)
        at += 2 * span;
    return static_cast<int>(at <= span ? at : 2 * span - at);
}

struct Seen
{
    Sint16 x, y;
    Sint8 dx, dy;
    bool held;
};

} // namespace

Attempt playAsModel(Play& play, const Wall& wall, Chance& chance, const PlayerModel& model)
{
    Attempt attempt;
    const int maxBatX = screenWidth - batTravelWidth;
    const int memory = 64;
    Seen seen[memory];
    int livesBefore = play.lives;
    int launchAt = -1;
    int nextDecision = 0;
    int corrections = 0;
    int aim = 0;
    int want = play.batRect.x;
    double error = 0;
    bool wasFalling = false;

    while (!play.isOver() && play.frame < levelFrameBudget) {
        int frame = play.frame;
        seen[frame % memory] = {play.ballRect.x, play.ballRect.y, static_cast<Sint8>(play.ballDx),
                                static_cast<Sint8>(play.ballDy), play.ballHeld};
        Key keys[2];
        int count = 0;
        if (play.ballHeld) {
            if (play.batSpeed != 0)
                keys[count++] = Key::release;
            if (launchAt < 0)
                launchAt = frame + chance.uniform(model.launchWait[0], model.launchWait[1]);
            if (frame >= launchAt && play.ballOnBat) {
                keys[count++] = Key::space;
                launchAt = -1;
            }
        } else {
            if (frame >= nextDecision) {
                // What the eye saw a reaction time ago.
                const Seen& s = seen[std::max(frame - model.reactionFrames, 0) % memory];
                bool falling = !s.held && s.dy > 0;
                if (falling && !wasFalling) {
                    error = chance.normal() * model.placementError;
                    aim = chance.uniform(-model.aimSpread, model.aimSpread);
                }
                wasFalling = falling;
                int target = falling ? foreseeLanding(s.x, s.y, s.dx, s.dy) : s.x;
                want = target + ballExtent / 2 - play.batRect.w / 2 - aim +
                       static_cast<int>(std::lround(error));
                want = std::clamp(want, 0, maxBatX);
                nextDecision = frame + model.correctionFrames[corrections++ % 2];
            }
            // A movement is planned to end at its goal; only its start waits for a decision.
            int away = want - play.batRect.x;
            int speed = away > batStep / 2 ? batStep : away < -batStep / 2 ? -batStep : 0;
            bool decided = frame + model.correctionFrames[(corrections + 1) % 2] == nextDecision;
            if (speed != play.batSpeed && (speed == 0 || decided))
                keys[count++] = speed > 0 ? Key::right : speed < 0 ? Key::left : Key::release;
        }
        playFrame(play, wall, keys, count);
        if (play.ballHeld && launchAt < 0 && play.lives < livesBefore - attempt.ballsLost) {
            attempt.ballsLost = livesBefore - play.lives;
            wasFalling = false;
        }
    }
    attempt.ballsLost = livesBefore - play.lives;
    attempt.cleared = play.bricksLeft == 0;
    attempt.frames = play.frame;
    return attempt;
}

namespace {

const int unlimitedLives = 1 << 30;

std::uint64_t seedOf(int run)
{
    return 0x5eed0000ull + static_cast<std::uint64_t>(run);
}

} // namespace

Difficulty measureLevel(const Wall& wall, int number, int runs, const PlayerModel& model)
{
    std::vector<Attempt> attempts;
    for (int run = 0; run < runs; run++) {
        Play play(wall.geometry);
        play.lives = unlimitedLives;
        startLevel(play, wall, number);
        Chance chance(seedOf(run));
        attempts.push_back(playAsModel(play, wall, chance, model));
    }

    const double endless = std::numeric_limits<double>::infinity();
    auto isClean = [](const Attempt& a) { return a.cleared && a.ballsLost == 0; };
    Difficulty d;
    d.runs = runs;
    int lost = 0, clean = 0;
    std::vector<double> seconds;
    for (const Attempt& attempt : attempts) {
        lost += attempt.ballsLost;
        d.clears += attempt.cleared;
        clean += isClean(attempt);
        seconds.push_back(attempt.cleared ? static_cast<double>(attempt.frames) / framesPerSecond
                                          : endless);
    }
    d.cleanChance = runs > 0 ? static_cast<double>(clean) / runs : 0;
    d.lostPerClear = d.clears > 0 ? static_cast<double>(lost) / d.clears : endless;
    if (!seconds.empty()) {
        std::sort(seconds.begin(), seconds.end());
        std::size_t n = seconds.size();
        d.medianSeconds = n % 2 ? seconds[n / 2] : (seconds[n / 2 - 1] + seconds[n / 2]) / 2;
    }
    // The time is left out: a long level is tedious rather than hard, and what
    // makes it hard, losing balls, is counted already.
    d.difficulty = d.lostPerClear + (1 - d.cleanChance);

    // Two standard errors of that figure, from how much each run moves it.
    d.noise = endless;
    if (d.clears > 0 && runs > 1) {
        double clearShare = static_cast<double>(d.clears) / runs, sum = 0;
        for (const Attempt& attempt : attempts) {
            double moved = (attempt.ballsLost - d.lostPerClear * attempt.cleared) / clearShare -
                           (isClean(attempt) - d.cleanChance);
            sum += moved * moved;
        }
        d.noise = 2 * std::sqrt(sum / runs / (runs - 1));
    }
    return d;
}

// ---------------------------------------------------------------- chains

std::vector<ChainLevel> readChain(const std::string& directory)
{
    std::vector<ChainLevel> chain;
    for (int number = 1;; number++) {
        std::string name = levelFileName(number);
        std::ifstream game(directory + "/" + name, std::ios::binary);
        std::ifstream text(directory + "/" + name, std::ios::binary);
        LevelText read = readLevelText(game, text);
        chain.push_back({name, read.level, number});
        if (!read.level.moreLevels)
            return chain;
    }
}

double chainChance(const std::vector<Wall>& walls, int runs, const PlayerModel& model)
{
    if (runs <= 0)
        return 0;
    int finished = 0;
    for (int run = 0; run < runs; run++)
        finished += playChainAsModel(walls, seedOf(run), model);
    return static_cast<double>(finished) / runs;
}

bool playChainAsModel(const std::vector<Wall>& walls, std::uint64_t seed, const PlayerModel& model)
{
    if (walls.empty())
        return false;
    Play play(walls.front().geometry);
    Chance chance(seed);
    for (std::size_t i = 0; i < walls.size(); i++) {
        startLevel(play, walls[i], static_cast<int>(i) + 1);
        playAsModel(play, walls[i], chance, model);
        if (play.bricksLeft != 0)
            return false;
    }
    return true;
}

ChainPlaytest playtestChain(const std::vector<ChainLevel>& chain, int threads,
                            const Progress& progress, bool withModel)
{
    ChainPlaytest result;
    std::vector<Wall> walls;
    for (const ChainLevel& level : chain)
        walls.emplace_back(level.level);
    result.levels.resize(chain.size());

    // The solver's game, level after level as the game carries it on; after a
    // level it could not finish, each later one is tried from a fresh start.
    auto solve = [&]() {
        Play play(walls.empty() ? TrapGeometry() : walls.front().geometry);
        bool whole = true;
        int gameFrame = 0;
        for (std::size_t i = 0; i < chain.size(); i++) {
            if (!whole)
                play = Play(walls[i].geometry);
            startLevel(play, walls[i], chain[i].number);
            LevelPlaytest& level = result.levels[i];
            level.startFrame = gameFrame;
            if (play.bricksLeft == 0)
                continue; // the game passes it over without a frame
            level.proof = solveLevel(play, walls[i]);
            if (whole) {
                for (KeyEvent event : level.proof.replay)
                    result.replay.push_back({event.frame + gameFrame, event.key});
                gameFrame += level.proof.frames;
            }
            if (!level.proof.cleared || play.lives <= 0)
                whole = false;
        }
        result.cleared = whole && !chain.empty();
        result.frames = gameFrame;
    };

    // The solver's game, each level's model runs and the chain's, shared out over threads.
    int levels = static_cast<int>(chain.size());
    int all = withModel ? levels + 2 : 1;
    std::atomic<int> next(0), done(0);
    auto work = [&]() {
        for (int task; (task = next++) < all;) {
            if (task == 0)
                solve();
            else if (task <= levels)
                result.levels[task - 1].difficulty =
                    measureLevel(walls[task - 1], chain[task - 1].number, levelRuns);
            else
                result.chance = chainChance(walls, chainRuns);
            int finished = ++done;
            if (progress)
                progress(finished, all);
        }
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < std::min(std::max(threads, 1), all); t++)
        pool.emplace_back(work);
    work();
    for (std::thread& thread : pool)
        thread.join();
    return result;
}

LevelPlaytest playtestLevel(const Level& level, int number)
{
    LevelPlaytest result;
    Wall wall(level);
    Play play(wall.geometry);
    startLevel(play, wall, number);
    if (play.bricksLeft == 0)
        return result;
    result.proof = solveLevel(play, wall);
    result.difficulty = measureLevel(wall, number, levelRuns);
    return result;
}

std::string describePlayTime(int frames)
{
    int seconds = (frames + framesPerSecond / 2) / framesPerSecond;
    char text[32];
    std::snprintf(text, sizeof text, "%d min %02d s", seconds / 60, seconds % 60);
    return text;
}

namespace {

std::string plural(long long count, const char* one, const char* many)
{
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
    if (difficulty < 0.5)
        return "gentle";
    if (difficulty < 1.5)
        return "fair";
    if (difficulty < 3)
        return "hard";
    if (difficulty < 6)
        return "very hard";
    return "brutal";
}

std::string describeDifficulty(const Difficulty& d)
{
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
