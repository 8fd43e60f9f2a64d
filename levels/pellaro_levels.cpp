// pellaro-levels: checks level files for what the game would do with them
// without a word, and plays them to prove that they can be finished and to
// measure how hard they are. Prints one line per finding and a summary; exits
// 1 when it found an error, 2 when it was called wrongly.
#include "commandline.h"
#include "levelcheck.h"
#include "playtest.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace {

const char* const program = "pellaro-levels";
const char* const usage = "Usage: pellaro-levels [OPTION]... LEVEL-FILE-OR-DIRECTORY...";

const char* const help =
    "Check Pellaro level files for what the game would do with them without a word,\n"
    "and play them: a solver proves that each level can be finished, and a model\n"
    "of a typical player measures how hard it is.\n"
    "A directory is checked as a chain of level1.txt, level2.txt, ...\n"
    "\n"
    "      --no-play      check only; do not play the levels\n"
    "      --table        print the playtest's figures, one line per level, instead\n"
    "                       of the findings\n"
    "      --replay=FILE  write the solver's keys for a whole game of the one\n"
    "                       DIRECTORY given to FILE, and check nothing else\n"
    "      --help         display this help and exit\n"
    "      --version      output version information and exit\n"
    "\n"
    "Each finding is one line, FILE:LINE: SEVERITY: MESSAGE, followed by a summary.\n"
    "\n"
    "Exit status:\n"
    " 0  no errors were found (warnings and notes may have been); with --replay,\n"
    "    the solver finished the chain\n"
    " 1  at least one error was found; with --replay, the solver did not finish\n"
    "    the chain, or the replay could not be written\n"
    " 2  the command line was wrong\n"
    "\n"
    "The level format, the playtest and the replay format are described in\n"
    "pellaro-levels(6).\n";

enum OptionId { noPlayOption = 1, tableOption, replayOption };

const option ownOptions[] = {{"no-play", no_argument, nullptr, noPlayOption},
                             {"table", no_argument, nullptr, tableOption},
                             {"replay", required_argument, nullptr, replayOption},
                             {nullptr, 0, nullptr, 0}};

struct Settings
{
    bool play = true;
    bool table = false;
    std::string replay;
};

// Tells a terminal how far the playtest has come, once it has taken a second.
class ProgressLine
{
  public:
    explicit ProgressLine(const std::string& what)
        : what(what), shown(isatty(STDERR_FILENO)), begun(std::chrono::steady_clock::now())
    {
    }
    ~ProgressLine()
    {
        if (written)
            std::fprintf(stderr, "\r\033[K");
    }
    void operator()(int done, int all)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!shown || std::chrono::steady_clock::now() - begun < std::chrono::seconds(1))
            return;
        std::fprintf(stderr, "\r%s: playing %s: %d of %d parts done", program, what.c_str(), done,
                     all);
        written = true;
    }

  private:
    std::string what;
    bool shown;
    bool written = false;
    std::chrono::steady_clock::time_point begun;
    std::mutex mutex;
};

int threadCount()
{
    unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 2 : static_cast<int>(n);
}

std::string tableFigure(double value, const char* format)
{
    return formatFigure(value, format, "inf");
}

void printTableHeader()
{
    std::printf("operand\tnumber\ttitle\tbreakable bricks\tball speed\tsolver frames\t"
                "solver balls lost\tclean-clear chance\tballs lost per clear\tmedian seconds\t"
                "difficulty\tnoise\tchain chance\n");
}

// chainChance is negative for a single file, which is no chain.
void printTableLine(const std::string& operand, const ChainLevel& level, const LevelPlaytest& test,
                    double chainChance)
{
    const Proof& proof = test.proof;
    const Difficulty& d = test.difficulty;
    std::printf(
        "%s\t%d\t%s\t%d\t%d\t%s\t%d\t%s\t%s\t%s\t%s\t%s\t%s\n", operand.c_str(), level.number,
        level.level.title.c_str(), level.level.breakableBricks(), ballSpeedOf(level.number),
        proof.cleared ? std::to_string(proof.frames).c_str() : "-", proof.ballsLost,
        tableFigure(d.cleanChance, "%.2f").c_str(), tableFigure(d.lostPerClear, "%.2f").c_str(),
        tableFigure(d.medianSeconds, "%.1f").c_str(), tableFigure(d.difficulty, "%.2f").c_str(),
        tableFigure(d.noise, "%.2f").c_str(),
        chainChance < 0 ? "-" : tableFigure(chainChance, "%.2f").c_str());
}

// The playtest's findings for each level that has something to play.
void addPlaytestFindings(const std::string& prefix, const std::vector<ChainLevel>& chain,
                         const ChainPlaytest& test, std::vector<Finding>& findings)
{
    for (std::size_t i = 0; i < chain.size(); i++) {
        if (chain[i].level.breakableBricks() == 0)
            continue;
        const LevelPlaytest& level = test.levels[i];
        std::string file = prefix + chain[i].name;
        findings.push_back({file, 1, level.proof.cleared ? Severity::note : Severity::warning,
                            describeProof(level.proof)});
        findings.push_back({file, 1, Severity::note, describeDifficulty(level.difficulty)});
    }
}

// The N of a file named level<N>.txt, else 1.
int numberFromName(const std::string& path)
{
    std::string name = std::filesystem::path(path).filename().string();
    if (name.size() > 9 && name.compare(0, 5, "level") == 0 &&
        name.compare(name.size() - 4, 4, ".txt") == 0) {
        std::string digits = name.substr(5, name.size() - 9);
        if (digits.size() < 9 && digits[0] != '0' &&
            digits.find_first_not_of("0123456789") == std::string::npos)
            return std::stoi(digits);
    }
    return 1;
}

// Writes the text beside the file first, so that no half-written file is left.
bool writeWhole(const std::string& path, const std::string& text, std::string& error)
{
    std::string temporary = path + ".tmp";
    FILE* file = std::fopen(temporary.c_str(), "w");
    if (!file) {
        error = "cannot write " + temporary;
        return false;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    ok = std::fflush(file) == 0 && ok;
    ok = fsync(fileno(file)) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        error = "cannot write " + path;
        return false;
    }
    return true;
}

int writeReplay(const std::string& directory, const std::string& path)
{
    std::error_code ignored;
    if (!std::filesystem::is_directory(directory, ignored)) {
        std::fprintf(stderr, "%s: '%s' is not a directory\n", program, directory.c_str());
        return 1;
    }
    if (!std::filesystem::is_regular_file(std::filesystem::path(directory) / "level1.txt",
                                          ignored)) {
        std::fprintf(stderr, "%s: no level1.txt in %s: the game would not start\n", program,
                     directory.c_str());
        return 1;
    }
    std::vector<ChainLevel> chain = readChain(directory);
    ChainPlaytest test;
    {
        ProgressLine progress(directory);
        test = playtestChain(chain, 1, std::ref(progress), false);
    }
    std::vector<std::string> comments = {
        "Pellaro replay: the solver's game of " + directory + ", " + std::to_string(chain.size()) +
            " levels, " + std::to_string(test.frames) + " frames (" +
            describePlayTime(test.frames) + ")",
        "FRAME KEY: the game's frames from 0; left, right, space, escape press a key, release "
        "releases one"};
    for (std::size_t i = 0; i < chain.size(); i++)
        if (chain[i].level.breakableBricks() > 0)
            comments.push_back(chain[i].name + " from frame " +
                               std::to_string(test.levels[i].startFrame) + ": " +
                               describeProof(test.levels[i].proof));
    std::string error;
    if (!writeWhole(path, formatReplay(test.replay, comments), error)) {
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        return 1;
    }
    if (!test.cleared) {
        std::fprintf(stderr,
                     "%s: the solver did not finish the chain in %s; the replay goes as "
                     "far as it came\n",
                     program, directory.c_str());
        return 1;
    }
    std::printf("%s: %s: %d frames, %s of play through %zu %s\n", program, path.c_str(),
                test.frames, describePlayTime(test.frames).c_str(), chain.size(),
                chain.size() == 1 ? "level" : "levels");
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    Settings settings;
    auto take = [&settings](int id, const char* value) {
        if (id == noPlayOption)
            settings.play = false;
        else if (id == tableOption)
            settings.table = true;
        else if (id == replayOption)
            settings.replay = value;
        return true;
    };
    int first = 0;
    int done = readOptions(argc, argv, program, usage, help, &first, ownOptions, take);
    if (done >= 0)
        return done;
    if (first >= argc)
        return refuseCommandLine(program, "no level file or directory given", usage);
    if (!settings.replay.empty()) {
        if (argc - first != 1)
            return refuseCommandLine(program, "--replay takes one directory", usage);
        return writeReplay(argv[first], settings.replay);
    }
    if (settings.table && !settings.play)
        return refuseCommandLine(program, "--table needs the playtest that --no-play skips", usage);

    int files = 0;
    int counts[3] = {};
    std::vector<std::string> chainLines;
    if (settings.table)
        printTableHeader();
    for (int i = first; i < argc; i++) {
        std::vector<Finding> findings;
        std::vector<ChainLevel> chain;
        ChainPlaytest test;
        std::string operand = argv[i];
        bool directory = std::filesystem::is_directory(operand);
        if (directory) {
            int found = 0;
            findings = checkLevelDirectory(operand, &found);
            files += found;
            if (settings.play) {
                chain = readChain(operand);
                ProgressLine progress(operand);
                test = playtestChain(chain, threadCount(), std::ref(progress));
                std::string prefix = operand.back() == '/' ? operand : operand + "/";
                addPlaytestFindings(prefix, chain, test, findings);
                chainLines.push_back(
                    operand + ": " +
                    (test.cleared ? "the solver finishes the chain in " +
                                        describePlayTime(test.frames) + " of play"
                                  : std::string("the solver does not finish the chain")) +
                    "; the model player finishes it with three lives " +
                    std::to_string(static_cast<int>(std::lround(100 * test.chance))) +
                    "% of the time");
            }
        } else {
            findings = checkLevelFile(operand);
            files++;
            if (settings.play) {
                std::ifstream game(operand, std::ios::binary), text(operand, std::ios::binary);
                LevelText read = readLevelText(game, text);
                chain.push_back({operand, read.level, numberFromName(operand)});
                test.levels.push_back(playtestLevel(read.level, chain.back().number));
                addPlaytestFindings("", chain, test, findings);
            }
        }
        for (const Finding& finding : findings) {
            if (!settings.table)
                std::printf("%s\n", formatFinding(finding).c_str());
            counts[static_cast<int>(finding.severity)]++;
        }
        if (settings.table)
            for (std::size_t l = 0; l < chain.size(); l++)
                if (chain[l].level.breakableBricks() > 0)
                    printTableLine(operand, chain[l], test.levels[l], directory ? test.chance : -1);
    }
    if (!settings.table) {
        auto count = [](int n, const char* one, const char* many) {
            return std::to_string(n) + " " + (n == 1 ? one : many);
        };
        std::printf(
            "%s: %s, %s, %s, %s\n", program, count(files, "level file", "level files").c_str(),
            count(counts[static_cast<int>(Severity::error)], "error", "errors").c_str(),
            count(counts[static_cast<int>(Severity::warning)], "warning", "warnings").c_str(),
            count(counts[static_cast<int>(Severity::note)], "note", "notes").c_str());
        for (const std::string& line : chainLines)
            std::printf("%s: %s\n", program, line.c_str());
    }
    return counts[static_cast<int>(Severity::error)] > 0 ? 1 : 0;
}
