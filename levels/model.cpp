// The model player: a simulated typical person, and the difficulty it measures.
#include "playtest.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_set>
#include <vector>

namespace {

// The y of the bat's top edge, the line that foreseeLanding aims the ball at.
const int batTop = screenHeight - batLift;

} // namespace

// ---------------------------------------------------------------- the model player

std::uint64_t Chance::next()
{
    // splitmix64: small, fast, and the same everywhere.
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// Both ends are included: uniform(3, 5) takes next() modulo 3 and adds 3, which gives 3, 4 or 5.
int Chance::uniform(int low, int high)
{
    return low + static_cast<int>(next() % static_cast<std::uint64_t>(high - low + 1));
}

double Chance::normal()
{
    // Box and Muller, from two uniform draws in (0, 1].
    double u = (static_cast<double>(next() >> 11) + 1) / 9007199254740992.0;
    // Each draw keeps its top 53 bits. u has 1 added before the division, so it never reaches 0
    // and the logarithm stays finite, while v may be 0, which cos takes as it is.
    double v = static_cast<double>(next() >> 11) / 9007199254740992.0;
    return std::sqrt(-2 * std::log(u)) * std::cos(2 * M_PI * v);
}

namespace {

// Where a ball seen at x, y moving dx, dy comes down to the bat's line, if it
// flies straight on and folds off the side walls; the bricks are not foreseen.
int foreseeLanding(int x, int y, int dx, int dy)
{
    // Whole frames until the ball's top is ballExtent above the bat's top; a ball that is not
    // falling is taken where it is.
    int frames = dy > 0 ? (batTop - ballExtent - y) / dy : 0;
    long span = screenWidth - ballExtent;
    long at = x + static_cast<long>(dx) * std::max(frames, 0);
    // The side walls fold the path back and forth with a period of twice the span. With a span of
    // 600, a ball at 500 moving 5 for 40 frames reaches 700, which folds to 1200 - 700 = 500.
    at %= 2 * span;
    if (at < 0)
        at += 2 * span;
    return static_cast<int>(at <= span ? at : 2 * span - at);
}

// One frame's view of the ball, kept so that the model can act on what it saw some frames earlier.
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
    // The seen array is a ring of the last 64 frames, so the slot it reads holds the frame
    // reactionFrames ago only while reactionFrames is below 64.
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
        // While the ball is held, the bat is brought to a stop and a launch time is drawn once per
        // hold. Space is pressed on the first frame from that time on when the ball rests on the
        // bat.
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
                // A new placement error and aim offset are drawn only at the first decision that
                // sees the ball falling, so later corrections within one fall keep the same
                // offsets.
                if (falling && !wasFalling) {
                    error = chance.normal() * model.placementError;
                    aim = chance.uniform(-model.aimSpread, model.aimSpread);
                }
                wasFalling = falling;
                int target = falling ? foreseeLanding(s.x, s.y, s.dx, s.dy) : s.x;
                // Centres the bat under the ball's centre, then shifts it by the aim and the
                // rounded error and keeps it within the bat's travel.
                want = target + ballExtent / 2 - play.batRect.w / 2 - aim +
                       static_cast<int>(std::lround(error));
                want = std::clamp(want, 0, maxBatX);
                // Decisions come at intervals that take turns between the two correction times.
                nextDecision = frame + model.correctionFrames[corrections++ % 2];
            }
            // A movement is planned to end at its goal; only its start waits for a decision.
            int away = want - play.batRect.x;
            // Within half a step of its goal the bat stops, so it does not overshoot and turn back
            // every frame.
            int speed = away > batStep / 2 ? batStep : away < -batStep / 2 ? -batStep : 0;
            // True only on the frame a decision was just made: corrections has moved on by one,
            // and the index two past the one used is the same slot. A movement starts only then,
            // but stopping may happen on any frame.
            bool decided = frame + model.correctionFrames[(corrections + 1) % 2] == nextDecision;
            if (speed != play.batSpeed && (speed == 0 || decided))
                keys[count++] = speed > 0 ? Key::right : speed < 0 ? Key::left : Key::release;
        }
        playFrame(play, wall, keys, count);
        // A loss shows on the frame the ball is held again before a new launch time is drawn.
        // Counting it here and clearing wasFalling makes the next fall draw new offsets.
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

// Runs that measure a level never end for want of lives, only by clearing it or by reaching the
// frame budget.
const int unlimitedLives = 1 << 30;

std::uint64_t seedOf(int run)
{
    // Seeds depend only on the run's index, so measurements repeat exactly, and run k draws the
    // same numbers for every level and in chainChance.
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

    // An uncleared run counts as endless time, so the median is infinite when more than half the
    // runs fail.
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
    // Balls lost in failed runs count too, shared over the clears: 10 runs with 8 clears, 12 balls
    // lost and 5 clean runs give 1.5 + (1 - 0.5) = 2.0, and with no clears the figure is infinite.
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
    // With no clears or only one run the noise stays infinite.
    if (d.clears > 0 && runs > 1) {
        double clearShare = static_cast<double>(d.clears) / runs, sum = 0;
        for (const Attempt& attempt : attempts) {
            // Each run's pull on the figure is its losses against those of an average clear,
            // scaled by the share of runs that clear, less its departure from the clean chance.
            // The sum of the squares over runs times (runs - 1) gives the variance of the mean.
            double moved = (attempt.ballsLost - d.lostPerClear * attempt.cleared) / clearShare -
                           (isClean(attempt) - d.cleanChance);
            sum += moved * moved;
        }
        d.noise = 2 * std::sqrt(sum / runs / (runs - 1));
    }
    return d;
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
    // One Play is started on each level in turn rather than a new one per level, and one Chance
    // keeps drawing across all levels; the geometry comes from the first wall.
    Play play(walls.front().geometry);
    Chance chance(seed);
    for (std::size_t i = 0; i < walls.size(); i++) {
        startLevel(play, walls[i], static_cast<int>(i) + 1);
        playAsModel(play, walls[i], chance, model);
        // The chain stops at the first level left with bricks, whether play ended early or the
        // frame budget ran out.
        if (play.bricksLeft != 0)
            return false;
    }
    return true;
}
