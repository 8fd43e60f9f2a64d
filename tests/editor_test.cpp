// The editor's window in-process: what it draws where, and what the mouse and
// the keys do to the chain, with SDL's drawing recorded by the harness.
#include "editor.h"
#include "fileops.h"
#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <tuple>

namespace fs = std::filesystem;
using harness::recorder;

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The centre of a cell of the wall, in window coordinates.
int cellX(int column)
{
    return wallLeft + cellWidth * column + cellWidth / 2;
}
int cellY(int row)
{
    return wallTop + cellHeight * row + cellHeight / 2;
}

class EditorTest : public harness::ScratchTest
{
  protected:
    void SetUp() override
    {
        ScratchTest::SetUp();
        fileops::reset();
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
        ASSERT_EQ(TTF_Init(), 0);
        editor.screen = SDL_SetVideoMode(editorWidth, editorHeight, 32, SDL_SWSURFACE);
        ASSERT_NE(editor.screen, nullptr);

        // The installation: the sprites and the font.
        fs::create_directory("install");
        fs::current_path("install");
        writeSprites();
        fs::current_path("..");
        fs::create_symlink(PELLARO_FONT, "install/VeraMono.ttf");
        editor.installation.dataDir = "install";
        fs::create_directory("pack");
    }

    void TearDown() override
    {
        releaseArt(editor.art);
        TTF_Quit();
        SDL_Quit();
        fileops::reset();
        ScratchTest::TearDown();
    }

    void open(const std::map<std::string, std::string>& files = {})
    {
        for (const auto& [name, content] : files)
            harness::writeFile("pack/" + name, content);
        std::string error;
        ASSERT_TRUE(editor.chain.open("pack", error)) << error;
        releaseArt(editor.art); // a test may open more than once
        ASSERT_TRUE(loadArt(editor.art, "pack", editor.installation, error)) << error;
    }

    // The draws of one redraw.
    std::vector<harness::Draw> draw()
    {
        recorder().frames.clear();
        recorder().frames.emplace_back();
        recorder().rendered.clear();
        drawEditor(editor);
        return recorder().frames.back().draws;
    }

    // A random test's seeds and steps: its own, or PELLARO_EDITOR_SEED (one
    // seed, printed on failure) and PELLARO_EDITOR_STEPS for a longer run.
    static std::vector<unsigned> randomSeeds(std::vector<unsigned> seeds, int& steps)
    {
        if (const char* seed = std::getenv("PELLARO_EDITOR_SEED"))
            seeds = {static_cast<unsigned>(std::strtoul(seed, nullptr, 10))};
        if (const char* count = std::getenv("PELLARO_EDITOR_STEPS"))
            steps = std::atoi(count);
        return seeds;
    }

    // A new start of the editor on the pack, as after a kill, restoring what
    // its journal offers.
    void restartOnThePack()
    {
        releaseArt(editor.art);
        editor = Editor();
        editor.screen = SDL_GetVideoSurface();
        editor.installation.dataDir = "install";
        open();
        offerRecovery(editor);
    }

    // What the author has: the levels, a title being typed in place.
    std::vector<Level> levelsTheAuthorHas() const
    {
        std::vector<Level> levels;
        for (int i = 0; i < editor.chain.size(); i++) {
            levels.push_back(editor.chain.level(i));
            if (editor.editingTitle && i == editor.current)
                levels.back().title = editor.titleDraft;
        }
        return levels;
    }

    void key(SDLKey sym, SDLMod mod = KMOD_NONE, Uint16 unicode = 0)
    {
        SDL_Event event = {};
        event.type = SDL_KEYDOWN;
        event.key.type = SDL_KEYDOWN;
        event.key.state = SDL_PRESSED;
        event.key.keysym.sym = sym;
        event.key.keysym.mod = mod;
        event.key.keysym.unicode = unicode;
        handleEvent(editor, event);
    }

    void type(const std::string& text)
    {
        for (unsigned char c : text)
            key(SDLK_UNKNOWN, KMOD_NONE, c);
    }

    void button(Uint8 type, Uint8 which, int x, int y)
    {
        SDL_Event event = {};
        event.type = type;
        event.button.type = type;
        event.button.button = which;
        event.button.x = static_cast<Uint16>(x);
        event.button.y = static_cast<Uint16>(y);
        handleEvent(editor, event);
    }

    void click(int x, int y, Uint8 which = SDL_BUTTON_LEFT)
    {
        button(SDL_MOUSEBUTTONDOWN, which, x, y);
        button(SDL_MOUSEBUTTONUP, which, x, y);
    }

    void drag(Uint8 which, const std::vector<std::pair<int, int>>& points)
    {
        button(SDL_MOUSEBUTTONDOWN, which, points.front().first, points.front().second);
        for (auto [x, y] : points) {
            SDL_Event event = {};
            event.type = SDL_MOUSEMOTION;
            event.motion.x = static_cast<Uint16>(x);
            event.motion.y = static_cast<Uint16>(y);
            handleEvent(editor, event);
        }
        button(SDL_MOUSEBUTTONUP, which, points.back().first, points.back().second);
    }

    char cell(int row, int column) { return editor.chain.level(editor.current).cells[row][column]; }

    bool rendered(const std::string& start)
    {
        for (const std::string& text : recorder().rendered)
            if (text.rfind(start, 0) == 0)
                return true;
        return false;
    }

    Editor editor;
};

const std::string plain = "Plain\n1\n1\n0\n";

// ---------------------------------------------------------------- drawing

TEST_F(EditorTest, drawsEachBrickWithItsSpriteWhereTheGameDoes)
{
    open({{"level1.txt", "Kinds\n11\n123\n\n   456\n\n\n\n\n\n\n\n7 8         9\n0\n"}});
    std::set<std::tuple<std::string, int, int>> wall;
    for (const harness::Draw& draw : this->draw())
        if (draw.before.y < wallTop + cellHeight * wallRows &&
            draw.before.x < wallLeft + cellWidth * wallColumns)
            wall.insert({draw.item, draw.before.x, draw.before.y});
    std::set<std::tuple<std::string, int, int>> expected = {
        {"install/brick1.bmp", 8, 8},     {"install/brick2.bmp", 56, 8},
        {"install/brick3.bmp", 104, 8},   {"install/brick4.bmp", 152, 72},
        {"install/brick5.bmp", 200, 72},  {"install/brick6.bmp", 248, 72},
        {"install/brick7.bmp", 8, 328},   {"install/brick8.bmp", 104, 328},
        {"install/brick9.bmp", 584, 328},
    };
    EXPECT_EQ(wall, expected);
}

TEST_F(EditorTest, aPacksOwnSpritesAreDrawnWhereItHasThem)
{
    harness::writeFile("pack/brick3.bmp",
                       harness::makeBmp(48, 32, [](int, int) { return 0x00ff00u; }));
    open({{"level1.txt", "Own\n1\n33\n0\n"}});
    std::multiset<std::string> items;
    for (const harness::Draw& draw : this->draw())
        items.insert(draw.item);
    EXPECT_EQ(items.count("pack/brick3.bmp"), 3u); // two on the wall, one in the palette
    EXPECT_EQ(items.count("install/brick3.bmp"), 0u);
    EXPECT_EQ(items.count("install/brick4.bmp"), 1u);
}

TEST_F(EditorTest, showsTheLevelItsCountsAndItsFindings)
{
    open({{"level1.txt", "First\n1\n18\n1\n"}, {"level2.txt", "Walled\n3\n999\n919\n999\n0\n"}});
    draw();
    EXPECT_TRUE(rendered("Level 1 of 2   2 breakable bricks, 170 points"));
    EXPECT_TRUE(rendered("First"));
    editor.traps.job.wait();
    draw();
    EXPECT_TRUE(rendered("No findings"));
    key(SDLK_PAGEDOWN);
    draw();
    EXPECT_TRUE(rendered("Level 2 of 2   1 breakable brick, 70 points"));
    EXPECT_TRUE(rendered("error: the brick at row 2 column 2 is walled in"));
}

TEST_F(EditorTest, trapsAreFoundWhileTheAuthorGoesOnEditing)
{
    open({{"level1.txt", "T\n6\n\n0000000000099\n\n\n\n1000000000000\n0\n"}});
    draw();
    EXPECT_TRUE(rendered("Looking for ball traps..."));
    ASSERT_TRUE(editor.traps.job.valid());
    editor.traps.job.wait();
    draw();
    EXPECT_FALSE(rendered("Looking for ball traps..."));
    EXPECT_TRUE(rendered("error: trap: the ball can loop for ever between the steel at"));
    // Breaking the circuit: the finder runs again on the changed level.
    click(cellX(12), cellY(1), SDL_BUTTON_RIGHT);
    click(cellX(11), cellY(1), SDL_BUTTON_RIGHT);
    draw();
    EXPECT_TRUE(rendered("Looking for ball traps..."));
    editor.traps.job.wait();
    draw();
    EXPECT_FALSE(rendered("error"));
}

TEST_F(EditorTest, theLevelIsPlayedWhileTheAuthorGoesOnEditing)
{
    open({{"level1.txt", "Play\n1\n0000011\n1\n"}, {"level2.txt", "Boxed\n3\n999\n919\n999\n0\n"}});
    draw();
    EXPECT_TRUE(rendered("Playing it..."));
    editor.traps.job.wait();
    draw();
    EXPECT_FALSE(rendered("Playing it..."));
    EXPECT_TRUE(rendered("Proven finishable: the solver clears it in 0 min "));
    // A brick boxed in by steel: played anew, it cannot be finished.
    key(SDLK_PAGEDOWN);
    draw();
    EXPECT_TRUE(rendered("Playing it..."));
    editor.traps.job.wait();
    draw();
    EXPECT_TRUE(rendered("Not proven finishable: the solver left 1 brick."));
}

// The index of the first rendered text that starts so, or -1.
int renderedAt(const std::string& start)
{
    const std::vector<std::string>& texts = recorder().rendered;
    for (std::size_t i = 0; i < texts.size(); i++)
        if (texts[i].rfind(start, 0) == 0)
            return static_cast<int>(i);
    return -1;
}

TEST_F(EditorTest, errorsComeBeforeThePlaytestsVerdict)
{
    open({{"level1.txt", "T\n6\n\n0000000000099\n\n\n\n1000000000000\n0\n"}});
    draw();
    editor.traps.job.wait();
    draw();
    int error = renderedAt("error: trap:");
    int verdict = std::max(renderedAt("Proven finishable"), renderedAt("Not proven finishable"));
    ASSERT_GE(error, 0);
    ASSERT_GE(verdict, 0);
    EXPECT_LT(error, verdict);
}

// The difficulty in a figure, its noise and a word; and what a change did to it.
TEST_F(EditorTest, aChangeOfDifficultyIsWeighedAgainstTheNoise)
{
    open({{"level1.txt", "Play\n1\n0000011\n0\n"}});
    draw();
    editor.traps.job.wait();
    draw();
    SlowFindings first;
    ASSERT_TRUE(slowFindingsOf(editor, first));
    const Difficulty& d = first.playtest.difficulty;
    char figures[80];
    std::snprintf(figures, sizeof figures, "Difficulty %.2f \xb1 %.2f, %s:", d.difficulty, d.noise,
                  difficultyWord(d.difficulty));
    EXPECT_GE(renderedAt(std::string("Proven finishable")), 0);
    bool shown = false;
    for (const std::string& text : recorder().rendered)
        shown = shown || text.find(figures) != std::string::npos;
    EXPECT_TRUE(shown) << figures;
    EXPECT_EQ(renderedAt("The change moved"), -1) << "nothing changed yet";

    click(cellX(0), cellY(3));
    draw();
    if (editor.traps.job.valid())
        editor.traps.job.wait();
    draw();
    SlowFindings second;
    ASSERT_TRUE(slowFindingsOf(editor, second));
    double now = second.playtest.difficulty.difficulty;
    char change[120];
    std::snprintf(change, sizeof change, "The change moved the difficulty from %.2f to %.2f",
                  d.difficulty, now);
    char before[32], after[32];
    std::snprintf(before, sizeof before, "%.2f", d.difficulty);
    std::snprintf(after, sizeof after, "%.2f", now);
    if (std::string(before) == after)
        std::snprintf(change, sizeof change, "The change left the difficulty at %s", after);
    ASSERT_GE(renderedAt(change), 0) << change;
    bool withinNoise = std::fabs(now - d.difficulty) < second.playtest.difficulty.noise;
    EXPECT_EQ(renderedAt(std::string(change) + ", less than the noise") >= 0, withinNoise);
}

TEST(DifficultyChange, saysAMoveOnlyWhereTheFiguresShowOne)
{
    Difficulty now;
    now.clears = 10;
    now.noise = 0.1;
    const struct
    {
        double before, after;
        const char* said;
    } cases[] = {
        {0.5, 0.9, "The change moved the difficulty from 0.50 to 0.90."},
        {0.5, 0.55,
         "The change moved the difficulty from 0.50 to 0.55, less than the noise: it "
         "may be chance."},
        {0.671, 0.668,
         "The change left the difficulty at 0.67, less than the noise: it may be "
         "chance."},
    };
    for (const auto& c : cases) {
        now.difficulty = c.after;
        EXPECT_EQ(describeDifficultyChange(c.before, now), c.said);
    }
}

TEST(DifficultyWords, standOnAFixedScale)
{
    const std::pair<double, const char*> scale[] = {
        {0, "gentle"}, {0.49, "gentle"},  {0.5, "fair"},       {1.49, "fair"},
        {1.5, "hard"}, {2.99, "hard"},    {3, "very hard"},    {5.99, "very hard"},
        {6, "brutal"}, {18.06, "brutal"}, {INFINITY, "brutal"}};
    for (auto [difficulty, word] : scale)
        EXPECT_STREQ(difficultyWord(difficulty), word) << difficulty;
}

TEST_F(EditorTest, theCaptionNamesTheDirectoryAndMarksUnsavedChanges)
{
    open({{"level1.txt", plain}});
    draw();
    EXPECT_EQ(editor.caption, "Pellaro level editor - pack");
    click(cellX(3), cellY(3));
    draw();
    EXPECT_EQ(editor.caption, "Pellaro level editor - pack *");
    key(SDLK_s, KMOD_LCTRL);
    draw();
    EXPECT_EQ(editor.caption, "Pellaro level editor - pack");
    EXPECT_EQ(recorder().calls.back(), "SDL_WM_SetCaption Pellaro level editor - pack|"
                                       "Pellaro level editor");
}

// ---------------------------------------------------------------- the mouse

TEST_F(EditorTest, theMousePaintsAndEmptiesCells)
{
    open({{"level1.txt", plain}});
    key(SDLK_7);
    click(cellX(12), cellY(10));
    EXPECT_EQ(cell(10, 12), '7');
    click(cellX(0), cellY(0), SDL_BUTTON_RIGHT);
    EXPECT_EQ(cell(0, 0), '0');
    // Off the wall nothing changes.
    click(wallLeft + cellWidth * wallColumns + 2, cellY(0));
    click(cellX(0), wallTop + cellHeight * wallRows + 1);
    EXPECT_EQ(editor.chain.undo(), 0);
    EXPECT_EQ(editor.chain.undo(), 0);
    EXPECT_EQ(editor.chain.undo(), -1);
}

TEST_F(EditorTest, aDragPaintsEveryCellItCrossesAsOneStep)
{
    open({{"level1.txt", plain}});
    key(SDLK_2);
    drag(SDL_BUTTON_LEFT, {{cellX(1), cellY(5)}, {cellX(2), cellY(5)}, {cellX(3), cellY(5)}});
    EXPECT_EQ(std::string(&editor.chain.level(0).cells[5][0], 5), "02220");
    drag(SDL_BUTTON_RIGHT, {{cellX(2), cellY(5)}, {cellX(3), cellY(5)}});
    EXPECT_EQ(std::string(&editor.chain.level(0).cells[5][0], 5), "02000");
    key(SDLK_z, KMOD_LCTRL);
    EXPECT_EQ(std::string(&editor.chain.level(0).cells[5][0], 5), "02220");
    key(SDLK_z, KMOD_LCTRL);
    EXPECT_FALSE(editor.chain.isModified());
    key(SDLK_y, KMOD_RCTRL);
    EXPECT_EQ(std::string(&editor.chain.level(0).cells[5][0], 5), "02220");
}

// A fast drag: one motion event far from the last, however far it jumped.
TEST_F(EditorTest, aDragPaintsEveryCellOnTheLineFromTheLastCell)
{
    const struct
    {
        const char* name;
        std::pair<int, int> from, to; // row and column
        std::vector<std::pair<int, int>> painted;
    } cases[] = {
        {"across the wall", {0, 0}, {0, 12}, {}},
        {"down a column", {10, 3}, {0, 3}, {}},
        {"a diagonal", {0, 0}, {4, 4}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}},
        {"a shallow slope",
         {2, 0},
         {3, 6},
         {{2, 0}, {2, 1}, {2, 2}, {3, 3}, {3, 4}, {3, 5}, {3, 6}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open({{"level1.txt", "Empty\n0\n0\n"}});
        key(SDLK_4);
        drag(SDL_BUTTON_LEFT, {{cellX(c.from.second), cellY(c.from.first)},
                               {cellX(c.to.second), cellY(c.to.first)}});
        std::set<std::pair<int, int>> expected(c.painted.begin(), c.painted.end());
        if (expected.empty()) // a straight line: every cell between
            for (int r = std::min(c.from.first, c.to.first);
                 r <= std::max(c.from.first, c.to.first); r++)
                for (int col = std::min(c.from.second, c.to.second);
                     col <= std::max(c.from.second, c.to.second); col++)
                    expected.insert({r, col});
        std::set<std::pair<int, int>> painted;
        for (int r = 0; r < wallRows; r++)
            for (int col = 0; col < wallColumns; col++)
                if (cell(r, col) == '4')
                    painted.insert({r, col});
        EXPECT_EQ(painted, expected);
        key(SDLK_z, KMOD_LCTRL); // one stroke, one step
        EXPECT_FALSE(editor.chain.isModified());
    }
}

TEST_F(EditorTest, levelsMoveUpAndDownAreDuplicatedAndRowsFilled)
{
    open({{"level1.txt", "One\n1\n1\n1\n"},
          {"level2.txt", "Two\n1\n2\n1\n"},
          {"level3.txt", "Three\n1\n3\n0\n"}});
    key(SDLK_PAGEDOWN, KMOD_LCTRL); // level 1 down to place 2
    EXPECT_EQ(editor.current, 1);
    EXPECT_EQ(editor.chain.level(0).title, "Two");
    EXPECT_EQ(editor.chain.level(1).title, "One");
    key(SDLK_n, static_cast<SDLMod>(KMOD_LCTRL | KMOD_LSHIFT)); // a copy after it
    EXPECT_EQ(editor.current, 2);
    EXPECT_EQ(editor.chain.size(), 4);
    EXPECT_EQ(editor.chain.level(2).title, "One");
    SDL_Event motion = {};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.x = static_cast<Uint16>(cellX(5));
    motion.motion.y = static_cast<Uint16>(cellY(7));
    handleEvent(editor, motion);
    key(SDLK_8);
    key(SDLK_f);
    EXPECT_EQ(std::string(editor.chain.level(2).cells[7], wallColumns), "8888888888888");
    key(SDLK_PAGEUP, KMOD_LCTRL);
    key(SDLK_PAGEUP, KMOD_LCTRL);
    key(SDLK_PAGEUP, KMOD_LCTRL);
    EXPECT_EQ(editor.message, "This level is first already.");
    key(SDLK_s, KMOD_LCTRL);
    EXPECT_EQ(editor.message, "Saved 3 levels in pack."); // "Two" is level 2 again: kept
    EXPECT_EQ(readFile("pack/level1.txt"), "One\n8\n1\n\n\n\n\n\n\n8888888888888\n1\n");
    EXPECT_EQ(readFile("pack/level2.txt"), "Two\n1\n2\n1\n");
    EXPECT_EQ(readFile("pack/level3.txt"), "One\n1\n1\n1\n");
    EXPECT_EQ(readFile("pack/level4.txt"), "Three\n1\n3\n0\n");
    for (int i = 0; i < 5; i++)
        key(SDLK_z, KMOD_LCTRL);
    EXPECT_EQ(editor.chain.size(), 3);
    EXPECT_EQ(editor.chain.level(0).title, "One");
    key(SDLK_z, KMOD_LCTRL);
    EXPECT_EQ(editor.message, "Nothing to undo.");
}

TEST_F(EditorTest, aTitleThatWouldCoverTheScoreIsWarnedOf)
{
    open({{"level1.txt", std::string(62, 'T') + "\n1\n1\n0\n"}});
    draw();
    EXPECT_TRUE(rendered("warning, line 1: the title covers the score, \"Score: 70\": cut 5 "
                         "characters of its 62"));
}

// The colour of a pixel of the editor's window, as 0xRRGGBB.
Uint32 pixelAt(SDL_Surface* screen, int x, int y)
{
    Uint32 value = static_cast<Uint32*>(screen->pixels)[y * screen->pitch / 4 + x];
    Uint8 r, g, b;
    SDL_GetRGB(value, screen->format, &r, &g, &b);
    return (r << 16) | (g << 8) | b;
}

TEST_F(EditorTest, rowsAndColumnsAreNumberedAndTheCellUnderTheMouseNamed)
{
    open({{"level1.txt", "Kinds\n3\n\n\n0000800009\n0\n"}});
    std::set<std::tuple<std::string, int, int>> at;
    for (const harness::Draw& draw : this->draw())
        at.insert({draw.item, draw.before.x, draw.before.y});
    // Row 11 right of the wall, column 13 below it.
    EXPECT_TRUE(at.count({"11", wallLeft + cellWidth * wallColumns + 6,
                          wallTop + cellHeight * 10 + cellHeight / 2 - 7}));
    EXPECT_TRUE(at.count({"13", wallLeft + cellWidth * 12 + cellWidth / 2 - 8,
                          wallTop + cellHeight * wallRows + 4}));
    EXPECT_TRUE(rendered("Point at a cell to name it."));
    SDL_Event motion = {};
    motion.type = SDL_MOUSEMOTION;
    for (auto [column, words] : {std::make_pair(4, "row 3 column 5: armoured, 100 points"),
                                 std::make_pair(9, "row 3 column 10: steel"),
                                 std::make_pair(0, "row 3 column 1: empty")}) {
        motion.motion.x = static_cast<Uint16>(cellX(column));
        motion.motion.y = static_cast<Uint16>(cellY(2));
        handleEvent(editor, motion);
        draw();
        EXPECT_TRUE(rendered(words)) << words;
    }
    // The longest there is fits in the window.
    int w = 0, h = 0;
    ASSERT_EQ(TTF_SizeText(editor.art.font, "row 11 column 13: armoured, 100 points", &w, &h), 0);
    motion.motion.x = static_cast<Uint16>(cellX(4));
    handleEvent(editor, motion);
    int hoverX = -1;
    for (const harness::Draw& d : draw())
        if (d.item.rfind("row 3 column 5", 0) == 0)
            hoverX = d.before.x;
    ASSERT_GE(hoverX, 0);
    EXPECT_LE(hoverX + w, editorWidth);
}

// Every finding can be read, scrolled to, selected, and seen on the wall.
// Thirty bricks walled in by steel: one line for all, their cells and the
// steel marked on the wall; Enter lists them one by one, and closes them again.
TEST_F(EditorTest, alikeFindingsAreOneLineThatOpensAndTheirCellsAreMarked)
{
    std::string rows = "Walled\n11\n";
    for (int r = 0; r < 11; r++)
        rows += r % 2 == 0 ? "9999999999999\n" : "9191919191919\n";
    open({{"level1.txt", rows + "0\n"}});
    draw();
    editor.traps.job.wait();
    draw();
    std::vector<Finding> shown;
    {
        SlowFindings slow;
        bool known = false;
        shown = shownFindings(editor, slow, known);
    }
    ASSERT_EQ(shown.size(), 3u) << "the group, a trap and a long flight";
    EXPECT_EQ(shown[0].message, "30 bricks are walled in by unbreakable bricks: rows 2-10, "
                                "columns 2-12; the level cannot be finished (Enter lists them)");
    EXPECT_TRUE(rendered("error: 30 bricks are walled in by unbreakable bricks: rows 2-10,"));
    EXPECT_FALSE(rendered("error: the brick at row"));
    key(SDLK_DOWN);
    draw();
    // A light outline between dark edges, on the bricks and on the steel around them.
    int x = wallLeft + cellWidth * 11, y = wallTop + cellHeight * 9 + 10;
    EXPECT_EQ(pixelAt(editor.screen, x, y), 0x000000u);
    EXPECT_EQ(pixelAt(editor.screen, x + 1, y), 0xffffffu);
    EXPECT_EQ(pixelAt(editor.screen, x + 3, y), 0x000000u);
    EXPECT_EQ(pixelAt(editor.screen, wallLeft + 1, wallTop + cellHeight + 10), 0x00e6ffu)
        << "the steel left of row 2's first brick";

    key(SDLK_RETURN);
    draw();
    EXPECT_TRUE(rendered("error: the brick at row 2 column 2 is walled in"));
    // Down selects the next finding; the list scrolls to show it.
    for (int i = 0; i < 29; i++)
        key(SDLK_DOWN);
    draw();
    EXPECT_TRUE(rendered("error: the brick at row 10 column 12 is walled in"));
    EXPECT_EQ(pixelAt(editor.screen, x + 1, y), 0xffffffu);
    EXPECT_NE(pixelAt(editor.screen, wallLeft + cellWidth * 1 + 1, wallTop + cellHeight + 10),
              0xffffffu);
    // The wheel scrolls back to the first.
    SDL_Event wheel = {};
    wheel.type = SDL_MOUSEBUTTONDOWN;
    wheel.button.button = SDL_BUTTON_WHEELUP;
    wheel.button.x = 100;
    wheel.button.y = editorHeight - 20;
    for (int i = 0; i < 20; i++)
        handleEvent(editor, wheel);
    editor.selectedFinding = -1;
    draw();
    EXPECT_TRUE(rendered("error: the brick at row 2 column 2 is walled in"));
    key(SDLK_DOWN);
    key(SDLK_RETURN);
    draw();
    EXPECT_TRUE(rendered("error: 30 bricks are walled in"));
    EXPECT_EQ(editor.selectedFinding, 0);
}

// The messages of every kind of finding name cells by row and column, never
// by pixels.
TEST_F(EditorTest, noFindingSpeaksInPixels)
{
    const std::string levels[] = {
        "T\n6\n\n0000000000099\n\n\n\n1000000000000\n0\n", // a trap and a long flight
        "Walled\n3\n999\n919\n999\n0\n",                   // walled in
        "T\n1\n1x#\n0\n",                                  // cells that make no brick
        std::string(70, 'T') + "\n1\n1\n0\n",              // a title over both texts
        "T\nab\n1\n1\n",                                   // a count, a flag
    };
    for (const std::string& level : levels) {
        open({{"level1.txt", level}});
        draw();
        if (editor.traps.job.valid())
            editor.traps.job.wait();
        SlowFindings slow;
        slowFindingsOf(editor, slow);
        std::vector<Finding> all = findingsOf(editor);
        all.insert(all.end(), slow.traps.begin(), slow.traps.end());
        ASSERT_FALSE(all.empty()) << level;
        for (const Finding& finding : all)
            for (const char* pixels : {"pixel", " x ", " y ", "moving", " frames"})
                EXPECT_EQ(finding.message.find(pixels), std::string::npos) << finding.message;
    }
}

// A long flight, selected, is drawn as the trap finder follows it.
TEST_F(EditorTest, aSelectedLongFlightIsDrawn)
{
    open({{"level1.txt", "T\n6\n\n0000000000099\n\n\n\n1000000000000\n0\n"}});
    recorder().names[editor.art.dot] = "dot";
    draw();
    editor.traps.job.wait();
    SlowFindings slow;
    bool known = false;
    std::vector<Finding> shown = shownFindings(editor, slow, known);
    int flight = -1;
    for (std::size_t f = 0; f < shown.size(); f++)
        if (shown[f].message.find("launches from the bat") != std::string::npos)
            flight = static_cast<int>(f);
    ASSERT_GE(flight, 0);
    editor.selectedFinding = flight;
    std::vector<std::pair<int, int>> dots;
    for (const harness::Draw& draw : this->draw())
        if (draw.item == "dot")
            dots.push_back({draw.before.x, draw.before.y});
    const LoopState& l = shown[flight].loop;
    ASSERT_TRUE(l.known);
    EXPECT_EQ(l.dy, -ballSpeedOf(1));
    std::vector<std::pair<int, int>> expected;
    for (const SDL_Rect& ball : traceLoop(editor.chain.level(0), l.x, l.y, l.dx, l.dy, l.frames))
        expected.push_back({ball.x + ball.w / 2 - 2, ball.y + ball.h / 2 - 2});
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(dots, expected);
}

// The old "Last stand": its trap's loop drawn point by point where the game's
// own rules put the ball.
TEST_F(EditorTest, aSelectedTrapDrawsItsLoopAsTheGamePlaysIt)
{
    const std::string lastStand = "Last stand\n9\n\n\n\n9 9 9 9 9 9 9\n3\n\n\n\n9 999 9 999 9\n0\n";
    open({{"level1.txt", "Before\n1\n1\n1\n"},
          {"level2.txt", "B\n1\n1\n1\n"},
          {"level3.txt", "C\n1\n1\n1\n"},
          {"level4.txt", "D\n1\n1\n1\n"},
          {"level5.txt", "E\n1\n1\n1\n"},
          {"level6.txt", "F\n1\n1\n1\n"},
          {"level7.txt", "G\n1\n1\n1\n"},
          {"level8.txt", "H\n1\n1\n1\n"},
          {"level9.txt", "I\n1\n1\n1\n"},
          {"level10.txt", lastStand}});
    recorder().names[editor.art.dot] = "dot";
    key(SDLK_END); // not a key of the editor: nothing happens
    for (int i = 0; i < 9; i++)
        key(SDLK_PAGEDOWN);
    ASSERT_EQ(editor.current, 9);
    draw();
    editor.traps.job.wait();
    draw();
    SlowFindings slow;
    ASSERT_TRUE(slowFindingsOf(editor, slow));
    ASSERT_FALSE(slow.traps.empty());
    key(SDLK_DOWN);
    std::vector<std::pair<int, int>> dots;
    for (const harness::Draw& draw : this->draw())
        if (draw.item == "dot")
            dots.push_back({draw.before.x, draw.before.y});
    const LoopState& loop = slow.traps[editor.selectedFinding].loop;
    ASSERT_TRUE(loop.known);
    std::vector<std::pair<int, int>> expected;
    for (const SDL_Rect& ball :
         traceLoop(readLevelText(lastStand).level, loop.x, loop.y, loop.dx, loop.dy, loop.frames))
        expected.push_back({ball.x + ball.w / 2 - 2, ball.y + ball.h / 2 - 2});
    EXPECT_EQ(dots, expected);
}

TEST_F(EditorTest, theOverviewSumsUpThePackAndGoesToALevel)
{
    open({{"level1.txt", "Fine\n1\n1\n1\n"},
          {"level2.txt", "Boxed\n3\n999\n919\n999\n1\n"},
          {"level3.txt", "Third\n1\n11\n0\n"}});
    draw();
    EXPECT_TRUE(rendered("2 Boxed"));
    EXPECT_TRUE(rendered("1 error"));
    EXPECT_TRUE(rendered("Pack of 3: 1 with findings"));
    // A click on the third level's line shows it: the overview starts under
    // the set's two lines and the pack's.
    click(editorWidth - 100, 83 + 40 * 2 + 10);
    EXPECT_EQ(editor.current, 2);
}

// A 41-level pack: the list scrolls with the wheel and Shift+PageUp/PageDown
// without being pulled back, says which levels it shows, and follows the
// level shown when that changes. Fifteen levels fit.
TEST_F(EditorTest, thePackListScrollsAndSaysWhereItIs)
{
    std::map<std::string, std::string> files;
    for (int n = 1; n <= 41; n++)
        files["level" + std::to_string(n) + ".txt"] =
            "L" + std::to_string(n) + "\n1\n1\n" + (n < 41 ? "1\n" : "0\n");
    open(files);
    draw();
    EXPECT_TRUE(rendered("Levels 1-15 of 41")) << "no place in the pack";
    auto wheel = [&](Uint8 which, int notches) {
        for (int i = 0; i < notches; i++)
            button(SDL_MOUSEBUTTONDOWN, which, editorWidth - 100, 300);
    };
    wheel(SDL_BUTTON_WHEELDOWN, 3);
    draw();
    EXPECT_TRUE(rendered("Levels 10-24 of 41"));
    EXPECT_TRUE(rendered("10 L10"));
    EXPECT_EQ(editor.current, 0);
    click(editorWidth - 100, 83 + 10); // the first line shown
    EXPECT_EQ(editor.current, 9);
    key(SDLK_PAGEDOWN, KMOD_LSHIFT);
    draw();
    EXPECT_TRUE(rendered("Levels 25-39 of 41"));
    key(SDLK_PAGEDOWN, KMOD_LSHIFT);
    draw();
    EXPECT_TRUE(rendered("Levels 27-41 of 41")) << "past the end";
    EXPECT_EQ(editor.current, 9);
    wheel(SDL_BUTTON_WHEELUP, 20);
    draw();
    EXPECT_TRUE(rendered("Levels 1-15 of 41"));
    for (int i = 0; i < 16; i++)
        key(SDLK_PAGEDOWN);
    draw();
    EXPECT_EQ(editor.current, 25);
    EXPECT_TRUE(rendered("Levels 12-26 of 41")) << "the level shown in view";
}

TEST_F(EditorTest, theTitlePromptGoesOnceTheTitleIsKept)
{
    open({{"level1.txt", plain}});
    key(SDLK_t);
    EXPECT_EQ(editor.message, "Type the title; Enter keeps it, Escape cancels.");
    type("X");
    key(SDLK_RETURN);
    EXPECT_EQ(editor.message, "");
    EXPECT_EQ(editor.chain.level(0).title, "PlainX");
}

TEST_F(EditorTest, thePaletteAndTheDigitsSelectAKind)
{
    open({{"level1.txt", plain}});
    for (int slot = 0; slot <= brickKinds; slot++) {
        click(wallLeft + (cellWidth + 4) * slot + 10, screenHeight - batLift + 20); // the palette
        EXPECT_EQ(editor.selected, slot == brickKinds ? '0' : '1' + slot) << slot;
    }
    key(SDLK_9);
    EXPECT_EQ(editor.selected, '9');
    key(SDLK_0);
    EXPECT_EQ(editor.selected, '0');
    click(cellX(0), cellY(0));
    EXPECT_EQ(cell(0, 0), '0');
}

// ---------------------------------------------------------------- the keys

TEST_F(EditorTest, pagesGoThroughTheLevelsAndStopAtTheEnds)
{
    open({{"level1.txt", "A\n1\n1\n1\n"}, {"level2.txt", "B\n1\n1\n0\n"}});
    key(SDLK_PAGEUP);
    EXPECT_EQ(editor.current, 0);
    key(SDLK_PAGEDOWN);
    key(SDLK_PAGEDOWN);
    EXPECT_EQ(editor.current, 1);
    key(SDLK_PAGEUP);
    EXPECT_EQ(editor.current, 0);
}

TEST_F(EditorTest, insertingAndDeletingLevels)
{
    open({{"level1.txt", "A\n1\n1\n1\n"}, {"level2.txt", "B\n1\n1\n0\n"}});
    key(SDLK_n, KMOD_LCTRL);
    EXPECT_EQ(editor.chain.size(), 3);
    EXPECT_EQ(editor.current, 1);
    EXPECT_EQ(editor.chain.level(1).title, "");

    key(SDLK_d, KMOD_LCTRL);
    EXPECT_EQ(editor.question, Question::deleteLevel);
    key(SDLK_x);
    EXPECT_EQ(editor.chain.size(), 3);
    key(SDLK_d, KMOD_LCTRL);
    key(SDLK_d, KMOD_LCTRL);
    EXPECT_EQ(editor.chain.size(), 2);
    key(SDLK_PAGEDOWN);
    key(SDLK_d, KMOD_LCTRL);
    key(SDLK_y);
    EXPECT_EQ(editor.chain.size(), 1);
    EXPECT_EQ(editor.current, 0);
    EXPECT_FALSE(editor.chain.level(0).moreLevels);
    key(SDLK_z, KMOD_LCTRL);
    EXPECT_EQ(editor.current, 1);
    EXPECT_EQ(editor.chain.level(1).title, "B");
}

TEST_F(EditorTest, theTitleTakesLatin1AndEnterOrEscape)
{
    open({{"level1.txt", plain}});
    key(SDLK_t);
    ASSERT_TRUE(editor.editingTitle);
    EXPECT_EQ(editor.titleDraft, "Plain");
    key(SDLK_BACKSPACE);
    key(SDLK_BACKSPACE);
    type(" \xe9t\xe9");
    key(SDLK_UNKNOWN, KMOD_NONE, 0x263a); // outside Latin-1
    EXPECT_TRUE(editor.messageIsError);
    key(SDLK_UNKNOWN, KMOD_NONE, 0x09); // a control character
    key(SDLK_UNKNOWN, KMOD_NONE, 0x85); // a C1 control
    key(SDLK_RETURN);
    EXPECT_FALSE(editor.editingTitle);
    EXPECT_EQ(editor.chain.level(0).title, "Pla \xe9t\xe9");

    key(SDLK_t);
    type("xyz");
    key(SDLK_ESCAPE);
    EXPECT_EQ(editor.chain.level(0).title, "Pla \xe9t\xe9");
    EXPECT_FALSE(editor.quit);

    key(SDLK_t);
    type(std::string(300, 'w'));
    EXPECT_EQ(editor.titleDraft.size(), 254u);
    key(SDLK_RETURN);
    EXPECT_EQ(editor.chain.level(0).title.size(), 254u);
    key(SDLK_z, KMOD_LCTRL);
    EXPECT_EQ(editor.chain.level(0).title, "Pla \xe9t\xe9");
}

TEST_F(EditorTest, ctrlSSavesAndAFailedSaveSaysWhy)
{
    open({{"level1.txt", plain}});
    click(cellX(1), cellY(0));
    fileops::faults().call = "fsync";
    fileops::faults().error = EIO;
    key(SDLK_s, KMOD_LCTRL);
    EXPECT_TRUE(editor.messageIsError);
    EXPECT_NE(editor.message.find("Input/output error"), std::string::npos) << editor.message;
    EXPECT_EQ(readFile("pack/level1.txt"), plain);
    draw();
    EXPECT_EQ(editor.caption, "Pellaro level editor - pack *");

    fileops::reset();
    key(SDLK_s, KMOD_LCTRL);
    EXPECT_FALSE(editor.messageIsError);
    EXPECT_EQ(readFile("pack/level1.txt"), "Plain\n1\n11\n0\n");
}

// A save that fails at any file call of a save that writes several files
// says why, loses nothing (the journal still restores every change) and,
// tried again, saves without asking about the files it wrote itself.
struct SaveFault
{
    const char* call;
    int at;
    int error;
    const char* words;
};

TEST_F(EditorTest, aSaveFailingAtAnyFileCallLosesNothingAndSaysWhy)
{
    setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
    const SaveFault faults[] = {
        {"open", 1, EACCES, "Permission denied"}, {"write", 2, ENOSPC, "No space left on device"},
        {"fsync", 3, EIO, "Input/output error"},  {"rename", 1, EIO, "Input/output error"},
        {"rename", 2, ENOSPC, "No space left"},   {"rename", 3, EIO, "Input/output error"},
    };
    for (const SaveFault& fault : faults) {
        SCOPED_TRACE(std::string(fault.call) + " " + std::to_string(fault.at));
        fs::remove_all("pack");
        fs::remove_all("state");
        fs::create_directory("pack");
        editor.current = 0;
        editor.question = Question::none;
        open({{"level1.txt", "One\n1\n11\n1\n"},
              {"level2.txt", "Two\n1\n22\n1\n"},
              {"level3.txt", "Three\n1\n33\n0\n"}});
        offerRecovery(editor);
        key(SDLK_n, KMOD_LCTRL); // a level after the first: three files to write
        click(cellX(6), cellY(2));
        ASSERT_TRUE(updateJournal(editor, true));
        std::vector<Level> had;
        for (int i = 0; i < editor.chain.size(); i++)
            had.push_back(editor.chain.level(i));

        fileops::faults().call = fault.call;
        fileops::faults().at = fault.at;
        fileops::faults().error = fault.error;
        key(SDLK_s, KMOD_LCTRL);
        fileops::reset();
        EXPECT_TRUE(editor.messageIsError) << editor.message;
        EXPECT_NE(editor.message.find(fault.words), std::string::npos) << editor.message;
        draw();
        EXPECT_EQ(editor.caption, "Pellaro level editor - pack *");
        ASSERT_TRUE(updateJournal(editor, true));

        // Killed now, the next start gets every change back.
        Editor next;
        std::string error;
        ASSERT_TRUE(next.chain.open("pack", error)) << error;
        ASSERT_TRUE(restoreJournal(next, readFile(editor.journal.stem + ".journal"), error))
            << error;
        ASSERT_EQ(next.chain.size(), static_cast<int>(had.size()));
        for (std::size_t i = 0; i < had.size(); i++)
            EXPECT_TRUE(next.chain.level(static_cast<int>(i)) == had[i]) << "level " << i + 1;

        key(SDLK_s, KMOD_LCTRL);
        EXPECT_EQ(editor.question, Question::none) << editor.message;
        EXPECT_FALSE(editor.messageIsError) << editor.message;
        Chain saved;
        ASSERT_TRUE(saved.open("pack", error)) << error;
        ASSERT_EQ(saved.size(), static_cast<int>(had.size()));
        for (std::size_t i = 0; i < had.size(); i++)
            EXPECT_TRUE(saved.level(static_cast<int>(i)) == had[i]) << "level " << i + 1;
        closeJournal(editor, false);
    }
    unsetenv("XDG_STATE_HOME");
}

TEST_F(EditorTest, quittingAsksWhileChangesAreUnsaved)
{
    open({{"level1.txt", plain}});
    key(SDLK_ESCAPE);
    EXPECT_TRUE(editor.quit);

    editor.quit = false;
    click(cellX(1), cellY(0));
    key(SDLK_ESCAPE);
    EXPECT_FALSE(editor.quit);
    EXPECT_EQ(editor.question, Question::quit);
    key(SDLK_SPACE); // not an answer: the question stays
    EXPECT_FALSE(editor.quit);
    EXPECT_EQ(editor.question, Question::quit);
    key(SDLK_n);
    EXPECT_FALSE(editor.quit);
    EXPECT_EQ(editor.question, Question::none);

    SDL_Event close = {};
    close.type = SDL_QUIT;
    handleEvent(editor, close);
    EXPECT_FALSE(editor.quit);
    handleEvent(editor, close);
    EXPECT_TRUE(editor.quit);

    editor.quit = false;
    key(SDLK_ESCAPE);
    key(SDLK_y);
    EXPECT_TRUE(editor.quit);
    EXPECT_EQ(readFile("pack/level1.txt"), plain);
}

// Every question, answered: modifier keys alone never answer, Y confirms with
// any modifier, N cancels, the repeated shortcut confirms.
TEST_F(EditorTest, onlyAnswerKeysAnswerAQuestion)
{
    struct Answer
    {
        SDLKey sym;
        SDLMod mod;
    };
    const Answer modifiersAlone[] = {{SDLK_LCTRL, KMOD_LCTRL},   {SDLK_RCTRL, KMOD_RCTRL},
                                     {SDLK_LSHIFT, KMOD_LSHIFT}, {SDLK_RSHIFT, KMOD_RSHIFT},
                                     {SDLK_LALT, KMOD_LALT},     {SDLK_CAPSLOCK, KMOD_NONE}};
    const struct
    {
        const char* name;
        std::function<void()> ask;
        Answer yes;
    } cases[] = {
        {"delete, Ctrl+D again", [&] { key(SDLK_d, KMOD_LCTRL); }, {SDLK_d, KMOD_LCTRL}},
        {"delete, Shift+Y", [&] { key(SDLK_d, KMOD_LCTRL); }, {SDLK_y, KMOD_LSHIFT}},
        {"quit, Shift+Y", [&] { key(SDLK_ESCAPE); }, {SDLK_y, KMOD_RSHIFT}},
        {"quit, Escape again", [&] { key(SDLK_ESCAPE); }, {SDLK_ESCAPE, KMOD_NONE}},
    };
    open({{"level1.txt", "One\n1\n1\n1\n"}, {"level2.txt", "Two\n1\n2\n0\n"}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        ASSERT_TRUE(editor.chain.open("pack", error)) << error;
        editor.current = 0;
        editor.quit = false;
        click(cellX(1), cellY(0));
        c.ask();
        Question asked = editor.question;
        ASSERT_NE(asked, Question::none);
        for (const Answer& modifier : modifiersAlone) {
            key(modifier.sym, modifier.mod);
            EXPECT_EQ(editor.question, asked) << "modifier " << modifier.sym;
        }
        key(c.yes.sym, c.yes.mod);
        EXPECT_EQ(editor.question, Question::none);
        if (asked == Question::quit)
            EXPECT_TRUE(editor.quit);
        else
            EXPECT_EQ(editor.chain.size(), 1);

        // N cancels, with or without Shift.
        for (Answer no : {Answer{SDLK_n, KMOD_NONE}, Answer{SDLK_n, KMOD_LSHIFT}}) {
            editor.quit = false;
            c.ask();
            ASSERT_EQ(editor.question, asked);
            key(no.sym, no.mod);
            EXPECT_EQ(editor.question, Question::none);
            EXPECT_FALSE(editor.quit);
        }
    }
}

TEST_F(EditorTest, theQuitQuestionCanSaveFirst)
{
    open({{"level1.txt", plain}});
    click(cellX(1), cellY(0));
    key(SDLK_ESCAPE);
    key(SDLK_s);
    EXPECT_TRUE(editor.quit);
    EXPECT_EQ(readFile("pack/level1.txt"), "Plain\n1\n11\n0\n");
}

TEST_F(EditorTest, aSaveThatWouldReplaceAFileNeverReadAsksFirst)
{
    open({{"level2.txt", "Two\n1\n22\n0\n"}});
    draw();
    EXPECT_TRUE(rendered("level2.txt comes after a gap in the numbering: the game never"));
    EXPECT_EQ(editor.caption, "Pellaro level editor - pack");
    click(cellX(0), cellY(0));
    key(SDLK_n, KMOD_LCTRL);
    click(cellX(0), cellY(0));
    key(SDLK_s, KMOD_LCTRL);
    EXPECT_EQ(editor.question, Question::overwrite);
    EXPECT_EQ(readFile("pack/level2.txt"), "Two\n1\n22\n0\n");
    key(SDLK_ESCAPE);
    EXPECT_EQ(readFile("pack/level2.txt"), "Two\n1\n22\n0\n");
    key(SDLK_s, KMOD_LCTRL);
    key(SDLK_y);
    EXPECT_EQ(readFile("pack/level2.txt.orig"), "Two\n1\n22\n0\n");
    EXPECT_EQ(editor.message, "Saved 2 levels in pack.");
    key(SDLK_s, KMOD_LCTRL);
    EXPECT_EQ(editor.message, "Nothing to save.");
}

// The changes kept when an editor was stopped are offered at the next open.
TEST_F(EditorTest, keptChangesAreOfferedBackAndRestoredOrDiscarded)
{
    setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
    for (SDLKey answer : {SDLK_y, SDLK_n}) {
        open({{"level1.txt", plain}});
        click(cellX(4), cellY(2));
        std::string error;
        ASSERT_TRUE(writeRecovery(editor.chain, error)) << error;
        std::string kept = recoveryPath("pack");
        // Named after the directory's absolute path, each '/' written %2F.
        std::string name;
        for (char c : dir + "/pack")
            name += c == '/' ? std::string("%2F") : std::string(1, c);
        EXPECT_EQ(kept, dir + "/state/pellaro/" + name + ".recovery");
        ASSERT_TRUE(std::filesystem::exists(kept));

        ASSERT_TRUE(editor.chain.open("pack", error));
        offerRecovery(editor);
        EXPECT_EQ(editor.question, Question::restore);
        key(SDLK_LSHIFT, KMOD_LSHIFT);
        EXPECT_EQ(editor.question, Question::restore);
        key(answer);
        EXPECT_FALSE(std::filesystem::exists(kept));
        EXPECT_EQ(cell(2, 4), answer == SDLK_y ? '1' : '0');
        EXPECT_EQ(editor.chain.isModified(), answer == SDLK_y);
        EXPECT_EQ(readFile("pack/level1.txt"), plain);
        offerRecovery(editor);
        EXPECT_EQ(editor.question, Question::none) << "offered once";
    }
    unsetenv("XDG_STATE_HOME");
}

// A second close, or Escape again, quits keeping the changes for the next
// start; only Y throws them away.
TEST_F(EditorTest, aSecondCloseKeepsTheChangesForTheNextStart)
{
    setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
    SDL_Event close = {};
    close.type = SDL_QUIT;
    const struct
    {
        const char* name;
        std::function<void()> quit;
        bool kept;
    } cases[] = {
        {"two closes", [&] { handleEvent(editor, close), handleEvent(editor, close); }, true},
        {"Escape twice", [&] { key(SDLK_ESCAPE), key(SDLK_ESCAPE); }, true},
        {"close, then Escape", [&] { handleEvent(editor, close), key(SDLK_ESCAPE); }, true},
        {"Escape, then Y", [&] { key(SDLK_ESCAPE), key(SDLK_y); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        releaseArt(editor.art);
        editor = Editor();
        editor.screen = SDL_GetVideoSurface();
        editor.installation.dataDir = "install";
        open({{"level1.txt", plain}});
        click(cellX(4), cellY(2));
        c.quit();
        EXPECT_TRUE(editor.quit);
        EXPECT_EQ(editor.keepOnQuit, c.kept);
        if (editor.keepOnQuit) {
            EXPECT_TRUE(keepForNextStart(editor, "closed with unsaved changes"));
        } else {
            closeJournal(editor, false);
        }
        std::vector<std::string> offered = deadJournals(editor);
        EXPECT_EQ(offered.size(), c.kept ? 1u : 0u);
        EXPECT_EQ(readFile("pack/level1.txt"), plain);
        for (const std::string& journal : offered)
            fs::remove(journal);
    }
    unsetenv("XDG_STATE_HOME");
}

// ---------------------------------------------------------------- the journal

// What the kernel does to an editor killed outright: its lock goes, its files stay.
void killOutright(Editor& killed)
{
    close(killed.journal.lock);
    killed.journal.lock = -1;
}

void press(Editor& to, SDLKey sym, Uint16 unicode = 0)
{
    SDL_Event event = {};
    event.type = SDL_KEYDOWN;
    event.key.keysym.sym = sym;
    event.key.keysym.unicode = unicode;
    handleEvent(to, event);
}

std::vector<std::string> journalsIn(const std::string& place)
{
    std::vector<std::string> found;
    std::error_code missing;
    for (fs::directory_iterator entry(place, missing), end; !missing && entry != end; ++entry)
        if (entry->path().extension() == ".journal")
            found.push_back(entry->path().string());
    std::sort(found.begin(), found.end());
    return found;
}

// Each kind of change the editor accepts is in the journal once it is due,
// and an editor killed outright then has it offered at the next start; the
// restored work is in the new editor's own journal before the old one goes,
// so a second kill keeps it too.
TEST_F(EditorTest, workSurvivesAKillThroughTheJournal)
{
    setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
    const struct
    {
        const char* name;
        std::function<void(Editor&)> work;
        std::function<void(const Editor&)> check;
    } cases[] = {
        {"a cell painted", [](Editor& e) { e.chain.setCell(0, 2, 4, '3'); },
         [](const Editor& e) { EXPECT_EQ(e.chain.level(0).cells[2][4], '3'); }},
        {"a title half typed",
         [](Editor& e) {
             press(e, SDLK_t);
             for (char c : std::string("Half"))
                 press(e, SDLK_UNKNOWN, static_cast<Uint16>(c));
         },
         [](const Editor& e) { EXPECT_EQ(e.chain.level(0).title, "PlainHalf"); }},
        {"a set field half typed",
         [](Editor& e) {
             press(e, SDLK_e);
             press(e, SDLK_UNKNOWN, 'x');
         },
         [](const Editor& e) {
             EXPECT_TRUE(e.isSet);
             EXPECT_TRUE(e.setModified);
             EXPECT_EQ(e.set.name, "x"); // typed over the name offered
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all("state");
        open({{"level1.txt", plain}});
        Editor first;
        std::string error;
        ASSERT_TRUE(first.chain.open("pack", error)) << error;
        offerRecovery(first);
        c.work(first);
        ASSERT_TRUE(updateJournal(first, false)) << "the first change is written at once";
        EXPECT_FALSE(first.journal.pending);
        killOutright(first);
        EXPECT_EQ(readFile("pack/level1.txt"), plain);

        releaseArt(editor.art);
        editor = Editor();
        editor.screen = SDL_GetVideoSurface();
        editor.installation.dataDir = "install";
        open();
        offerRecovery(editor);
        ASSERT_EQ(editor.question, Question::restore) << editor.message;
        EXPECT_TRUE(editor.chain.directoryReadOnly().empty()) << "its owner is dead";
        key(SDLK_y);
        c.check(editor);
        std::vector<std::string> left = journalsIn(dir + "/state/pellaro");
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0], editor.journal.stem + ".journal") << "only the new editor's";
        killOutright(editor);

        Editor third;
        ASSERT_TRUE(third.chain.open("pack", error)) << error;
        offerRecovery(third);
        ASSERT_EQ(third.question, Question::restore);
        press(third, SDLK_y);
        c.check(third);
        closeJournal(third, false);
    }
    unsetenv("XDG_STATE_HOME");
}

// After Save as, the new directory is this editor's at once: a second editor
// there opens it read-only, before any further change.
TEST_F(EditorTest, saveAsTakesTheNewDirectoryAtOnce)
{
    setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
    open({{"level1.txt", plain}});
    offerRecovery(editor);
    ASSERT_TRUE(saveAs(editor, dir + "/elsewhere")) << editor.message;
    Editor second;
    std::string error;
    ASSERT_TRUE(second.chain.open(dir + "/elsewhere", error)) << error;
    offerRecovery(second);
    EXPECT_EQ(second.chain.directoryReadOnly(),
              "another editor (process " + std::to_string(getpid()) + ") has this directory open");
    closeJournal(second, false);
    closeJournal(editor, false);
    unsetenv("XDG_STATE_HOME");
}

// A journal older than the level files saved since is offered with a word
// of it: restored, its changes are older than what is on disk.
TEST_F(EditorTest, anOfferSaysWhenTheFilesWereSavedAfterTheJournal)
{
    setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
    for (bool savedAfter : {false, true}) {
        SCOPED_TRACE(savedAfter ? "saved after" : "not saved since");
        fs::remove_all("state");
        open({{"level1.txt", plain}});
        Editor first;
        std::string error;
        ASSERT_TRUE(first.chain.open("pack", error)) << error;
        offerRecovery(first);
        first.chain.setCell(0, 2, 4, '3');
        ASSERT_TRUE(updateJournal(first, true));
        killOutright(first);
        if (savedAfter) {
            // A second later, as a save after the kill would be.
            struct timespec later[2] = {{0, UTIME_OMIT}, {0, 0}};
            clock_gettime(CLOCK_REALTIME, &later[1]);
            later[1].tv_sec += 1;
            ASSERT_EQ(utimensat(AT_FDCWD, "pack/level1.txt", later, 0), 0);
        }
        restartOnThePack();
        ASSERT_EQ(editor.question, Question::restore);
        EXPECT_EQ(editor.message.find("Level files were saved after they were kept (level1.txt"
                                      " among them)") != std::string::npos,
                  savedAfter)
            << editor.message;
        key(SDLK_ESCAPE);
        closeJournal(editor, true);
    }
    unsetenv("XDG_STATE_HOME");
}

// Two editors on one pack: the second says so and opens it read-only; each
// keeps its own journal, and the next start offers both, one after the other.
TEST_F(EditorTest, twoEditorsKeepTwoJournals)
{
    setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
    open({{"level1.txt", plain}});
    Editor first;
    std::string error;
    ASSERT_TRUE(first.chain.open("pack", error)) << error;
    offerRecovery(first);
    EXPECT_TRUE(first.chain.directoryReadOnly().empty());

    offerRecovery(editor);
    EXPECT_EQ(editor.chain.directoryReadOnly(),
              "another editor (process " + std::to_string(getpid()) + ") has this directory open");
    draw();
    EXPECT_TRUE(rendered("Read-only: another editor (process " + std::to_string(getpid()) +
                         ") has this directory open"));
    first.chain.setCell(0, 3, 0, '2');
    ASSERT_TRUE(updateJournal(first, true));
    click(cellX(7), cellY(4));
    key(SDLK_s, KMOD_LCTRL);
    EXPECT_TRUE(editor.messageIsError) << "the second does not save over the first";
    EXPECT_EQ(readFile("pack/level1.txt"), plain);
    ASSERT_TRUE(updateJournal(editor, true));
    EXPECT_EQ(journalsIn(dir + "/state/pellaro").size(), 2u);
    // Both quit keeping their changes, as two closes do.
    EXPECT_TRUE(keepForNextStart(first, "closed with unsaved changes"));
    EXPECT_TRUE(keepForNextStart(editor, "closed with unsaved changes"));
    ASSERT_EQ(journalsIn(dir + "/state/pellaro").size(), 2u);

    releaseArt(editor.art);
    editor = Editor();
    editor.screen = SDL_GetVideoSurface();
    editor.installation.dataDir = "install";
    open();
    offerRecovery(editor);
    ASSERT_EQ(editor.question, Question::restore);
    EXPECT_TRUE(editor.chain.directoryReadOnly().empty());
    key(SDLK_y);
    char firstCell = cell(3, 0), secondCell = cell(4, 7);
    EXPECT_TRUE((firstCell == '2') != (secondCell == '1')) << "one editor's work";
    key(SDLK_s, KMOD_LCTRL);
    ASSERT_EQ(editor.question, Question::restore) << "the other comes once the first is saved";
    key(SDLK_y);
    EXPECT_EQ(cell(3, 0), firstCell == '2' ? '0' : '2');
    EXPECT_EQ(cell(4, 7), secondCell == '1' ? '0' : '1');
    updateJournal(editor, true);
    EXPECT_EQ(journalsIn(dir + "/state/pellaro").size(), 1u) << "the new editor's own";
    unsetenv("XDG_STATE_HOME");
}

// An offer cancelled (Escape, a click) keeps the journal; more work and a
// quit keeping it make a second, and the next start offers both. Only N
// discards, and a save removes the editor's own journal.
TEST_F(EditorTest, aCancelledOfferKeepsTheJournal)
{
    setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
    open({{"level1.txt", plain}});
    Editor first;
    std::string error;
    ASSERT_TRUE(first.chain.open("pack", error)) << error;
    offerRecovery(first);
    first.chain.setCell(0, 3, 0, '2');
    ASSERT_TRUE(updateJournal(first, true));
    killOutright(first);
    std::vector<std::string> kept = journalsIn(dir + "/state/pellaro");
    ASSERT_EQ(kept.size(), 1u);

    offerRecovery(editor);
    ASSERT_EQ(editor.question, Question::restore);
    key(SDLK_ESCAPE);
    EXPECT_EQ(editor.question, Question::none);
    EXPECT_EQ(editor.message, "Kept for the next start: " + kept[0] + ".");
    click(cellX(6), cellY(6));
    SDL_Event close = {};
    close.type = SDL_QUIT;
    handleEvent(editor, close);
    handleEvent(editor, close);
    ASSERT_TRUE(editor.quit && editor.keepOnQuit);
    EXPECT_TRUE(keepForNextStart(editor, "closed with unsaved changes"));
    EXPECT_EQ(journalsIn(dir + "/state/pellaro").size(), 2u);
    EXPECT_TRUE(fs::exists(kept[0]));

    releaseArt(editor.art);
    editor = Editor();
    editor.screen = SDL_GetVideoSurface();
    editor.installation.dataDir = "install";
    open();
    offerRecovery(editor);
    ASSERT_EQ(editor.question, Question::restore);
    click(cellX(1), cellY(1)); // a click elsewhere cancels too
    EXPECT_EQ(editor.question, Question::none);
    EXPECT_EQ(journalsIn(dir + "/state/pellaro").size(), 2u);
    offerRecovery(editor);
    key(SDLK_n);
    ASSERT_EQ(editor.question, Question::restore) << "the second is offered after the first";
    key(SDLK_n);
    EXPECT_TRUE(journalsIn(dir + "/state/pellaro").empty());
    // The editor's own journal lives while changes are unsaved.
    click(cellX(2), cellY(2));
    ASSERT_TRUE(updateJournal(editor, true));
    EXPECT_EQ(journalsIn(dir + "/state/pellaro").size(), 1u);
    key(SDLK_s, KMOD_LCTRL);
    ASSERT_TRUE(updateJournal(editor, true));
    EXPECT_TRUE(journalsIn(dir + "/state/pellaro").empty());
    unsetenv("XDG_STATE_HOME");
}

// The journal's promise under random work: at any moment a second after the
// last change, a kill outright loses nothing. Random steps (cells painted,
// titles typed, levels added, pages turned, saves) and, now and then, a kill
// and a new start that restores what is offered; the chain then is what the
// author had, a title being typed included. PELLARO_EDITOR_SEED runs one seed
// (printed on failure) with PELLARO_EDITOR_STEPS steps, for longer runs.
TEST_F(EditorTest, randomWorkSurvivesKillsThroughTheJournal)
{
    setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
    int steps = 300;
    std::vector<unsigned> seeds = randomSeeds({1, 2, 3, 4, 5}, steps);
    for (unsigned seed : seeds) {
        SCOPED_TRACE("PELLARO_EDITOR_SEED=" + std::to_string(seed));
        fs::remove_all("state");
        fs::remove_all("pack");
        fs::create_directory("pack");
        std::mt19937 random(seed);
        auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        auto restart = [this] { restartOnThePack(); };
        auto authorHas = [this] { return levelsTheAuthorHas(); };
        harness::writeFile("pack/level1.txt", plain);
        restart();
        int kills = 0;
        for (int step = 0; step < steps; step++) {
            SCOPED_TRACE("step " + std::to_string(step));
            int what = below(100);
            if (editor.editingTitle) {
                if (what < 60)
                    key(SDLK_UNKNOWN, KMOD_NONE, static_cast<Uint16>('a' + below(26)));
                else if (what < 75)
                    key(SDLK_BACKSPACE);
                else
                    key(SDLK_RETURN);
            } else if (what < 45) {
                key(static_cast<SDLKey>(SDLK_0 + below(10)));
                click(cellX(below(wallColumns)), cellY(below(wallRows)));
            } else if (what < 55) {
                key(SDLK_t);
            } else if (what < 62) {
                key(below(2) ? SDLK_PAGEDOWN : SDLK_PAGEUP);
            } else if (what < 65 && editor.chain.size() < 6) {
                key(SDLK_n, KMOD_LCTRL);
            } else if (what < 75) {
                key(SDLK_s, KMOD_LCTRL);
                ASSERT_FALSE(editor.messageIsError) << editor.message;
            }
            updateJournal(editor, false); // as the window's loop does after each event
            if (below(100) < 8) {
                // A second later: the change is in the journal. Then a kill.
                editor.journal.writtenAt = {};
                ASSERT_TRUE(updateJournal(editor, false)) << editor.message;
                std::vector<Level> had = authorHas();
                killOutright(editor);
                restart();
                if (editor.question == Question::restore)
                    key(SDLK_y);
                ASSERT_EQ(editor.question, Question::none) << "one journal, one offer";
                std::vector<Level> has = authorHas();
                ASSERT_EQ(has.size(), had.size());
                for (std::size_t i = 0; i < has.size(); i++) {
                    EXPECT_EQ(has[i].title, had[i].title) << "level " << i + 1;
                    EXPECT_TRUE(has[i] == had[i]) << "level " << i + 1;
                }
                kills++;
            }
        }
        EXPECT_GT(kills, 0);
        closeJournal(editor, false);
    }
    unsetenv("XDG_STATE_HOME");
}

// The promise under random work beside other programs: every change the
// editor accepted is on disk or in a journal that the next start offers. The
// steps: cells painted, titles typed, levels added, saves (a conflict
// answered with Y, the author's explicit word), other programs editing,
// deleting, adding and renumbering level files, second editors, kills with
// restores and cancelled offers, and kills in the middle of a save, in a
// child process that runs the editor and is killed at a random rename.
// PELLARO_EDITOR_SEED and PELLARO_EDITOR_STEPS as above.
TEST_F(EditorTest, randomWorkBesideOtherProgramsLosesNothingAcceptedThroughKills)
{
    setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
    // 100 and 309 found journals that named a file twice, which the next
    // start could not read back.
    int steps = 250;
    std::vector<unsigned> seeds = randomSeeds({11, 12, 13, 14, 100, 309}, steps);
    for (unsigned seed : seeds) {
        SCOPED_TRACE("PELLARO_EDITOR_SEED=" + std::to_string(seed));
        fs::remove_all("state");
        fs::remove_all("pack");
        fs::create_directory("pack");
        std::mt19937 random(seed);
        auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        auto restart = [this] { restartOnThePack(); };
        auto authorHas = [this] { return levelsTheAuthorHas(); };
        auto levelFiles = [] {
            int n = 0;
            while (fs::exists("pack/" + levelFileName(n + 1)))
                n++;
            return n;
        };
        auto someLevel = [&](char flag) {
            std::string rows;
            for (int c = 0; c < wallColumns; c++)
                rows += static_cast<char>('0' + below(10));
            return "Other " + std::to_string(below(1000)) + "\n1\n" + rows + "\n" + flag + "\n";
        };
        // Another program's change to the files; the editor then looks.
        auto otherProgram = [&] {
            int n = levelFiles();
            int k = n ? 1 + below(n) : 1;
            auto name = [](int number) { return "pack/" + levelFileName(number); };
            switch (below(5)) {
            case 0: // edits a level
                if (n)
                    harness::writeFile(name(k), someLevel(k < n ? '1' : '0'));
                break;
            case 1: // deletes the last level, its flag set again before it
                if (n > 1) {
                    fs::remove(name(n));
                    std::string before = readFile(name(n - 1));
                    before.back() = '\n';
                    before[before.size() - 2] = '0';
                    harness::writeFile(name(n - 1), before);
                }
                break;
            case 2: // adds one past a gap
                harness::writeFile(name(n + 2), someLevel('0'));
                break;
            case 3: // inserts a level at k, renumbering the ones after it
                for (int m = n; m >= k; m--)
                    fs::rename(name(m), name(m + 1));
                harness::writeFile(name(k), someLevel(n ? '1' : '0'));
                break;
            default: // deletes level k, renumbering the ones after it
                if (n > 1 && k < n) {
                    fs::remove(name(k));
                    for (int m = k + 1; m <= n; m++)
                        fs::rename(name(m), name(m - 1));
                }
                break;
            }
            noticeChangesOnDisk(editor);
        };
        // The next start offers what was kept; Y takes it back.
        auto restartAndCheck = [&](const std::vector<Level>& had) {
            restart();
            if (editor.question == Question::restore && below(3) == 0) {
                key(SDLK_ESCAPE); // cancelled: kept for the next start
                ASSERT_EQ(editor.question, Question::none);
                killOutright(editor);
                restart();
                ASSERT_EQ(editor.question, Question::restore) << "a cancelled offer comes back";
            }
            if (editor.question == Question::restore)
                key(SDLK_y);
            ASSERT_EQ(editor.question, Question::none) << editor.message;
            std::vector<Level> has = authorHas();
            // A save may close the gap before a file past it, which the next
            // start then reads into the chain after the author's levels.
            ASSERT_GE(has.size(), had.size()) << editor.message;
            // What the author made: the titles and the bricks. (A follow-on
            // flag is the chain's, not the author's: see docs/tests.md.)
            for (std::size_t i = 0; i < had.size(); i++)
                ASSERT_TRUE(has[i].title == had[i].title &&
                            std::memcmp(has[i].cells, had[i].cells, sizeof has[i].cells) == 0)
                    << "level " << i + 1 << ": now\n"
                    << ::writeLevel(has[i], false) << "had\n"
                    << ::writeLevel(had[i], false);
        };

        harness::writeFile("pack/level1.txt", plain);
        restart();
        int kills = 0, killedSaves = 0, others = 0;
        for (int step = 0; step < steps; step++) {
            SCOPED_TRACE("step " + std::to_string(step));
            int what = below(100);
            if (editor.question != Question::none) {
                key(SDLK_y); // an overwrite or a rewrite question: the author's word
            } else if (editor.editingTitle) {
                if (what < 60)
                    key(SDLK_UNKNOWN, KMOD_NONE, static_cast<Uint16>('a' + below(26)));
                else if (what < 80)
                    key(SDLK_BACKSPACE);
                else
                    key(SDLK_RETURN);
            } else if (what < 40) {
                key(static_cast<SDLKey>(SDLK_0 + below(10)));
                click(cellX(below(wallColumns)), cellY(below(wallRows)));
            } else if (what < 47) {
                key(SDLK_t);
            } else if (what < 52) {
                key(below(2) ? SDLK_PAGEDOWN : SDLK_PAGEUP);
            } else if (what < 56 && editor.chain.size() < 6) {
                key(SDLK_n, KMOD_LCTRL);
            } else if (what < 66) {
                key(SDLK_s, KMOD_LCTRL);
            } else if (what < 76) {
                otherProgram();
                others++;
            } else if (what < 80) {
                // A second editor: told that this one has the directory open.
                Editor second;
                std::string error;
                ASSERT_TRUE(second.chain.open("pack", error)) << error;
                offerRecovery(second);
                EXPECT_NE(second.question, Question::restore) << "a live editor's journal";
                EXPECT_FALSE(second.chain.directoryReadOnly().empty());
                closeJournal(second, false);
            } else if (what < 90) {
                editor.journal.writtenAt = {};
                ASSERT_TRUE(updateJournal(editor, false)) << editor.message;
                std::vector<Level> had = authorHas();
                if (what >= 86 && editor.question == Question::none && !editor.editingTitle &&
                    hasUnsavedChanges(editor)) {
                    // Killed in the middle of a save: the editor runs in a child.
                    int killAt = 1 + below(4);
                    pid_t child = fork();
                    ASSERT_GE(child, 0);
                    if (child == 0) {
                        int renames = 0;
                        fileops::faults().beforeRename = [&](const char*, const char*) {
                            if (++renames == killAt)
                                raise(SIGKILL);
                        };
                        key(SDLK_s, KMOD_LCTRL);
                        _exit(0); // the save done, killed before the journal went
                    }
                    int status = 0;
                    ASSERT_EQ(waitpid(child, &status, 0), child);
                    killedSaves += WIFSIGNALED(status) ? 1 : 0;
                }
                killOutright(editor);
                restartAndCheck(had);
                if (HasFatalFailure())
                    return;
                kills++;
            }
            updateJournal(editor, false);
        }
        EXPECT_GT(kills, 0);
        EXPECT_GT(others, 0);
        closeJournal(editor, false);
        std::printf("seed %u: %d kills, %d in a save, %d changes by other programs\n", seed, kills,
                    killedSaves, others);
    }
    unsetenv("XDG_STATE_HOME");
}

// A journal that cannot be written is said, once, and the one before stays
// whole; an editor killed with nothing unsaved leaves no lock behind for long.
TEST_F(EditorTest, aFailedJournalWriteKeepsTheOneBefore)
{
    setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
    open({{"level1.txt", plain}});
    offerRecovery(editor);
    click(cellX(3), cellY(3));
    ASSERT_TRUE(updateJournal(editor, true));
    std::string before = readFile(editor.journal.stem + ".journal");
    for (const char* call : {"write", "fsync", "rename"}) {
        SCOPED_TRACE(call);
        fileops::faults().call = call;
        fileops::faults().error = call == std::string("write") ? ENOSPC : EIO;
        click(cellX(4), cellY(4));
        EXPECT_FALSE(updateJournal(editor, true));
        fileops::reset();
        EXPECT_TRUE(editor.messageIsError);
        EXPECT_EQ(editor.message.rfind("Unsaved changes cannot be kept in a journal: ", 0), 0u)
            << editor.message;
        EXPECT_EQ(readFile(editor.journal.stem + ".journal"), before);
        auto files = fs::directory_iterator(dir + "/state/pellaro");
        EXPECT_EQ(std::distance(begin(files), end(files)), 2) << "the journal and its lock alone";
        key(SDLK_z, KMOD_LCTRL);
    }
    click(cellX(5), cellY(5));
    EXPECT_TRUE(updateJournal(editor, true));
    EXPECT_NE(readFile(editor.journal.stem + ".journal"), before);

    // Killed with nothing unsaved: its lock alone, which the next start clears.
    std::string lock = editor.journal.stem + ".lock";
    key(SDLK_s, KMOD_LCTRL);
    ASSERT_TRUE(updateJournal(editor, true));
    killOutright(editor);
    ASSERT_TRUE(fs::exists(lock));
    Editor next;
    std::string error;
    ASSERT_TRUE(next.chain.open("pack", error)) << error;
    offerRecovery(next);
    EXPECT_EQ(next.question, Question::none);
    EXPECT_FALSE(fs::exists(lock));
    EXPECT_TRUE(next.chain.directoryReadOnly().empty());
    closeJournal(next, false);
    EXPECT_TRUE(fs::is_empty(dir + "/state/pellaro"));
    unsetenv("XDG_STATE_HOME");
}

// When the state directory cannot be written, the changes go beside the
// levels, then to $TMPDIR, and are offered back from there.
TEST_F(EditorTest, keptChangesFindAPlaceWhenTheStateDirectoryHasNone)
{
    harness::writeFile("not-a-directory", "");
    setenv("XDG_STATE_HOME", (dir + "/not-a-directory").c_str(), 1);
    setenv("TMPDIR", (dir + "/tmp").c_str(), 1);
    fs::create_directory("tmp");
    for (bool besideFails : {false, true}) {
        SCOPED_TRACE(besideFails ? "beside the levels too" : "the state directory");
        open({{"level1.txt", plain}});
        click(cellX(4), cellY(2));
        if (besideFails) {
            fileops::faults().call = "rename";
            fileops::faults().error = ENOSPC;
        }
        std::string error, where;
        ASSERT_TRUE(writeRecovery(editor.chain, error, &where)) << error;
        fileops::reset();
        std::vector<std::string> places = recoveryPlaces("pack");
        ASSERT_EQ(places.size(), 3u);
        EXPECT_EQ(where, places[besideFails ? 2 : 1]);
        EXPECT_EQ(places[1], "pack/.pellaro-edit.recovery");
        EXPECT_EQ(places[2].rfind(dir + "/tmp/pellaro-edit-", 0), 0u) << places[2];

        std::string openError;
        ASSERT_TRUE(editor.chain.open("pack", openError));
        offerRecovery(editor);
        ASSERT_EQ(editor.question, Question::restore);
        EXPECT_NE(editor.message.find(where), std::string::npos) << editor.message;
        key(SDLK_y);
        EXPECT_EQ(cell(2, 4), '1');
        EXPECT_FALSE(fs::exists(where));
    }
    // Nowhere to write: said, and only then "lost".
    open({{"level1.txt", plain}});
    click(cellX(4), cellY(2));
    setenv("TMPDIR", (dir + "/not-a-directory").c_str(), 1);
    fileops::faults().call = "rename";
    fileops::faults().error = ENOSPC;
    std::string error;
    // The second place alone fails by the fault; the others cannot be made.
    EXPECT_FALSE(writeRecovery(editor.chain, error));
    EXPECT_NE(error.find("not-a-directory"), std::string::npos) << error;
    unsetenv("XDG_STATE_HOME");
    unsetenv("TMPDIR");
}

TEST_F(EditorTest, ctrlShiftZRedoes)
{
    open({{"level1.txt", plain}});
    click(cellX(4), cellY(2));
    key(SDLK_z, KMOD_LCTRL);
    EXPECT_EQ(cell(2, 4), '0');
    key(SDLK_z, static_cast<SDLMod>(KMOD_LCTRL | KMOD_LSHIFT));
    EXPECT_EQ(cell(2, 4), '1');
    key(SDLK_z, KMOD_LCTRL);
    key(SDLK_y, KMOD_RCTRL);
    EXPECT_EQ(cell(2, 4), '1');
}

// The title is edited at a cursor; Ctrl-chords type nothing.
TEST_F(EditorTest, theTitleIsEditedAtACursor)
{
    open({{"level1.txt", plain}});
    key(SDLK_t);
    EXPECT_EQ(editor.cursor, 5u);
    key(SDLK_HOME);
    type("A ");
    key(SDLK_END);
    type("!");
    key(SDLK_LEFT);
    key(SDLK_LEFT);
    key(SDLK_DELETE);    // the 'n'
    key(SDLK_BACKSPACE); // the 'i'
    type("I");
    key(SDLK_RIGHT);
    key(SDLK_RIGHT);
    key(SDLK_RIGHT); // stays at the end
    type("?");
    for (SDLKey chord : {SDLK_s, SDLK_z, SDLK_a})
        key(chord, KMOD_LCTRL, static_cast<Uint16>(chord - SDLK_a + 1));
    EXPECT_FALSE(editor.messageIsError) << editor.message;
    EXPECT_EQ(editor.titleDraft, "A PlaI!?");
    draw();
    EXPECT_TRUE(rendered("A PlaI!?"));
    key(SDLK_RETURN);
    EXPECT_EQ(editor.chain.level(0).title, "A PlaI!?");
}

// A level file deleted by another program is seen: marked, unsaved (the
// caption's '*', the quit asks), and written back by a save; put back as it
// was, it is unmarked.
// Another program inserts a level by hand, moving the files one by one with
// a look of the editor between each move: the passing gaps are waited out,
// and the whole is followed as one renumbering; a save then keeps both.
TEST_F(EditorTest, aRenumberingMadeFileByFileIsFollowedOnceItSettles)
{
    std::map<std::string, std::string> files;
    for (int n = 1; n <= 5; n++)
        files[levelFileName(n)] = "L" + std::to_string(n) + "\n1\n" + std::string(n, '1') + "\n" +
                                  (n < 5 ? "1\n" : "0\n");
    open(files);
    click(cellX(12), cellY(10)); // an unsaved change on level 1
    for (int n = 5; n >= 2; n--) {
        fs::rename("pack/" + levelFileName(n), "pack/" + levelFileName(n + 1));
        noticeChangesOnDisk(editor);
    }
    harness::writeFile("pack/level2.txt", "Inserted\n1\n5555555555555\n1\n");
    noticeChangesOnDisk(editor);
    noticeChangesOnDisk(editor);
    ASSERT_EQ(editor.chain.size(), 6) << editor.message;
    EXPECT_EQ(editor.chain.level(1).title, "Inserted");
    for (int n = 2; n <= 5; n++)
        EXPECT_EQ(editor.chain.level(n).title, "L" + std::to_string(n));
    key(SDLK_s, KMOD_LCTRL);
    EXPECT_FALSE(editor.messageIsError) << editor.message;
    EXPECT_EQ(editor.question, Question::none) << editor.message;
    EXPECT_EQ(readFile("pack/level2.txt"), "Inserted\n1\n5555555555555\n1\n");
    EXPECT_EQ(readFile("pack/level6.txt"), files["level5.txt"]);
    EXPECT_FALSE(fs::exists("pack/level2.txt.orig"));
}

TEST_F(EditorTest, aLevelFileDeletedOnDiskIsSeenAndSavedBack)
{
    const std::string two = "Two\n1\n22\n1\n";
    open({{"level1.txt", "One\n1\n11\n1\n"},
          {"level2.txt", two},
          {"level3.txt", "Three\n1\n3\n0\n"}});
    for (bool putBack : {true, false}) {
        SCOPED_TRACE(putBack ? "put back" : "saved back");
        fs::remove("pack/level2.txt");
        // A gap is taken for one only when a second look finds it still there.
        EXPECT_FALSE(noticeChangesOnDisk(editor));
        EXPECT_FALSE(editor.chain.isModified());
        EXPECT_TRUE(noticeChangesOnDisk(editor));
        EXPECT_TRUE(editor.chain.isModified());
        draw();
        EXPECT_EQ(editor.caption, "Pellaro level editor - pack *");
        EXPECT_TRUE(rendered("level2.txt deleted on disk by another program: the levels stay"));
        key(SDLK_ESCAPE);
        EXPECT_EQ(editor.question, Question::quit) << "quitting asks";
        key(SDLK_n);
        EXPECT_FALSE(editor.quit);
        if (putBack) {
            harness::writeFile("pack/level2.txt", two);
            noticeChangesOnDisk(editor);
            EXPECT_FALSE(editor.chain.isModified());
            draw();
            EXPECT_EQ(editor.caption, "Pellaro level editor - pack");
            EXPECT_FALSE(rendered("level2.txt deleted"));
        } else {
            key(SDLK_s, KMOD_LCTRL);
            EXPECT_FALSE(editor.messageIsError) << editor.message;
            EXPECT_EQ(readFile("pack/level2.txt"), two);
            EXPECT_FALSE(editor.chain.isModified());
            noticeChangesOnDisk(editor);
            draw();
            EXPECT_FALSE(rendered("level2.txt deleted"));
        }
    }
}

// Another editor renumbered the files: it inserted or deleted a level and
// saved. The levels here follow their files, a level inserted there joins
// the chain at its place, and a save keeps both editors' work, never one
// only as a .orig that nothing reads.
struct RenumberCase
{
    const char* name;
    std::map<std::string, std::string> others; // the files as the other editor saved them
    int changed;                               // the level changed here, unsaved, or -1
    std::vector<std::string> titles;           // the chain after the renumbering is seen
    int changedAfter;                          // where the changed level is then
    bool modified;                             // whether the caption gets its '*'
};

TEST_F(EditorTest, levelsRenumberedOnDiskAreFollowedAndASaveKeepsBothEditorsWork)
{
    const std::string one = "One\n1\n11\n1\n", two = "Two\n1\n22\n1\n", three = "Three\n1\n33\n0\n",
                      threeMore = "Three\n1\n33\n1\n", inserted = "New\n1\n4444\n1\n",
                      insertedLast = "New\n1\n4444\n0\n";
    const RenumberCase cases[] = {
        {"inserted before the level changed here",
         {{"level1.txt", one},
          {"level2.txt", inserted},
          {"level3.txt", two},
          {"level4.txt", three}},
         2,
         {"One", "New", "Two", "Three"},
         3,
         true},
        {"inserted after the level changed here",
         {{"level1.txt", one},
          {"level2.txt", two},
          {"level3.txt", inserted},
          {"level4.txt", three}},
         0,
         {"One", "Two", "New", "Three"},
         0,
         true},
        {"inserted at the front, nothing unsaved here",
         {{"level1.txt", inserted},
          {"level2.txt", one},
          {"level3.txt", two},
          {"level4.txt", three}},
         -1,
         {"New", "One", "Two", "Three"},
         -1,
         false},
        {"two inserted, one at the end",
         {{"level1.txt", one},
          {"level2.txt", inserted},
          {"level3.txt", two},
          {"level4.txt", threeMore},
          {"level5.txt", insertedLast}},
         1,
         {"One", "New", "Two", "Three", "New"},
         2,
         true},
        // The level deleted there is kept here, as a deleted file is: a save
        // writes it back, after the level that follows it moved up.
        {"deleted before the level changed here",
         {{"level1.txt", one}, {"level2.txt", three}},
         2,
         {"One", "Two", "Three"},
         2,
         true},
    };
    for (const RenumberCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all("pack");
        fs::create_directory("pack");
        editor.current = 0;
        editor.changedOnDisk.clear();
        editor.question = Question::none;
        editor.quit = false;
        open({{"level1.txt", one}, {"level2.txt", two}, {"level3.txt", three}});
        if (c.changed >= 0) {
            editor.current = c.changed;
            ASSERT_EQ(editor.chain.setCell(c.changed, 0, 9, '5'), -1);
        }
        fs::remove("pack/level3.txt");
        for (const auto& [name, content] : c.others)
            harness::writeFile("pack/" + name, content);

        EXPECT_TRUE(noticeChangesOnDisk(editor));
        std::vector<std::string> titles;
        for (int i = 0; i < editor.chain.size(); i++)
            titles.push_back(editor.chain.level(i).title);
        EXPECT_EQ(titles, c.titles);
        if (c.changed >= 0) {
            EXPECT_EQ(editor.current, c.changedAfter) << "the author stays on the level";
            EXPECT_EQ(editor.chain.level(c.changedAfter).cells[0][9], '5');
        }
        EXPECT_EQ(editor.chain.isModified(), c.modified);
        draw();
        EXPECT_EQ(editor.caption,
                  std::string("Pellaro level editor - pack") + (c.modified ? " *" : ""));
        if (!c.modified)
            continue;
        key(SDLK_ESCAPE);
        EXPECT_EQ(editor.question, Question::quit) << "quitting asks";
        key(SDLK_n);

        key(SDLK_s, KMOD_LCTRL);
        EXPECT_EQ(editor.question, Question::none) << editor.message;
        EXPECT_FALSE(editor.messageIsError) << editor.message;
        EXPECT_FALSE(editor.chain.isModified());
        Chain saved;
        std::string error;
        ASSERT_TRUE(saved.open("pack", error)) << error;
        titles.clear();
        for (int i = 0; i < saved.size(); i++)
            titles.push_back(saved.level(i).title);
        EXPECT_EQ(titles, c.titles) << "both editors' levels are on disk";
        EXPECT_EQ(saved.level(c.changedAfter).cells[0][9], '5') << "the change made here";
        for (const auto& entry : fs::directory_iterator("pack"))
            EXPECT_NE(entry.path().extension(), ".orig") << entry.path();
    }
}

// A level file made by another program is seen, kept aside as a file past
// the chain is, and never overwritten by a save of this editor's.
TEST_F(EditorTest, aLevelFileAddedOnDiskIsSeenAndKept)
{
    open({{"level1.txt", "One\n1\n11\n1\n"}, {"level2.txt", "Two\n1\n22\n0\n"}});
    click(cellX(5), cellY(5));
    const std::string theirs = "Theirs\n1\n333\n0\n";
    harness::writeFile("pack/level3.txt", theirs);
    EXPECT_TRUE(noticeChangesOnDisk(editor));
    EXPECT_EQ(editor.message, "level3.txt appeared on disk, made by another program: shown past "
                              "the chain, kept as it is; Ctrl+G takes it in.");
    EXPECT_EQ(editor.chain.strandedFiles(), std::vector<int>{3});
    EXPECT_FALSE(noticeChangesOnDisk(editor)) << "told once";
    key(SDLK_n, KMOD_LCTRL); // a level after the one shown: it would be level3.txt
    key(SDLK_s, KMOD_LCTRL);
    EXPECT_EQ(editor.question, Question::overwrite) << editor.message;
    EXPECT_NE(editor.message.find("level3.txt: it holds a level past the gap, which is not in the "
                                  "chain; on disk now \"Theirs\", 3 bricks"),
              std::string::npos)
        << editor.message;
    key(SDLK_n);
    EXPECT_EQ(readFile("pack/level3.txt"), theirs);
}

// At the quit question, S that meets a file changed on disk asks; Y there saves and quits.
TEST_F(EditorTest, savingFromTheQuitQuestionQuitsOnceTheSaveIsDone)
{
    open({{"level1.txt", plain}});
    click(cellX(1), cellY(0));
    harness::writeFile("pack/level1.txt", "Changed\n1\n2\n0\n");
    key(SDLK_ESCAPE);
    key(SDLK_s);
    EXPECT_FALSE(editor.quit);
    ASSERT_EQ(editor.question, Question::overwrite);
    key(SDLK_y);
    EXPECT_TRUE(editor.quit);
    EXPECT_EQ(readFile("pack/level1.txt"), "Plain\n1\n11\n0\n");
    EXPECT_EQ(readFile("pack/level1.txt.orig"), "Changed\n1\n2\n0\n");
}

// A level file changed by another program: read again by itself when the
// level has no unsaved changes; marked when it has, for R or the save's
// question to read it again.
TEST_F(EditorTest, levelsChangedOnDiskAreReadAgainOrMarked)
{
    open({{"level1.txt", "One\n1\n1\n1\n"}, {"level2.txt", "Two\n1\n2\n0\n"}});
    harness::writeFile("pack/level1.txt", "One, fixed in vi\n1\n11\n1\n");
    noticeChangesOnDisk(editor);
    EXPECT_EQ(editor.chain.level(0).title, "One, fixed in vi");
    EXPECT_EQ(editor.message, "level1.txt changed on disk and was read again.");
    EXPECT_FALSE(editor.chain.isModified());

    key(SDLK_PAGEDOWN);
    click(cellX(5), cellY(0));
    harness::writeFile("pack/level2.txt", "Two, fixed in vi\n1\n22\n0\n");
    noticeChangesOnDisk(editor);
    EXPECT_EQ(editor.chain.level(1).title, "Two") << "unsaved changes are not dropped";
    EXPECT_EQ(editor.changedOnDisk, std::set<int>{1});
    draw();
    EXPECT_TRUE(rendered("level2.txt changed on disk while unsaved here: R reads this level"));

    // The save asks; R there reads it again, and Ctrl+Z brings back the change.
    key(SDLK_s, KMOD_LCTRL);
    ASSERT_EQ(editor.question, Question::overwrite);
    EXPECT_NE(editor.message.find("R reads the changed levels again"), std::string::npos);
    key(SDLK_r);
    EXPECT_EQ(editor.question, Question::none);
    EXPECT_EQ(editor.chain.level(1).title, "Two, fixed in vi");
    EXPECT_TRUE(editor.changedOnDisk.empty());
    key(SDLK_z, KMOD_LCTRL);
    EXPECT_EQ(cell(0, 5), '1');
    EXPECT_EQ(readFile("pack/level2.txt"), "Two, fixed in vi\n1\n22\n0\n");

    // R on the level itself does the same.
    noticeChangesOnDisk(editor);
    harness::writeFile("pack/level2.txt", "Two, again\n1\n2\n0\n");
    noticeChangesOnDisk(editor);
    ASSERT_EQ(editor.changedOnDisk, std::set<int>{1});
    key(SDLK_r);
    EXPECT_EQ(editor.chain.level(1).title, "Two, again");
    EXPECT_TRUE(editor.changedOnDisk.empty());
}

TEST_F(EditorTest, tabCompletesADirectory)
{
    for (const char* name : {"alpha", "alps", "beta", ".hidden"})
        fs::create_directory(name);
    harness::writeFile("alpine", "a file, not a directory");
    EXPECT_EQ(completeDirectory("al"), "alp");
    EXPECT_EQ(completeDirectory("alph"), "alpha/");
    EXPECT_EQ(completeDirectory("b"), "beta/");
    EXPECT_EQ(completeDirectory("zz"), "zz");
    EXPECT_EQ(completeDirectory(""), "") << "alpha, alps, beta and pack share nothing";
    EXPECT_EQ(completeDirectory("."), ".hidden/") << "a dot asks for hidden ones";
    EXPECT_EQ(completeDirectory(dir + "/be"), dir + "/beta/");
}

// Save as: the pack written whole elsewhere, editing going on there; a
// directory with levels refused; offered where the pack's own cannot be written.
TEST_F(EditorTest, saveAsWritesThePackElsewhereAndGoesOnThere)
{
    harness::writeFile("pack/ball.bmp", harness::makeBmp(16, 16, [](int, int) { return 0xffu; }));
    open({{"level1.txt", "One\n1\n1\n1\n"}, {"level2.txt", "Two\n1\n2\n0\n"}});
    click(cellX(3), cellY(0));
    fs::create_directory("taken");
    harness::writeFile("taken/level1.txt", "Taken\n1\n1\n0\n");
    key(SDLK_s, static_cast<SDLMod>(KMOD_LCTRL | KMOD_LSHIFT));
    ASSERT_TRUE(editor.editingSaveAs);
    for (std::size_t i = editor.saveAsDraft.size(); i > 0; i--)
        key(SDLK_BACKSPACE);
    type("tak");
    key(SDLK_TAB);
    EXPECT_EQ(editor.saveAsDraft, "taken/");
    key(SDLK_RETURN);
    EXPECT_TRUE(editor.messageIsError);
    EXPECT_NE(editor.message.find("holds a pack's files already (level1.txt)"), std::string::npos)
        << editor.message;
    EXPECT_EQ(readFile("taken/level1.txt"), "Taken\n1\n1\n0\n");

    key(SDLK_s, static_cast<SDLMod>(KMOD_LCTRL | KMOD_LSHIFT));
    for (std::size_t i = editor.saveAsDraft.size(); i > 0; i--)
        key(SDLK_BACKSPACE);
    type("copy/of/pack");
    key(SDLK_RETURN);
    EXPECT_FALSE(editor.messageIsError) << editor.message;
    EXPECT_EQ(editor.chain.directory(), "copy/of/pack");
    EXPECT_FALSE(editor.chain.isModified());
    EXPECT_EQ(readFile("copy/of/pack/level1.txt"), "One\n1\n1001\n1\n");
    EXPECT_EQ(readFile("copy/of/pack/level2.txt"), "Two\n1\n2\n0\n");
    EXPECT_EQ(readFile("copy/of/pack/ball.bmp"), readFile("pack/ball.bmp"));
    EXPECT_EQ(readFile("pack/level1.txt"), "One\n1\n1\n1\n") << "the old pack as it was";
}

// Each refusal says its own reason, and writes nothing; a directory with
// files of no pack's is taken.
TEST_F(EditorTest, saveAsRefusesWithItsTrueReason)
{
    open({{"level1.txt", plain}});
    fs::create_directory("setOnly");
    harness::writeFile("setOnly/set.txt", "name: other\n");
    harness::writeFile("setOnly/bat.bmp", "BM");
    fs::create_directory("levels");
    for (int n = 1; n <= 5; n++)
        harness::writeFile("levels/level" + std::to_string(n) + ".txt", plain);
    harness::writeFile("aFile", "not a directory");
    fs::create_directory("notes");
    harness::writeFile("notes/notes.txt", "mine");
    harness::writeFile("notes/cover.bmp", "BM");
    const std::pair<std::string, std::string> cases[] = {
        {"setOnly", "Not saved: setOnly holds a pack's files already (bat.bmp, set.txt); choose "
                    "a new directory or one without them."},
        {"levels/", "Not saved: levels holds a pack's files already (level1.txt, level2.txt, "
                    "level3.txt and 2 more); choose a new directory or one without them."},
        {"aFile", "Not saved: aFile is not a directory."},
        {"./pack/", "Not saved: pack is the pack's own directory; Ctrl+S saves there."},
        {"", "Not saved: no directory was given."},
        {"notes", ""},
    };
    for (const auto& [typed, refusal] : cases) {
        SCOPED_TRACE(typed);
        std::set<std::string> before;
        for (const auto& entry : fs::recursive_directory_iterator("."))
            before.insert(entry.path().string() + " " +
                          std::to_string(entry.is_regular_file() ? entry.file_size() : 0));
        bool saved = saveAs(editor, typed);
        std::set<std::string> after;
        for (const auto& entry : fs::recursive_directory_iterator("."))
            after.insert(entry.path().string() + " " +
                         std::to_string(entry.is_regular_file() ? entry.file_size() : 0));
        if (refusal.empty()) {
            EXPECT_TRUE(saved) << editor.message;
            EXPECT_EQ(readFile(typed + "/level1.txt"), plain);
            EXPECT_EQ(readFile(typed + "/notes.txt"), "mine");
        } else {
            EXPECT_FALSE(saved);
            EXPECT_EQ(editor.message, refusal);
            EXPECT_TRUE(editor.messageIsError);
            EXPECT_EQ(after, before) << "nothing written";
        }
    }
}

// An absolute path typed at the prompt replaces the directory offered, and
// the next prompt offers the new parent once, not doubled.
TEST_F(EditorTest, anAbsolutePathTypedReplacesTheOneOffered)
{
    fs::create_directories("packs/mine");
    harness::writeFile("packs/mine/level1.txt", plain);
    std::string error;
    ASSERT_TRUE(editor.chain.open(dir + "/packs/mine/", error)) << error;
    key(SDLK_s, static_cast<SDLMod>(KMOD_LCTRL | KMOD_LSHIFT));
    ASSERT_TRUE(editor.editingSaveAs);
    EXPECT_EQ(editor.saveAsDraft, dir + "/packs/");
    type(dir + "/elsewhere/new");
    EXPECT_EQ(editor.saveAsDraft, dir + "/elsewhere/new");
    key(SDLK_RETURN);
    EXPECT_FALSE(editor.messageIsError) << editor.message;
    EXPECT_EQ(readFile(dir + "/elsewhere/new/level1.txt"), plain);
    EXPECT_FALSE(fs::exists(dir + "/packs" + dir)) << "no nested copy of the path";
    key(SDLK_s, static_cast<SDLMod>(KMOD_LCTRL | KMOD_LSHIFT));
    EXPECT_EQ(editor.saveAsDraft, dir + "/elsewhere/");
    key(SDLK_ESCAPE);
    // Pasted or typed with the cursor elsewhere, "//" still starts afresh.
    const std::pair<std::string, std::string> typed[] = {
        {"/a/b//c/d/", "/c/d"}, {"p/./q//", "/"}, {"p/./q/", "p/q"}, {"/", "/"}, {"x", "x"}};
    for (const auto& [path, meant] : typed)
        EXPECT_EQ(saveAsDirectory(path), meant) << path;
}

TEST_F(EditorTest, aReadOnlyDirectoryOffersSaveAsNotS)
{
    open({{"level1.txt", plain}});
    // A read-only mount, as the chain's look at the directory sees it.
    fileops::faults().call = "access";
    fileops::faults().error = EROFS;
    std::string error;
    ASSERT_TRUE(editor.chain.open("pack", error));
    fileops::reset();
    ASSERT_FALSE(editor.chain.directoryReadOnly().empty());
    click(cellX(1), cellY(0));
    key(SDLK_ESCAPE);
    ASSERT_EQ(editor.question, Question::quit);
    EXPECT_EQ(editor.message.find("S saves and quits"), std::string::npos) << editor.message;
    EXPECT_NE(editor.message.find("Ctrl+Shift+S saves them elsewhere"), std::string::npos);
    key(SDLK_s); // not offered: no answer
    EXPECT_EQ(editor.question, Question::quit);
    key(SDLK_s, static_cast<SDLMod>(KMOD_LCTRL | KMOD_LSHIFT));
    ASSERT_TRUE(editor.editingSaveAs);
    for (std::size_t i = editor.saveAsDraft.size(); i > 0; i--)
        key(SDLK_BACKSPACE);
    type("elsewhere");
    key(SDLK_RETURN);
    EXPECT_TRUE(editor.quit) << editor.message;
    EXPECT_EQ(readFile("elsewhere/level1.txt"), "Plain\n1\n11\n0\n");
}

// A resize keeps the wall at the game's pixels and reflows the rest: in a
// short window the findings go beside the wall, under a shorter pack list.
TEST_F(EditorTest, aResizeKeepsTheWallAndReflowsTheRest)
{
    std::map<std::string, std::string> files;
    for (int n = 1; n <= 41; n++)
        files["level" + std::to_string(n) + ".txt"] =
            n == 1 ? "Walled\n3\n999\n919\n999\n1\n"
                   : "L" + std::to_string(n) + "\n1\n1\n" + (n < 41 ? "1\n" : "0\n");
    open(files);
    auto resize = [&](int w, int h) {
        SDL_Event event = {};
        event.type = SDL_VIDEORESIZE;
        event.resize.w = w;
        event.resize.h = h;
        handleEvent(editor, event);
    };
    auto findingAt = [&](const std::vector<harness::Draw>& draws) {
        for (const harness::Draw& d : draws)
            if (d.item.rfind("error: the brick at", 0) == 0)
                return std::make_pair(int(d.before.x), int(d.before.y));
        return std::make_pair(-1, -1);
    };
    draw();
    Uint32 brick = pixelAt(editor.screen, wallLeft + 10, wallTop + 10);
    // The findings' first line, under the bat's line, 8 pixels from the left.
    const std::pair<int, int> underTheBat = {8, 519};
    EXPECT_EQ(findingAt(draw()), underTheBat);

    for (auto [w, h] :
         {std::make_pair(1024, 600), std::make_pair(1920, 1080), std::make_pair(300, 200)}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        resize(w, h);
        ASSERT_EQ(editor.screen->w, std::max(w, editorMinimumWidth));
        ASSERT_EQ(editor.screen->h, std::max(h, editorMinimumHeight));
        std::vector<harness::Draw> draws = draw();
        EXPECT_EQ(pixelAt(editor.screen, wallLeft + 10, wallTop + 10), brick);
        std::pair<int, int> at = findingAt(draws);
        if (editor.screen->h < 720) {
            EXPECT_GE(at.first, wallLeft + cellWidth * wallColumns) << "beside the wall";
            EXPECT_LT(at.second, editor.screen->h);
        } else {
            EXPECT_EQ(at, underTheBat);
        }
    }
    resize(1920, 1080);
    draw();
    EXPECT_TRUE(rendered("Levels 1-24 of 41")) << "the pack's list takes the room";
}

// Files past a gap are looked at read-only, after the chain's last level,
// before Ctrl+G joins them.
TEST_F(EditorTest, levelsPastAGapAreShownReadOnly)
{
    open({{"level1.txt", "One\n1\n1\n1\n"},
          {"level2.txt", "Two\n1\n2\n0\n"},
          {"level4.txt", "Four\n1\n0004\n1\n"},
          {"level5.txt", "Five\n1\n00005\n0\n"}});
    key(SDLK_PAGEDOWN);
    key(SDLK_PAGEDOWN);
    EXPECT_EQ(editor.pastTheGap, 4);
    recorder().names[editor.art.bricks[3]] = "brick4";
    bool drawnThere = false;
    for (const harness::Draw& d : draw())
        drawnThere = drawnThere || (d.item == "brick4" && d.before.x == wallLeft + cellWidth * 3);
    EXPECT_TRUE(drawnThere) << "level4.txt's wall";
    EXPECT_TRUE(rendered("level4.txt, past the gap"));
    EXPECT_TRUE(rendered("Four"));
    click(cellX(0), cellY(0));
    EXPECT_EQ(editor.chain.strandedLevel(4)->cells[0][0], '0');
    EXPECT_NE(editor.message.find("lies past the gap"), std::string::npos);
    key(SDLK_t);
    EXPECT_FALSE(editor.editingTitle);
    EXPECT_FALSE(editor.chain.isModified());
    key(SDLK_PAGEDOWN);
    EXPECT_EQ(editor.pastTheGap, 5);
    key(SDLK_PAGEDOWN);
    EXPECT_EQ(editor.message, "This is the last level file.");
    key(SDLK_PAGEUP);
    key(SDLK_PAGEUP);
    EXPECT_EQ(editor.pastTheGap, 0);
    EXPECT_EQ(editor.current, 1);
    key(SDLK_PAGEDOWN);
    key(SDLK_PAGEDOWN);
    key(SDLK_g, KMOD_LCTRL);
    EXPECT_EQ(editor.pastTheGap, 0);
    ASSERT_EQ(editor.chain.size(), 4);
    EXPECT_EQ(editor.current, 3);
    EXPECT_EQ(editor.chain.level(3).title, "Five");
}

TEST_F(EditorTest, aReadOnlyLevelIsEditedOnlyAfterTheAuthorSaysYes)
{
    std::string odd = "Odd\n1\n1\n0\nnotes\n";
    open({{"level1.txt", odd}});
    draw();
    EXPECT_TRUE(rendered("Read-only: there is text after the follow-on flag"));
    click(cellX(5), cellY(5));
    EXPECT_EQ(cell(5, 5), '0');
    EXPECT_EQ(editor.question, Question::rewrite);
    key(SDLK_n);
    click(cellX(5), cellY(5));
    key(SDLK_y);
    EXPECT_EQ(editor.chain.readOnlyReason(0), "");
    click(cellX(5), cellY(5));
    EXPECT_EQ(cell(5, 5), '1');
    key(SDLK_s, KMOD_LCTRL);
    EXPECT_EQ(readFile("pack/level1.txt.orig"), odd);
    EXPECT_EQ(readFile("pack/level1.txt"), "Odd\n6\n1\n\n\n\n\n000001\n0\n");
}

// ---------------------------------------------------------------- playing

TEST_F(EditorTest, playingStagesTheChainFromTheLevelShownAndRemovesIt)
{
    harness::writeFile("pack/ball.bmp", harness::makeBmp(16, 16, [](int, int) { return 0xffu; }));
    open({{"level1.txt", "A\n1\n1\n1\n"},
          {"level2.txt", "B\n1\n2\n1\n"},
          {"level3.txt", "C\n1\n3\n0\n"}});
    key(SDLK_PAGEDOWN);
    click(cellX(4), cellY(0)); // unsaved: played all the same
    // A stand-in for the launcher, which keeps what it was given to play.
    harness::writeFile("launcher", "#!/bin/sh\nfor last; do :; done\ncp -r \"$last\" played\n"
                                   "echo \"$@\" | sed \"s|$last|STAGE|\" >>arguments\nexit 7\n");
    fs::permissions("launcher", fs::perms(0755));
    editor.installation.launcher = "./launcher";
    fs::create_directory("tmp");
    setenv("TMPDIR", (dir + "/tmp").c_str(), 1);

    std::string error;
    EXPECT_EQ(playFromCurrent(editor, error), 7) << error;
    // W: the proof of the level shown, staged the same way.
    fs::rename("played", "played-first");
    EXPECT_EQ(playFromCurrent(editor, error, true), 7) << error;
    fs::remove_all("played");
    fs::rename("played-first", "played");
    unsetenv("TMPDIR");
    // The editor's trials are not the player's games, and a game played from
    // it ends back in the editor, not in the home's summary.
    EXPECT_EQ(readFile("arguments"),
              "--no-progress --no-home STAGE\n--no-progress --watch --level 2 STAGE\n");
    EXPECT_TRUE(fs::is_empty("tmp"));
    EXPECT_EQ(readFile("played/level1.txt"), "\n1\n\n1\n");
    EXPECT_EQ(readFile("played/level2.txt"), "B\n1\n20001\n1\n");
    EXPECT_EQ(readFile("played/level3.txt"), "C\n1\n3\n0\n");
    EXPECT_FALSE(fs::exists("played/level4.txt"));
    EXPECT_EQ(readFile("played/ball.bmp"), readFile("pack/ball.bmp"));
    EXPECT_FALSE(fs::exists("played/bat.bmp"));
    EXPECT_EQ(readFile("pack/level2.txt"), "B\n1\n2\n1\n");
}

// While the game has the keys, the editor says so; clicks and keys that came
// to its window meanwhile are dropped, not painted once the game is over.
TEST_F(EditorTest, inputWhileTheGameRunsIsDropped)
{
    open({{"level1.txt", plain}});
    harness::writeFile("launcher", "#!/bin/sh\nexit 0\n");
    fs::permissions("launcher", fs::perms(0755));
    editor.installation.launcher = "./launcher";
    SDL_Event down = {}, up = {}, key = {};
    down.type = SDL_MOUSEBUTTONDOWN;
    down.button.button = SDL_BUTTON_LEFT;
    down.button.x = static_cast<Uint16>(cellX(6));
    down.button.y = static_cast<Uint16>(cellY(6));
    up = down;
    up.type = SDL_MOUSEBUTTONUP;
    key.type = SDL_KEYDOWN;
    key.key.keysym.sym = SDLK_DELETE;
    harness::recorder().events[0] = {down, up, key};
    editor.playRequested = true;
    recorder().rendered.clear();
    playRequested(editor);
    EXPECT_TRUE(rendered("Playing level 1 in the game's window; Escape there comes back here."));
    EXPECT_EQ(editor.message, "The game ended with exit code 0.");
    EXPECT_FALSE(editor.playRequested);
    EXPECT_TRUE(harness::recorder().events[0].empty());
    EXPECT_EQ(cell(6, 6), '0');
    EXPECT_FALSE(editor.chain.isModified());
    EXPECT_FALSE(editor.quit);
}

// Reads a line from fd within ten seconds; empty when none came.
std::string lineWithin(int fd)
{
    std::string line;
    for (char c; line.empty() || line.back() != '\n';) {
        pollfd ready = {fd, POLLIN, 0};
        if (poll(&ready, 1, 10000) != 1 || read(fd, &c, 1) != 1)
            return "";
        line += c;
    }
    line.pop_back();
    return line;
}

// Whether process pid has ended (gone, or a zombie nobody waits for).
bool ended(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string skip, state;
    return !(stat >> skip >> skip >> state) || state == "Z";
}

// A signal while the game runs: one that is not a stop signal must not cut the
// wait short (the game goes on, its exit code is the one told); a stop signal
// ends the game and its children with the editor, and the stage goes.
TEST_F(EditorTest, aSignalDuringPlayNeverCutsTheWaitShort)
{
    struct Case
    {
        int signal;
        int expected; // what playFromCurrent returns
        int stopped;  // the stop signal noted
    };
    const Case cases[] = {
        {SIGUSR1, 7, 0},         // the game goes on and ends by itself
        {SIGTERM, 143, SIGTERM}, // the game is ended with the editor
        {SIGINT, 143, SIGINT},   // an interrupt ends it the same way
    };
    open({{"level1.txt", plain}});
    // The game: tells its own and its child's numbers, then waits to be let go.
    harness::writeFile("launcher", "#!/bin/sh\nsleep 60 &\necho $$ $! >&9\nread go <&8\nexit 7\n");
    fs::permissions("launcher", fs::perms(0755));
    editor.installation.launcher = "./launcher";
    fs::create_directory("tmp");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signal);
        int told[2], letGo[2], result[2], taken[2];
        for (int* ends : {told, letGo, result, taken}) {
            ASSERT_EQ(pipe(ends), 0);
            // Above 9, so that the moves to 7, 8 and 9 below cannot meet them.
            for (int end = 0; end < 2; end++) {
                int high = fcntl(ends[end], F_DUPFD, 20);
                ASSERT_GE(high, 20);
                close(ends[end]);
                ends[end] = high;
            }
        }
        pid_t editorProcess = fork();
        // A failed assertion below leaves no process behind.
        struct Reap
        {
            pid_t pid;
            ~Reap()
            {
                if (pid > 0) {
                    kill(pid, SIGKILL);
                    waitpid(pid, nullptr, 0);
                }
            }
        } reap{editorProcess};
        if (editorProcess == 0) {
            reap.pid = 0;
            dup2(told[1], 9);
            dup2(letGo[0], 8);
            dup2(taken[1], 7);
            setenv("TMPDIR", (dir + "/tmp").c_str(), 1);
            stopSignal = 0;
            catchEditorStopSignals();
            // Someone's handler without SA_RESTART, as SDL's or a library's may be.
            struct sigaction other = {};
            other.sa_handler = [](int) {
                ssize_t said = write(7, "taken\n", 6); // tells the test it came
                (void)said;
            };
            sigaction(SIGUSR1, &other, nullptr);
            std::string error;
            int status = playFromCurrent(editor, error);
            std::string line = std::to_string(status) + " " + std::to_string(stopSignal) + " " +
                               std::to_string(fs::is_empty(dir + "/tmp")) + " " + error + "\n";
            ssize_t wrote = write(result[1], line.data(), line.size());
            _exit(wrote > 0 ? 0 : 1);
        }
        close(told[1]);
        close(letGo[0]);
        close(result[1]);
        std::istringstream numbers(lineWithin(told[0]));
        pid_t game = 0, gamesChild = 0; // the game is the editor's child, waited for there
        ASSERT_TRUE(numbers >> game >> gamesChild);
        kill(editorProcess, c.signal);
        if (!c.stopped) {
            // Let go once the signal has been taken, so that it meets the wait.
            ASSERT_EQ(lineWithin(taken[0]), "taken");
            ASSERT_EQ(write(letGo[1], "go\n", 3), 3);
        }
        std::string got = lineWithin(result[0]);
        if (got.empty()) // stuck: the wait below stays bounded
            kill(editorProcess, SIGKILL);
        int raw = 0;
        EXPECT_EQ(waitpid(editorProcess, &raw, 0), editorProcess);
        reap.pid = 0;
        EXPECT_EQ(got, std::to_string(c.expected) + " " + std::to_string(c.stopped) + " 1 ");
        if (c.stopped) {
            // The game's own child went with it; a bounded wait, for the kernel.
            for (int i = 0; i < 1000 && !ended(gamesChild); i++)
                usleep(10000);
            EXPECT_TRUE(ended(gamesChild));
        } else {
            kill(gamesChild, SIGTERM);
        }
        close(told[0]);
        close(letGo[1]);
        close(result[0]);
        close(taken[0]);
        close(taken[1]);
    }
}

TEST_F(EditorTest, playingWithoutAnInstalledGameSaysSo)
{
    open({{"level1.txt", plain}});
    std::string error;
    EXPECT_EQ(playFromCurrent(editor, error), -1);
    EXPECT_NE(error.find("not installed"), std::string::npos);
}

// ---------------------------------------------------------------- the set

const std::string twoRows = "Two rows\n2\n1111111111111\n2222222222222\n0\n";

// The chance as the checker's guide defines it, counted here game by game:
// the share of the model's 128 games (seeded as its runs are, from 0x5eed0000
// on) that play the pack as it is on disk from level 1 and break every brick
// of every level before the three lives run out, in whole percent.
std::string measuredChance()
{
    std::vector<Wall> walls;
    for (const ChainLevel& level : readChain("pack"))
        walls.emplace_back(level.level);
    int finished = 0;
    for (int game = 0; game < 128; game++) {
        Play play(walls.front().geometry);
        Chance chance(0x5eed0000u + static_cast<unsigned>(game));
        bool cleared = true;
        for (std::size_t i = 0; cleared && i < walls.size(); i++) {
            startLevel(play, walls[i], static_cast<int>(i) + 1);
            playAsModel(play, walls[i], chance);
            cleared = play.bricksLeft == 0 && play.lives > 0;
        }
        finished += cleared;
    }
    return std::to_string((100 * finished + 64) / 128) + "%";
}

TEST_F(EditorTest, aSaveWritesTheChanceTheModelMeasuresIntoSetTxt)
{
    open({{"level1.txt", twoRows},
          {"set.txt", "name: mine\ntitle: Mine\ndescription: Two rows\nchance: 99%\n"}});
    openSet(editor);
    ASSERT_TRUE(editor.isSet);
    draw();
    EXPECT_TRUE(rendered("Set mine: Mine"));
    EXPECT_TRUE(rendered("Two rows"));

    click(cellX(0), cellY(0), SDL_BUTTON_RIGHT);
    key(SDLK_s, KMOD_LCTRL);
    EXPECT_FALSE(editor.messageIsError) << editor.message;
    EXPECT_NE(editor.message.find("set.txt (its chance follows once measured)"), std::string::npos)
        << editor.message;
    EXPECT_TRUE(collectChance(editor, true));
    std::string chance = measuredChance();
    EXPECT_NE(chance, "99%");
    EXPECT_EQ(readFile("pack/set.txt"),
              "name: mine\ntitle: Mine\ndescription: Two rows\nchance: " + chance + "\n");
    EXPECT_FALSE(fs::exists("pack/set.txt.orig"));
    // A chain saved before has its chance known at once.
    click(cellX(3), cellY(0), SDL_BUTTON_RIGHT);
    key(SDLK_s, KMOD_LCTRL);
    collectChance(editor, true);
    key(SDLK_z, KMOD_LCTRL);
    key(SDLK_s, KMOD_LCTRL);
    EXPECT_NE(editor.message.find("set.txt (chance " + chance + ", "), std::string::npos)
        << editor.message;
    EXPECT_EQ(readFile("pack/set.txt"),
              "name: mine\ntitle: Mine\ndescription: Two rows\nchance: " + chance + "\n");
}

// The measure runs on a thread of its own: the save returns while it runs,
// set.txt keeping its chance until the measure is done, which then writes it
// for the chain that was saved, whatever the author did meanwhile.
TEST_F(EditorTest, aSaveNeverWaitsForTheChance)
{
    open({{"level1.txt", twoRows},
          {"set.txt", "name: mine\ntitle: Mine\ndescription: Two rows\nchance: 99%\n"}});
    openSet(editor);
    std::promise<double> answer;
    std::shared_future<double> answered = answer.get_future().share();
    std::atomic<int> measured{0}, timedOut{0};
    editor.chance.measure = [&](const std::vector<Wall>& walls) {
        measured++;
        EXPECT_EQ(walls.size(), 1u);
        // Bounded: a save that waited for this would come back after it, failing.
        if (answered.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            timedOut++;
            return 0.0;
        }
        return answered.get();
    };
    click(cellX(0), cellY(0), SDL_BUTTON_RIGHT);
    key(SDLK_s, KMOD_LCTRL);
    EXPECT_EQ(timedOut, 0) << "the save waited for the measure";
    EXPECT_FALSE(editor.chain.isModified());
    EXPECT_EQ(readFile("pack/set.txt"),
              "name: mine\ntitle: Mine\ndescription: Two rows\nchance: 99%\n");
    EXPECT_FALSE(collectChance(editor)) << "not measured yet";
    // The author goes on: a change not saved, and a title for the set typed.
    click(cellX(5), cellY(5));
    editor.set.title = "Mine, unsaved";
    editor.setModified = true;
    answer.set_value(0.42);
    EXPECT_TRUE(collectChance(editor, true));
    EXPECT_EQ(timedOut, 0);
    EXPECT_EQ(measured, 1);
    EXPECT_EQ(readFile("pack/set.txt"),
              "name: mine\ntitle: Mine\ndescription: Two rows\nchance: 42%\n");
    EXPECT_TRUE(hasUnsavedChanges(editor)) << "what the author did after the save stays unsaved";
    EXPECT_EQ(editor.set.title, "Mine, unsaved");
}

TEST_F(EditorTest, ePromptsForTheSetAndASaveMakesSetTxt)
{
    open({{"level1.txt", twoRows}});
    openSet(editor);
    EXPECT_FALSE(editor.isSet);
    draw();
    EXPECT_TRUE(rendered("Not a set: E makes it one"));

    key(SDLK_e);
    ASSERT_EQ(editor.editingSet, SetField::name);
    EXPECT_EQ(editor.setDraft.name, "pack"); // the directory's name
    EXPECT_EQ(editor.setDraft.title, "Two rows");
    key(SDLK_BACKSPACE);
    type("Q R");
    key(SDLK_s, KMOD_LCTRL, 's'); // a chord types nothing
    EXPECT_EQ(editor.setDraft.name, "pacQ R");
    key(SDLK_RETURN); // not a set name
    EXPECT_TRUE(editor.messageIsError);
    EXPECT_EQ(editor.editingSet, SetField::name);
    for (int i = 0; i < 3; i++)
        key(SDLK_BACKSPACE);
    type("k");
    key(SDLK_RETURN);
    ASSERT_EQ(editor.editingSet, SetField::title);
    key(SDLK_RETURN);
    type("Rows, two of them");
    key(SDLK_UNKNOWN, KMOD_NONE, 0xe9); // not ASCII
    EXPECT_TRUE(editor.messageIsError);
    draw();
    EXPECT_TRUE(rendered("Set description: "));
    key(SDLK_RETURN);
    EXPECT_EQ(editor.editingSet, SetField::none);
    EXPECT_TRUE(editor.isSet);
    draw();
    EXPECT_EQ(editor.caption, "Pellaro level editor - pack *");

    key(SDLK_s, KMOD_LCTRL);
    collectChance(editor, true);
    EXPECT_EQ(readFile("pack/set.txt"), "name: pack\ntitle: Two rows\ndescription: Rows, two of "
                                        "them\nchance: " +
                                            measuredChance() + "\n");
    draw();
    EXPECT_EQ(editor.caption, "Pellaro level editor - pack");

    // Escape leaves the set as it was.
    key(SDLK_e);
    type("x");
    key(SDLK_ESCAPE);
    EXPECT_EQ(editor.set.name, "pack");
    EXPECT_FALSE(hasUnsavedChanges(editor));
}

// The name and title that E offers for a new set are replaced by what is
// typed, where they were once typed onto ("My first wallMy walls"), and
// kept by Enter or edited from Backspace on.
TEST_F(EditorTest, theSetsOfferedNameAndTitleAreReplacedByTyping)
{
    const struct
    {
        const char* what;
        std::vector<std::pair<SDLKey, const char*>> steps; // a key, or text typed
        const char* name;
        const char* title;
    } cases[] = {
        {"kept", {{SDLK_RETURN, ""}, {SDLK_RETURN, ""}}, "pack", "Two rows"},
        {"typed over",
         {{SDLK_UNKNOWN, "walls"},
          {SDLK_RETURN, ""},
          {SDLK_UNKNOWN, "My walls"},
          {SDLK_RETURN, ""}},
         "walls",
         "My walls"},
        {"edited",
         {{SDLK_BACKSPACE, ""},
          {SDLK_UNKNOWN, "x"},
          {SDLK_RETURN, ""},
          {SDLK_BACKSPACE, ""},
          {SDLK_UNKNOWN, "s!"},
          {SDLK_RETURN, ""}},
         "pacx",
         "Two rows!"},
    };
    for (const auto& c : cases) {
        open({{"level1.txt", twoRows}});
        openSet(editor);
        key(SDLK_e);
        for (const auto& [pressed, text] : c.steps)
            pressed == SDLK_UNKNOWN ? type(text) : key(pressed);
        ASSERT_EQ(editor.editingSet, SetField::description) << c.what;
        EXPECT_EQ(editor.setDraft.name, c.name) << c.what;
        EXPECT_EQ(editor.setDraft.title, c.title) << c.what;
        key(SDLK_ESCAPE);
    }
}

TEST_F(EditorTest, ctrlIInstallsTheSavedSetAndAsksBeforeReplacingIt)
{
    setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
    editor.installation.checker = findInstallation().checker;
    open({{"level1.txt", twoRows}});
    openSet(editor);
    key(SDLK_i, KMOD_LCTRL);
    EXPECT_FALSE(editor.installRequested);
    EXPECT_NE(editor.message.find("E makes it one"), std::string::npos);

    key(SDLK_e);
    for (int i = 0; i < 3; i++)
        key(SDLK_RETURN);
    key(SDLK_i, KMOD_LCTRL);
    EXPECT_FALSE(editor.installRequested);
    EXPECT_NE(editor.message.find("Save first"), std::string::npos);
    key(SDLK_s, KMOD_LCTRL);
    key(SDLK_i, KMOD_LCTRL);
    ASSERT_TRUE(editor.installRequested);
    EXPECT_EQ(installPack(editor, false), 0) << editor.message;
    EXPECT_NE(editor.message.find("Installed: installed 'pack'"), std::string::npos)
        << editor.message;
    EXPECT_EQ(readFile(dir + "/data/pellaro/sets/pack/level1.txt"), twoRows);

    click(cellX(0), cellY(1), SDL_BUTTON_RIGHT);
    key(SDLK_s, KMOD_LCTRL);
    EXPECT_EQ(installPack(editor, false), 1);
    ASSERT_EQ(editor.question, Question::reinstall) << editor.message;
    editor.installRequested = false;
    key(SDLK_y);
    ASSERT_TRUE(editor.installRequested);
    EXPECT_TRUE(editor.installReplace);
    EXPECT_EQ(installPack(editor, true), 0) << editor.message;
    EXPECT_EQ(readFile(dir + "/data/pellaro/sets/pack/level1.txt"), readFile("pack/level1.txt"));
    unsetenv("XDG_DATA_HOME");
}

TEST_F(EditorTest, aSetWithAnErrorIsNotInstalled)
{
    setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
    editor.installation.checker = findInstallation().checker;
    open({{"level1.txt", "Bad\nx\n1111111111111\n0\n"}, {"set.txt", "name: bad\n"}});
    openSet(editor);
    EXPECT_EQ(installPack(editor, false), 1);
    EXPECT_TRUE(editor.messageIsError);
    EXPECT_NE(
        editor.message.find("Not installed: 'bad' is not installed: the checker found errors"),
        std::string::npos)
        << editor.message;
    EXPECT_FALSE(fs::exists(dir + "/data/pellaro/sets/bad"));
    unsetenv("XDG_DATA_HOME");
}

} // namespace

// ---------------------------------------------------------------- a generated wall

// G and a difficulty put a generated wall in place of the one shown, which
// the checker, the solver and the model find as said; one Ctrl+Z takes it
// back, title and all; Escape asks for nothing.
TEST_F(EditorTest, gAndADifficultyPutAProvenWallThatOneUndoTakesBack)
{
    const std::string mine = "Mine\n1\n1000000000001\n0\n";
    open({{"level1.txt", mine}});
    Level before = editor.chain.level(0);

    key(SDLK_g);
    ASSERT_EQ(editor.question, Question::generate);
    key(SDLK_ESCAPE);
    EXPECT_EQ(editor.question, Question::none);
    EXPECT_EQ(editor.generateAsked, 0);

    editor.generateSeed = 7; // the same walls each run
    key(SDLK_g);
    key(SDLK_2); // fair: from 0.5 to 1.5 on the checker's scale
    ASSERT_EQ(editor.generateAsked, 2);
    generateRequested(editor);
    ASSERT_FALSE(editor.messageIsError) << editor.message;
    const Level& made = editor.chain.level(0);
    EXPECT_NE(made, before);
    EXPECT_NE(made.title, "Mine");
    // Measured again, as level 1 of the chain, by the typical player's model.
    double d = measureLevel(Wall(made), 1, levelRuns).difficulty;
    EXPECT_GE(d, 0.5) << editor.message;
    EXPECT_LT(d, 1.5) << editor.message;
    LevelText text = readLevelText(::writeLevel(made, false));
    for (const Finding& finding : checkLevel("level1.txt", text, 1, false))
        EXPECT_EQ(finding.severity, Severity::note) << formatFinding(finding);
    Wall wall(made);
    Play play(wall.geometry);
    startLevel(play, wall, 1);
    EXPECT_TRUE(solveLevel(play, wall).cleared);

    key(SDLK_z, KMOD_LCTRL);
    EXPECT_EQ(editor.chain.level(0), before);
}
