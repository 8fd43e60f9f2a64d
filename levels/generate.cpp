// The level generator. A wall is drawn from a motif at a size, then put
// through the same tests an author's wall meets: the checker (traps and
// walled-in bricks among them), the solver's proof, and the model player's
// measure. Walls that miss their level's share of the band tell the search
// whether to grow or shrink the next ones.
#include "generate.h"

#include "files.h"
#include "levelcheck.h"
#include "setfile.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------- drawing on a wall

const int middle = wallColumns / 2;

void put(Level& level, int row, int column, char cell)
{
    if (row >= 0 && row < wallRows && column >= 0 && column < wallColumns)
        level.cells[row][column] = cell;
}

// Both halves alike: what is drawn at a column is drawn at its mirror too.
void putMirrored(Level& level, int row, int column, char cell)
{
    put(level, row, column, cell);
    put(level, row, wallColumns - 1 - column, cell);
}

char colourOf(int index)
{
    return static_cast<char>('1' + (index % 7 + 7) % 7);
}

// A colour unlike the one given, so that two parts of a motif stand apart.
char otherColour(Chance& chance, char colour)
{
    return colourOf(colour - '1' + chance.uniform(1, 6));
}

int rowsFor(double size, int fewest, int most)
{
    return fewest + static_cast<int>(std::lround(size * (most - fewest)));
}

// How far a motif reaches out from the middle column: small walls are narrow.
int reachFor(double size)
{
    return std::min(middle, 1 + static_cast<int>(std::lround(size * 12)));
}

// The highest row that lets `rows` rows fit with the wall's lower rows free,
// chosen anywhere from the top to there.
int topFor(Chance& chance, int rows, int lowest = 8)
{
    return chance.uniform(0, std::max(0, std::min(lowest, wallRows) - rows) / 2);
}

// Turns a share of a wall's coloured bricks into armour, in mirrored pairs, so
// that a harder wall keeps its picture.
void armour(Level& level, Chance& chance, double share)
{
    for (int r = 0; r < wallRows; r++)
        for (int c = 0; c <= middle; c++) {
            char cell = level.cells[r][c];
            if (cell >= '1' && cell <= '7' && chance.uniform(0, 999) < share * 1000)
                putMirrored(level, r, c, '8');
        }
}

// ---------------------------------------------------------------- motifs
//
// Each draws on an empty wall and names what it drew.

std::string bands(Level& level, Chance& chance, double size)
{
    int rows = rowsFor(size, 1, 7);
    int top = topFor(chance, rows);
    int reach = reachFor(size);
    bool rainbow = chance.uniform(0, 1) == 0;
    int first = chance.uniform(0, 6), second = first + chance.uniform(1, 6);
    bool gaps = chance.uniform(0, 2) == 0;
    for (int r = 0; r < rows; r++)
        for (int c = middle - reach; c <= middle; c++) {
            char cell = rainbow ? colourOf(first + r) : colourOf(r % 2 ? second : first);
            if (gaps && (c + r) % 4 == 0)
                cell = '0';
            putMirrored(level, top + r, c, cell);
        }
    armour(level, chance, size * 0.2);
    return rainbow ? "Rainbow bands" : "Stripes";
}

std::string frame(Level& level, Chance& chance, double size)
{
    int rows = rowsFor(size, 3, 7);
    int half = chance.uniform(std::min(2, reachFor(size)), reachFor(size)); // to the side
    int top = topFor(chance, rows);
    char edge = size > 0.6 ? '8' : colourOf(chance.uniform(0, 6));
    char prize = otherColour(chance, edge == '8' ? '1' : edge);
    for (int r = 0; r < rows; r++)
        for (int c = middle - half; c <= middle; c++) {
            bool onEdge = r == 0 || r == rows - 1 || c == middle - half;
            if (onEdge)
                putMirrored(level, top + r, c, edge);
            else if (size > 0.3 || r == rows / 2)
                putMirrored(level, top + r, c, prize);
        }
    return edge == '8' ? "Armoured frame" : "Picture frame";
}

std::string diamond(Level& level, Chance& chance, double size)
{
    int radius = rowsFor(size, 1, 5);
    int top = topFor(chance, 2 * radius + 1, 10);
    bool hollow = radius > 2 && chance.uniform(0, 2) == 0;
    int first = chance.uniform(0, 6);
    for (int r = 0; r <= 2 * radius; r++)
        for (int c = 0; c <= middle; c++) {
            int distance = std::abs(r - radius) + (middle - c);
            if (distance > radius || (hollow && distance < radius - 1))
                continue;
            putMirrored(level, top + r, c, colourOf(first + distance));
        }
    armour(level, chance, size * 0.15);
    return hollow ? "Ringed diamond" : "Diamond";
}

std::string checker(Level& level, Chance& chance, double size)
{
    int rows = rowsFor(size, 2, 8);
    int top = topFor(chance, rows);
    int reach = reachFor(size + 0.2);
    char a = colourOf(chance.uniform(0, 6));
    char b = otherColour(chance, a);
    bool filled = size > 0.5;
    for (int r = 0; r < rows; r++)
        for (int c = middle - reach; c <= middle; c++) {
            bool dark = (r + c) % 2 == 0;
            if (dark || filled)
                putMirrored(level, top + r, c, dark ? a : b);
        }
    armour(level, chance, size * 0.15);
    return filled ? "Chequered wall" : "Checkerboard";
}

std::string pillars(Level& level, Chance& chance, double size)
{
    int rows = rowsFor(size, 3, 7);
    int top = topFor(chance, rows);
    int outer = chance.uniform(1, 3);
    bool four = chance.uniform(0, 1) == 0;
    int inner = outer + 3;
    int colour = chance.uniform(0, 6);
    for (int r = 0; r < rows; r++)
        for (int c = 0; c <= middle; c++)
            putMirrored(level, top + r, c, colourOf(colour + r / 2));
    // The pillars stop a row short of the bricks' foot, so that no brick is
    // shut in behind them.
    for (int r = 0; r < rows - 1; r++) {
        putMirrored(level, top + r, outer, '9');
        if (four && inner < middle)
            putMirrored(level, top + r, inner, '9');
    }
    armour(level, chance, size * 0.15);
    return four && inner < middle ? "Colonnade" : "Twin towers";
}

std::string shelves(Level& level, Chance& chance, double size)
{
    int count = rowsFor(size, 1, 3);
    int top = topFor(chance, 2 * count);
    int gap = chance.uniform(1, 2); // half the opening in the middle of each shelf
    int colour = chance.uniform(0, 6);
    for (int s = 0; s < count; s++) {
        int row = top + 2 * s;
        for (int c = 0; c <= middle; c++) {
            putMirrored(level, row, c, colourOf(colour + s));
            if (c < middle - gap && c > 0)
                putMirrored(level, row + 1, c, '9');
        }
    }
    armour(level, chance, size * 0.2);
    return "Shelves";
}

std::string funnel(Level& level, Chance& chance, double size)
{
    int rows = rowsFor(size, 1, 5);
    int top = topFor(chance, rows + 3);
    int colour = chance.uniform(0, 6);
    int reach = reachFor(size + 0.2);
    for (int r = 0; r < rows; r++)
        for (int c = middle - reach; c <= middle; c++)
            putMirrored(level, top + r, c, colourOf(colour + r));
    // Steel sloping in to an opening three bricks wide.
    for (int step = 0; step < 3; step++)
        for (int c = 2 * step; c < 2 * step + 2 && c < middle - 1; c++)
            putMirrored(level, top + rows + step, c, '9');
    armour(level, chance, size * 0.2);
    return "Funnel";
}

std::string shell(Level& level, Chance& chance, double size)
{
    int coreRows = rowsFor(size, 1, 3);
    int coreHalf = chance.uniform(1, 3);
    int rows = coreRows + 2;
    int top = topFor(chance, rows);
    char pearl = colourOf(chance.uniform(0, 6));
    for (int r = 0; r < rows; r++)
        for (int c = middle - coreHalf - 1; c <= middle; c++) {
            bool core = r > 0 && r < rows - 1 && c > middle - coreHalf - 1;
            putMirrored(level, top + r, c, core ? pearl : '8');
        }
    // A larger shell sits on a bed of bricks.
    if (size > 0.5)
        for (int c = 0; c <= middle; c++)
            putMirrored(level, top + rows, c, colourOf(chance.uniform(0, 6)));
    return "Shell and pearl";
}

std::string gate(Level& level, Chance& chance, double size)
{
    int rows = rowsFor(size, 1, 6);
    int top = topFor(chance, rows + 1);
    bool twin = chance.uniform(0, 1) == 0;
    bool chequered = chance.uniform(0, 1) == 0;
    int reach = reachFor(size + 0.2);
    char a = colourOf(chance.uniform(0, 6));
    char b = otherColour(chance, a);
    for (int r = 0; r < rows; r++)
        for (int c = middle - reach; c <= middle; c++)
            putMirrored(level, top + r, c, chequered && (r + c) % 2 ? b : a);
    // The steel below them, open at the gates.
    for (int c = 0; c <= middle; c++) {
        bool open = twin ? (c == 3 || c == 4) : c >= middle - 1;
        if (!open)
            putMirrored(level, top + rows, c, '9');
    }
    armour(level, chance, size * 0.15);
    std::string name = twin ? "Twin gates" : "Gate";
    return chequered ? "Chequered " + std::string(twin ? "gates" : "gate") : name;
}

// Small pictures, drawn with X for the main colour and o for a second one.
struct Picture
{
    const char* title;
    std::vector<const char*> rows;
};

const std::vector<Picture>& pictures()
{
    static const std::vector<Picture> all = {
        {"Heart", {".XX.XX.", "XXXXXXX", "XXXXXXX", ".XXXXX.", "..XXX..", "...X..."}},
        {"Space invader",
         {"..X.....X..", "...X...X...", "..XXXXXXX..", ".XXoXXXoXX.", "XXXXXXXXXXX", "X.XXXXXXX.X",
          "X.X.....X.X", "...XX.XX..."}},
        {"Arrow", {"...X...", "..XXX..", ".XXXXX.", "XXXXXXX", "..ooo..", "..ooo..", "..ooo.."}},
        {"Cup", {"XXXXXXX", "XoooooX", ".XXXXX.", "..XXX..", "...X...", "..XXX.."}},
        {"House", {"...X...", "..XXX..", ".XXXXX.", "XXXXXXX", ".oo.oo.", ".oo.oo."}},
        {"Tree", {"...X...", "..XXX..", ".XXXXX.", "XXXXXXX", "...o...", "...o..."}},
        {"Crown", {"X..X..X", "XX.X.XX", "XXXXXXX", "XoXoXoX", "XXXXXXX"}},
        {"Smile", {".XXXXX.", "X.....X", "X.o.o.X", "X.....X", "X.ooo.X", ".XXXXX."}},
    };
    return all;
}

std::string picture(Level& level, Chance& chance, double size)
{
    const Picture& shown = pictures()[chance.uniform(0, static_cast<int>(pictures().size()) - 1)];
    int rows = static_cast<int>(shown.rows.size());
    int top = topFor(chance, rows + (size > 0.5), 9);
    char main = colourOf(chance.uniform(0, 6));
    char second = otherColour(chance, main);
    for (int r = 0; r < rows; r++) {
        int width = static_cast<int>(std::string(shown.rows[r]).size());
        int left = middle - width / 2;
        for (int c = 0; c < width; c++) {
            char mark = shown.rows[r][c];
            if (mark == 'X')
                put(level, top + r, left + c, main);
            else if (mark == 'o')
                put(level, top + r, left + c, second);
        }
    }
    // A larger picture stands on a plinth.
    if (size > 0.5)
        for (int c = 2; c <= middle; c++)
            putMirrored(level, top + rows, c, second);
    armour(level, chance, std::max(0.0, size - 0.4) * 0.3);
    return shown.title;
}

// Random cells, but in one of the symmetries a designer would use. Each
// cell is chosen once, with its armour, and copied to its partners.
std::string symmetric(Level& level, Chance& chance, double size)
{
    int rows = rowsFor(size, 2, 7);
    int top = topFor(chance, rows);
    int kind = chance.uniform(0, 2); // mirror, both axes, half-turn
    double density = 0.2 + 0.6 * size;
    char a = colourOf(chance.uniform(0, 6));
    char b = otherColour(chance, a);
    int cells = rows * wallColumns;
    for (int i = 0; i < cells; i++) {
        int r = i / wallColumns, c = i % wallColumns;
        int partner = cells - 1 - i; // the cell half a turn away
        bool first = kind == 2 ? i <= partner : c <= middle && (kind == 0 || 2 * r < rows);
        if (!first)
            continue;
        char cell = '0';
        if (chance.uniform(0, 999) < density * 1000)
            cell = chance.uniform(0, 999) < size * 200 ? '8' : chance.uniform(0, 1) ? a : b;
        if (kind == 2) {
            put(level, top + r, c, cell);
            put(level, top + partner / wallColumns, partner % wallColumns, cell);
        } else {
            putMirrored(level, top + r, c, cell);
            if (kind == 1)
                putMirrored(level, top + rows - 1 - r, c, cell);
        }
    }
    const char* names[] = {"Mirror image", "Kaleidoscope", "Pinwheel"};
    return names[kind];
}

using Motif = std::string (*)(Level&, Chance&, double);

struct NamedMotif
{
    const char* name;
    Motif draw;
};

const NamedMotif motifs[] = {
    {"bands", bands},     {"frame", frame},     {"diamond", diamond},     {"checker", checker},
    {"pillars", pillars}, {"shelves", shelves}, {"funnel", funnel},       {"shell", shell},
    {"gate", gate},       {"picture", picture}, {"symmetric", symmetric},
};
const int motifCount = sizeof motifs / sizeof motifs[0];

Level drawWall(int motif, std::uint64_t seed, double size)
{
    Level level;
    Chance chance(seed);
    level.title = motifs[motif].draw(level, chance, std::clamp(size, 0.0, 1.0));
    return level;
}

// ---------------------------------------------------------------- the tests a wall meets

// A wall's shape: where its bricks stand and which kind (coloured, armour,
// steel), whatever their colours and however high the whole wall stands.
std::string shapeOf(const Level& level, bool mirrored)
{
    std::string shape;
    for (int r = 0; r < wallRows; r++)
        for (int c = 0; c < wallColumns; c++) {
            char cell = level.cells[r][mirrored ? wallColumns - 1 - c : c];
            shape += cell >= '1' && cell <= '7' ? '1' : cell;
        }
    std::string::size_type first = shape.find_first_not_of('0');
    if (first == std::string::npos)
        return "";
    first -= first % wallColumns;
    return shape.substr(first, shape.find_last_not_of('0') + 1 - first);
}

bool sameShape(const Level& a, const Level& b)
{
    std::string shape = shapeOf(a, false);
    return shape == shapeOf(b, false) || shape == shapeOf(b, true);
}

struct Trial
{
    Level level;
    std::string motif;
    double size = 0;
    bool measured = false;
    bool small = false;
    bool kept = false;
    bool proved = false;
    int motifIndex = 0;
    Difficulty difficulty;
    Proof proof;
};

// The checker's tests and the solver's proof: a wall is kept only when the
// checker finds no error and no warning, and the solver clears it.
void prove(Trial& trial, int number)
{
    LevelText text = readLevelText(writeLevel(trial.level, false));
    for (const Finding& finding :
         checkLevel(levelFileName(number), text, number, trial.level.moreLevels, true))
        if (finding.severity != Severity::note)
            return;
    Wall wall(trial.level);
    Play play(wall.geometry);
    startLevel(play, wall, number);
    trial.proof = solveLevel(play, wall);
    trial.kept = trial.proof.cleared;
}

// The tests, the cheap ones first: the measure rejects most walls, and
// tells the search which way to go when it does.
void test(Trial& trial, int number, int levels, const PlayerModel& model, double low, double high)
{
    Level& level = trial.level;
    level.moreLevels = number < levels;
    // A few bricks make no picture: each level brings more than the one before.
    if (level.breakableBricks() < 4 + number / 2) {
        trial.small = true;
        return;
    }
    trial.difficulty = measureLevel(Wall(level), number, levelRuns, model);
    trial.measured = true;
    if (trial.difficulty.difficulty >= low && trial.difficulty.difficulty < high)
        prove(trial, number);
}

std::uint64_t mix(std::uint64_t seed, std::uint64_t a, std::uint64_t b)
{
    Chance chance(seed ^ (a * 0x9e3779b97f4a7c15ull) ^ (b * 0xc2b2ae3d27d4eb4full));
    return chance.next();
}

} // namespace

void bandSlice(double from, double to, int levels, int number, double& low, double& high)
{
    double ratio = std::log(to / from);
    low = from * std::exp(ratio * (number - 1) / levels);
    high = from * std::exp(ratio * number / levels);
}

std::vector<Level> shippedWalls(const std::string& setsDir)
{
    std::vector<Level> walls;
    if (setsDir.empty())
        return walls;
    for (int set = 1; fs::is_directory(setsDir + "/" + std::to_string(set)); set++)
        for (const ChainLevel& level : readChain(setsDir + "/" + std::to_string(set)))
            walls.push_back(level.level);
    return walls;
}

std::vector<std::string> motifNames()
{
    std::vector<std::string> names;
    for (const NamedMotif& motif : motifs)
        names.push_back(motif.name);
    return names;
}

Level makeMotifWall(const std::string& motif, std::uint64_t seed, double size)
{
    for (int m = 0; m < motifCount; m++)
        if (motif == motifs[m].name)
            return drawWall(m, seed, size);
    return Level();
}

namespace {

// What the search carries from level to level.
struct Search
{
    // Each motif grows or shrinks on its own: a frame and a funnel of one
    // size are far apart in difficulty.
    std::vector<double> sizes = std::vector<double>(motifCount, 0.0);
    int lastMotifs[2] = {-1, -1};
    double lastDifficulty = 0;
    int tried = 0;      // walls in all
    int levelTried = 0; // for the level being looked for
    // For the message when a level cannot be filled.
    double least = 0, most = 0, nearest = -1;
};

enum class Found { wall, none, stopped };

// Looks for level `number` of request.levels within low to high, its shape
// unlike request.avoid and the walls kept. Walls are tried in batches of a
// fixed size, whatever the threads, and the first one kept in a batch's
// order wins: the same walls every time.
Found searchLevel(const GenerateRequest& request, int number, double low, double high,
                  double ceiling, const std::vector<GeneratedLevel>& keptLevels, Search& search,
                  GeneratedLevel& made, int round = 0)
{
    const int batch = 4;
    // A little room either side of the level's share, as long as the levels
    // still rise.
    double& least = search.least;
    double& most = search.most;
    double& nearest = search.nearest;
    // Never past the ceiling, though: half the next level's share, or the
    // band's top for the last level, so that the levels after it have room.
    least = std::max(low * request.room, search.lastDifficulty + 0.01);
    double widest = std::min(high * 1.6, ceiling);
    most = std::min(high * 1.15, widest);
    nearest = -1;
    std::vector<double> steps(motifCount, 0.25);
    std::vector<bool> tooHard(motifCount, false);
    int tried = 0;
    bool kept = false;
    std::vector<Trial> misses; // measured just above the level's share
    auto keep = [&](const Trial& trial, int motif) {
        made.level = trial.level;
        made.motif = trial.motif;
        made.proof = trial.proof;
        made.difficulty = trial.difficulty;
        made.tried = tried;
        search.lastMotifs[1] = search.lastMotifs[0];
        search.lastMotifs[0] = motif;
        search.lastDifficulty = trial.difficulty.difficulty;
        kept = true;
    };
    while (!kept && tried < request.triesPerLevel) {
        if (request.stop && *request.stop)
            return Found::stopped;
        std::vector<Trial> trials(batch);
        std::vector<int> chosen(batch);
        for (int i = 0; i < batch; i++) {
            std::uint64_t seed = mix(request.seed, number + 1000 * round, tried + i);
            Chance pick(seed);
            int motif = pick.uniform(0, motifCount - 1);
            // Never the motif of the level before, nor one too hard at its
            // smallest; the one before that only once the others fail.
            bool late = tried >= request.triesPerLevel / 2;
            for (int turn = 0;
                 turn < motifCount && (motif == search.lastMotifs[0] || tooHard[motif] ||
                                       (motif == search.lastMotifs[1] && !late));
                 turn++)
                motif = (motif + 1) % motifCount;
            chosen[i] = motif;
            double jitter = (pick.uniform(0, 200) - 100) / 1000.0;
            trials[i].size = std::clamp(search.sizes[motif] + jitter, 0.0, 1.0);
            trials[i].level = drawWall(motif, pick.next(), trials[i].size);
            trials[i].motif = motifs[motif].name;
            for (const Level& other : request.avoid)
                if (sameShape(trials[i].level, other))
                    trials[i].level = Level(); // no bricks: turned away at once
            for (const GeneratedLevel& other : keptLevels)
                if (sameShape(trials[i].level, other.level))
                    trials[i].level = Level();
        }
        auto work = [&](int i) {
            test(trials[i], number, request.levels, request.model, least, most);
        };
        shareOut(batch, request.threads, work);

        for (int i = 0; i < batch && !kept; i++) {
            tried++;
            search.tried++;
            search.levelTried++;
            const Trial& trial = trials[i];
            int motif = chosen[i];
            if (trial.kept) {
                keep(trial, motif);
            } else if (trial.small) {
                search.sizes[motif] = std::min(1.0, search.sizes[motif] + 0.05);
            } else if (trial.measured) {
                double d = trial.difficulty.difficulty;
                double mid = std::sqrt(least * most);
                if (nearest < 0 ||
                    std::fabs(std::log(d / mid)) < std::fabs(std::log(nearest / mid)))
                    nearest = d;
                if (d >= most && d < widest && misses.size() < 16) {
                    misses.push_back(trial);
                    misses.back().motifIndex = motif;
                }
                if (d < least || d >= most) {
                    double& size = search.sizes[motif];
                    if (d >= most && trial.size <= 0.02)
                        tooHard[motif] = true;
                    size = std::clamp(size + (d < least ? steps[motif] : -steps[motif]), 0.0, 1.0);
                    steps[motif] = std::max(0.04, steps[motif] * 0.7);
                }
            }
        }
        // A level hard to fill takes a little more of the next one's share;
        // the levels after it still rise from wherever it lands.
        if (!kept && tried % 40 == 0) {
            most = std::min(widest, most * 1.1);
            for (Trial& miss : misses)
                if (!kept && miss.difficulty.difficulty < most && !miss.proved) {
                    miss.proved = true;
                    prove(miss, number);
                    if (miss.kept)
                        keep(miss, miss.motifIndex);
                }
        }
        if (request.progress)
            request.progress(number, search.tried, static_cast<int>(keptLevels.size()));
    }
    return kept ? Found::wall : Found::none;
}

std::string notFound(int number, int levels, const GenerateRequest& request, const Search& search)
{
    char why[240];
    std::snprintf(
        why, sizeof why,
        "no wall for level %d of %d within %d tries: it needs a difficulty from %.2f "
        "to %.2f%s",
        number, levels, request.triesPerLevel, search.least, search.most,
        search.nearest < 0
            ? ""
            : (", and the nearest was " + formatFigure(search.nearest, "%.2f", "endless")).c_str());
    return why;
}

} // namespace

bool generateWall(const GenerateRequest& request, int number, double low, double high,
                  GeneratedLevel& made, std::string& why)
{
    Search search;
    Found found = searchLevel(request, number, low, high, high, {}, search, made);
    if (found == Found::stopped)
        why = "stopped";
    else if (found == Found::none)
        why = notFound(number, request.levels, request, search);
    return found == Found::wall;
}

GeneratedSet generateSet(const GenerateRequest& request)
{
    GeneratedSet set;
    Search search;
    for (int number = 1; number <= request.levels; number++) {
        double low, high;
        bandSlice(request.from, request.to, request.levels, number, low, high);
        double nextLow, nextHigh;
        bandSlice(request.from, request.to, request.levels, number + 1, nextLow, nextHigh);
        double ceiling = number < request.levels ? (nextLow + nextHigh) / 2 : request.to;
        GeneratedLevel made;
        search.levelTried = 0;
        Found found = searchLevel(request, number, low, high, ceiling, set.levels, search, made);
        if (found == Found::none) {
            // The motifs' sizes may have wandered where no wall fits: once
            // more, from the smallest, with other walls.
            search.sizes.assign(motifCount, 0.0);
            found = searchLevel(request, number, low, high, ceiling, set.levels, search, made, 1);
        }
        set.tried = search.tried;
        if (found == Found::stopped) {
            set.why = "stopped";
            return set;
        }
        if (found == Found::none) {
            set.why = notFound(number, request.levels, request, search);
            set.failedLevel = number;
            set.least = search.least;
            set.nearest = search.nearest;
            return set;
        }
        set.levels.push_back(made);
    }
    set.complete = true;

    std::vector<ChainLevel> chain;
    std::vector<Wall> walls;
    for (int i = 0; i < static_cast<int>(set.levels.size()); i++) {
        chain.push_back({levelFileName(i + 1), set.levels[i].level, i + 1});
        walls.emplace_back(set.levels[i].level);
    }
    set.chainCleared = playtestChain(chain, request.threads, nullptr, false).cleared;
    set.chance = chainChance(walls, chainRuns, request.model);
    return set;
}

// ---------------------------------------------------------------- writing the set

namespace {

const char* const generatorMark = "generator: pellaro-levels --generate";

std::string parentOf(const std::string& path)
{
    std::string::size_type slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

std::vector<double> profileChances(const GeneratedSet& set, int threads)
{
    std::vector<Wall> walls;
    for (const GeneratedLevel& level : set.levels)
        walls.emplace_back(level.level);
    std::vector<double> chances(profileCount);
    auto work = [&](int p) { chances[p] = chainChance(walls, chainRuns, playerProfiles[p].model); };
    shareOut(profileCount, threads, work);
    return chances;
}

SetFilesText generatedSetFiles(const GeneratedSet& set, const GenerateRequest& request,
                               const std::string& name, const std::vector<double>& chances)
{
    SetFilesText files;
    int count = static_cast<int>(set.levels.size());
    for (int i = 0; i < count; i++) {
        Level level = set.levels[i].level;
        level.moreLevels = i + 1 < count;
        files[levelFileName(i + 1)] = writeLevel(level, false);
    }
    SetInfo info;
    info.name = name;
    int profile = std::max(0, findProfile(request.profile));
    std::string who = playerProfiles[profile].who;
    info.title = "Made for " + who;
    char description[200];
    std::snprintf(description, sizeof description,
                  "%d walls drawn for %s, rising from difficulty %.2f to %.2f (seed %llu).", count,
                  who.c_str(), set.levels.front().difficulty.difficulty,
                  set.levels.back().difficulty.difficulty,
                  static_cast<unsigned long long>(request.seed));
    info.description = description;
    auto percent = [](double chance) { return std::to_string(std::lround(100 * chance)) + "%"; };
    info.chance = percent(chances.at(typicalProfile));
    ProfileChances others;
    for (int p = 0; p < profileCount; p++)
        if (p != typicalProfile)
            others[playerProfiles[p].name] = percent(chances.at(p));
    char how[160];
    std::snprintf(how, sizeof how, " --profile %s --seed %llu --from %.2f --to %.2f\n",
                  request.profile.c_str(), static_cast<unsigned long long>(request.seed),
                  request.from, request.to);
    files["set.txt"] = formatSetInfo(info, others) + generatorMark + how;
    return files;
}

bool isGeneratedSet(const std::string& directory, std::string* why)
{
    std::string text, error;
    if (!files::readRegular(directory + "/set.txt", files::memberLimit, text, error,
                            files::Links::refuse) ||
        text.find(std::string("\n") + generatorMark) == std::string::npos) {
        if (why)
            *why = "it has no set.txt written by --generate";
        return false;
    }
    std::error_code failed;
    int levels = 0, highest = 0;
    for (const auto& entry : fs::directory_iterator(directory, failed)) {
        std::string name = entry.path().filename().string();
        int number = levelFileNumber(name);
        if (name == "set.txt")
            continue;
        if (number < 1 || !entry.is_regular_file(failed) || entry.is_symlink(failed)) {
            if (why)
                *why =
                    "it holds " + files::printable(name, 60) + ", which --generate did not write";
            return false;
        }
        levels++;
        highest = std::max(highest, number);
    }
    if (failed || highest != levels) {
        if (why)
            *why = failed ? "it cannot be read: " + failed.message()
                          : "its levels are not level1.txt to level" + std::to_string(highest) +
                                ".txt without a gap, as --generate writes them";
        return false;
    }
    return true;
}

bool canWriteGeneratedSet(const std::string& directory, bool replace, std::string& error)
{
    std::error_code failed;
    fs::file_status status = fs::symlink_status(directory, failed);
    if (fs::exists(status)) {
        if (!fs::is_directory(status)) {
            error = "'" + directory + "' is there and is not a directory";
            return false;
        }
        if (fs::is_empty(directory, failed))
            return true;
        std::string why;
        if (!isGeneratedSet(directory, &why)) {
            error = "'" + directory + "' is not empty, and " + why + ": choose another directory";
            return false;
        }
        if (!replace) {
            error = "'" + directory +
                    "' holds a set made by --generate already: --force "
                    "replaces it";
            return false;
        }
        return true;
    }
    std::string parent = parentOf(directory);
    if (access(parent.c_str(), W_OK | X_OK) != 0 || !fs::is_directory(parent, failed)) {
        error = "'" + directory + "' cannot be made: " +
                (fs::is_directory(parent, failed) ? parent + " cannot be written"
                                                  : parent + " is no directory");
        return false;
    }
    return true;
}

bool writeGeneratedSet(const std::string& directory, const SetFilesText& files, bool replace,
                       std::string& error)
{
    if (!canWriteGeneratedSet(directory, replace, error))
        return false;
    std::error_code failed;
    bool exists = fs::exists(fs::symlink_status(directory, failed));
    std::string parent = parentOf(directory);
    std::string stage;
    if (!files::makeUniqueDirectory(parent, ".pellaro-generate-", stage, error)) {
        error = parent + ": " + error;
        return false;
    }
    for (const auto& [name, content] : files)
        if (!files::writeAtomic(stage, name, content, error)) {
            error = stage + "/" + name + ": " + error;
            fs::remove_all(stage, failed);
            return false;
        }
    std::string lock = parent + "/.pellaro-generate.lock";
    if (!files::renameDirectory(stage, directory, exists, lock, error)) {
        error = directory + ": " + error;
        fs::remove_all(stage, failed);
        return false;
    }
    // What was there before now lies where the new set was written.
    fs::remove_all(stage, failed);
    return true;
}
