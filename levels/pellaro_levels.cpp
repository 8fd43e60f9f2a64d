// pellaro-levels: checks level files for what the game would do with them
// without a word, and plays them to prove that they can be finished and to
// measure how hard they are. Prints one line per finding and a summary; exits
// 1 when it found an error, 2 when it was called wrongly.
#include "commandline.h"
#include "files.h"
#include "generate.h"
#include "installation.h"
#include "levelcheck.h"
#include "playtest.h"
#include "setarchive.h"
#include "setfile.h"
#include "setinstall.h"

#include <dirent.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Checks level files and directories, and also installs, uninstalls, packs and generates level
// sets, choosing one mode from the command line. main parses options through readOptions, whose
// take callback fills one Settings value. It then refuses combinations that do not go together and
// dispatches to generate, installSet, uninstallSet, packSet or writeReplay, or else checks each
// operand in turn. Checking and installing share checkDirectory, which runs the level checker,
// loads the pack's bitmaps and, when asked, plays the chain. Findings are tallied in a three-slot
// array indexed by Severity. fail returns 1, refuseOperand returns 2, and check mode returns 1
// only when some finding is an error.
const char* const program = "pellaro-levels";
const char* const usage = "Usage: pellaro-levels [OPTION]... LEVEL-FILE-OR-DIRECTORY...\n"
                          "  or:  pellaro-levels --install SOURCE [--name=NAME] [--force] "
                          "[--replace]\n"
                          "  or:  pellaro-levels --uninstall NAME\n"
                          "  or:  pellaro-levels --pack DIRECTORY [-o FILE]\n"
                          "  or:  pellaro-levels --generate DIRECTORY [--levels=N] "
                          "[--profile=NAME]\n"
                          "                      [--seed=S] [--from=DIFFICULTY] "
                          "[--to=DIFFICULTY] [--force]";

const char* const help =
    "Check Pellaro level files for what the game would do with them without a word,\n"
    "and play them: a solver proves that each level can be finished, and a model\n"
    "of a player measures how hard it is, for a typical player or for the skill\n"
    "that --profile names.\n"
    "A directory is checked as a chain of level1.txt, level2.txt, ...\n"
    "\n"
    "      --no-play      check only; do not play the levels\n"
    "      --table        print the playtest's figures, one line per level, instead\n"
    "                       of the findings\n"
    "      --profile=NAME the model player's skill: newcomer, typical (the\n"
    "                       default), skilled, or all three, each with its own\n"
    "                       notes and, in --table, its own columns\n"
    "      --replay=FILE  write the solver's keys for a whole game of the one\n"
    "                       DIRECTORY given to FILE, and check nothing else\n"
    "\n"
    "Sets of your own, installed in $XDG_DATA_HOME/pellaro/sets (by default\n"
    "~/.local/share/pellaro/sets), where pellaro finds them by name:\n"
    "      --install=SOURCE  check and play the set in the directory or set file\n"
    "                          SOURCE, and install it when it has no error\n"
    "      --name=NAME     install it as NAME instead of the name in its set.txt\n"
    "      --force         install a set that has warnings\n"
    "      --replace       replace an installed set of the same name\n"
    "      --uninstall=NAME  remove the set you installed as NAME\n"
    "      --pack=DIRECTORY  write the set in DIRECTORY as one file to share:\n"
    "                          NAME.pellaro-set, a plain tar archive\n"
    "  -o, --output=FILE   write the set file to FILE instead\n"
    "\n"
    "A new set of walls, each proven finishable and free of traps:\n"
    "      --generate=DIRECTORY  make a set in DIRECTORY, which must be new, empty,\n"
    "                          or (with --force) a set made by --generate\n"
    "      --levels=N      how many levels (1 to 40; 10 by default)\n"
    "      --profile=NAME  the player the set is for: newcomer, typical (the\n"
    "                          default) or skilled\n"
    "      --seed=S        which of the many sets (a whole number; 1 by default)\n"
    "      --from=DIFFICULTY, --to=DIFFICULTY  the band the levels rise through, as\n"
    "                          a figure or a word: gentle, fair, hard, very-hard,\n"
    "                          brutal (from gentle to hard by default)\n"
    "\n"
    "      --help         display this help and exit\n"
    "      --version      output version information and exit\n"
    "\n"
    "Each finding is one line, FILE:LINE: SEVERITY: MESSAGE, followed by a summary.\n"
    "\n"
    "Exit status:\n"
    " 0  no errors were found (warnings and notes may have been); with --replay,\n"
    "    the solver finished the chain\n"
    " 1  at least one error was found; with --replay, the solver did not finish\n"
    "    the chain, or the replay could not be written; --install, --uninstall\n"
    "    and --pack did nothing; --generate found no set within its band and\n"
    "    wrote nothing\n"
    " 2  the command line was wrong, or a file or directory named on it is missing\n"
    "\n"
    "The level format, the playtest and the replay format are described in\n"
    "pellaro-levels(6).\n";

// The ids count up from 1, so the long-only options take the values 1 to 15. outputOption takes
// the character 'o' (111) so that one id can stand for both --output and the -o named in the help,
// without clashing with the numbered ids.
enum OptionId {
    noPlayOption = 1,
    tableOption,
    replayOption,
    installOption,
    nameOption,
    forceOption,
    replaceOption,
    uninstallOption,
    packOption,
    profileOption,
    generateOption,
    levelsOption,
    seedOption,
    fromOption,
    toOption,
    outputOption = 'o'
};

// A getopt-style table whose last entry must be all null. Every flag pointer is null, so each
// entry's val is the id handed to take in main.
const option ownOptions[] = {{"no-play", no_argument, nullptr, noPlayOption},
                             {"table", no_argument, nullptr, tableOption},
                             {"replay", required_argument, nullptr, replayOption},
                             {"install", required_argument, nullptr, installOption},
                             {"name", required_argument, nullptr, nameOption},
                             {"force", no_argument, nullptr, forceOption},
                             {"replace", no_argument, nullptr, replaceOption},
                             {"uninstall", required_argument, nullptr, uninstallOption},
                             {"pack", required_argument, nullptr, packOption},
                             {"profile", required_argument, nullptr, profileOption},
                             {"output", required_argument, nullptr, outputOption},
                             {"generate", required_argument, nullptr, generateOption},
                             {"levels", required_argument, nullptr, levelsOption},
                             {"seed", required_argument, nullptr, seedOption},
                             {"from", required_argument, nullptr, fromOption},
                             {"to", required_argument, nullptr, toOption},
                             {nullptr, 0, nullptr, 0}};

// Filled by take while the options are read, then inspected by main's combination checks and by
// the chosen mode. An empty string means the option was not given, and main counts the non-empty
// mode strings to make sure only one mode is chosen.
struct Settings
{
    bool play = true;
    bool table = false;
    std::string replay;
    // A non-empty install, uninstall or pack selects that mode. name and output only modify
    // install and pack, and main refuses them anywhere else.
    std::string install, name, uninstall, pack, output;
    bool force = false, replace = false;
    std::vector<int> profiles; // indexes into playerProfiles; the typical one when empty
    std::string generate;
    // --levels, --seed, --from and --to write into this directly. main adds the model and profile
    // name just before generate runs, and generate fills in threads, avoid and progress.
    GenerateRequest request;
    bool generating = false; // an option that goes with --generate was given
    // Set by --from alone. When the user chose the band's foot, generate leaves it alone instead
    // of raising it after a failed search.
    bool fromGiven = false;
};

// The indexes come out in playerProfiles order, so position p of any result measured with this
// list belongs to profile p. installSet relies on that when it reads test.chances[p].
std::vector<int> allProfiles()
{
    std::vector<int> all;
    for (int p = 0; p < profileCount; p++)
        all.push_back(p);
    return all;
}

// Figures for the typical player alone read as they always have; with other
// profiles, each profile's are named.
bool namesProfiles(const std::vector<int>& profiles)
{
    // For example, {} and {typical} give false, while {skilled} and {newcomer, typical} give true.
    return !(profiles.empty() || (profiles.size() == 1 && profiles[0] == typicalProfile));
}

// Playtest results come back in the order of this list. addPlaytestFindings and describeChain
// therefore pair result p with element p of it.
std::vector<int> orTypical(const std::vector<int>& profiles)
{
    return profiles.empty() ? std::vector<int>{typicalProfile} : profiles;
}

// Tells a terminal how far the playtest has come, once it has taken a second.
class ProgressLine
{
  public:
    // Whether to show anything is decided once, from whether stderr is a terminal. begun starts
    // the one-second wait.
    explicit ProgressLine(const std::string& what)
        : what(what), shown(isatty(STDERR_FILENO)), begun(std::chrono::steady_clock::now())
    {
    }
    // The ANSI sequence returns to the line's start and erases it, so the next output begins on a
    // clean line. Nothing is erased when nothing was ever drawn.
    ~ProgressLine()
    {
        if (written)
            std::fprintf(stderr, "\r\033[K");
    }
    // Reports from the first second are dropped, so a quick playtest leaves no trace on the
    // terminal.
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

// hardware_concurrency may report 0 when the count is unknown. Two threads are used then.
int threadCount()
{
    unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 2 : static_cast<int>(n);
}

// Every figure in the table goes through formatFigure with the same third argument, so all columns
// read alike.
std::string tableFigure(double value, const char* format)
{
    return formatFigure(value, format, "inf");
}

// Six columns per profile, in the order printTableLine writes each Difficulty's five figures
// followed by the chain chance.
const char* const modelColumns[] = {
    "clean-clear chance", "balls lost per clear", "median seconds", "difficulty", "noise",
    "chain chance"};

// One profile's columns read as they always have; several get a set each,
// named "newcomer difficulty" and so on.
void printTableHeader(const std::vector<int>& profiles)
{
    // The seven fixed columns match the first seven fields that printTableLine prints.
    std::printf("operand\tnumber\ttitle\tbreakable bricks\tball speed\tsolver frames\t"
                "solver balls lost");
    // Names appear only with more than one profile. --profile=all gives three sets of six, such as
    // "newcomer difficulty", while a lone skilled profile keeps the plain column names.
    bool named = orTypical(profiles).size() > 1;
    for (int profile : orTypical(profiles))
        for (const char* column : modelColumns)
            std::printf("\t%s%s%s", named ? playerProfiles[profile].name : "", named ? " " : "",
                        column);
    std::printf("\n");
}

// Titles are Latin-1, as the game shows them; a terminal gets them in its
// own encoding: as they are where that is Latin-1, else in UTF-8.
std::string forTerminal(const std::string& latin1)
{
    // The codeset follows LC_CTYPE, which main takes from the environment before any of this runs.
    std::string codeset = nl_langinfo(CODESET);
    if (codeset == "ISO-8859-1" || codeset == "ISO-8859-15")
        return latin1;
    std::string out;
    // Latin-1 bytes are the first 256 Unicode code points, so each byte of 0x80 or above becomes
    // two UTF-8 bytes. For example, 0xE9 gives 0xC0|3 = 0xC3 and 0x80|0x29 = 0xA9.
    for (unsigned char c : latin1) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xc0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    return out;
}

// chances is empty for a single file, which is no chain.
void printTableLine(const std::string& operand, const ChainLevel& level, const LevelPlaytest& test,
                    const std::vector<double>& chances)
{
    // An unfinished proof prints "-" for the solver's frames. The temporary strings from to_string
    // and tableFigure live until printf returns. Profile p's chain chance is printed only when
    // chances has an entry p, else "-".
    const Proof& proof = test.proof;
    std::printf("%s\t%d\t%s\t%d\t%d\t%s\t%d", operand.c_str(), level.number,
                files::printable(forTerminal(level.level.title)).c_str(),
                level.level.breakableBricks(), ballSpeedOf(level.number),
                proof.cleared ? std::to_string(proof.frames).c_str() : "-", proof.ballsLost);
    for (std::size_t p = 0; p < test.byProfile.size(); p++) {
        const Difficulty& d = test.byProfile[p];
        std::printf("\t%s\t%s\t%s\t%s\t%s\t%s", tableFigure(d.cleanChance, "%.2f").c_str(),
                    tableFigure(d.lostPerClear, "%.2f").c_str(),
                    tableFigure(d.medianSeconds, "%.1f").c_str(),
                    tableFigure(d.difficulty, "%.2f").c_str(), tableFigure(d.noise, "%.2f").c_str(),
                    p < chances.size() ? tableFigure(chances[p], "%.2f").c_str() : "-");
    }
    std::printf("\n");
}

// The playtest's findings for each level that has something to play.
void addPlaytestFindings(const std::string& prefix, const std::vector<ChainLevel>& chain,
                         const ChainPlaytest& test, const std::vector<int>& profiles,
                         std::vector<Finding>& findings)
{
    std::vector<int> measured = orTypical(profiles);
    for (std::size_t i = 0; i < chain.size(); i++) {
        if (chain[i].level.breakableBricks() == 0)
            continue;
        const LevelPlaytest& level = test.levels[i];
        std::string file = prefix + chain[i].name;
        findings.push_back({file, 1, level.proof.cleared ? Severity::note : Severity::warning,
                            describeProof(level.proof)});
        // Bounded by both sizes, so a result without a matching profile, or the reverse, is left
        // out. The name prefix appears only when namesProfiles says so.
        for (std::size_t p = 0; p < level.byProfile.size() && p < measured.size(); p++)
            findings.push_back(
                {file, 1, Severity::note,
                 (namesProfiles(profiles) ? std::string(playerProfiles[measured[p]].name) + ": "
                                          : std::string()) +
                     describeDifficulty(level.byProfile[p])});
    }
}

// The N of a file named level<N>.txt, else 1.
int numberFromName(const std::string& path)
{
    // The number picks the ball speed in the table and is passed to playtestLevel. For example,
    // level7.txt gives 7, and a name that does not match gives 1.
    int number = levelFileNumber(std::filesystem::path(path).filename().string());
    return number > 0 ? number : 1;
}

// Replaces the file whole: after a crash it holds the old text or the new.
bool writeWhole(const std::string& path, const std::string& text, std::string& error)
{
    // writeAtomic takes a directory and a file name apart. A bare name such as out.txt has no
    // parent path, so "." is used.
    std::filesystem::path where(path);
    std::string dir = where.has_parent_path() ? where.parent_path().string() : ".";
    if (files::writeAtomic(dir, where.filename().string(), text, error))
        return true;
    error = "cannot write " + path + ": " + error;
    return false;
}

// Reached without checkDirectory, so it checks the directory and level1.txt itself. It plays with
// a single thread, and the braces destroy the ProgressLine, erasing its line, before anything else
// is printed. The replay is written even when the solver stops short, so the file holds the game
// as far as it went, and the status is still 1.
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
    // Two heading lines, then one line per level with bricks, giving the frame it starts on and
    // the solver's result.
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

// Why an operand cannot be read, or empty when it can.
std::string operandProblem(const std::string& operand)
{
    struct stat status;
    if (stat(operand.c_str(), &status) != 0) {
        if (errno != ENOENT)
            return "'" + operand + "': " + std::strerror(errno);
        bool file = operand.size() > 4 && operand.compare(operand.size() - 4, 4, ".txt") == 0;
        return "'" + operand + "': no such " + (file ? "file" : "directory");
    }
    if (S_ISDIR(status.st_mode)) {
        DIR* directory = opendir(operand.c_str());
        if (!directory)
            return "'" + operand + "': " + std::strerror(errno);
        closedir(directory);
    } else if (access(operand.c_str(), R_OK) != 0) {
        return "'" + operand + "': " + std::strerror(errno);
    }
    return "";
}

// Rounds to the nearest whole percent: 0.625 gives 63, 0.004 gives 0.
int percentOf(double chance)
{
    return static_cast<int>(std::lround(100 * chance));
}

// The checker's findings on a directory, with the playtest's when play is set.
std::vector<Finding> checkDirectory(const std::string& operand, bool play, int& files,
                                    std::vector<ChainLevel>& chain, ChainPlaytest& test,
                                    const std::vector<int>& profiles)
{
    int found = 0;
    std::vector<Finding> findings = checkLevelDirectory(operand, &found);
    files += found;
    // A pack's own bitmaps, loaded as the game will load them: one it cannot
    // draw stops the game before its first frame.
    std::string prefix = operand.back() == '/' ? operand : operand + "/";
    // Only bitmaps that exist are checked; one that is missing is skipped. A file that is present
    // must pass both the size-and-kind read, which refuses links, and the game's own loader, or it
    // is reported as an error.
    for (const char* name : spriteFiles) {
        struct stat status;
        if (lstat((prefix + name).c_str(), &status) != 0)
            continue;
        std::string bytes, why;
        SDL_Surface* sprite = nullptr;
        if (!files::readRegular(prefix + name, files::memberLimit, bytes, why,
                                files::Links::refuse))
            why = "it " + why + ", and a pack's bitmaps are regular files of at most 1 MiB";
        else if (!(sprite = loadSprite((prefix + name).c_str())))
            why = std::string("it is not a bitmap the game can draw: ") + SDL_GetError();
        if (sprite)
            SDL_FreeSurface(sprite);
        else
            findings.push_back({prefix + name, 1, Severity::error,
                                why + "; the game would stop with \"Unable to load base "
                                      "graphics.\""});
    }
    if (play) {
        chain = readChain(operand);
        ProgressLine progress(operand);
        // Uses every hardware thread, with all requested profiles measured.
        test = playtestChain(chain, threadCount(), std::ref(progress), true, profiles);
        addPlaytestFindings(prefix, chain, test, profiles, findings);
    }
    return findings;
}

// Without level1.txt there is nothing to report about play. Otherwise the solver's result comes
// first, then one chance per measured profile, each followed by "with three lives".
std::string describeChain(const ChainPlaytest& test, bool startable,
                          const std::vector<int>& profiles)
{
    if (!startable)
        return "the game does not start without level1.txt";
    std::string text = test.cleared ? "the solver finishes the chain in " +
                                          describePlayTime(test.frames) + " of play"
                                    : std::string("the solver does not finish the chain");
    std::vector<int> measured = orTypical(profiles);
    for (std::size_t p = 0; p < test.chances.size() && p < measured.size(); p++)
        text += "; " + describeChance(test.chances[p], playerProfiles[measured[p]].who) +
                " with three lives";
    return text;
}

// Each count is indexed by its Severity cast to int. For example: "1 level file, 0 errors, 2
// warnings, 1 note".
void printSummary(int files, const int counts[3])
{
    auto count = [](int n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    std::printf("%s: %s, %s, %s, %s\n", program, count(files, "level file", "level files").c_str(),
                count(counts[static_cast<int>(Severity::error)], "error", "errors").c_str(),
                count(counts[static_cast<int>(Severity::warning)], "warning", "warnings").c_str(),
                count(counts[static_cast<int>(Severity::note)], "note", "notes").c_str());
}

// Returns 1, the status the help gives for a mode that did nothing. The message is cut to 1000
// characters by files::printable.
int fail(const std::string& message)
{
    // After the findings, where both go to one place.
    std::fflush(stdout);
    // Names and texts in it come from files that may be anyone's.
    std::fprintf(stderr, "%s: %s\n", program, files::printable(message, 1000).c_str());
    return 1;
}

// A missing operand is a wrong command line, though no usage hint helps.
int refuseOperand(const std::string& problem)
{
    fail(problem);
    return 2;
}

// A set's files from a directory or a set file.
bool readSetSource(const std::string& source, SetFiles& files, std::string& error)
{
    if (std::filesystem::is_directory(source))
        return readSetDirectory(source, files, error);
    std::string archive;
    if (!files::readRegular(source, maxArchiveSize, archive, error)) {
        error = "'" + source + "' cannot be read: " + error;
        return false;
    }
    if (!unpackSetArchive(archive, files, error)) {
        error = "'" + source + "' is refused: " + error;
        return false;
    }
    return true;
}

// Works in a fixed order: read the source, require level1.txt, settle and validate the name,
// refuse shipped names, then refuse a target that is not a directory or is already there without
// --replace. Only then does it stage, check bitmaps, check and play the staged copy, and write
// set.txt before committing. Every failure after staging discards the staged copy, so an installed
// set never ends up half written.
int installSet(const Settings& settings)
{
    const std::string& source = settings.install;
    SetFiles files;
    std::string error;
    if (!readSetSource(source, files, error))
        return fail(error);
    if (!files.count("level1.txt"))
        return fail("'" + source + "' holds no level1.txt: the game would not start");
    // Without a set.txt the parser gets an empty text. set.txt is dropped from files because a new
    // one, carrying the measured chances, is written into the staged copy later.
    SetInfo info = parseSetInfo(files.count("set.txt") ? files["set.txt"] : "");
    files.erase("set.txt");
    std::string name = settings.name.empty() ? info.name : settings.name;
    if (name.empty())
        return fail("'" + source + "' has no set.txt naming it: give it a name with --name");
    if (!isSetName(name))
        return fail("'" + name +
                    "' is not a set name: lower-case letters, digits and '-', at most 40");
    std::vector<std::string> shipped = shippedSetNames(findInstallation().setsDir);
    if (std::find(shipped.begin(), shipped.end(), name) != shipped.end())
        return fail("'" + name +
                    "' is the name of a set that comes with the game: choose "
                    "another with --name");
    std::string setsDir = userSetsDirectory(&error);
    if (setsDir.empty())
        return fail(error);
    // Only a set that an install put there is replaced: a link or a file of
    // the user's at that name is theirs, and stays.
    std::string target = setsDir + "/" + name;
    struct stat there;
    // lstat sees a link as a link, not as the directory it may point to, so a link at the target
    // is never treated as an installed set.
    if (lstat(target.c_str(), &there) == 0 && !S_ISDIR(there.st_mode))
        return fail("'" + target + "' is " +
                    (S_ISLNK(there.st_mode) ? "a link" : "not a directory") +
                    ", not an installed set: move it away to install '" + name + "'");
    if (!settings.replace && lstat(target.c_str(), &there) == 0)
        return fail("a set named '" + name + "' is installed already: --replace replaces it");

    clearUnfinished(setsDir);
    StagedSet staged;
    if (!stageSet(setsDir, files, staged, error))
        return fail(error);
    if (!checkBitmaps(staged.path, files, error)) {
        discardStaged(staged);
        return fail("'" + source + "' is refused: " + error);
    }
    int levelFiles = 0;
    std::vector<ChainLevel> chain;
    ChainPlaytest test;
    // Every profile's chance is kept with the set, so that nothing has to
    // measure it again when the set is shown.
    std::vector<Finding> findings =
        checkDirectory(staged.path, true, levelFiles, chain, test, allProfiles());
    int counts[3] = {};
    // Paths under the staging directory are shown as under the source as the user named it. With
    // staged path S and source "mypack", "S/level2.txt" becomes "mypack/level2.txt". The compared
    // prefix includes the slash, so a sibling such as "S2/x" is left alone.
    std::string shownAs = source.back() == '/' ? source : source + "/";
    for (Finding& finding : findings) {
        if (finding.file.compare(0, staged.path.size() + 1, staged.path + "/") == 0)
            finding.file = shownAs + finding.file.substr(staged.path.size() + 1);
        std::printf("%s\n", files::printable(formatFinding(finding), 1000).c_str());
        counts[static_cast<int>(finding.severity)]++;
    }
    printSummary(levelFiles, counts);
    std::printf("%s: %s: %s\n", program, files::printable(source).c_str(),
                describeChain(test, true, allProfiles()).c_str());
    int errors = counts[static_cast<int>(Severity::error)];
    int warnings = counts[static_cast<int>(Severity::warning)];
    // Errors always block the install; warnings block it unless --force is given.
    if (errors > 0 || (warnings > 0 && !settings.force)) {
        discardStaged(staged);
        return fail("'" + name + "' is not installed: " +
                    (errors > 0 ? "the checker found errors"
                                : "the checker found warnings, and --force installs it anyway"));
    }
    info.name = name;
    // A set without a title in set.txt takes the first level's title, converted from Latin-1 to
    // UTF-8.
    if (info.title.empty())
        info.title = latin1ToUtf8(chain.front().level.title);
    ProfileChances chances;
    // test.chances is indexed by profile because allProfiles was measured in order. The typical
    // profile's percentage fills info.chance, and the others are keyed by profile name.
    for (int p = 0; p < profileCount; p++) {
        std::string percent = std::to_string(percentOf(test.chances[p])) + "%";
        if (p == typicalProfile)
            info.chance = percent;
        else
            chances[playerProfiles[p].name] = percent;
    }
    if (!writeStagedFile(staged, "set.txt", formatSetInfo(info, chances), error) ||
        !commitSet(staged, setsDir, name, settings.replace, error)) {
        discardStaged(staged);
        return fail(error);
    }
    std::printf("%s: installed '%s' in %s/%s%s: play it with 'pellaro %s'\n", program, name.c_str(),
                setsDir.c_str(), name.c_str(),
                warnings > 0 ? ", with its warnings, as --force asks" : "", name.c_str());
    return 0;
}

// The name is validated before it is joined to any path. When removal fails and the name belongs
// to a shipped set, removeUserSet's error is replaced by one saying why.
int uninstallSet(const std::string& name)
{
    if (!isSetName(name))
        return fail("'" + name + "' is not a set name");
    std::string error;
    std::string setsDir = userSetsDirectory(&error);
    if (setsDir.empty())
        return fail(error);
    if (!removeUserSet(setsDir, name, error)) {
        std::vector<std::string> shipped = shippedSetNames(findInstallation().setsDir);
        if (std::find(shipped.begin(), shipped.end(), name) != shipped.end())
            error = "'" + name + "' comes with the game, and only sets you installed are removed";
        return fail(error);
    }
    std::printf("%s: removed '%s' from %s\n", program, name.c_str(), setsDir.c_str());
    return 0;
}

// With no -o, the output name comes from set.txt: a set named spring-walls is written to
// spring-walls.pellaro-set in the working directory. Members that cannot be stat'ed do not count
// toward the newest time, which stays 0 when none can be.
int packSet(const Settings& settings)
{
    SetFiles files;
    std::string error;
    if (!readSetDirectory(settings.pack, files, error))
        return fail(error);
    if (!files.count("level1.txt"))
        return fail("'" + settings.pack + "' holds no level1.txt: the game would not start");
    std::string output = settings.output;
    if (output.empty()) {
        std::string name = parseSetInfo(files.count("set.txt") ? files["set.txt"] : "").name;
        if (!isSetName(name))
            return fail("'" + settings.pack +
                        "' has no set.txt with a set's name: name the file with -o");
        output = name + ".pellaro-set";
    }
    // Every member gets the time of the newest, so the same set packs the same.
    std::time_t newest = 0;
    for (const auto& member : files) {
        struct stat status;
        std::string path = settings.pack + "/" + member.first;
        if (stat(path.c_str(), &status) == 0 && status.st_mtime > newest)
            newest = status.st_mtime;
    }
    if (!checkBitmaps(settings.pack, files, error))
        return fail("'" + settings.pack + "' is refused: " + error);
    // The set file never takes the place of one of the set's own files.
    struct stat out;
    // The device and inode are compared rather than names, so "-o pack/./level1.txt" or a hard
    // link to a member is caught. When the output does not exist yet, nothing matches.
    for (const auto& member : files) {
        struct stat in;
        std::string path = settings.pack + "/" + member.first;
        if (stat(output.c_str(), &out) == 0 && stat(path.c_str(), &in) == 0 &&
            out.st_dev == in.st_dev && out.st_ino == in.st_ino)
            return fail("'" + output + "' is the set's own " + member.first +
                        ": write the set file elsewhere");
    }
    if (!writeWhole(output, packSetArchive(files, newest), error))
        return fail(error);
    // The message counts the level chain and every member file.
    int levels = chainLength(files);
    std::printf("%s: wrote %s: %d %s, %zu files\n", program, output.c_str(), levels,
                levels == 1 ? "level" : "levels", files.size());
    return 0;
}

// ---------------------------------------------------------------- generating

// A difficulty on the command line: a figure, or a word of the checker's scale
// taken at its band's lower end for --from and its upper end for --to.
bool readDifficulty(const char* text, bool upper, double& value)
{
    // A word as the command line takes it: "very-hard". No set starts
    // gentler than the band's default foot.
    for (const DifficultyBand& band : difficultyBands) {
        std::string word = band.word;
        std::replace(word.begin(), word.end(), ' ', '-');
        if (word == text) {
            value = upper ? band.high : std::max(band.low, GenerateRequest().from);
            return true;
        }
    }
    // A figure must be the whole text and finite, from 0.01 to 50. "1e1" gives 10, while "",
    // "nan", "0.005" and "3x" are refused.
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text, &end);
    return *text && !*end && errno == 0 && std::isfinite(value) && value >= 0.01 && value <= 50;
}

// from < to is checked here because --from and --to can come in either order. The destination is
// tested before the search, since the search can be long and its result would otherwise be lost.
// Walls of the shipped sets are passed as ones to avoid. The progress lambda reads request by
// reference, so it sees the level count in effect.
int generate(Settings& settings)
{
    GenerateRequest& request = settings.request;
    if (request.from >= request.to)
        return refuseCommandLine(program, "--from must be easier than --to", usage);
    // Where the set is to go is looked at before the search, not after it.
    std::string error;
    if (!canWriteGeneratedSet(settings.generate, settings.force, error))
        return fail(error);
    request.threads = threadCount();
    request.avoid = shippedWalls(findInstallation().setsDir);
    bool shown = isatty(STDERR_FILENO);
    auto started = std::chrono::steady_clock::now();
    request.progress = [&](int level, int tried, int kept) {
        if (shown)
            std::fprintf(stderr, "\r\033[K%s: level %d of %d: %d walls tried, %d kept", program,
                         level, request.levels, tried, kept);
    };
    GeneratedSet set = generateSet(request);
    // The default band starts where the profile can start: a newcomer may find
    // nothing as gentle as the band's foot, on the first level or, faster,
    // on the next ones. The foot is raised to the nearest found, and said so.
    for (int raised = 0;
         raised < 3 && !set.complete && !settings.fromGiven && set.nearest > set.least &&
         request.from * set.nearest / set.least < request.to / 2;
         raised++) {
        if (shown)
            std::fprintf(stderr, "\r\033[K");
        double from = request.from * set.nearest / set.least;
        std::fprintf(stderr,
                     "%s: no level %d as gentle as %.2f was found for %s; the band starts at %.2f "
                     "instead of %.2f\n",
                     program, set.failedLevel, set.least,
                     playerProfiles[findProfile(request.profile)].who, from, request.from);
        request.from = from;
        set = generateSet(request);
    }
    if (shown)
        std::fprintf(stderr, "\r\033[K");
    // A set is written only when every level was found and the solver finished the whole chain in
    // one game.
    if (!set.complete)
        return fail(set.why + "; try a wider band (--from, --to) or fewer levels");
    if (!set.chainCleared)
        return fail("the solver could not finish the whole set in one game, so it is not written");
    std::vector<double> chances = profileChances(set, request.threads);
    // The directory's last part names the set when it is a valid set name: "/tmp/my-set" gives
    // "my-set", while "/tmp/My Set" gives "generated".
    std::string base = std::filesystem::path(settings.generate).filename().string();
    std::string name = isSetName(base) ? base : "generated";
    if (!writeGeneratedSet(settings.generate, generatedSetFiles(set, request, name, chances),
                           settings.force, error))
        return fail(error);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Level files are numbered from 1, so index i is written as level file i + 1.
    for (std::size_t i = 0; i < set.levels.size(); i++) {
        const GeneratedLevel& level = set.levels[i];
        std::printf("%s: %s: %s (%s), difficulty %s, %s; proven by %s of play, %d %s tried\n",
                    program, levelFileName(static_cast<int>(i) + 1).c_str(),
                    level.level.title.c_str(), level.motif.c_str(),
                    tableFigure(level.difficulty.difficulty, "%.2f").c_str(),
                    difficultyWord(level.difficulty.difficulty),
                    describePlayTime(level.proof.frames).c_str(), level.tried,
                    level.tried == 1 ? "wall" : "walls");
    }
    std::printf("%s: wrote %zu levels to %s in %.1f s, %d walls tried: %s finishes it %ld %% of "
                "the time\n",
                program, set.levels.size(), settings.generate.c_str(), seconds, set.tried,
                playerProfiles[findProfile(request.profile)].who, std::lround(100 * set.chance));
    return 0;
}

} // namespace

// LC_CTYPE is taken from the environment so that nl_langinfo in forTerminal reports the user's
// codeset.
int main(int argc, char* argv[])
{
    std::setlocale(LC_CTYPE, "");
    Settings settings;
    // Records one option into settings. After refusing a value on the command line it returns
    // false; every other option returns true.
    auto take = [&settings](int id, const char* value) {
        switch (id) {
        case noPlayOption:
            settings.play = false;
            break;
        case tableOption:
            settings.table = true;
            break;
        case replayOption:
            settings.replay = value;
            break;
        case installOption:
            settings.install = value;
            break;
        case nameOption:
            if (!*value) {
                refuseCommandLine(program, "--name needs a set's name", usage);
                return false;
            }
            settings.name = value;
            break;
        case forceOption:
            settings.force = true;
            break;
        case replaceOption:
            settings.replace = true;
            break;
        case uninstallOption:
            settings.uninstall = value;
            break;
        case packOption:
            settings.pack = value;
            break;
        case outputOption:
            settings.output = value;
            break;
        case generateOption:
            settings.generate = value;
            break;
        case levelsOption:
        case seedOption: {
            char* end = nullptr;
            errno = 0;
            // strtoull accepts a leading minus and negates, so "-1" would become the largest
            // value; the explicit '-' test refuses it. errno catches overflow, *end catches
            // trailing text, and --levels must also fall in 1 to 40.
            unsigned long long number = std::strtoull(value, &end, 10);
            bool levels = id == levelsOption;
            if (!*value || *end || errno || *value == '-' ||
                (levels && (number < 1 || number > 40))) {
                refuseCommandLine(program,
                                  levels ? "--levels takes a number from 1 to 40"
                                         : "--seed takes a whole number",
                                  usage);
                return false;
            }
            if (levels)
                settings.request.levels = static_cast<int>(number);
            else
                settings.request.seed = number;
            settings.generating = true;
            break;
        }
        case fromOption:
        case toOption: {
            bool to = id == toOption;
            // Only --from marks the foot as chosen. A --to given alone leaves it free to be raised
            // by generate.
            settings.fromGiven = settings.fromGiven || !to;
            // The figure or word is written straight into request.to or request.from.
            if (!readDifficulty(value, to, to ? settings.request.to : settings.request.from)) {
                refuseCommandLine(program,
                                  "a difficulty is a figure from 0.01 to 50 or a word: gentle, "
                                  "fair, hard, very-hard, brutal",
                                  usage);
                return false;
            }
            settings.generating = true;
            break;
        }
        case profileOption: {
            // "all" is tested by its text; any other name must be one findProfile knows. An
            // unknown name is made printable before it goes into the message.
            int profile = findProfile(value);
            if (std::string(value) == "all") {
                settings.profiles = allProfiles();
            } else if (profile >= 0) {
                settings.profiles = {profile};
            } else {
                std::string message = "unknown profile '" + files::printable(value) +
                                      "': newcomer, typical, skilled or all";
                refuseCommandLine(program, message.c_str(), usage);
                return false;
            }
            break;
        }
        }
        return true;
    };
    int first = 0;
    // A non-negative result is an exit status to return at once. first is the index of the first
    // operand.
    int done = readOptions(argc, argv, program, usage, help, &first, ownOptions, take);
    if (done >= 0)
        return done;
    // Adds up the non-empty mode strings. Two modes at once are refused before anything runs.
    int modes = !settings.replay.empty() + !settings.install.empty() + !settings.uninstall.empty() +
                !settings.pack.empty() + !settings.generate.empty();
    if (modes > 1)
        return refuseCommandLine(
            program, "--replay, --install, --uninstall, --pack and --generate go alone", usage);
    // generating is set only by --levels, --seed, --from and --to, so any of them without
    // --generate is refused.
    if (settings.generate.empty() && settings.generating)
        return refuseCommandLine(program, "--levels, --seed, --from and --to go with --generate",
                                 usage);
    // Generate mode is handled before the later checks and makes its own exclusions, so those
    // later checks never see --generate.
    if (!settings.generate.empty()) {
        if (first < argc || !settings.name.empty() || settings.replace || settings.table ||
            !settings.play || !settings.output.empty())
            return refuseCommandLine(program,
                                     "--generate takes no operand; of the other options "
                                     "only --levels, --profile, --seed, --from, --to and "
                                     "--force go with it",
                                     usage);
        if (settings.profiles.size() > 1)
            return refuseCommandLine(program, "--generate makes a set for one profile", usage);
        int profile = settings.profiles.empty() ? typicalProfile : settings.profiles[0];
        settings.request.model = playerProfiles[profile].model;
        settings.request.profile = playerProfiles[profile].name;
        return generate(settings);
    }
    if (settings.install.empty() && (!settings.name.empty() || settings.force || settings.replace))
        return refuseCommandLine(program, "--name, --force and --replace go with --install", usage);
    if (settings.pack.empty() && !settings.output.empty())
        return refuseCommandLine(program, "--output goes with --pack", usage);
    // Applies to every mode, --replay included. Installing measures all profiles on its own.
    if (modes > 0 && !settings.profiles.empty())
        return refuseCommandLine(
            program, "--profile goes with checking; --install measures every profile", usage);
    // Install, uninstall and pack take their argument from the option itself. Replay has no such
    // argument and falls through to the operand checks below.
    if (modes == 1 && settings.replay.empty()) {
        if (first < argc)
            return refuseCommandLine(program, "--install, --uninstall and --pack take no operand",
                                     usage);
        // The install source and the pack directory are paths, so they must exist and be readable.
        // The uninstall name is not a path and is skipped.
        for (const std::string& operand : {settings.install, settings.pack}) {
            std::string problem = operand.empty() ? "" : operandProblem(operand);
            if (!problem.empty())
                return refuseOperand(problem);
        }
        if (!settings.install.empty())
            return installSet(settings);
        if (!settings.uninstall.empty())
            return uninstallSet(settings.uninstall);
        return packSet(settings);
    }
    if (first >= argc)
        return refuseCommandLine(program, "no level file or directory given", usage);
    // Every operand is examined before any is processed, so one missing operand stops the run with
    // status 2 before any output.
    for (int i = first; i < argc; i++) {
        std::string problem = operandProblem(argv[i]);
        if (!problem.empty())
            return refuseOperand(problem);
    }
    if (!settings.replay.empty()) {
        if (argc - first != 1)
            return refuseCommandLine(program, "--replay takes one directory", usage);
        return writeReplay(argv[first], settings.replay);
    }
    if (settings.table && !settings.play)
        return refuseCommandLine(program, "--table needs the playtest that --no-play skips", usage);
    if (!settings.profiles.empty() && !settings.play)
        return refuseCommandLine(program, "--profile needs the playtest that --no-play skips",
                                 usage);

    // files and counts grow over all operands. The chain lines are kept aside and printed after
    // the summary.
    int files = 0;
    int counts[3] = {};
    std::vector<std::string> chainLines;
    if (settings.table)
        printTableHeader(settings.profiles);
    for (int i = first; i < argc; i++) {
        std::vector<Finding> findings;
        std::vector<ChainLevel> chain;
        ChainPlaytest test;
        std::string operand = argv[i];
        bool directory = std::filesystem::is_directory(operand);
        if (directory) {
            findings =
                checkDirectory(operand, settings.play, files, chain, test, settings.profiles);
            if (settings.play) {
                std::error_code ignored;
                // A directory without level1.txt is still checked and played, but its chain line
                // says the game would not start.
                bool startable = std::filesystem::is_regular_file(
                    std::filesystem::path(operand) / "level1.txt", ignored);
                chainLines.push_back(operand + ": " +
                                     describeChain(test, startable, settings.profiles));
            }
        } else {
            findings = checkLevelFile(operand);
            files++;
            if (settings.play) {
                // A single file is played as a one-level chain numbered from its name.
                // test.chances stays empty, so its table line shows "-" for the chain chance.
                LevelText read = readLevelFile(operand);
                chain.push_back({operand, read.level, numberFromName(operand)});
                test.levels.push_back(
                    playtestLevel(read.level, chain.back().number, settings.profiles));
                addPlaytestFindings("", chain, test, settings.profiles, findings);
            }
        }
        // Findings are counted even when the table replaces them, so the exit status still
        // reflects errors.
        for (const Finding& finding : findings) {
            if (!settings.table)
                std::printf("%s\n", files::printable(formatFinding(finding), 1000).c_str());
            counts[static_cast<int>(finding.severity)]++;
        }
        // Levels without bricks get no table line, matching what addPlaytestFindings skips, and
        // test.levels is indexed in step with chain.
        if (settings.table)
            for (std::size_t l = 0; l < chain.size(); l++)
                if (chain[l].level.breakableBricks() > 0)
                    printTableLine(operand, chain[l], test.levels[l],
                                   directory ? test.chances : std::vector<double>());
    }
    if (!settings.table) {
        printSummary(files, counts);
        for (const std::string& line : chainLines)
            std::printf("%s: %s\n", program, files::printable(line, 1000).c_str());
    }
    // Warnings and notes alone give 0.
    return counts[static_cast<int>(Severity::error)] > 0 ? 1 : 0;
}
