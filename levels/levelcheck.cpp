/*
 * Checks level files, and directories of them, for what the game would read or play differently
 * from what the level seems to say. checkLevelDirectory walks the numbered files in order and
 * hands each to checkLevelFile, which reads it and adds checkLevel's findings and a warning when
 * the title would cover the score or lives. checkLevel goes through the title, row count, rows and
 * follow-on flag, then the wall: bricks the ball can never reach and, when asked, loops that trap
 * the ball. Findings are sorted by line, and some carry the cells to show and a loop to draw.
 */
#include "levelcheck.h"

#include "installation.h"
#include "levelfile.h"
#include "traps.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <utility>

namespace fs = std::filesystem;

namespace {

// formatFinding indexes this by the Severity's integer value, so its order follows that enum's.
const char* const severityNames[] = {"note", "warning", "error"};

int levelNumber(const fs::path& path)
{
    return levelFileNumber(path.filename().string());
}

fs::path levelPath(const fs::path& directory, int number)
{
    return directory / levelFileName(number);
}

// Any regular file counts; a missing path or a failing lookup gives false instead of throwing.
bool isLevelFile(const fs::path& path)
{
    std::error_code ignored;
    return fs::is_regular_file(path, ignored);
}

// Printable characters other than space are shown quoted; space, control bytes and bytes from 127
// up are shown in hex, so a tab gives "byte 0x09".
std::string describe(char c)
{
    unsigned char byte = static_cast<unsigned char>(c);
    char text[16];
    if (byte > 32 && byte < 127)
        std::snprintf(text, sizeof text, "'%c'", c);
    else
        std::snprintf(text, sizeof text, "byte 0x%02x", byte);
    return text;
}

// Breakable bricks that the ball can never reach.
std::vector<std::pair<int, int>> walledIn(const Level& level)
{
    bool reached[wallRows][wallColumns];
    markReachable(level, reached);
    // A ball can also strike a brick's lower right corner from the cell
    // diagonally below it: of the bricks it then overlaps, the one above and
    // to the left comes first in the game's table, so it takes the hit. Once
    // broken, that brick opens its cell to the ball.
    for (bool more = true; more;) {
        more = false;
        for (int r = 0; r + 1 < wallRows; r++)
            for (int c = 0; c + 1 < wallColumns; c++)
                if (!reached[r][c] && reached[r + 1][c + 1] && isBreakableCell(level.cells[r][c])) {
                    std::vector<Cell> open = {{r, c}};
                    reached[r][c] = true;
                    // Floods from the newly struck brick through every cell except steel ('9'),
                    // bricks included, marking all it meets as reached.
                    while (!open.empty()) {
                        auto [at, ac] = open.back();
                        open.pop_back();
                        const int steps[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
                        for (const auto& step : steps) {
                            int nr = at + step[0], nc = ac + step[1];
                            if (nr >= 0 && nr < wallRows && nc >= 0 && nc < wallColumns &&
                                !reached[nr][nc] && level.cells[nr][nc] != '9') {
                                reached[nr][nc] = true;
                                open.push_back({nr, nc});
                            }
                        }
                    }
                    more = true;
                }
    }
    // Whatever breakable brick is still unreached after the corner passes is walled in.
    std::vector<std::pair<int, int>> out;
    for (int r = 0; r < wallRows; r++)
        for (int c = 0; c < wallColumns; c++)
            if (isBreakableCell(level.cells[r][c]) && !reached[r][c])
                out.push_back({r, c});
    return out;
}

std::string cells(const std::vector<Cell>& list)
{
    std::string out;
    // Lists at most six cells, one-based: nine cells give six of them and then " and 3 more".
    const std::size_t shown = 6;
    for (std::size_t i = 0; i < list.size() && i < shown; i++)
        out += (i ? ", " : "") + std::string("row ") + std::to_string(list[i].first + 1) +
               " column " + std::to_string(list[i].second + 1);
    if (list.size() > shown)
        out += " and " + std::to_string(list.size() - shown) + " more";
    return out;
}

// "rows 1-2" or "row 3": the wall's rows or columns from first to last, from 0.
std::string span(const char* one, const char* many, int first, int last)
{
    // span("row", "rows", 2, 2) gives "row 3"; span("row", "rows", 0, 1) gives "rows 1-2".
    return first == last ? std::string(one) + " " + std::to_string(first + 1)
                         : std::string(many) + " " + std::to_string(first + 1) + "-" +
                               std::to_string(last + 1);
}

// Where the ball runs, in the wall's rows and columns and the walls it bounces off.
std::string describeRegion(int left, int top, int right, int bottom,
                           const TrapGeometry& g = TrapGeometry())
{
    // Turns a pixel x into the wall column holding it, clamped so that a place beside the wall
    // names its edge column.
    auto columnOf = [](int x) {
        return std::clamp((x - wallLeft) / cellWidth, 0, wallColumns - 1);
    };
    int wallBottom = wallTop + cellHeight * wallRows;
    // The ball's right edge, right + ballW - 1, marks the last column, so a ball across two
    // columns names both.
    std::string where = span("column", "columns", columnOf(left), columnOf(right + g.ballW - 1));
    // Rows are named only when the region starts above the wall's bottom; its lower end is clamped
    // to the wall's last pixel row.
    if (top < wallBottom) {
        auto rowOf = [](int y) { return std::clamp((y - wallTop) / cellHeight, 0, wallRows - 1); };
        where =
            span("row", "rows", rowOf(top), rowOf(std::min(bottom + g.ballH - 1, wallBottom - 1))) +
            ", " + where;
        if (bottom + g.ballH > wallBottom)
            where += " and below the wall";
    } else {
        where += ", below the wall";
    }
    std::vector<std::string> walls;
    // A region reaching the left edge, the right edge or the top is said to bounce off it; several
    // are joined as "off A, B and C".
    if (left <= 0)
        walls.push_back("the left wall");
    if (right + g.ballW >= screenWidth)
        walls.push_back("the right wall");
    if (top <= 0)
        walls.push_back("the top");
    for (std::size_t i = 0; i < walls.size(); i++)
        where += (i == 0 ? ", off " : i + 1 == walls.size() ? " and " : ", ") + walls[i];
    return where;
}

std::string seconds(int frames)
{
    char text[32];
    // At 50 frames a second: 125 frames give "2.5".
    std::snprintf(text, sizeof text, "%.1f", frames / 50.0);
    return text;
}

std::string describeTrap(const Trap& trap)
{
    return "trap: the ball can loop for ever between the steel at " + cells(trap.steel) +
           " and the walls without coming down to the bat or touching the bricks at " +
           cells(trap.missed) + " (" + std::to_string(trap.loops) +
           (trap.loops == 1 ? " loop" : " loops") + "; one takes " + seconds(trap.frames) +
           " seconds a round through " +
           describeRegion(trap.left, trap.top, trap.right, trap.bottom) +
           "); open or move that steel to break the circuit";
}

// The steel that walls in the closed space around a cell the ball cannot reach.
std::vector<Cell> steelAround(const Level& level, Cell start)
{
    // Floods out from start through unreached cells that are not steel; the steel met on the way
    // is the enclosure, while reached cells stop the flood without being collected.
    bool reached[wallRows][wallColumns] = {};
    markReachable(level, reached);
    bool seen[wallRows][wallColumns] = {};
    std::set<Cell> steel;
    std::vector<Cell> todo = {start};
    seen[start.first][start.second] = true;
    while (!todo.empty()) {
        auto [r, c] = todo.back();
        todo.pop_back();
        for (auto [dr, dc] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}}) {
            int nr = r + dr, nc = c + dc;
            // Steel is marked seen too, so each steel cell is met only once; the set also sorts
            // the result by row, then column.
            if (nr < 0 || nr >= wallRows || nc < 0 || nc >= wallColumns || seen[nr][nc])
                continue;
            seen[nr][nc] = true;
            if (level.cells[nr][nc] == '9')
                steel.insert({nr, nc});
            else if (!reached[nr][nc])
                todo.push_back({nr, nc});
        }
    }
    return std::vector<Cell>(steel.begin(), steel.end());
}

} // namespace

std::string formatFinding(const Finding& finding)
{
    // Gives "file:line: severity: message".
    return finding.file + ":" + std::to_string(finding.line) + ": " +
           severityNames[static_cast<int>(finding.severity)] + ": " + finding.message;
}

namespace {

int textWidth(TTF_Font* font, const std::string& text)
{
    int w = 0, h = 0;
    // A failed measure counts as zero width, so that text is taken to fit.
    return TTF_SizeText(font, text.c_str(), &w, &h) == 0 ? w : 0;
}

} // namespace

std::vector<Finding> checkTitleRoom(const std::string& file, const std::string& title,
                                    int widestScore, TTF_Font* font)
{
    // An empty title covers nothing.
    if (title.empty())
        return {};
    if (!font) {
        // Opened for this check alone, SDL_ttf left as it was found.
        bool started = !TTF_WasInit() && TTF_Init() == 0;
        TTF_Font* own =
            TTF_OpenFont((findInstallation().dataDir + "/VeraMono.ttf").c_str(), hudFontSize);
        std::vector<Finding> found =
            own ? checkTitleRoom(file, title, widestScore, own) : std::vector<Finding>();
        if (own)
            TTF_CloseFont(own);
        if (started)
            TTF_Quit();
        return found;
    }
    // Where the game puts the three texts along the bottom.
    std::string score = convertToString("Score: ", widestScore);
    // The score is taken to start 16 pixels from the left and the lives to end 8 from the right,
    // with the title centred between.
    int scoreRight = 16 + textWidth(font, score);
    int livesLeft = screenWidth - textWidth(font, "Lives: 3") - 8;
    int width = textWidth(font, title);
    int left = (screenWidth - width) / 2;
    std::string covered;
    if (left < scoreRight)
        covered = "the score, \"" + score + "\"";
    if (left + width > livesLeft)
        covered += (covered.empty() ? "" : ", and ") + std::string("the lives, \"Lives: 3\"");
    if (covered.empty())
        return {};
    // How much of the title must go for the rest, centred, to cover neither.
    std::size_t keep = title.size();
    // Drops one character at a time from the end until the shortened title, centred again, clears
    // both; keep is then the count of characters kept, 0 when none fit. If dropping three fits
    // first, keep is the size less 3 and cut is 3.
    while (keep > 0) {
        int w = textWidth(font, title.substr(0, keep - 1));
        int l = (screenWidth - w) / 2;
        keep--;
        if (l >= scoreRight && l + w <= livesLeft)
            break;
    }
    std::size_t cut = title.size() - keep;
    return {{file, 1, Severity::warning,
             "the title covers " + covered + ": cut " + std::to_string(cut) +
                 (cut == 1 ? " character" : " characters") + " of its " +
                 std::to_string(title.size()) + " to leave them room"}};
}

std::vector<Finding> checkLevelFile(const std::string& path, int scoreBefore)
{
    // A path that is not a regular file is reported and not read.
    if (!isLevelFile(path))
        return {{path, 1, Severity::error,
                 "cannot be read: the game finds a level without bricks here"}};
    bool cut = false;
    LevelText read = readLevelFile(path, &cut);
    int number = levelNumber(path);
    // Only a numbered file has a next level, looked for beside it.
    bool nextExists =
        number > 0 && isLevelFile(levelPath(fs::path(path).parent_path(), number + 1));
    std::vector<Finding> findings = checkLevel(path, read, number, nextExists);
    if (cut)
        findings.push_back({path, 1, Severity::warning,
                            "is larger than " + std::to_string(levelFileLimit >> 20) +
                                " MiB: the game reads only its start, and so does the checker"});
    std::vector<Finding> room =
        checkTitleRoom(path, read.level.title, scoreBefore + read.level.points());
    findings.insert(findings.end(), room.begin(), room.end());
    return findings;
}

std::vector<Finding> checkTraps(const std::string& file, const Level& level, int number)
{
    // A file outside a chain is checked at the first level's speed.
    TrapReport report = findTraps(level, number > 0 ? number : 1);
    std::vector<Finding> findings;
    for (const Trap& trap : report.traps) {
        // Wall rows start on the file's third line, after the title and the row count, so the
        // finding points at the first steel cell's row.
        Finding finding{file, 3 + trap.steel.front().first, Severity::error, describeTrap(trap)};
        finding.cells = trap.steel;
        finding.otherCells = trap.missed;
        finding.loop = {true, trap.x, trap.y, trap.dx, trap.dy, trap.frames};
        findings.push_back(finding);
    }
    if (report.longFlights > 0) {
        // The column under the ball's centre at launch, clamped to the wall.
        int column = std::clamp((report.longestX + TrapGeometry().ballW / 2 - wallLeft) / cellWidth,
                                0, wallColumns - 1);
        // Where it goes: the ball's places on its way, among the steel.
        int dy = -ballSpeedOf(number > 0 ? number : 1);
        std::vector<SDL_Rect> path = traceLoop(level, report.longestX, report.longestY,
                                               report.longestDx, dy, report.longestFlight);
        // Starts from the opposite extremes so that the first traced place sets the box; the box
        // is used only when the path is not empty.
        int left = screenWidth, top = screenHeight, right = 0, bottom = 0;
        for (const SDL_Rect& ball : path) {
            left = std::min(left, static_cast<int>(ball.x));
            right = std::max(right, static_cast<int>(ball.x));
            top = std::min(top, static_cast<int>(ball.y));
            bottom = std::max(bottom, static_cast<int>(ball.y));
        }

        Finding flight{file, 1, Severity::warning,
                       std::to_string(report.longFlights) +
                           " launches from the bat fly among the steel for over 10 seconds "
                           "before the ball comes back; the longest, launched under column " +
                           std::to_string(column + 1) +
                           (report.longestDx > 0   ? " going right"
                            : report.longestDx < 0 ? " going left"
                                                   : " going straight up") +
                           ", takes " + seconds(report.longestFlight) + " seconds" +
                           (path.empty() ? std::string()
                                         : " through " + describeRegion(left, top, right, bottom))};
        // Selected, it is drawn as the trap finder follows it, among the steel.
        flight.loop = {true, report.longestX,     report.longestY, report.longestDx,
                       dy,   report.longestFlight};
        findings.push_back(flight);
    }
    return findings;
}

std::vector<Finding> checkLevel(const std::string& file, const LevelText& text, int number,
                                bool nextExists, bool withTraps)
{
    std::vector<Finding> findings;
    auto add = [&](int line, Severity severity, const std::string& message) {
        findings.push_back({file, line, severity, message});
    };

    // The title.
    const Field& title = text.title;
    // No title line means an empty file, and nothing further is checked.
    if (!title.present) {
        add(1, Severity::error, "empty file: the game finds a level without bricks here");
        return findings;
    }
    if (title.tooLong)
        add(1, Severity::error,
            "title is " + std::to_string(title.whole.size()) + " characters, the game reads " +
                std::to_string(titleLimit) +
                "; every later line reads as empty, so the level has no bricks");
    else if (title.text.empty())
        add(1, Severity::warning, "empty title: no title is shown");

    // The row count.
    const Field& count = text.count;
    // The row count as atoi reads its text, kept apart from text.rowCount, the count the game
    // reads, which the other messages give.
    int rowCount = std::atoi(count.text.c_str());
    if (count.tooLong)
        add(count.line, Severity::error,
            "row count '" + count.whole + "' is longer than " + std::to_string(rowCountLimit) +
                " characters: the game reads it as " + std::to_string(text.rowCount) +
                " and every later line as empty, so the level has no bricks");
    else if (count.present && !title.tooLong && !text.countPlain)
        add(count.line, Severity::error,
            "row count '" + count.text + "' is not a number: the game reads " +
                std::to_string(text.rowCount) + " rows");
    if (rowCount < 0 && !count.tooLong)
        add(count.line, Severity::error,
            "row count " + std::to_string(rowCount) +
                " is negative: the game reads no rows, so line 3 is the follow-on flag");
    if (text.rowCount > wallRows)
        add(count.line, Severity::warning,
            "row count " + std::to_string(text.rowCount) + ": only the first " +
                std::to_string(wallRows) + " rows hold bricks; rows " +
                std::to_string(wallRows + 1) + " to " + std::to_string(text.rowCount) +
                " are read and ignored");

    // The rows.
    bool spoiled = title.tooLong || count.tooLong;
    for (int r = 0; r < static_cast<int>(text.rows.size()); r++) {
        const Field& row = text.rows[r];
        if (spoiled)
            continue;
        if (!row.present) {
            add(row.line, Severity::error,
                "the file ends before row " + std::to_string(r + 1) + " of " +
                    std::to_string(text.rowCount) + "; the rest read as empty");
            spoiled = true;
            continue;
        }
        if (row.tooLong) {
            add(row.line, Severity::error,
                "row is " + std::to_string(row.whole.size()) + " cells, the game reads " +
                    std::to_string(rowLimit) +
                    "; every later line reads as empty, the follow-on flag too");
            spoiled = true;
        }
        // A short row is a plain way to write empty cells at its end, the
        // editor's own: nothing to say about it.
        if (r >= wallRows)
            continue;
        for (std::size_t c = 0; c < row.text.size(); c++) {
            char cell = row.text[c];
            // Besides brick cells, only a space and '0' stand for an empty cell without a warning.
            if (!isBrickCell(cell) && cell != ' ' && cell != '0') {
                add(row.line, Severity::warning,
                    "row " + std::to_string(r + 1) + " column " + std::to_string(c + 1) +
                        " holds " + describe(cell) + ", which makes no brick");
                findings.back().cells = {{static_cast<int>(r), static_cast<int>(c)}};
            }
        }
    }

    // The follow-on flag.
    const Field& flag = text.flag;
    bool moreLevels = text.level.moreLevels;
    // An overlong flag is reported only when the rows before it were read as written.
    if (flag.tooLong && !spoiled)
        add(flag.line, Severity::warning,
            "follow-on flag '" + flag.whole + "' is longer than one character: only its first " +
                "counts");
    // The follow-on flag is compared with the next file only for a numbered level.
    if (number > 0) {
        std::string next = levelFileName(number + 1);
        if (moreLevels && !nextExists)
            add(flag.line, Severity::error,
                "the follow-on flag says another level follows, but there is no " + next +
                    ": the game ends here");
        if (!moreLevels && nextExists)
            add(flag.line, Severity::warning,
                next + " exists, but this level's follow-on flag ends the game here");
    }
    if (!spoiled && text.moreText)
        add(flag.line + 1, Severity::note, "lines after the follow-on flag are never read");

    // The wall.
    if (text.level.breakableBricks() == 0)
        add(1, Severity::error, "no breakable bricks: the game passes this level over unseen");
    // Each walled-in brick is shown with the steel of the closed space around it.
    for (auto [r, c] : walledIn(text.level)) {
        add(3 + r, Severity::error,
            "the brick at row " + std::to_string(r + 1) + " column " + std::to_string(c + 1) +
                " is walled in by unbreakable bricks: the level cannot be finished");
        findings.back().cells = {{r, c}};
        findings.back().otherCells = steelAround(text.level, {r, c});
    }

    if (withTraps) {
        std::vector<Finding> traps = checkTraps(file, text.level, number);
        findings.insert(findings.end(), traps.begin(), traps.end());
    }

    std::stable_sort(findings.begin(), findings.end(),
                     [](const Finding& a, const Finding& b) { return a.line < b.line; });
    return findings;
}

std::vector<Finding> checkLevelDirectory(const std::string& directory, int* files)
{
    std::vector<std::pair<int, fs::path>> levels;
    std::error_code error;
    // An unreadable directory gives no levels instead of throwing, and then only the missing first
    // level is reported.
    for (const auto& entry : fs::directory_iterator(directory, error))
        if (int number = levelNumber(entry.path()))
            levels.push_back({number, entry.path()});
    std::sort(levels.begin(), levels.end());

    std::vector<Finding> findings;
    fs::path first = levelPath(directory, 1);
    if (!isLevelFile(first))
        findings.push_back({first.string(), 1, Severity::error,
                            "missing: the game does not start without its first level"});
    // The game stops at the first missing number: every file past it is stranded.
    int gap = 1;
    // gap ends as the first number without a file: with level 1 to 3 present it is 4.
    while (isLevelFile(levelPath(directory, gap)))
        gap++;
    int scoreBefore = 0;
    for (const auto& [number, path] : levels) {
        // Files numbered past the gap are never reached by the game.
        if (number > gap)
            findings.push_back(
                {path.string(), 1, Severity::warning,
                 "never played: there is no " + levelFileName(gap) + ", and the game stops there"});
        // A file past the gap is checked with a score of 0 before it, since the game never brings
        // a score to it.
        std::vector<Finding> more = checkLevelFile(path.string(), number < gap ? scoreBefore : 0);
        findings.insert(findings.end(), more.begin(), more.end());
        if (number < gap) {
            // Only the files the game plays add to the score the next level's title is checked
            // against.
            scoreBefore += readLevelFile(path.string()).level.points();
        }
    }
    // The count covers every numbered file found, those past the gap included.
    if (files)
        *files = static_cast<int>(levels.size());
    return findings;
}
