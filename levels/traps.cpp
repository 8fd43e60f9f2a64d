#include "traps.h"

#include <algorithm>
#include <cstdint>
#include <set>

namespace {

const int batTop = screenHeight - batLift;
const int noBrick = -1;
const int backAtTheBat = -1;

// The ball's states: every place it can be in above the bat's top line, every
// horizontal speed the bat can give, and the level's vertical speed up or down.
class States
{
  public:
    States(const Level& level, int number, const TrapGeometry& g) : g(g)
    {
        speed = ballSpeedOf(number);

        // The horizontal speed that the bat gives from each spot the ball can
        // strike along it; in flight a speed only changes its sign.
        std::set<int> speeds;
        for (int spot = 0; spot + g.ballW <= g.batW; spot++) {
            SDL_Rect ball = {static_cast<Sint16>(spot), static_cast<Sint16>(batTop - ballExtent),
                             static_cast<Uint16>(g.ballW), static_cast<Uint16>(g.ballH)};
            SDL_Rect bat = {0, static_cast<Sint16>(batTop), static_cast<Uint16>(g.batW),
                            static_cast<Uint16>(g.batH)};
            int dx = 0, dy = speed;
            bounceOffBat(ball, bat, dx, dy);
            spotSpeed.push_back(dx);
            speeds.insert(dx);
            speeds.insert(-dx);
        }
        dxs.assign(speeds.begin(), speeds.end());
        for (std::size_t i = 0; i < dxs.size(); i++)
            dxIndex[dxs[i] + 64] = static_cast<int>(i);

        // A held ball starts at the bat's top less its height, and moves by the
        // level's speed, except that the top wall puts it back to 0.
        int start = (batTop - g.ballH) % speed;
        for (int y = 0; y + ballExtent < batTop; y++)
            if (y % speed == 0 || y % speed == start) {
                yIndex[y] = static_cast<int>(ys.size());
                ys.push_back(y);
            }
        for (int y = 0; y < screenHeight; y++)
            if (std::find(ys.begin(), ys.end(), y) == ys.end())
                yIndex[y] = -1;
        width = screenWidth - ballExtent + 1;

        // The bricks in the game's table order, and, for each place of the ball,
        // the first steel brick it overlaps there.
        for (int r = 0; r < wallRows; r++)
            for (int c = 0; c < wallColumns; c++) {
                char cell = level.cells[r][c];
                if (!isBrickCell(cell))
                    continue;
                SDL_Rect rect = brickRect(r, c, g);
                if (isBreakableCell(cell)) {
                    breakable.push_back({r, c});
                    breakableRects.push_back(rect);
                } else {
                    steel.push_back({r, c});
                    steelRects.push_back(rect);
                }
            }
        firstSteel.assign(static_cast<std::size_t>(width) * ys.size(), noBrick);
        for (int s = static_cast<int>(steelRects.size()) - 1; s >= 0; s--) {
            const SDL_Rect& rect = steelRects[s];
            for (int x = std::max(0, rect.x - g.ballW + 1); x < std::min(width, rect.x + rect.w);
                 x++)
                for (int y = std::max(0, rect.y - g.ballH + 1); y < rect.y + rect.h; y++)
                    if (y < screenHeight && yIndex[y] >= 0)
                        firstSteel[place(x, y)] = s;
        }
    }

    int count() const { return width * static_cast<int>(ys.size()) * dxCount() * 2; }

    int id(int x, int y, int dx, int dy) const
    {
        return ((place(x, y) * dxCount()) + dxIndex[dx + 64]) * 2 + (dy > 0 ? 1 : 0);
    }

    void decode(int id, int& x, int& y, int& dx, int& dy) const
    {
        dy = id % 2 ? speed : -speed;
        id /= 2;
        dx = dxs[id % dxCount()];
        id /= dxCount();
        y = ys[id % ys.size()];
        x = id / static_cast<int>(ys.size());
    }

    // One frame of flight among the steel bricks, as the frame loop plays it:
    // the move with the walls, then the brick pass. Sets the steel brick hit.
    int step(int x, int y, int dx, int dy, int& hit) const
    {
        SDL_Rect ball = {static_cast<Sint16>(x), static_cast<Sint16>(y),
                         static_cast<Uint16>(g.ballW), static_cast<Uint16>(g.ballH)};
        moveBall(ball, dx, dy, screenWidth, screenHeight);
        hit = noBrick;
        if (ball.y + ballExtent >= batTop)
            return backAtTheBat;
        int s = firstSteel[place(ball.x, ball.y)];
        if (s != noBrick && hitBrick(ball, steelRects[s], dx, dy))
            hit = s;
        return id(ball.x, ball.y, dx, dy);
    }

    int step(int id, int& hit) const
    {
        int x, y, dx, dy;
        decode(id, x, y, dx, dy);
        return step(x, y, dx, dy, hit);
    }

    // The breakable bricks that the ball overlaps at a place.
    void touched(int x, int y, std::vector<bool>& out) const
    {
        SDL_Rect ball = {static_cast<Sint16>(x), static_cast<Sint16>(y),
                         static_cast<Uint16>(g.ballW), static_cast<Uint16>(g.ballH)};
        for (std::size_t b = 0; b < breakableRects.size(); b++) {
            const SDL_Rect& r = breakableRects[b];
            if (ball.x + ball.w > r.x && ball.x < r.x + r.w && ball.y + ball.h > r.y &&
                ball.y < r.y + r.h)
                out[b] = true;
        }
    }

    const TrapGeometry& g;
    int speed = 0;
    std::vector<int> spotSpeed; // by the ball's place along the bat
    std::vector<int> dxs;
    std::vector<int> ys;
    std::vector<Cell> steel, breakable;
    std::vector<SDL_Rect> steelRects, breakableRects;

  private:
    int dxCount() const { return static_cast<int>(dxs.size()); }
    int place(int x, int y) const { return x * static_cast<int>(ys.size()) + yIndex[y]; }

    int width = 0;
    int dxIndex[129] = {};
    int yIndex[screenHeight] = {};
    std::vector<int> firstSteel;
};

// Whether a ball at a place overlaps a cell that a ball can get into, or is
// below the wall; the margins round the wall count with the cells beside them.
bool canBeReached(int x, int y, const TrapGeometry& g, const bool reached[wallRows][wallColumns])
{
    if (y + g.ballH > wallTop + cellHeight * wallRows)
        return true;
    auto row = [](int at) { return std::clamp((at - wallTop) / cellHeight, 0, wallRows - 1); };
    auto column = [](int at) {
        return std::clamp((at - wallLeft) / cellWidth, 0, wallColumns - 1);
    };
    for (int r = row(y); r <= row(y + g.ballH - 1); r++)
        for (int c = column(x); c <= column(x + g.ballW - 1); c++)
            if (reached[r][c])
                return true;
    return false;
}

} // namespace

SDL_Rect brickRect(int row, int column, const TrapGeometry& g)
{
    return {static_cast<Sint16>(wallLeft + cellWidth * column),
            static_cast<Sint16>(wallTop + cellHeight * row), static_cast<Uint16>(g.brickW),
            static_cast<Uint16>(g.brickH)};
}

std::vector<SDL_Rect> traceLoop(const Level& level, int x, int y, int dx, int dy, int frames,
                                const TrapGeometry& g)
{
    std::vector<SDL_Rect> steel;
    for (int r = 0; r < wallRows; r++)
        for (int c = 0; c < wallColumns; c++)
            if (level.cells[r][c] == '9')
                steel.push_back(brickRect(r, c, g));
    SDL_Rect ball = {static_cast<Sint16>(x), static_cast<Sint16>(y), static_cast<Uint16>(g.ballW),
                     static_cast<Uint16>(g.ballH)};
    std::vector<SDL_Rect> path = {ball};
    for (int f = 0; f < frames; f++) {
        moveBall(ball, dx, dy, screenWidth, screenHeight);
        for (const SDL_Rect& brick : steel)
            if (hitBrick(ball, brick, dx, dy))
                break;
        path.push_back(ball);
    }
    return path;
}

void markReachable(const Level& level, bool reached[wallRows][wallColumns])
{
    for (int r = 0; r < wallRows; r++)
        for (int c = 0; c < wallColumns; c++)
            reached[r][c] = false;
    std::vector<Cell> open;
    for (int c = 0; c < wallColumns; c++)
        if (level.cells[wallRows - 1][c] != '9') {
            reached[wallRows - 1][c] = true;
            open.push_back({wallRows - 1, c});
        }
    while (!open.empty()) {
        auto [r, c] = open.back();
        open.pop_back();
        const int steps[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
        for (const auto& step : steps) {
            int nr = r + step[0];
            int nc = c + step[1];
            if (nr < 0 || nr >= wallRows || nc < 0 || nc >= wallColumns || reached[nr][nc] ||
                level.cells[nr][nc] == '9')
                continue;
            reached[nr][nc] = true;
            open.push_back({nr, nc});
        }
    }
}

TrapReport findTraps(const Level& level, int number, const TrapGeometry& geometry)
{
    TrapReport report;
    States states(level, number, geometry);
    bool reached[wallRows][wallColumns];
    markReachable(level, reached);
    if (states.steel.empty() || states.breakable.empty())
        return report;

    // Each state leads to one next state: follow every path until it comes
    // back to the bat, joins a path already followed, or closes a loop.
    const int count = states.count();
    std::vector<int> next(static_cast<std::size_t>(count));
    std::vector<std::uint8_t> mark(static_cast<std::size_t>(count), 0); // 1 on the path, 2 done
    std::vector<std::uint8_t> onLoop(static_cast<std::size_t>(count), 0);
    std::vector<int> path;
    for (int start = 0; start < count; start++) {
        if (mark[start])
            continue;
        path.clear();
        int s = start;
        while (s != backAtTheBat && !mark[s]) {
            mark[s] = 1;
            path.push_back(s);
            int hit;
            next[s] = states.step(s, hit);
            s = next[s];
        }
        if (s != backAtTheBat && mark[s] == 1) {
            // A loop: from s round to s.
            Trap trap;
            std::vector<bool> touched(states.breakable.size());
            std::set<int> steelHit;
            bool reachable = false;
            trap.frames = 0;
            int t = s;
            int lowest = s, lowestY = -1;
            trap.left = screenWidth;
            trap.top = screenHeight;
            trap.right = trap.bottom = 0;
            do {
                int x, y, dx, dy, hit;
                states.decode(t, x, y, dx, dy);
                // The lowest point, leftmost among equals, is the one to picture.
                int lx, ly, ldx, ldy;
                states.decode(lowest, lx, ly, ldx, ldy);
                if (y > lowestY || (y == lowestY && x < lx)) {
                    lowest = t;
                    lowestY = y;
                }
                trap.left = std::min(trap.left, x);
                trap.right = std::max(trap.right, x + geometry.ballW);
                trap.top = std::min(trap.top, y);
                trap.bottom = std::max(trap.bottom, y + geometry.ballH);
                states.touched(x, y, touched);
                reachable = reachable || canBeReached(x, y, geometry, reached);
                states.step(t, hit);
                if (hit != noBrick)
                    steelHit.insert(hit);
                onLoop[t] = 1;
                t = next[t];
                trap.frames++;
            } while (t != s);
            for (std::size_t b = 0; b < touched.size(); b++)
                if (!touched[b])
                    trap.missed.push_back(states.breakable[b]);
            if (reachable && !trap.missed.empty()) {
                for (int hit : steelHit)
                    trap.steel.push_back(states.steel[hit]);
                states.decode(lowest, trap.x, trap.y, trap.dx, trap.dy);
                auto same = std::find_if(report.traps.begin(), report.traps.end(),
                                         [&](const Trap& t) { return t.steel == trap.steel; });
                if (same == report.traps.end()) {
                    trap.loops = 1;
                    report.traps.push_back(trap);
                } else {
                    same->loops++;
                    std::set<Cell> missed(same->missed.begin(), same->missed.end());
                    missed.insert(trap.missed.begin(), trap.missed.end());
                    same->missed.assign(missed.begin(), missed.end());
                }
            }
        }
        for (int p : path)
            mark[p] = 2;
    }

    // Flights from the bat: how long until the ball comes back, or never (a loop).
    std::vector<int> frames(static_cast<std::size_t>(count), -2); // -2 unknown, -1 never
    auto framesFrom = [&](int s) {
        path.clear();
        while (s != backAtTheBat && frames[s] == -2 && !onLoop[s]) {
            path.push_back(s);
            s = next[s];
        }
        int after = s == backAtTheBat ? 0 : onLoop[s] ? -1 : frames[s];
        for (auto p = path.rbegin(); p != path.rend(); ++p) {
            after = after < 0 ? -1 : after + 1;
            frames[*p] = after;
        }
        return path.empty() ? after : frames[path.front()];
    };
    // A ball strikes the bat anywhere along it, the bat anywhere it can go.
    int speed = states.speed;
    const std::vector<int>& spotSpeed = states.spotSpeed;
    for (int y = batTop - ballExtent; y <= batTop - ballExtent + geometry.batH / 2; y++) {
        if (y % speed != 0 && y % speed != (batTop - geometry.ballH) % speed)
            continue;
        for (int x = 0; x + ballExtent <= screenWidth; x++) {
            std::set<int> launched;
            for (int spot = 0; spot < static_cast<int>(spotSpeed.size()); spot++)
                if (x - spot >= 0 && x - spot + geometry.batW <= screenWidth)
                    launched.insert(spotSpeed[spot]);
            for (int dx : launched) {
                int hit;
                int first = states.step(x, y, dx, -speed, hit);
                int flight = 1;
                if (first != backAtTheBat) {
                    int rest = framesFrom(first);
                    if (rest < 0)
                        continue;
                    flight += rest;
                }
                if (flight > longFlightFrames)
                    report.longFlights++;
                if (flight > report.longestFlight) {
                    report.longestFlight = flight;
                    report.longestX = x;
                    report.longestY = y;
                    report.longestDx = dx;
                }
            }
        }
    }
    return report;
}
