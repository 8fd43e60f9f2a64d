// The document: the chain and set.txt as the author edits them, saving,
// what changes on disk, the journal and the recovery, and the findings.
#include "editing.h"
#include "files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

using namespace editing;

namespace editing {
// Sets the single message line the window shows. A later call replaces both the text and the error
// flag of an earlier one, so the last message of a step is the one seen.
void say(Editor& editor, const std::string& message, bool error)
{
    editor.message = message;
    editor.messageIsError = error;
}

// Records which question awaits an answer and the level it concerns, then shows the prompt through
// say with its default error flag. The question stays set until something else clears it.
void ask(Editor& editor, Question question, const std::string& prompt, int level)
{
    editor.question = question;
    editor.questionLevel = level;
    say(editor, prompt);
}

// A change was refused because it would alter read-only level i: ask first.
void askToRewrite(Editor& editor, int i)
{
    // File names count from one, so index i is level<i+1>.txt. The reason comes from the chain,
    // and the question carries i so that the answer can confirm the rewrite of that very level.
    ask(editor, Question::rewrite,
        levelFileName(i + 1) + " is read-only: " + editor.chain.readOnlyReason(i) +
            ". Y makes it editable; saving then keeps the old file as " + levelFileName(i + 1) +
            ".orig.",
        i);
}

// Takes the result of a chain change. -1 means the change was made or had nothing to change, so
// nothing happens; any other value is the refused level, which is brought into view and asked
// about.
void refusedBy(Editor& editor, int refused)
{
    if (refused >= 0) {
        editor.current = refused;
        askToRewrite(editor, refused);
    }
}

// Leaves any file past the gap and shows a level of the chain. A level past the end is clamped to
// the last one: 7 in a chain of 5 shows index 4. Finding selection and scroll reset only when the
// shown level really changes, and -1 keeps the current level while still clearing the message.
void show(Editor& editor, int level)
{
    editor.pastTheGap = 0;
    if (level >= 0) {
        int shown = std::min(level, editor.chain.size() - 1);
        if (shown != editor.current) {
            editor.selectedFinding = -1;
            editor.findingsScroll = 0;
        }
        editor.current = shown;
    }
    say(editor, "");
}

// The level on the wall: the chain's level shown, or a file past the gap.
const Level& shownLevel(const Editor& editor)
{
    // pastTheGap holds a file number, 0 when none. A number that the chain does not know as
    // stranded gives null, and the chain's current level is shown instead.
    const Level* past = editor.pastTheGap ? editor.chain.strandedLevel(editor.pastTheGap) : nullptr;
    return past ? *past : editor.chain.level(editor.current);
}

std::string pastTheGapWords(const Editor& editor)
{
    // pastTheGap is already a file number, so it goes to levelFileName as it is, without the +1
    // used for chain indices.
    return levelFileName(editor.pastTheGap) +
           " lies past the gap in the numbering: the game never reaches it, and it is shown "
           "read-only. Ctrl+G puts the levels past the gap at the end of the chain, to edit them.";
}

std::string plural(int count, const char* one, const char* many)
{
    // plural(1, "level", "levels") gives "1 level" and plural(3, ...) gives "3 levels"; zero also
    // takes the plural form.
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string readWhole(const std::string& path)
{
    // A file that cannot be opened reads as the empty string, so callers cannot tell it from an
    // empty file.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The chain as saved, with its directory: what a chance is measured for.
std::string chainKey(const Editor& editor)
{
    // Each level's text follows a '\0': "/p" with two levels gives "/p\0T1\0T2". The key changes
    // whenever the directory or any saved text does, and collectChance checks its directory prefix
    // the same way.
    std::string key = editor.chain.directory();
    for (int i = 0; i < editor.chain.size(); i++)
        key += '\0' + editor.chain.text(i);
    return key;
}

void startChance(Editor& editor)
{
    ChanceCheck& check = editor.chance;
    // Only one measurement runs at a time. None starts without a pending chain or for a chain
    // already measured; a pending chain waits until the running job has been collected.
    if (check.job.valid() || check.pendingKey.empty() || check.done.count(check.pendingKey))
        return;
    check.runningKey = check.pendingKey;
    // The measure function and the walls are copied into the task, so the thread touches nothing
    // of the editor while it runs. Without a custom measure it uses chainChance with chainRuns.
    auto measure = check.measure;
    check.job = std::async(std::launch::async, [measure, walls = check.pendingWalls] {
        double chance = measure ? measure(walls) : chainChance(walls, chainRuns);
        // The empty user event only wakes the event loop; collectChance takes the result itself
        // from the future.
        SDL_Event done = {};
        done.type = SDL_USEREVENT;
        SDL_PushEvent(&done);
        return chance;
    });
}

// Writes set.txt with the chance the model measured for the chain as it is
// now, so that it never goes stale, or with the one it had while that is
// measured. A set.txt that another program changed since it was read is kept
// as set.txt.orig.
bool saveSet(Editor& editor, std::string& error)
{
    // The editor keeps the set's text in Latin-1, as it draws and edits it;
    // set.txt is UTF-8.
    SetInfo info = editor.set;
    info.title = latin1ToUtf8(info.title);
    info.description = latin1ToUtf8(info.description);
    ChanceCheck& check = editor.chance;
    std::string key = chainKey(editor);
    // A chain already measured takes its figure at once and needs no job. Otherwise the chain is
    // queued for measuring and info.chance keeps the figure that set.txt had.
    if (auto known = check.done.find(key); known != check.done.end()) {
        info.chance = known->second;
        check.pendingKey.clear();
    } else {
        check.pendingKey = key;
        check.pendingWalls.clear();
        for (int i = 0; i < editor.chain.size(); i++)
            check.pendingWalls.emplace_back(editor.chain.level(i));
    }
    double chance = 0;
    // setWord stays blank when the chance text is not a figure that readChance accepts.
    editor.setWord = readChance(info.chance, chance) ? chanceWord(chance) : "";
    std::string text = formatSetInfo(info);
    const std::string& dir = editor.chain.directory();
    std::error_code missing;
    bool exists = fs::exists(dir + "/set.txt", missing);
    std::string onDisk = exists ? readWhole(dir + "/set.txt") : "";
    // The old text is kept as .orig only when it differs both from what the editor last read or
    // wrote and from what is about to be written. A failure to keep it stops the save before
    // set.txt is touched.
    if (exists && onDisk != editor.setOnDisk && onDisk != text &&
        !writeFileWhole(dir, "set.txt.orig", onDisk, error))
        return false;
    if (!writeFileWhole(dir, "set.txt", text, error))
        return false;
    // These are updated only after the write succeeded, so a failed write leaves the set marked
    // modified. The job starts last, once setOnDisk holds the text that collectChance later
    // compares against.
    editor.set.chance = info.chance;
    editor.setOnDisk = text;
    editor.setModified = false;
    startChance(editor);
    return true;
}

// Saves; returns whether the chain is on disk now. A save that would replace
// files the editor did not read asks first.
bool save(Editor& editor, bool overwrite)
{
    if (!hasUnsavedChanges(editor)) {
        say(editor, "Nothing to save.");
        return true;
    }
    std::string error;
    int written = 0;
    // When only set.txt changed, the chain's save is skipped and counts as done.
    bool levels = editor.chain.isModified();
    if (!levels || editor.chain.save(error, overwrite, &written)) {
        // written of zero after a chain save means the save only removed level files beyond the
        // chain's end, as after deleting the last level.
        std::string saved = !levels ? "Saved set.txt"
                            : written > 0
                                ? "Saved " + plural(written, "level", "levels")
                                : "Saved: the files past the end of the chain are removed";
        if (editor.isSet) {
            std::string setError;
            // The levels are already on disk here. A set.txt failure still returns false, so the
            // caller does not take the whole save as done.
            if (!saveSet(editor, setError)) {
                say(editor, saved + ", but not set.txt: " + setError + ".", true);
                return false;
            }
            // The message names the chance only when the save changed levels. It says the chance
            // is pending while the new chain waits to be measured, and otherwise gives the figure,
            // with its word when one was found.
            if (levels)
                saved +=
                    !editor.chance.pendingKey.empty()
                        ? " and set.txt (its chance follows once measured)"
                    : editor.setWord.empty()
                        ? " and set.txt (chance " + editor.set.chance + ")"
                        : " and set.txt (chance " + editor.set.chance + ", " + editor.setWord + ")";
        }
        say(editor, saved + " in " + editor.chain.directory() + ".");
        // Kept changes waiting behind a restored one come once it is saved.
        if (!editor.chain.isModified())
            offerNext(editor);
        return true;
    }
    // A failed chain save with conflicts wrote nothing. The conflicts are joined with "; " into
    // the overwrite question, which then waits for the author's answer.
    if (!editor.chain.conflicts().empty()) {
        std::string files;
        for (const std::string& conflict : editor.chain.conflicts())
            files += (files.empty() ? "" : "; ") + conflict;
        ask(editor, Question::overwrite,
            "Not saved: " + files +
                ". Y overwrites, keeping each old file as its name with .orig; R reads the "
                "changed levels again (Ctrl+Z brings back yours); Ctrl+Shift+S saves "
                "elsewhere; N or Escape cancels.");
        return false;
    }
    // Any other failure leaves every file as it was, as the chain's save promises, and the message
    // says so.
    say(editor, error + ". Nothing was changed on disk; Ctrl+Shift+S saves elsewhere.", true);
    return false;
}

} // namespace editing
bool saveAs(Editor& editor, const std::string& typed)
{
    // saveAsDirectory turns what was typed into a directory path; an empty result means nothing
    // usable was typed.
    std::string directory = saveAsDirectory(typed);
    std::error_code ec;
    if (directory.empty()) {
        say(editor, "Not saved: no directory was given.", true);
        return false;
    }
    if (fs::exists(directory, ec)) {
        if (!fs::is_directory(directory, ec)) {
            say(editor, "Not saved: " + files::printable(directory) + " is not a directory.", true);
            return false;
        }
        // Saving onto the pack's own directory is refused. When ec reports an error, for example
        // because one of the two paths is missing, equivalent gives false and the save goes on.
        if (fs::equivalent(directory, editor.chain.directory(), ec)) {
            say(editor,
                "Not saved: " + files::printable(directory) +
                    " is the pack's own directory; Ctrl+S saves there.",
                true);
            return false;
        }
        // What the saved pack would be made of there, beside its own files:
        // levels, set.txt and bitmaps that it does not have would join it.
        std::vector<std::string> taken;
        // Only level files, set.txt and the sprite bitmaps count as a pack's files; other files in
        // the directory do not stop the save.
        for (fs::directory_iterator entry(directory, ec), end; !ec && entry != end;
             entry.increment(ec)) {
            std::string name = entry->path().filename().string();
            bool sprite =
                std::find_if(std::begin(spriteNames), std::end(spriteNames),
                             [&](const char* s) { return name == s; }) != std::end(spriteNames);
            if (levelFileNumber(name) || name == "set.txt" || sprite)
                taken.push_back(name);
        }
        if (ec) {
            say(editor,
                "Not saved: cannot read " + files::printable(directory) + ": " + ec.message() + ".",
                true);
            return false;
        }
        // The names are sorted so that the same ones show each time, and at most three are listed:
        // five files give three names and " and 2 more".
        if (!taken.empty()) {
            std::sort(taken.begin(), taken.end());
            std::string names;
            for (std::size_t i = 0; i < taken.size() && i < 3; i++)
                names += (i ? ", " : "") + files::printable(taken[i], 40);
            if (taken.size() > 3)
                names += " and " + std::to_string(taken.size() - 3) + " more";
            say(editor,
                "Not saved: " + files::printable(directory) + " holds a pack's files already (" +
                    names + "); choose a new directory or one without them.",
                true);
            return false;
        }
    } else if (!fs::create_directories(directory, ec)) {
        say(editor,
            "Not saved: cannot make " + files::printable(directory) + ": " + ec.message() + ".",
            true);
        return false;
    }
    std::string error;
    // Levels are written as level1.txt to level<n>.txt in chain order, with the text a save would
    // give them, so the old directory's gaps and numbering do not carry over. A failure stops the
    // copy part way, and the message says it was not saved in full.
    for (int i = 0; i < editor.chain.size(); i++)
        if (!writeFileWhole(directory, levelFileName(i + 1), editor.chain.text(i), error)) {
            say(editor, "Not saved in full: " + error + ".", true);
            return false;
        }
    // The pack's own bitmaps go with it.
    for (const char* name : spriteNames) {
        std::string bytes;
        if (!files::readRegular(editor.chain.directory() + "/" + name, files::memberLimit, bytes,
                                error, files::Links::refuse)) {
            // A bitmap the pack does not have is skipped; any other read error stops the save and
            // names the bitmap.
            if (error == "no such file")
                continue;
            say(editor, "Not saved in full: " + std::string(name) + ": " + error + ".", true);
            return false;
        }
        if (!writeFileWhole(directory, name, bytes, error)) {
            say(editor, "Not saved in full: " + error + ".", true);
            return false;
        }
    }
    // Counted before open, because open reads the new directory and so replaces the chain.
    int levels = editor.chain.size();
    // From here on the editor works on the new directory, reading its chain from the files just
    // written.
    if (!editor.chain.open(directory, error)) {
        say(editor, "Saved in " + directory + ", but cannot open it: " + error + ".", true);
        return false;
    }
    editor.current = std::min(editor.current, editor.chain.size() - 1);
    // Indices of levels at odds with the old directory's files mean nothing for the new one.
    editor.changedOnDisk.clear();
    // The journal and its lock go with the pack at once: what was unsaved is
    // saved, and a second editor on the new directory is told this one has it.
    closeJournal(editor, false);
    std::string journalError;
    if (!openJournal(editor, journalError))
        say(editor, "Unsaved changes cannot be kept in a journal: " + journalError + ".", true);
    // saveSet writes into the chain's directory, which is now the new one, so set.txt goes with
    // the pack. Its failure still returns true, since the levels are saved and open.
    if (editor.isSet && !saveSet(editor, error)) {
        say(editor, "Saved the levels in " + directory + ", but not set.txt: " + error + ".", true);
        return true;
    }
    say(editor,
        "Saved " + plural(levels, "level", "levels") + " in " + directory + "; editing there now.");
    return true;
}

// ---------------------------------------------------------------- changes on disk

namespace {

// The level files in a directory, each with its stamp, and whether their
// numbering has a gap.
bool levelListing(const std::string& directory, std::string& listing)
{
    // std::map orders by number, so the listing reads in file order. Files 1, 2 and 4 give "1:s1
    // 2:s2 4:s4 " and a gap, because the highest number, 4, is not the count, 3.
    std::map<int, unsigned long long> found;
    std::error_code ec;
    for (fs::directory_iterator entry(directory, ec), end; !ec && entry != end;
         entry.increment(ec)) {
        int number = levelFileNumber(entry->path().filename().string());
        if (number > 0)
            found[number] = stampOf(entry->path());
    }
    listing.clear();
    for (const auto& [number, stamp] : found)
        listing += std::to_string(number) + ":" + std::to_string(stamp) + " ";
    // A directory with no level files at all has no gap.
    return !found.empty() && found.rbegin()->first != static_cast<int>(found.size());
}

} // namespace

bool noticeChangesOnDisk(Editor& editor)
{
    // Another program renumbering the files one by one passes through states
    // with a gap (level11.txt moved on before level10.txt takes its place):
    // a gap is taken for one only once two looks a second apart agree.
    std::string listing;
    // The listing holds each file's stamp too, so a file that changes while the gap lasts makes
    // the next look differ and restarts the wait.
    bool gap = levelListing(editor.chain.directory(), listing);
    // The first look at a new gap only stores it and does nothing else; a later call with the same
    // listing goes on.
    if (gap && listing != editor.gapSeen) {
        editor.gapSeen = listing;
        return false;
    }
    if (!gap)
        editor.gapSeen.clear();
    // The set as it was before, to tell at the end whether anything changed that needs drawing.
    std::set<int> before = editor.changedOnDisk;
    // A renumbering first: the levels that follow their files are then not
    // changed on disk, and those taken in move the others' places.
    int followed = 0;
    std::vector<int> taken = editor.chain.followRenumbering(&followed);
    // Each level taken in at index i moves every recorded index from i on up by one: {2, 5} with i
    // = 3 becomes {2, 6}. The shown level moves along with it unless it is the last one.
    for (int i : taken) {
        std::set<int> shifted;
        for (int changed : editor.changedOnDisk)
            shifted.insert(changed >= i ? changed + 1 : changed);
        editor.changedOnDisk = shifted;
        if (editor.current >= i && editor.current + 1 < editor.chain.size())
            editor.current++;
    }
    // Only after a renumbering: a level whose file vanished, with its text found nowhere, is
    // marked as at odds with the disk.
    for (int i = 0; followed && i < editor.chain.size(); i++)
        if (editor.chain.isLevelGone(i))
            editor.changedOnDisk.insert(i);
    std::string renumbered;
    for (int i : taken)
        renumbered += (renumbered.empty() ? "" : ", ") + levelFileName(i + 1);
    std::string reloaded;
    // An unmodified level that changed on disk is simply read again. One with unsaved changes, or
    // one that fails to reload, is kept and marked for the author to decide.
    for (int i : editor.chain.changedOnDisk()) {
        if (!editor.chain.isLevelModified(i) && editor.chain.reload(i)) {
            reloaded += (reloaded.empty() ? "" : ", ") + levelFileName(i + 1);
            editor.changedOnDisk.erase(i);
        } else {
            editor.changedOnDisk.insert(i);
        }
    }
    // A level whose changes were saved or undone since is no longer at odds.
    for (auto i = editor.changedOnDisk.begin(); i != editor.changedOnDisk.end();)
        if (*i >= editor.chain.size() || !editor.chain.isLevelModified(*i))
            i = editor.changedOnDisk.erase(i);
        else
            ++i;
    // Each message replaces the one before, so when several apply the later one shows. None of
    // them overwrites the prompt of a pending question.
    if (!reloaded.empty() && editor.question == Question::none)
        say(editor, reloaded + " changed on disk and " +
                        (reloaded.find(',') == std::string::npos ? "was" : "were") +
                        " read again.");
    if (followed && editor.question == Question::none)
        say(editor, "Another program renumbered the level files" +
                        (renumbered.empty() ? std::string(": ")
                                            : ", inserting " + renumbered +
                                                  ", taken into the chain as it is there; ") +
                        "the levels here follow their files, so a save keeps both.");
    std::string appeared;
    for (int number : editor.chain.appearedOnDisk())
        appeared += (appeared.empty() ? "" : ", ") + levelFileName(number);
    if (!appeared.empty() && editor.question == Question::none)
        say(editor, appeared + " appeared on disk, made by another program: shown past the "
                               "chain, kept as it is; Ctrl+G takes it in.");
    // True when anything changed that the window should show.
    return followed || !reloaded.empty() || !appeared.empty() || editor.changedOnDisk != before;
}

// ---------------------------------------------------------------- the set

void openSet(Editor& editor)
{
    // isSet is false when set.txt is missing or not a regular file. In that case setOnDisk is
    // empty and the set is whatever parseSetInfo gives for empty text.
    std::string path = editor.chain.directory() + "/set.txt";
    std::error_code missing;
    editor.isSet = fs::is_regular_file(path, missing);
    editor.setOnDisk = editor.isSet ? readWhole(path) : "";
    editor.set = parseSetInfo(editor.setOnDisk);
    // set.txt is UTF-8 but the editor edits Latin-1; saveSet converts back.
    editor.set.title = utf8ToLatin1(editor.set.title);
    editor.set.description = utf8ToLatin1(editor.set.description);
    editor.setModified = false;
}

bool collectChance(Editor& editor, bool wait)
{
    ChanceCheck& check = editor.chance;
    // Without wait, a job still running is left alone; with wait, get blocks until it ends. A
    // result of 0.4267 is stored as lround(42.67) = 43, so "43%".
    if (check.job.valid() &&
        (wait || check.job.wait_for(std::chrono::seconds(0)) == std::future_status::ready))
        check.done[check.runningKey] = std::to_string(std::lround(100 * check.job.get())) + "%";
    // With no pending chain, or one not measured yet, the next measurement is started. When
    // waiting, the call repeats until the new job's figure is in.
    auto known = check.done.find(check.pendingKey);
    if (check.pendingKey.empty() || known == check.done.end()) {
        startChance(editor);
        if (wait && check.job.valid())
            return collectChance(editor, true);
        return false;
    }
    // Only into the set.txt that the save wrote, for the chain that it saved.
    std::string chance = known->second;
    // pendingKey is cleared before the checks below, so a figure not written here is not tried
    // again. It stays in done for the next save to use.
    check.pendingKey.clear();
    const std::string& dir = editor.chain.directory();
    std::string error;
    if (chainKey(editor) != known->first && editor.chain.isModified() == false)
        return false;
    // The figure goes only into the set.txt of the directory it was measured for, and only while
    // that file still holds exactly what the editor wrote.
    if (known->first.compare(0, dir.size() + 1, dir + '\0') != 0 ||
        readWhole(dir + "/set.txt") != editor.setOnDisk)
        return false;
    // The text is parsed from what is on disk rather than taken from the editor's set, so unsaved
    // edits of the set are not written along with the figure.
    SetInfo info = parseSetInfo(editor.setOnDisk);
    info.chance = chance;
    std::string text = formatSetInfo(info);
    if (!writeFileWhole(dir, "set.txt", text, error)) {
        say(editor,
            "The set's chance is measured (" + chance + "), but not written: " + error +
                ". Ctrl+S writes it.",
            true);
        // Marked modified so that the next save writes the figure.
        editor.setModified = true;
        return false;
    }
    editor.setOnDisk = text;
    editor.set.chance = chance;
    double figure = 0;
    editor.setWord = readChance(chance, figure) ? chanceWord(figure) : "";
    return true;
}

bool hasUnsavedChanges(const Editor& editor)
{
    return editor.chain.isModified() || editor.setModified;
}

int installPack(Editor& editor, bool replace)
{
    int pipeEnds[2];
    // O_CLOEXEC keeps both ends out of any other program the editor starts; runChild is handed the
    // write end.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        say(editor, "Cannot install: " + std::string(std::strerror(errno)) + ".", true);
        return -1;
    }
    std::vector<std::string> arguments = {editor.installation.checker, "--install",
                                          editor.chain.directory()};
    if (replace)
        arguments.push_back("--replace");
    // The output is read as it comes, so that a long one cannot fill the pipe.
    std::string output;
    std::future<void> reader = std::async(std::launch::async, [&output, end = pipeEnds[0]] {
        // read returns 0 at end of file, once every copy of the write end is closed. An
        // interrupted read is retried, and any other error stops the reader.
        char buffer[4096];
        for (ssize_t n; (n = read(end, buffer, sizeof buffer)) != 0;)
            if (n > 0)
                output.append(buffer, static_cast<std::size_t>(n));
            else if (errno != EINTR)
                break;
    });
    std::string error;
    int status = runChild(arguments, pipeEnds[1], error);
    // The editor's own write end is closed once runChild returns so the reader can see end of
    // file, and the reader is waited for before output is used.
    close(pipeEnds[1]);
    reader.wait();
    close(pipeEnds[0]);
    if (status < 0) {
        say(editor, "Cannot install: " + error + ".", true);
        return -1;
    }
    // The verdict is the last line; the checker's summary and chain lines lead to it.
    std::vector<std::string> lines;
    // Only lines starting with "pellaro-levels: " count, with those 16 characters cut off; the
    // verdict is the last of them.
    std::istringstream text(output);
    for (std::string line; std::getline(text, line);)
        if (line.rfind("pellaro-levels: ", 0) == 0)
            lines.push_back(line.substr(16));
    std::string verdict = lines.empty() ? "pellaro-levels said nothing" : lines.back();
    // Status 0 means installed. A set of the same name already present leads to the reinstall
    // question; any other failure shows the verdict with the last line that mentions level files.
    if (status == 0) {
        say(editor, "Installed: " + verdict);
    } else if (verdict.find("is installed already") != std::string::npos) {
        ask(editor, Question::reinstall,
            "A set named '" + editor.set.name +
                "' is installed already. Y replaces it with this pack; N keeps it.");
    } else {
        std::string counts;
        for (const std::string& line : lines)
            if (line.find(" level file") != std::string::npos)
                counts = " (" + line + ")";
        say(editor, "Not installed: " + verdict + counts, true);
    }
    // -1 when the checker could not be run, otherwise its exit status.
    return status;
}

// ---------------------------------------------------------------- recovery

namespace editing {

// The directory's absolute path with every byte but letters, digits, '.', '_'
// and '-' as %XX: one name per directory.
std::string recoveryName(const std::string& directory)
{
    std::error_code ignored;
    // The path is normalized and trailing slashes are cut, except the root's, so "/p/", "/p/." and
    // "/p" all give one name.
    std::string absolute = fs::absolute(directory, ignored).lexically_normal().string();
    while (absolute.size() > 1 && absolute.back() == '/')
        absolute.pop_back();
    std::string name;
    // "/home/a b" becomes "%2Fhome%2Fa%20b". isalnum gets an unsigned char, which the loop
    // variable supplies.
    for (unsigned char c : absolute) {
        if (std::isalnum(c) || c == '.' || c == '_' || c == '-') {
            name += static_cast<char>(c);
        } else {
            char code[4];
            std::snprintf(code, sizeof code, "%%%02X", c);
            name += code;
        }
    }
    // Past 200 characters, only the last 180 are kept and the hash of the whole path is added, to
    // tell apart long paths that share their end while keeping the name short.
    if (name.size() > 200)
        name = name.substr(name.size() - 180) + "-" +
               std::to_string(std::hash<std::string>()(absolute));
    return name + ".recovery";
}

bool writeRecoveryTo(const std::string& path, const std::string& text, std::string& error)
{
    std::error_code ec;
    fs::path file(path);
    // An error making the directory is ignored here; writeAtomic then fails and reports it.
    fs::create_directories(file.parent_path(), ec);
    std::string why;
    if (!files::writeAtomic(file.parent_path().string(), file.filename().string(), text, why)) {
        error = "cannot write " + path + ": " + why;
        return false;
    }
    return true;
}

} // namespace editing

std::string recoveryPath(const std::string& directory)
{
    std::string base;
    // XDG_STATE_HOME counts only as an absolute path, with ~/.local/state as the fallback. With
    // neither, there is no state place, and callers skip it.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/')
        base = state;
    else if (const char* home = std::getenv("HOME"); home && home[0])
        base = std::string(home) + "/.local/state";
    else
        return "";
    return base + "/pellaro/" + recoveryName(directory);
}

std::vector<std::string> recoveryPlaces(const std::string& directory)
{
    std::vector<std::string> places;
    std::string state = recoveryPath(directory);
    if (!state.empty())
        places.push_back(state);
    // The pack's own directory is tried second and a temporary directory last, each under a name
    // that encodes the pack's path.
    places.push_back(directory + "/.pellaro-edit.recovery");
    const char* tmp = std::getenv("TMPDIR");
    places.push_back(std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/pellaro-edit-" +
                     recoveryName(directory));
    return places;
}

bool writeRecovery(const Chain& chain, std::string& error, std::string* where)
{
    std::string text = chain.recoveryText();
    std::string reasons;
    // Places are tried in the order recoveryPlaces gives. The first that takes the text wins and
    // is reported in *where; when all fail, every reason is joined.
    for (const std::string& place : recoveryPlaces(chain.directory())) {
        std::string why;
        if (writeRecoveryTo(place, text, why)) {
            if (where)
                *where = place;
            return true;
        }
        reasons += (reasons.empty() ? "" : "; ") + why;
    }
    error = reasons;
    return false;
}

namespace editing {

// The first line of every journal; restoreJournal treats text without it as an older recovery
// file.
const char journalHeader[] = "pellaro-edit journal 1\n";

// Where journals go, as path prefixes: the state directory, then $TMPDIR.
std::vector<std::string> journalPrefixes(const std::string& directory)
{
    std::string name = recoveryName(directory);
    // Cuts ".recovery" off the name. Each prefix ends in '.', and openJournal adds the process id
    // and a random part, as in "<name>.4321-0a1b2c3d".
    name.resize(name.size() - std::strlen(".recovery"));
    std::vector<std::string> prefixes;
    std::string state = recoveryPath(directory);
    if (!state.empty())
        prefixes.push_back(fs::path(state).parent_path().string() + "/" + name + ".");
    prefixes.push_back(files::temporaryPlace() + "/pellaro-edit-" + name + ".");
    return prefixes;
}

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Whether another process holds the lock file, and so runs.
bool lockHeld(const std::string& path)
{
    // O_NOFOLLOW refuses a symbolic link. A lock file that is missing or cannot be opened counts
    // as not held.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A shared lock fails with EWOULDBLOCK only while another open file holds an exclusive one, as
    // a running editor's openJournal does. When the shared lock is granted, closing the file
    // releases it.
    bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return held;
}

void removeJournalFiles(const std::string& journal)
{
    std::remove(journal.c_str());
    if (endsWith(journal, ".journal")) {
        // The 8 characters of ".journal" give way to ".lock", and the lock is kept while its
        // editor still runs.
        std::string lock = journal.substr(0, journal.size() - 8) + ".lock";
        if (!lockHeld(lock))
            std::remove(lock.c_str());
    }
}

void offerNext(Editor& editor)
{
    if (editor.offers.empty())
        return;
    // Offers are taken first to last, each only once; a later call takes the next, as after a save
    // leaves the chain unmodified.
    editor.recoveryOffered = editor.offers.front();
    editor.offers.erase(editor.offers.begin());
    // Files saved after the changes were kept are newer than what they were
    // made on: the author is told before choosing.
    std::string newer;
    struct stat kept;
    // A level file whose modification time is later than the offered file's, to the nanosecond, is
    // newer. When several are, the last one the listing gives is named.
    if (stat(editor.recoveryOffered.c_str(), &kept) == 0) {
        std::error_code ec;
        for (fs::directory_iterator entry(editor.chain.directory(), ec), end; !ec && entry != end;
             entry.increment(ec)) {
            struct stat file;
            std::string name = entry->path().filename().string();
            if (levelFileNumber(name) > 0 && stat(entry->path().c_str(), &file) == 0 &&
                (file.st_mtim.tv_sec > kept.st_mtim.tv_sec ||
                 (file.st_mtim.tv_sec == kept.st_mtim.tv_sec &&
                  file.st_mtim.tv_nsec > kept.st_mtim.tv_nsec)))
                newer = name;
        }
    }
    ask(editor, Question::restore,
        "An editor of this directory ended with unsaved changes, kept in " +
            files::printable(editor.recoveryOffered) + "." +
            (newer.empty() ? std::string()
                           : " Level files were saved after they were kept (" + newer +
                                 " among them): restored, they are older than what is on disk, "
                                 "and a save asks before writing over it.") +
            " Y restores them; N discards them; Escape keeps them for the next start.");
}

} // namespace editing

std::string journalText(const Editor& editor)
{
    // A title being typed counts only when it differs from the level's title. The set counts while
    // it is being edited or has unsaved changes.
    bool title = editor.editingTitle && editor.current < editor.chain.size() &&
                 editor.titleDraft != editor.chain.level(editor.current).title;
    bool set = editor.editingSet != SetField::none || editor.setModified;
    // Nothing unsaved gives the empty text, which updateJournal takes as the reason to remove the
    // journal file.
    if (!editor.chain.isModified() && !title && !set)
        return "";
    // Each section is a line with its kind and byte length, followed by that many bytes, so texts
    // holding newlines pass intact: "title 3 5\nHello" is a 5-byte title for index 3. The chain
    // section always comes last.
    std::string text = journalHeader;
    if (set) {
        std::string info =
            formatSetInfo(editor.editingSet != SetField::none ? editor.setDraft : editor.set);
        text += "set " + std::to_string(info.size()) + "\n" + info;
    }
    if (title)
        text += "title " + std::to_string(editor.current) + " " +
                std::to_string(editor.titleDraft.size()) + "\n" + editor.titleDraft;
    std::string chain = editor.chain.recoveryText();
    return text + "chain " + std::to_string(chain.size()) + "\n" + chain;
}

bool restoreJournal(Editor& editor, const std::string& text, std::string& error)
{
    // Text without the header is an older editor's recovery file, holding just the chain.
    if (text.compare(0, std::strlen(journalHeader), journalHeader) != 0)
        return editor.chain.restore(text, error); // an older editor's recovery file
    std::map<std::string, std::string> parts;
    int titleLevel = -1;
    // Each pass reads one section line and skips its bytes. A missing newline gives an empty line,
    // which fails the scan.
    for (std::size_t at = std::strlen(journalHeader); at < text.size();) {
        std::size_t end = text.find('\n', at);
        char kind[8] = {};
        int level = 0;
        unsigned long long length = 0;
        std::string line = end == std::string::npos ? "" : text.substr(at, end - at);
        bool ok = std::sscanf(line.c_str(), "%7s", kind) == 1;
        std::string what = kind;
        ok = ok &&
             (what == "title" ? std::sscanf(line.c_str(), "title %d %llu", &level, &length) == 2
                              : std::sscanf(line.c_str(), "%*s %llu", &length) == 1);
        // The journal is damaged when a line does not scan, names another kind, repeats a kind, or
        // claims more bytes than remain after it. The length check comes last, so it never uses
        // the position of a missing newline.
        if (!ok || (what != "set" && what != "title" && what != "chain") || parts.count(what) ||
            length > text.size() - end - 1) {
            error = "the journal is damaged";
            return false;
        }
        parts[what] = text.substr(end + 1, length);
        if (what == "title")
            titleLevel = level;
        at = end + 1 + length;
    }
    if (!parts.count("chain")) {
        error = "the journal is damaged";
        return false;
    }
    // The chain is restored first, since the title refers to one of its levels; a chain that fails
    // to restore returns at once.
    if (!editor.chain.restore(parts["chain"], error))
        return false;
    // The title is applied as an undoable change, and only when its level exists and the text is a
    // title the game can show; otherwise it is dropped without an error.
    if (parts.count("title") && titleLevel >= 0 && titleLevel < editor.chain.size() &&
        Chain::isValidTitle(parts["title"]))
        editor.chain.setTitle(titleLevel, parts["title"]);
    if (parts.count("set")) {
        // The journal's set becomes the set and is marked modified, so that a save writes it.
        editor.set = parseSetInfo(parts["set"]);
        editor.isSet = true;
        editor.setModified = true;
    }
    return true;
}

bool openJournal(Editor& editor, std::string& error)
{
    Journal& journal = editor.journal;
    std::random_device random;
    std::string reasons;
    for (const std::string& prefix : journalPrefixes(editor.chain.directory())) {
        std::error_code ec;
        fs::create_directories(fs::path(prefix).parent_path(), ec);
        // Each place gets up to three names. O_EXCL makes each attempt create a fresh file rather
        // than open one already there; a failure to create one moves on to the next place and
        // keeps its reason.
        for (int attempt = 0; attempt < 3; attempt++) {
            char unique[32];
            std::snprintf(unique, sizeof unique, "%ld-%08x", static_cast<long>(getpid()), random());
            std::string stem = prefix + unique;
            std::string lock = stem + ".lock";
            int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0) {
                reasons += (reasons.empty() ? "" : "; ") + lock + ": " + std::strerror(errno);
                break;
            }
            // Another editor may take the lock file, unlocked for an instant,
            // for a dead one's and remove it: the lock counts only while the
            // name is still the file locked.
            struct stat locked = {}, named = {};
            // The inode and device of the open file are compared with those of the name as it is
            // now.
            if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &locked) == 0 &&
                lstat(lock.c_str(), &named) == 0 && locked.st_ino == named.st_ino &&
                locked.st_dev == named.st_dev) {
                // The open descriptor holds the lock for as long as the journal lives; an empty
                // written means no journal text is on disk yet.
                journal.directory = editor.chain.directory();
                journal.stem = stem;
                journal.lock = fd;
                journal.written.clear();
                return true;
            }
            close(fd);
        }
    }
    error = "cannot make a journal: " + reasons;
    return false;
}

bool updateJournal(Editor& editor, bool now)
{
    Journal& journal = editor.journal;
    // A journal made for another directory, as after a save elsewhere, is closed and a new one is
    // made for this directory.
    bool moved = !journal.stem.empty() && journal.directory != editor.chain.directory();
    std::string text = journalText(editor);
    // Unchanged text is not written again.
    if (text == journal.written && !moved) {
        journal.pending = false;
        return true;
    }
    auto clock = std::chrono::steady_clock::now();
    // Writes happen at most once a second unless now is set; pending tells the caller that a later
    // call must still write.
    if (!now && clock - journal.writtenAt < std::chrono::seconds(1)) {
        journal.pending = true;
        return true;
    }
    journal.pending = false;
    journal.writtenAt = clock;
    if (moved) // saved elsewhere: what was unsaved here is saved there
        closeJournal(editor, false);
    std::string error;
    // Nothing unsaved: the journal file is removed but the lock stays, so this editor still counts
    // as running.
    if (text.empty()) {
        if (!journal.written.empty())
            std::remove((journal.stem + ".journal").c_str());
        journal.written.clear();
        return true;
    }
    // The journal is opened on first need. A failure is shown only when its reason differs from
    // the last one, so a repeated failure does not fill the message line every second.
    if ((journal.stem.empty() && !openJournal(editor, error)) ||
        !files::writeAtomic(fs::path(journal.stem).parent_path().string(),
                            fs::path(journal.stem).filename().string() + ".journal", text, error)) {
        if (journal.error != error)
            say(editor, "Unsaved changes cannot be kept in a journal: " + error + ".", true);
        journal.error = error;
        return false;
    }
    journal.written = text;
    journal.error.clear();
    return true;
}

std::string closeJournal(Editor& editor, bool keep)
{
    Journal& journal = editor.journal;
    std::string kept;
    // With keep, the latest state is written at once, and the journal path is returned only when
    // the journal holds something. Otherwise the journal file is removed.
    if (keep && updateJournal(editor, true) && !journal.written.empty())
        kept = journal.stem + ".journal";
    else if (!journal.stem.empty())
        std::remove((journal.stem + ".journal").c_str());
    if (journal.lock >= 0) {
        // Gone before it is unlocked, so that no one takes it for a dead editor's.
        std::remove((journal.stem + ".lock").c_str());
        close(journal.lock);
        journal.lock = -1;
    }
    // Cleared, so that the next updateJournal opens a new journal.
    journal.stem.clear();
    journal.written.clear();
    return kept;
}

std::vector<std::string> deadJournals(const Editor& editor, std::vector<long>* live)
{
    std::vector<std::string> dead;
    // Every name that begins with a prefix is a journal or lock of some editor of this directory.
    // The names are sorted so that binary_search can look for a lock's journal.
    for (const std::string& prefix : journalPrefixes(editor.chain.directory())) {
        std::string place = fs::path(prefix).parent_path().string();
        std::string start = fs::path(prefix).filename().string();
        std::error_code ec;
        std::vector<std::string> names;
        for (fs::directory_iterator entry(place, ec), end; !ec && entry != end; entry.increment(ec))
            names.push_back(entry->path().filename().string());
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            if (name.compare(0, start.size(), start) != 0)
                continue;
            // The stem drops the last extension, so x.journal and x.lock share it; this editor's
            // own files are skipped.
            std::string stem = place + "/" + name.substr(0, name.rfind('.'));
            if (stem == editor.journal.stem)
                continue;
            bool held = lockHeld(stem + ".lock");
            // A journal whose lock nobody holds belongs to an editor that ended. A held lock marks
            // a running editor, whose process id is read from the start of the unique part.
            if (endsWith(name, ".journal") && !held)
                dead.push_back(place + "/" + name);
            if (endsWith(name, ".lock") && held && live)
                live->push_back(std::atol(name.c_str() + start.size()));
            // The lock of an editor killed with nothing unsaved: nothing to offer.
            if (endsWith(name, ".lock") && !held &&
                !std::binary_search(names.begin(), names.end(),
                                    name.substr(0, name.size() - 5) + ".journal"))
                std::remove((place + "/" + name).c_str());
        }
    }
    return dead;
}

bool keepForNextStart(Editor& editor, const std::string& why)
{
    // Tells on stderr where the changes are kept, and reports success.
    auto sayKept = [&](const std::string& where) {
        std::fprintf(stderr,
                     "pellaro-edit: %s; the unsaved changes are kept in %s and offered back "
                     "when %s is opened again\n",
                     why.c_str(), files::printable(where).c_str(),
                     files::printable(editor.chain.directory()).c_str());
        return true;
    };
    // The journal comes first because it also holds a title or set being edited.
    std::string where = closeJournal(editor, true);
    if (!where.empty())
        return sayKept(where);
    // Without a journal, only the chain's changes can be kept, in a recovery file; when the chain
    // has none, nothing is lost.
    if (!editor.chain.isModified())
        return true;
    std::string error;
    if (writeRecovery(editor.chain, error, &where))
        return sayKept(where);
    std::fprintf(stderr, "pellaro-edit: %s; the unsaved changes are lost: %s\n", why.c_str(),
                 error.c_str());
    return false;
}

void offerRecovery(Editor& editor)
{
    std::vector<long> live;
    // Dead journals come first, then any recovery files, in the order of their places.
    editor.offers = deadJournals(editor, &live);
    for (const std::string& place : recoveryPlaces(editor.chain.directory())) {
        std::error_code ec;
        if (fs::exists(place, ec))
            editor.offers.push_back(place);
    }
    std::string error;
    // The editor's own journal is opened after the search. A failure is shown, but editing goes
    // on.
    if (editor.journal.stem.empty() && !openJournal(editor, error))
        say(editor, "Unsaved changes cannot be kept in a journal: " + error + ".", true);
    // The window says why nothing can be saved, in its read-only line.
    if (!live.empty())
        editor.chain.setReadOnly("another editor (process " + std::to_string(live.front()) +
                                 ") has this directory open");
    offerNext(editor);
}

namespace editing {

const std::vector<Finding>& levelFindings(const Editor& editor, int i)
{
    // The key holds everything both checks depend on: the index, whether another level follows,
    // the widest score, whether the game font is loaded, and the level's text.
    int widestScore = widestScoreOf(editor, i);
    bool more = i + 1 < editor.chain.size();
    std::string text = editor.chain.text(i);
    std::string key = std::to_string(i) + " " + std::to_string(more) + " " +
                      std::to_string(widestScore) + " " +
                      std::to_string(editor.art.gameFont != nullptr) + "\n" + text;
    auto known = editor.findings.find(key);
    if (known != editor.findings.end())
        return known->second;
    std::vector<Finding> findings =
        checkLevel(levelFileName(i + 1), readLevelText(text), i + 1, more, false);
    std::vector<Finding> room = checkTitleRoom(levelFileName(i + 1), editor.chain.level(i).title,
                                               widestScore, editor.art.gameFont);
    findings.insert(findings.end(), room.begin(), room.end());
    // The whole cache is dropped past 4096 entries. A reference returned earlier stays valid until
    // then, because std::map keeps its elements in place.
    if (editor.findings.size() > 4096)
        editor.findings.clear();
    return editor.findings.emplace(key, std::move(findings)).first->second;
}

} // namespace editing

std::vector<Finding> findingsOf(const Editor& editor)
{
    // Returns a copy, so it stays good after the cache is later cleared.
    return levelFindings(editor, editor.current);
}

std::string slowKey(const Editor& editor, int i)
{
    // Only the file number and the text: unlike the quick findings, the slow ones depend on
    // nothing else.
    return std::to_string(i + 1) + "\n" + editor.chain.text(i);
}

namespace editing {

void startSlowCheck(Editor& editor, int i)
{
    // Callers start a check only when no job is valid; runningKey records which level text the
    // result will belong to.
    TrapCheck& check = editor.traps;
    int number = i + 1;
    check.runningKey = slowKey(editor, i);
    Level level = editor.chain.level(i);
    // The level is copied into the task. The playtest runs only for a level with breakable bricks,
    // and played tells whether it ran.
    check.job = std::async(std::launch::async, [level, number] {
        SlowFindings slow;
        slow.traps = checkTraps(levelFileName(number), level, number);
        slow.played = level.breakableBricks() > 0;
        if (slow.played)
            slow.playtest = playtestLevel(level, number);
        // As with the chance, the event only wakes the event loop; slowFindingsFor collects the
        // result.
        SDL_Event done = {};
        done.type = SDL_USEREVENT;
        SDL_PushEvent(&done);
        return slow;
    });
}

} // namespace editing

bool slowFindingsFor(Editor& editor, int i, SlowFindings& found)
{
    TrapCheck& check = editor.traps;
    // A finished job's result is stored under the key it was started for, even if the level has
    // changed since. The whole cache is dropped past 4096 entries.
    if (check.job.valid() &&
        check.job.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        if (check.done.size() > 4096)
            check.done.clear();
        check.done[check.runningKey] = check.job.get();
    }
    auto known = check.done.find(slowKey(editor, i));
    if (known == check.done.end())
        return false;
    found = known->second;
    return true;
}

bool slowFindingsOf(Editor& editor, SlowFindings& found)
{
    bool known = slowFindingsFor(editor, editor.current, found);
    // While a job runs, no new one starts.
    if (editor.traps.job.valid())
        return known;
    if (!known) {
        startSlowCheck(editor, editor.current);
        return false;
    }
    // The level shown is done: go on with the next level not checked yet.
    for (int step = 1; step < editor.chain.size(); step++) {
        int i = (editor.current + step) % editor.chain.size();
        if (!editor.traps.done.count(slowKey(editor, i))) {
            startSlowCheck(editor, i);
            break;
        }
    }
    return true;
}
