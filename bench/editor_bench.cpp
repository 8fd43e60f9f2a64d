// Times the level editor. Run it with SDL's dummy video driver.
//
//     editor_bench redraw DATA-DIR FRAMES   one redraw of a 143-brick level with
//                                           its findings, FRAMES times
//     editor_bench open DATA-DIR RUNS       opening a chain of 100 levels and showing
//                                           it with the pack's overview, RUNS times
//     editor_bench check RUNS               the checker, traps included, on a full
//                                           wall with steel at the slowest speed
//                                           and on the old "Last stand"
//     editor_bench playtest DATA-DIR RUNS   the playtest of a whole pack on two
//                                           threads, and what the editor runs for
//                                           each of its levels, RUNS times
//     editor_bench changes RUNS             the look for level files changed on
//                                           disk in a pack of 100 levels, RUNS times
//     editor_bench journal RUNS             one change written to the journal, in a
//                                           pack of 1 and of 100 levels, RUNS times
//                                           ($XDG_STATE_HOME chooses the disk)
//
// Prints "name value" lines on standard error.
#include "editor.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5)];
}

double microsecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

std::string makePack(int levels)
{
    char pattern[] = "/tmp/pellaro-editor-bench-XXXXXX";
    std::string dir = mkdtemp(pattern);
    for (int n = 1; n <= levels; n++) {
        // Every cell a brick: steel round a pocket of armour, so that there are findings.
        std::ofstream file(dir + "/level" + std::to_string(n) + ".txt");
        file << "Level " << n << "\n11\n";
        for (int r = 0; r < wallRows; r++)
            file << (r == 5             ? "1234567989123"
                     : r == 4 || r == 6 ? "8888889998888"
                                        : "1234567812345")
                 << "\n";
        file << (n < levels ? "1" : "0") << "\n";
    }
    return dir;
}

int redraw(const char* dataDir, int frames)
{
    std::string pack = makePack(1);
    Editor editor;
    std::string error;
    if (!editor.chain.open(pack, error) || SDL_Init(SDL_INIT_VIDEO) != 0 || TTF_Init() != 0)
        return 1;
    editor.installation.dataDir = dataDir;
    editor.screen = SDL_SetVideoMode(editorWidth, editorHeight, 32, SDL_SWSURFACE);
    if (!editor.screen || !loadArt(editor.art, pack, editor.installation, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // A change each time, so that nothing could be cached between redraws.
    auto timeRedraws = [&editor, frames]() {
        std::vector<double> times;
        for (int i = 0; i < frames; i++) {
            editor.chain.setCell(0, i % wallRows, 0, i % 2 ? '1' : '2');
            Clock::time_point start = Clock::now();
            drawEditor(editor);
            SDL_Flip(editor.screen);
            times.push_back(microsecondsSince(start));
        }
        return times;
    };
    std::vector<double> times = timeRedraws();
    std::fprintf(stderr, "findings %zu\n", findingsOf(editor).size());
    std::fprintf(stderr, "redraw_median_us %.1f\nredraw_p99_us %.1f\n", percentile(times, 0.5),
                 percentile(times, 0.99));
    // The window resized: the smallest it opens at, and a large desktop's.
    for (auto [w, h] : {std::pair{editorMinimumWidth, editorMinimumHeight}, {1920, 1080}}) {
        editor.screen = SDL_SetVideoMode(w, h, 32, SDL_SWSURFACE | SDL_RESIZABLE);
        if (!editor.screen)
            return 1;
        times = timeRedraws();
        std::fprintf(stderr, "redraw_p99_us_%dx%d %.1f\n", w, h, percentile(times, 0.99));
    }
    releaseArt(editor.art);
    TTF_Quit();
    SDL_Quit();
    fs::remove_all(pack);
    return 0;
}

int open(const char* dataDir, int runs)
{
    std::string pack = makePack(100);
    std::vector<double> times;
    if (SDL_Init(SDL_INIT_VIDEO) != 0 || TTF_Init() != 0)
        return 1;
    for (int i = 0; i < runs; i++) {
        // The chain read, then shown with the pack's overview: each level's fast
        // checks, its miniature and its counts.
        Editor editor;
        editor.installation.dataDir = dataDir;
        editor.screen = SDL_SetVideoMode(editorWidth, editorHeight, 32, SDL_SWSURFACE);
        std::string error;
        if (!editor.screen || !loadArt(editor.art, pack, editor.installation, error))
            return 1;
        Clock::time_point start = Clock::now();
        if (!editor.chain.open(pack, error) || editor.chain.size() != 100)
            return 1;
        drawEditor(editor);
        SDL_Flip(editor.screen);
        times.push_back(microsecondsSince(start) / 1000);
        releaseArt(editor.art);
    }
    std::fprintf(stderr, "open100_median_ms %.2f\nopen100_max_ms %.2f\n", percentile(times, 0.5),
                 percentile(times, 1.0));
    TTF_Quit();
    SDL_Quit();
    fs::remove_all(pack);
    return 0;
}

int check(int runs)
{
    // Steel in every other column of three rows, breakable bricks round it.
    std::string full = "Full\n11\n";
    for (int r = 0; r < wallRows; r++)
        full +=
            (r == 2 || r == 5 || r == 8 ? "1919191919191" : "2345678123456") + std::string("\n");
    full += "0\n";
    const std::string lastStand = "Last stand\n11\n1111111111111\n8888888888888\n2222222222222\n"
                                  "9 9 9 9 9 9 9\n3333333333333\n8888888888888\n4444444444444\n"
                                  "5555555555555\n9 999 9 999 9\n6666666666666\n7777777777777\n0\n";
    struct Case
    {
        const char* name;
        const std::string& text;
        int number;
    } cases[] = {{"check_full_level1_ms", full, 1}, {"check_old_last_stand_ms", lastStand, 10}};
    for (const Case& c : cases) {
        std::vector<double> times;
        std::size_t findings = 0;
        for (int i = 0; i < runs; i++) {
            Clock::time_point start = Clock::now();
            findings = checkLevel("level.txt", readLevelText(c.text), c.number, false).size();
            times.push_back(microsecondsSince(start) / 1000);
        }
        std::fprintf(stderr, "%s %.1f\n", c.name, percentile(times, 0.5));
        std::fprintf(stderr, "%s_findings %zu\n", c.name, findings);
    }
    return 0;
}

int playtest(const std::string& directory, int runs)
{
    std::vector<ChainLevel> chain = readChain(directory);
    std::vector<double> pack, slowest;
    for (int i = 0; i < runs; i++) {
        Clock::time_point start = Clock::now();
        ChainPlaytest test = playtestChain(chain, 2);
        pack.push_back(microsecondsSince(start) / 1000);
        if (!test.cleared)
            std::fprintf(stderr, "the solver did not finish %s\n", directory.c_str());

        // The editor's job for one level: the trap finder, then the playtest.
        double worst = 0;
        for (const ChainLevel& level : chain) {
            start = Clock::now();
            checkTraps(level.name, level.level, level.number);
            playtestLevel(level.level, level.number);
            worst = std::max(worst, microsecondsSince(start) / 1000);
        }
        slowest.push_back(worst);
    }
    std::fprintf(stderr, "playtest_pack_ms %.1f\nplaytest_slowest_level_ms %.1f\n",
                 percentile(pack, 0.5), percentile(slowest, 0.5));
    return 0;
}

// The editor's look for files changed by another program, which it makes
// every second, on a pack of 100 levels that nobody changes.
int changes(int runs)
{
    std::string pack = makePack(100);
    Chain chain;
    std::string error;
    if (!chain.open(pack, error) || chain.size() != 100)
        return 1;
    std::vector<double> times;
    for (int i = 0; i < runs; i++) {
        Clock::time_point start = Clock::now();
        if (!chain.changedOnDisk().empty())
            return 1;
        times.push_back(microsecondsSince(start));
    }
    std::fprintf(stderr, "change_check100_median_us %.1f\nchange_check100_max_us %.1f\n",
                 percentile(times, 0.5), percentile(times, 1.0));
    fs::remove_all(pack);
    return 0;
}

// What the journal costs a change: the change, and the journal written whole
// through the file layer (a unique temporary file, fsync, rename, the
// directory's fsync), as the editor does at most once a second.
int journal(int runs)
{
    for (int levels : {1, 100}) {
        std::string pack = makePack(levels);
        if (!std::getenv("XDG_STATE_HOME"))
            setenv("XDG_STATE_HOME", (pack + "/state").c_str(), 1);
        Editor editor;
        std::string error;
        if (!editor.chain.open(pack, error) || !openJournal(editor, error))
            return 1;
        std::vector<double> times;
        for (int i = 0; i < runs; i++) {
            Clock::time_point start = Clock::now();
            editor.chain.setCell(0, 10, i % wallColumns, i % 2 ? '1' : '2');
            if (!updateJournal(editor, true) || editor.journal.written.empty())
                return 1;
            times.push_back(microsecondsSince(start));
        }
        std::fprintf(stderr, "journal%d_median_us %.1f\njournal%d_p99_us %.1f\n", levels,
                     percentile(times, 0.5), levels, percentile(times, 0.99));
        closeJournal(editor, false);
        fs::remove_all(pack);
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc == 4 && std::string(argv[1]) == "redraw")
        return redraw(argv[2], std::atoi(argv[3]));
    if (argc == 4 && std::string(argv[1]) == "open")
        return open(argv[2], std::atoi(argv[3]));
    if (argc == 3 && std::string(argv[1]) == "check")
        return check(std::atoi(argv[2]));
    if (argc == 4 && std::string(argv[1]) == "playtest")
        return playtest(argv[2], std::atoi(argv[3]));
    if (argc == 3 && std::string(argv[1]) == "changes")
        return changes(std::atoi(argv[2]));
    if (argc == 3 && std::string(argv[1]) == "journal")
        return journal(std::atoi(argv[2]));
    std::fprintf(stderr,
                 "usage: editor_bench redraw DATA-DIR FRAMES | open DATA-DIR RUNS | check RUNS | "
                 "playtest DATA-DIR RUNS | changes RUNS | journal RUNS\n");
    return 2;
}
