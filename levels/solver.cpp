// The solver: proves a level finishable by finding the keys that clear it.
#include "playtest.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_set>
#include <vector>

namespace {

const int batTop = screenHeight - batLift;
const Sint16 batAway = -1000; // where the bat cannot meet the ball

} // namespace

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
