/*
 * Keeps a player's progress per set in one tab-separated text file under the state directory, and
 * each game as a replay file under a games directory. StateStore is shared by every call: it holds
 * whether files may be used, the progress last read or changed, and the warnings already printed.
 * loadProgress only reads, with no lock. updateProgress takes an exclusive lock, reads again,
 * copies damaged lines or an oversized file into progress.damaged.N, applies the change and writes
 * the whole file. startGameFile makes a replay file with its header, and pruneGames removes older
 * replays that no set or set-aside line names.
 */
#include "progress.h"

#include "chain.h"
#include "files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

const char* const progressHeading = "# Pellaro progress: one line a set, and the set played last";

// A FIFO or a device in the player's state is refused, never waited on.
bool readText(const std::string& path, std::size_t limit, std::string& text, std::string& error)
{
    return files::readRegular(path, limit, text, error);
}

const char* const linkRefused = "is a symbolic link, which is neither followed nor replaced";

// The progress itself: a link there is refused, not read through and then
// replaced by a file of its own.
bool readProgressFile(const std::string& path, std::string& text, std::string& error)
{
    bool ok = files::readRegular(path, files::progressLimit, text, error, files::Links::refuse);
    // The new reason still starts with "is ", so aboutFile joins it to the path with a space
    // rather than a colon.
    if (!ok && error == "is a link")
        error = linkRefused;
    return ok;
}

// "PATH is larger than ...", "PATH: opening it: ...": a reason that reads
// as a sentence follows the path without a colon.
std::string aboutFile(const std::string& path, const std::string& error)
{
    // For "/s/progress" with "is a link" this gives "/s/progress is a link"; with "opening it:
    // EACCES text" it gives "/s/progress: opening it: EACCES text".
    return path + (error.rfind("is ", 0) == 0 ? " " : ": ") + error;
}

bool tooLarge(const std::string& error)
{
    // Matches the reason text that files::readRegular gives when the limit is passed; loading and
    // updating handle it apart from other failures.
    return error.rfind("is larger than ", 0) == 0;
}

// Always yields at least one field: "" gives {""}, "a\t\tb" gives {"a", "", "b"}, and a trailing
// tab gives an empty last field.
std::vector<std::string> splitTabs(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        std::size_t tab = line.find('\t', start);
        // When no tab is left, tab - start is huge and substr takes the rest of the line.
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

// A key or a name as one field of a line: a pack's path may hold any byte
// but NUL.
std::string escapeField(const std::string& text)
{
    // The backslash is doubled, so a backslash already in the text can't be read back as the start
    // of an escape; with tab and newline escaped, a field never splits a line or another field.
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

// Reverses escapeField. Backslash, backslash, t reads as a backslash and then t, because the pair
// is taken first; a backslash before any other character, or at the end, is kept as it is.
std::string unescapeField(const std::string& field)
{
    std::string out;
    for (std::size_t i = 0; i < field.size(); i++) {
        char next = i + 1 < field.size() ? field[i + 1] : '\0';
        if (field[i] == '\\' && (next == '\\' || next == 't' || next == 'n' || next == 'r')) {
            out += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : '\\';
            i++;
        } else {
            out += field[i];
        }
    }
    return out;
}

bool readCount(const std::string& text, int& value)
{
    // At most nine digits, so the largest value, 999999999, fits in an int and atoi can't
    // overflow; signs, spaces and empty text are refused, while leading zeros pass.
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::atoi(text.c_str());
    return true;
}

// "" when the directory is there, else why it cannot be made.
std::string makeDirectories(const std::string& directory)
{
    std::error_code error;
    fs::create_directories(directory, error);
    if (error)
        return "cannot make " + directory + ": " + error.message();
    // A path that already exists but is not a directory is refused here, even if
    // create_directories gave no error.
    if (!fs::is_directory(directory, error))
        return "cannot make " + directory + ": it is not a directory";
    return "";
}

std::string endingKey(GameEnding ending)
{
    switch (ending) {
    case GameEnding::setCleared:
        return "cleared";
    case GameEnding::outOfLives:
        return "out-of-lives";
    case GameEnding::quit:
        return "quit";
    // Every ending not listed, such as unfinished, is written as "cut-short"; parseGame reads that
    // back as unfinished.
    default:
        return "cut-short";
    }
}

} // namespace

// With no absolute directory, nothing is printed here: startGameFile reports unavailable once
// through giveUp, and updateProgress quietly keeps the change in memory.
StateStore::StateStore()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    // The XDG rules ignore a relative path.
    if (state && state[0] == '/')
        directory = std::string(state) + "/pellaro";
    else if (home && home[0] == '/')
        directory = std::string(home) + "/.local/state/pellaro";
    else {
        usable = false;
        unavailable = "neither XDG_STATE_HOME nor HOME is an absolute path, so there is no "
                      "place to keep progress";
    }
}

// Prints only the first reason given. From then on every call skips the files, and lost keeps the
// first reason.
void StateStore::giveUp(const std::string& why)
{
    if (!warned)
        std::fprintf(stderr, "pellaro: %s; playing on without keeping progress or games\n",
                     files::printable(why, 2000).c_str());
    warned = true;
    usable = false;
    if (lost.empty())
        lost = why;
}

// A game counts its level only if it got past the level it started on or cleared the set. Starting
// at 3 and losing on 3 gives 0; starting at 1 and losing on 1 gives 1.
int levelPlayed(const GameOutcome& outcome, int first)
{
    if (outcome.levelReached > first || outcome.ending == GameEnding::setCleared)
        return outcome.levelReached;
    return first == 1 && outcome.levelReached == 1 ? 1 : 0;
}

bool addGame(SetProgress& mine, const GameOutcome& outcome, int first, const std::string& file)
{
    mine.games++;
    mine.reached = std::max(mine.reached, levelPlayed(outcome, first));
    mine.finished = mine.finished || outcome.ending == GameEnding::setCleared;
    mine.lastLevel = outcome.levelReached;
    // Games, reach, finish and last level always count, but only a game from level 1 can set the
    // best. An equal score when no best game is named yet records the file and still returns
    // false.
    if (first != 1 || (outcome.score <= mine.best && !mine.bestGame.empty()))
        return false;
    bool newBest = outcome.score > mine.best;
    mine.best = std::max(mine.best, outcome.score);
    mine.bestGame = file;
    return newBest;
}

// Each set line has eight fields: set, key, games, reached, finished as 0 or 1, best, last level
// and best game, which is the layout readProgressText checks. The last line is left out when no
// set was played.
std::string formatProgress(const PlayerProgress& progress)
{
    std::string text = std::string(progressHeading) + "\n";
    if (!progress.lastSet.empty())
        text += "last\t" + escapeField(progress.lastSet) + "\n";
    for (const auto& [key, set] : progress.sets)
        text += "set\t" + escapeField(key) + "\t" + std::to_string(set.games) + "\t" +
                std::to_string(set.reached) + "\t" + (set.finished ? "1" : "0") + "\t" +
                std::to_string(set.best) + "\t" + std::to_string(set.lastLevel) + "\t" +
                escapeField(set.bestGame) + "\n";
    return text;
}

// Never fails as a whole. Each line either fills the progress or is kept word for word in damaged,
// and error names only the first such line. Empty text gives empty progress with no error.
ProgressText readProgressText(const std::string& text)
{
    ProgressText read;
    PlayerProgress& progress = read.progress;
    bool hasLast = false;
    std::size_t start = 0;
    for (int number = 1; start < text.size(); number++) {
        std::size_t end = text.find('\n', start);
        bool whole = end != std::string::npos;
        // A final piece with no newline is still taken as a line so that it can be reported.
        std::string line = text.substr(start, whole ? end - start : std::string::npos);
        start = whole ? end + 1 : text.size();
        std::string why;
        std::vector<std::string> fields = splitTabs(line);
        SetProgress set;
        int finished = 0;
        std::string key = fields.size() > 1 ? unescapeField(fields[1]) : std::string();
        // A final line with no newline is damaged even if it would otherwise read, since digits
        // may be missing from its end.
        if (!whole) {
            // Its end may be lost: a count cut short still reads as a count.
            why = "cut short";
        } else if (number == 1 && line == progressHeading) {
            continue;
        } else if (fields[0] == "last" && fields.size() == 2 && !key.empty()) {
            if (!hasLast) {
                progress.lastSet = key;
                hasLast = true;
                continue;
            }
            why = "the set played last, again";
        } else if (fields[0] != "set" || fields.size() != 8 || key.empty() ||
                   !readCount(fields[2], set.games) || !readCount(fields[3], set.reached) ||
                   !readCount(fields[4], finished) || finished > 1 ||
                   !readCount(fields[5], set.best) || !readCount(fields[6], set.lastLevel)) {
            // An empty line also lands here, since its only field is "".
            why = number == 1 ? "not a progress file's heading" : "not a set's progress";
        } else if (progress.sets.count(key)) {
            why = "a set's progress again";
        } else {
            set.finished = finished == 1;
            set.bestGame = unescapeField(fields[7]);
            // A best game must be a bare name inside the games directory; an empty name passes and
            // means no best game yet.
            if (set.bestGame.find('/') == std::string::npos && set.bestGame != "." &&
                set.bestGame != "..") {
                progress.sets[key] = set;
                continue;
            }
            why = "a best game outside the games";
        }
        read.damaged.push_back(line);
        if (read.error.empty())
            read.error = "line " + std::to_string(number) + " is " + why;
    }
    return read;
}

// Unlike readProgressText, this counts empty text as an error; progress still gets every line that
// read.
bool parseProgress(const std::string& text, PlayerProgress& progress, std::string& error)
{
    ProgressText read = readProgressText(text);
    progress = read.progress;
    error = text.empty() ? "the file is empty" : read.error;
    return error.empty();
}

namespace {

// Says once what a damaged file loses: nothing but the lines that do not read.
void sayDamage(StateStore& store, const ProgressText& read, bool settingAside)
{
    // The message is kept in damageSaid and printed only when its text changes, so loading the
    // same damage again stays silent.
    std::string said = store.progressFile() + " is damaged (" + read.error +
                       "): " + std::to_string(read.damaged.size()) +
                       (read.damaged.size() == 1 ? " line does" : " lines do") +
                       " not read; the rest is kept";
    if (!settingAside)
        said += ", and the damaged lines are set aside when progress is next kept";
    if (said == store.damageSaid)
        return;
    store.damageSaid = said;
    std::fprintf(stderr, "pellaro: %s\n", files::printable(said, 2000).c_str());
}

// The damaged lines, copied to a new progress.damaged.N: never over another.
bool setAsideLines(StateStore& store, const std::vector<std::string>& lines, std::string& aside,
                   std::string& error)
{
    // Lines were stored without their newlines, so each gets one back, including a final line that
    // had none in the file.
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    // createAtomic refuses a name that exists, so an earlier copy is never overwritten; n counts
    // up to the first free name.
    for (int n = 1; n <= 10000; n++) {
        std::string name = "progress.damaged." + std::to_string(n);
        if (files::createAtomic(store.directory, name, text, error)) {
            aside = store.directory + "/" + name;
            return true;
        }
        if (error != "it exists already")
            return false;
    }
    error = "there are 10000 copies set aside already";
    return false;
}

// A progress file too large to read, set aside whole under the next free
// progress.damaged.N. It is linked there, not copied: it may be huge, and
// the progress written next replaces the old name atomically.
bool setAsideWhole(StateStore& store, std::string& aside, std::string& error)
{
    std::string path = store.progressFile();
    for (int n = 1; n <= 10000; n++) {
        std::string name = store.directory + "/progress.damaged." + std::to_string(n);
        // A hard link keeps the file's contents under the new name with no copying, and EEXIST
        // means the name is taken, so nothing is replaced; the directory sync makes the new name
        // durable before the progress is rewritten.
        if (link(path.c_str(), name.c_str()) == 0) {
            files::syncDirectory(store.directory);
            aside = name;
            return true;
        }
        if (errno != EEXIST) {
            error = "cannot link it to " + name + ": " + std::strerror(errno);
            return false;
        }
    }
    error = "there are 10000 copies set aside already";
    return false;
}

} // namespace

// Returns the progress to show. Damage is only reported here, not set aside, and a missing or
// oversized file reads as empty progress while files stay usable.
PlayerProgress loadProgress(StateStore& store)
{
    // After giveUp, lastRead holds what updateProgress changed in memory, so the session still
    // shows it.
    if (!store.usable)
        return store.lastRead;
    std::string path = store.progressFile();
    std::string text;
    std::string error;
    if (!readProgressFile(path, text, error)) {
        if (tooLarge(error)) {
            // Only read here: the next write sets it aside and starts afresh.
            std::string said = aboutFile(path, error) +
                               ": it is not read, and is set aside whole when progress is "
                               "next kept";
            if (said != store.damageSaid) {
                store.damageSaid = said;
                std::fprintf(stderr, "pellaro: %s\n", files::printable(said, 2000).c_str());
            }
        } else if (error != "no such file") {
            // Any failure other than size or absence stops all later use of the files.
            store.giveUp(aboutFile(path, error));
            return store.lastRead;
        }
        store.lastRead = PlayerProgress();
        return store.lastRead;
    }
    ProgressText read = readProgressText(text);
    if (!read.damaged.empty())
        sayDamage(store, read, false);
    store.lastRead = read.progress;
    return read.progress;
}

// Returns true only if the changed progress was written. The file is read again under the lock, so
// a change another launcher made since loadProgress is kept and not overwritten.
bool updateProgress(StateStore& store, const std::function<void(PlayerProgress&)>& change)
{
    // What cannot be kept is still shown for this session.
    auto notKept = [&](const std::string& why) {
        if (!why.empty())
            store.giveUp(why);
        change(store.lastRead);
        return false;
    };
    if (!store.usable)
        return notKept("");
    std::string made = makeDirectories(store.directory);
    if (!made.empty())
        return notKept(made);
    std::string lockPath = store.directory + "/lock";
    // Nothing is made or opened through a link.
    int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    // flock waits until another holder lets go. Every return after this closes the descriptor, and
    // closing releases the lock.
    if (lock < 0 || flock(lock, LOCK_EX) != 0) {
        std::string why = errno == ELOOP ? std::string("it ") + linkRefused : std::strerror(errno);
        if (lock >= 0)
            close(lock);
        return notKept("cannot lock " + lockPath + ": " + why);
    }
    std::string path = store.progressFile();
    std::string text;
    std::string error;
    if (!readProgressFile(path, text, error) && error != "no such file") {
        if (!tooLarge(error)) {
            close(lock);
            return notKept(aboutFile(path, error));
        }
        // Set aside whole before a fresh progress replaces it.
        std::string aside, why;
        if (!setAsideWhole(store, aside, why)) {
            close(lock);
            return notKept(aboutFile(path, error) + " and cannot be set aside: " + why);
        }
        std::fprintf(stderr, "pellaro: %s\n",
                     files::printable(aboutFile(path, error) + ": it is set aside whole in " +
                                          aside + ", and progress starts afresh",
                                      2000)
                         .c_str());
        // Empty text gives empty progress with no damage, so the fresh file starts with only this
        // change.
        text.clear();
    }
    ProgressText read = readProgressText(text);
    if (!read.damaged.empty()) {
        // Copied before the progress is written without them: no line is
        // ever only in memory.
        std::string aside;
        // If the lines can't be copied, the file is left as it is, with no write, so the damaged
        // lines are never lost.
        if (!setAsideLines(store, read.damaged, aside, error)) {
            close(lock);
            return notKept(path + " is damaged (" + read.error +
                           ") and its damaged lines cannot be set aside: " + error);
        }
        sayDamage(store, read, true);
        std::fprintf(stderr, "pellaro: %s\n",
                     files::printable("the damaged lines are set aside in " + aside, 2000).c_str());
    }
    PlayerProgress progress = read.progress;
    change(progress);
    // Set before writing, so a failed write still leaves the change visible for this session.
    store.lastRead = progress;
    // The lock is still held, so two launchers can't write the file at the same time.
    bool ok = writeFileWhole(store.directory, "progress", formatProgress(progress), error);
    close(lock);
    if (!ok)
        store.giveUp(error);
    return ok;
}

// The set is escaped as in the progress file; parseGame reads the "# set " and "# from level "
// lines back.
std::string gameHeader(const std::string& set, int startLevel)
{
    return "# Pellaro game: the player's keys, FRAME KEY, the game's frames from 0\n"
           "# set " +
           escapeField(set) + "\n# from level " + std::to_string(startLevel) + "\n";
}

// For example "# ended quit level 3 cleared 2 score 450 lives 0 frames 9000", the layout parseGame
// expects word by word.
std::string outcomeLine(const GameOutcome& outcome)
{
    return "# ended " + endingKey(outcome.ending) + " level " +
           std::to_string(outcome.levelReached) + " cleared " +
           std::to_string(outcome.levelsCleared) + " score " + std::to_string(outcome.score) +
           " lives " + std::to_string(outcome.lives) + " frames " + std::to_string(outcome.frames) +
           "\n";
}

// Checks the replay first, then reads the comment lines. A later "# set " line replaces an earlier
// one, and hasOutcome stays false when there is no "# ended " line.
bool parseGame(const std::string& text, GameRecord& game, std::string& error)
{
    game = GameRecord();
    if (!parseReplay(text, game.replay, error))
        return false;
    std::istringstream in(text);
    std::string line;
    bool hasSet = false;
    while (std::getline(in, line)) {
        if (line.rfind("# set ", 0) == 0) {
            game.set = unescapeField(line.substr(6));
            hasSet = !game.set.empty();
        } else if (line.rfind("# from level ", 0) == 0) {
            // readCount already refuses signs, so this refuses only 0.
            if (!readCount(line.substr(13), game.startLevel) || game.startLevel < 1) {
                error = "its first level is not a number";
                return false;
            }
        } else if (line.rfind("# frames ", 0) == 0) {
            if (!readCount(line.substr(9), game.frames)) {
                error = "its frame count is not a number";
                return false;
            }
        } else if (line.rfind("# ended ", 0) == 0) {
            std::istringstream fields(line.substr(8));
            std::string kind, w1, w2, w3, w4, w5;
            GameOutcome& o = game.outcome;
            // A missing or non-numeric value leaves the stream failed; among the words, only
            // "level" and "frames" are checked.
            fields >> kind >> w1 >> o.levelReached >> w2 >> o.levelsCleared >> w3 >> o.score >>
                w4 >> o.lives >> w5 >> o.frames;
            bool known = false;
            for (GameEnding ending : {GameEnding::setCleared, GameEnding::outOfLives,
                                      GameEnding::quit, GameEnding::unfinished})
                if (kind == endingKey(ending)) {
                    o.ending = ending;
                    known = true;
                }
            if (!fields || !known || w1 != "level" || w5 != "frames") {
                error = "its ending is not one the launcher writes";
                return false;
            }
            game.hasOutcome = true;
        }
    }
    if (!hasSet) {
        error = "it names no set";
        return false;
    }
    return true;
}

// A read failure reads as "PATH is ..." or "PATH: ...", and a parse failure always as "PATH:
// reason".
bool readGame(const std::string& path, GameRecord& game, std::string& error)
{
    std::string text;
    if (!readText(path, files::replayLimit, text, error)) {
        error = aboutFile(path, error);
        return false;
    }
    if (!parseGame(text, game, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

// Returns the new file's path, or "" when games can't be kept. The name is the local time to the
// second plus the process id.
std::string startGameFile(StateStore& store, const std::string& set, int startLevel)
{
    if (!store.usable) {
        // Said once, as when the state directory cannot be written.
        if (!store.unavailable.empty())
            store.giveUp(store.unavailable);
        return "";
    }
    std::string directory = store.gamesDirectory();
    std::string made = makeDirectories(directory);
    if (!made.empty()) {
        store.giveUp(made);
        return "";
    }
    std::time_t now = std::time(nullptr);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&now));
    std::string base = directory + "/" + stamp + "-" + std::to_string(getpid());
    std::string path = base + ".replay";
    std::string header = gameHeader(set, startLevel);
    // O_EXCL never opens an existing file; a taken name moves on to STAMP-PID-2.replay, and so on
    // up to -99.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    // Two games of one launcher within a second: the second is numbered.
    for (int n = 2; fd < 0 && errno == EEXIST && n < 100; n++) {
        path = base + "-" + std::to_string(n) + ".replay";
        fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    }
    // close runs whenever the open succeeded, and its failure fails the whole step; errno then
    // comes from whichever call failed last.
    bool ok = fd >= 0 && write(fd, header.data(), header.size()) == ssize_t(header.size());
    if (fd >= 0)
        ok = close(fd) == 0 && ok;
    if (!ok) {
        store.giveUp("cannot write " + path + ": " + std::strerror(errno));
        if (fd >= 0)
            unlink(path.c_str());
        return "";
    }
    return path;
}

void sortNewestFirst(std::vector<std::string>& names)
{
    // Compared without ".replay", "...-PID" comes before "...-PID-2".
    auto stem = [](const std::string& name) { return name.substr(0, name.rfind('.')); };
    // The stamp puts the year first, so ordering the names in reverse puts the newest first, and
    // STAMP-PID-2 sorts ahead of STAMP-PID.
    std::sort(names.begin(), names.end(),
              [&](const std::string& a, const std::string& b) { return stem(a) > stem(b); });
}

// Keeps the newest keep games, every set's best game, and any game whose name appears in a
// set-aside file. If the games directory can't be listed, the error leaves the list empty and
// nothing is removed.
void pruneGames(StateStore& store, const PlayerProgress& progress, std::size_t keep)
{
    if (!store.usable)
        return;
    std::set<std::string> kept;
    for (const auto& entry : progress.sets)
        kept.insert(entry.second.bestGame);
    std::vector<std::string> games;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(store.gamesDirectory(), error)) {
        std::string name = entry.path().filename().string();
        if (name.size() > 7 && name.compare(name.size() - 7, 7, ".replay") == 0)
            games.push_back(name);
    }
    sortNewestFirst(games);
    // A best game named by a line set aside stays too, for the player who
    // mends that line.
    std::vector<std::string> asideTexts;
    for (const fs::directory_entry& entry : fs::directory_iterator(store.directory, error)) {
        std::string name = entry.path().filename().string();
        std::string text, ignored;
        if (name.rfind("progress.damaged", 0) != 0)
            continue;
        // Links are refused here as they are for the progress file; a copy that can't be read for
        // another reason simply protects nothing.
        if (files::readRegular(entry.path().string(), files::progressLimit, text, ignored,
                               files::Links::refuse))
            asideTexts.push_back(text);
        else if (tooLarge(ignored))
            return; // a copy too large to read may name any game: none is removed
    }
    auto namedAside = [&](const std::string& game) {
        for (const std::string& text : asideTexts)
            if (text.find(game) != std::string::npos)
                return true;
        return false;
    };
    // A failure to remove is ignored; that game is tried again on the next prune.
    for (std::size_t i = keep; i < games.size(); i++)
        if (!kept.count(games[i]) && !namedAside(games[i]))
            fs::remove(store.gamesDirectory() + "/" + games[i], error);
}
