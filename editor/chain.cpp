#include "chain.h"

#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------- files

struct Write
{
    std::string name;       // the file it becomes
    std::string content;    // what it holds
    files::Pending pending; // where it waits until the rename
};

std::string failure(const std::string& name, const std::string& what)
{
    return "cannot save " + name + ": " + what;
}

bool writeTemporary(const std::string& dir, Write& write, std::string& error)
{
    if (files::writePending(dir, write.name, write.content, write.pending, error))
        return true;
    error = failure(write.name, error);
    return false;
}

} // namespace

bool writeFileWhole(const std::string& dir, const std::string& name, const std::string& content,
                    std::string& error)
{
    if (files::writeAtomic(dir, name, content, error))
        return true;
    error = failure(name, error);
    return false;
}

// A file's times, inode and size in one number, wrapping as unsigned
// numbers do: when it is unchanged, the file is taken to be.
unsigned long long stampOf(const std::filesystem::path& path)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        return 1; // no file; a file whose stamp is 1 by chance is settled by reading it
    // Files written by one save share their times to the clock's tick, and
    // levels often their sizes: another level's file renamed over this one
    // differs in its inode and its change time, which a rename sets.
    auto nanoseconds = [](const timespec& time) {
        return static_cast<unsigned long long>(time.tv_sec) * 1000000000ULL +
               static_cast<unsigned long long>(time.tv_nsec);
    };
    unsigned long long stamp = nanoseconds(status.st_mtim);
    for (unsigned long long more :
         {nanoseconds(status.st_ctim), static_cast<unsigned long long>(status.st_ino),
          static_cast<unsigned long long>(status.st_size)})
        stamp = stamp * 1000003ULL + more;
    return stamp;
}

// ---------------------------------------------------------------- opening

namespace {

// A level file as it is on disk now; false when there is none.
bool readFile(const fs::path& path, std::string& bytes, bool& readable)
{
    std::string error;
    readable = files::readRegular(path.string(), files::memberLimit, bytes, error);
    return readable || error != "no such file";
}

// What a file holds now, for the author to judge before overwriting it.
std::string onDiskNow(const std::string& bytes)
{
    Level level = readLevelText(bytes).level;
    int bricks = 0;
    for (const auto& row : level.cells)
        for (char cell : row)
            bricks += cell != '0';
    return "; on disk now \"" + files::printable(level.title, 60) + "\", " +
           std::to_string(bricks) + (bricks == 1 ? " brick" : " bricks");
}

} // namespace

void Chain::OnDisk::readBytes()
{
    LevelText text = readLevelText(bytes);
    level = text.level;
    crlf = text.crlf;
    textReason = differenceFromText(text);
    reason = textReason;
}

bool Chain::open(const std::string& directory, std::string& error)
{
    std::error_code ec;
    if (!fs::exists(directory, ec)) {
        error = "'" + directory + "': no such directory";
        return false;
    }
    if (!fs::is_directory(directory, ec)) {
        error = "'" + directory + "' is not a directory";
        return false;
    }
    std::set<int> numbers;
    for (fs::directory_iterator entry(directory, ec), end; !ec && entry != end; entry.increment(ec))
        if (int number = levelFileNumber(entry->path().filename().string()))
            numbers.insert(number);
    if (ec) {
        error = "cannot read the directory '" + directory + "': " + ec.message();
        return false;
    }
    *this = Chain();
    dir = directory;
    if (access(dir.c_str(), W_OK | X_OK) != 0)
        readOnlyDir = std::string("the directory cannot be written: ") + std::strerror(errno);
    int next = 1;
    for (int number : numbers) {
        OnDisk file;
        file.number = number;
        file.stamp = stampOf(fs::path(dir) / levelFileName(number));
        bool readable = false;
        if (!readFile(fs::path(dir) / levelFileName(number), file.bytes, readable))
            continue;
        if (readable) {
            file.readBytes();
        } else {
            file.textReason = "the file cannot be read";
            file.reason = file.textReason;
        }
        int id = nextId++;
        disk[id] = file;
        if (number == next) {
            levels.push_back({id, file.level});
            next++;
        } else {
            stranded.push_back(id);
        }
    }
    filesOnDisk = size();
    markFlagDisagreements();
    if (levels.empty()) {
        // The empty level of a new chain is what a save would write: no change yet.
        levels.push_back({nextId++, Level()});
        freshLevel = levels.front().id;
    }
    return true;
}

std::vector<int> Chain::changedOnDisk()
{
    std::vector<int> changed;
    for (int i = 0; i < size(); i++) {
        auto file = disk.find(levels[i].id);
        if (file == disk.end())
            continue;
        fs::path path = fs::path(dir) / levelFileName(file->second.number);
        unsigned long long stamp = stampOf(path);
        if (stamp == file->second.stamp)
            continue;
        if (stamp == 1 && !fs::exists(path)) { // gone: told once
            if (vanished.insert(levels[i].id).second)
                changed.push_back(i);
            continue;
        }
        vanished.erase(levels[i].id); // back, as it was or changed
        std::string now;
        bool readable = false;
        if (readFile(path, now, readable) && readable && now == file->second.bytes) {
            file->second.stamp = stamp; // touched, not changed
            continue;
        }
        changed.push_back(i);
    }
    return changed;
}

bool Chain::reload(int i)
{
    auto at = disk.find(levels[i].id);
    if (at == disk.end())
        return false;
    OnDisk file;
    file.number = at->second.number;
    fs::path path = fs::path(dir) / levelFileName(file.number);
    file.stamp = stampOf(path);
    bool readable = false;
    if (!readFile(path, file.bytes, readable) || !readable)
        return false;
    file.readBytes();
    // What the author had can be brought back with undo.
    if (needsWrite(i)) {
        undoSteps.push_back({levels, i});
        redoSteps.clear();
    }
    at->second = file;
    levels[i].level = file.level;
    confirmed.erase(levels[i].id);
    markFlagDisagreements();
    return true;
}

std::vector<int> Chain::followRenumbering(int* moved)
{
    if (moved)
        *moved = 0;
    // Followed only where every file the editor knows is a level of the
    // chain: files past a gap, files a save is to remove and a restore's
    // older files keep the look for changed files and the save's question.
    if (restored)
        return {};
    for (const auto& [id, file] : disk)
        if (std::none_of(levels.begin(), levels.end(),
                         [id = id](const Entry& e) { return e.id == id; }))
            return {};
    // The chain's files whose text is no longer where the editor read it.
    std::vector<int> displaced;
    std::set<int> settled; // numbers whose files still hold what the editor read
    for (const Entry& entry : levels) {
        auto file = disk.find(entry.id);
        if (file == disk.end())
            continue;
        fs::path path = fs::path(dir) / levelFileName(file->second.number);
        std::string now;
        bool readable = false;
        if (stampOf(path) == file->second.stamp ||
            (readFile(path, now, readable) && readable && now == file->second.bytes))
            settled.insert(file->second.number);
        else
            displaced.push_back(entry.id);
    }
    if (displaced.empty())
        return {};
    std::map<int, std::string> files; // the level files on disk now, by number
    std::map<int, Level> read;
    std::error_code ec;
    for (fs::directory_iterator entry(dir, ec), end; !ec && entry != end; entry.increment(ec)) {
        int number = levelFileNumber(entry->path().filename().string());
        bool readable = false;
        std::string bytes;
        if (number && readFile(entry->path(), bytes, readable) && readable) {
            files[number] = bytes;
            read[number] = readLevelText(bytes).level;
        }
    }
    // A level moved to the end or from it has its follow-on flag rewritten.
    auto sameBut = [](Level a, const Level& b) {
        a.moreLevels = b.moreLevels;
        return a == b;
    };
    std::set<int> stray; // numbers held by levels past a gap
    for (int id : stranded)
        stray.insert(disk.at(id).number);
    // Each displaced level follows its text to the nearest file that holds
    // it and that no other level of the chain holds.
    std::set<int> claimed = settled;
    std::vector<int> orphans;
    int followed = 0;
    for (int id : displaced) {
        OnDisk& file = disk.at(id);
        int best = 0;
        for (const auto& [number, bytes] : files)
            if (number != file.number &&
                (bytes == file.bytes || sameBut(read[number], file.level)) &&
                !claimed.count(number) && !stray.count(number) &&
                (!best || std::abs(number - file.number) < std::abs(best - file.number)))
                best = number;
        if (!best) {
            orphans.push_back(id);
            continue;
        }
        LevelText text = readLevelText(files[best]);
        file.number = best;
        file.bytes = files[best];
        file.stamp = stampOf(fs::path(dir) / levelFileName(best));
        file.level = text.level;
        file.crlf = text.crlf;
        file.textReason = differenceFromText(text);
        claimed.insert(best);
        followed++;
    }
    if (!followed)
        return {};
    if (moved)
        *moved = followed;
    // A level whose number another took is no longer in that file.
    for (int id : orphans)
        if (claimed.count(disk.at(id).number)) {
            disk.erase(id);
            vanished.insert(id);
        }
    // Files of the chain's run of numbers that no level holds were inserted
    // by the other program: they join the chain after the levels before them.
    auto placeOf = [this](const std::vector<Entry>& chain, int number) {
        std::size_t place = 0;
        for (std::size_t i = 0; i < chain.size(); i++) {
            auto file = disk.find(chain[i].id);
            if (file != disk.end() && file->second.number < number)
                place = i + 1;
        }
        return place;
    };
    // A level whose file changed where it is keeps that number: a change on
    // disk, which the look for changed files tells.
    std::set<int> held;
    for (const auto& [id, file] : disk)
        held.insert(file.number);
    std::vector<int> takenIds;
    for (int number = 1; files.count(number); number++) {
        if (held.count(number))
            continue;
        OnDisk file;
        file.number = number;
        file.bytes = files[number];
        file.stamp = stampOf(fs::path(dir) / levelFileName(number));
        file.readBytes();
        int id = nextId++;
        disk[id] = file;
        // Undo and redo keep it too: it is the other program's, not a step here.
        Entry entry{id, file.level};
        for (auto* steps : {&undoSteps, &redoSteps})
            for (Snapshot& step : *steps)
                step.levels.insert(step.levels.begin() + placeOf(step.levels, number), entry);
        levels.insert(levels.begin() + placeOf(levels, number), entry);
        takenIds.push_back(id);
    }
    filesOnDisk = 0;
    for (const Entry& entry : levels)
        if (auto file = disk.find(entry.id); file != disk.end())
            filesOnDisk = std::max(filesOnDisk, file->second.number);
    markFlagDisagreements();
    // Each flag says again whether a level follows, in the chain and in the
    // steps that undo and redo bring back, as apply has them.
    auto setFlags = [this](std::vector<Entry>& chain) {
        for (std::size_t i = 0; i < chain.size(); i++)
            if (!isLocked(chain[i].id))
                chain[i].level.moreLevels = i + 1 < chain.size();
    };
    setFlags(levels);
    for (auto* steps : {&undoSteps, &redoSteps})
        for (Snapshot& step : *steps)
            setFlags(step.levels);
    std::vector<int> taken;
    for (int i = 0; i < size(); i++)
        if (std::find(takenIds.begin(), takenIds.end(), levels[i].id) != takenIds.end())
            taken.push_back(i);
    return taken;
}

std::vector<int> Chain::appearedOnDisk()
{
    std::set<int> known;
    for (const auto& [id, file] : disk)
        known.insert(file.number);
    std::vector<int> appeared;
    std::error_code ec;
    for (fs::directory_iterator entry(dir, ec), end; !ec && entry != end; entry.increment(ec)) {
        int number = levelFileNumber(entry->path().filename().string());
        if (number == 0 || known.count(number))
            continue;
        OnDisk file;
        file.number = number;
        file.stamp = stampOf(entry->path());
        bool readable = false;
        if (!readFile(entry->path(), file.bytes, readable) || !readable)
            continue;
        file.readBytes();
        int id = nextId++;
        disk[id] = file;
        stranded.push_back(id);
        appeared.push_back(number);
    }
    std::sort(stranded.begin(), stranded.end(),
              [this](int a, int b) { return disk.at(a).number < disk.at(b).number; });
    std::sort(appeared.begin(), appeared.end());
    return appeared;
}

std::vector<int> Chain::strandedFiles() const
{
    std::vector<int> numbers;
    for (int id : stranded)
        if (std::none_of(levels.begin(), levels.end(), [id](const Entry& e) { return e.id == id; }))
            numbers.push_back(disk.at(id).number);
    return numbers;
}

const Level* Chain::strandedLevel(int number) const
{
    for (int id : stranded)
        if (disk.at(id).number == number &&
            std::none_of(levels.begin(), levels.end(), [id](const Entry& e) { return e.id == id; }))
            return &disk.at(id).level;
    return nullptr;
}

int Chain::adoptStranded()
{
    std::vector<Entry> next = levels;
    if (freshLevel && next.size() == 1 && next.front().id == freshLevel &&
        next.front().level == Level())
        next.clear();
    for (int id : stranded)
        if (std::none_of(next.begin(), next.end(), [id](const Entry& e) { return e.id == id; }))
            next.push_back({id, disk.at(id).level});
    if (next.empty())
        return -1;
    return apply(std::move(next), 0);
}

// A file whose follow-on flag disagrees with the files around it is read
// differently by the game from what the chain says.
void Chain::markFlagDisagreements()
{
    for (int i = 0; i < size(); i++) {
        auto file = disk.find(levels[i].id);
        if (file == disk.end())
            continue;
        file->second.reason = file->second.textReason;
        bool follows = i + 1 < size();
        if (!file->second.reason.empty() || file->second.level.moreLevels == follows)
            continue;
        if (follows)
            file->second.reason =
                levelFileName(i + 2) + " follows, but the follow-on flag ends the game here";
        else
            file->second.reason =
                "the follow-on flag says another level follows, but there is no " +
                levelFileName(i + 2) + ": the game ends here";
    }
}

// ---------------------------------------------------------------- state

bool Chain::isLocked(int id) const
{
    auto file = disk.find(id);
    return file != disk.end() && !file->second.reason.empty() && confirmed.count(id) == 0;
}

std::string Chain::readOnlyReason(int i) const
{
    int id = levels[i].id;
    return isLocked(id) ? disk.at(id).reason : "";
}

void Chain::confirmRewrite(int i)
{
    confirmed.insert(levels[i].id);
}

bool Chain::needsWrite(int i) const
{
    auto file = disk.find(levels[i].id);
    return file == disk.end() || file->second.number != i + 1 ||
           file->second.level != levels[i].level || vanished.count(levels[i].id);
}

bool Chain::isModified() const
{
    if (filesOnDisk > size())
        return true;
    for (int i = 0; i < size(); i++)
        if (needsWrite(i) && !(levels[i].id == freshLevel && levels[i].level == Level()))
            return true;
    return false;
}

std::string Chain::text(int i) const
{
    auto file = disk.find(levels[i].id);
    if (file != disk.end() && file->second.level == levels[i].level)
        return file->second.bytes;
    bool crlf = file != disk.end() ? file->second.crlf : !disk.empty() && disk.begin()->second.crlf;
    return writeLevel(levels[i].level, crlf);
}

bool Chain::isValidTitle(const std::string& title)
{
    if (static_cast<int>(title.size()) > titleLimit)
        return false;
    for (char c : title) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte == 127)
            return false;
    }
    return true;
}

// ---------------------------------------------------------------- changes

// Makes next the chain, with each level's follow-on flag saying whether
// another follows, as one undo step; refuses it when a read-only level
// would change.
int Chain::apply(std::vector<Entry> next, int focus)
{
    auto disagrees = [](const Entry& entry, int i, int count) {
        return entry.level.moreLevels != (i + 1 < count);
    };
    for (int i = 0; i < static_cast<int>(next.size()); i++) {
        Entry& entry = next[i];
        if (!isLocked(entry.id)) {
            entry.level.moreLevels = i + 1 < static_cast<int>(next.size());
            continue;
        }
        if (entry.level != disk.at(entry.id).level)
            return i;
        // Its flag stays as it is: refuse a change that makes it disagree.
        for (int old = 0; old < size(); old++)
            if (levels[old].id == entry.id && !disagrees(levels[old], old, size()) &&
                disagrees(entry, i, static_cast<int>(next.size())))
                return i;
    }
    bool same = next.size() == levels.size();
    for (std::size_t i = 0; same && i < next.size(); i++)
        same = next[i].id == levels[i].id && next[i].level == levels[i].level;
    if (same)
        return -1;
    if (!inStroke || !strokeChanged)
        undoSteps.push_back({levels, focus});
    strokeChanged = inStroke;
    redoSteps.clear();
    levels = std::move(next);
    return -1;
}

int Chain::setCell(int i, int row, int column, char cell)
{
    std::vector<Entry> next = levels;
    next[i].level.cells[row][column] = isBrickCell(cell) ? cell : '0';
    return apply(std::move(next), i);
}

int Chain::setTitle(int i, const std::string& title)
{
    if (!isValidTitle(title))
        return -1;
    std::vector<Entry> next = levels;
    next[i].level.title = title;
    return apply(std::move(next), i);
}

int Chain::insertAfter(int i)
{
    std::vector<Entry> next = levels;
    next.insert(next.begin() + i + 1, Entry{nextId++, Level()});
    return apply(std::move(next), i + 1);
}

int Chain::remove(int i)
{
    std::vector<Entry> next = levels;
    next.erase(next.begin() + i);
    if (next.empty())
        next.push_back({nextId++, Level()});
    return apply(std::move(next), i);
}

int Chain::duplicate(int i)
{
    std::vector<Entry> next = levels;
    next.insert(next.begin() + i + 1, Entry{nextId++, levels[i].level});
    return apply(std::move(next), i + 1);
}

int Chain::move(int i, int to)
{
    if (to < 0 || to >= size() || to == i)
        return -1;
    std::vector<Entry> next = levels;
    Entry moved = next[i];
    next.erase(next.begin() + i);
    next.insert(next.begin() + to, moved);
    return apply(std::move(next), to);
}

int Chain::fillRow(int i, int row, char cell)
{
    std::vector<Entry> next = levels;
    for (int c = 0; c < wallColumns; c++)
        next[i].level.cells[row][c] = isBrickCell(cell) ? cell : '0';
    return apply(std::move(next), i);
}

void Chain::beginStroke()
{
    inStroke = true;
    strokeChanged = false;
}

void Chain::endStroke()
{
    inStroke = false;
    strokeChanged = false;
}

// Moves the last step of one history onto the other, putting the chain back
// as it was before that step; returns the level the step changed, or -1.
int Chain::travel(std::vector<Snapshot>& from, std::vector<Snapshot>& to)
{
    if (from.empty())
        return -1;
    Snapshot step = std::move(from.back());
    from.pop_back();
    to.push_back({levels, step.focus});
    levels = std::move(step.levels);
    return std::min(step.focus, size() - 1);
}

int Chain::undo()
{
    return travel(undoSteps, redoSteps);
}

int Chain::redo()
{
    return travel(redoSteps, undoSteps);
}

// ---------------------------------------------------------------- recovery

namespace {

const char* const recoveryHeader = "pellaro-edit recovery 2\n";
const char* const oldRecoveryHeader = "pellaro-edit recovery 1\n";

} // namespace

// The header; then each level file as the editor knew it on disk, as "file
// <number> <bytes>", a line end and its text; then each level of the chain
// as "<number> <bytes>", a line end and its text. The files let a restore
// see what changed on disk after the changes were kept.
std::string Chain::recoveryText() const
{
    std::string out = recoveryHeader;
    // One text a number, the chain's before a level past the gap's: a
    // journal naming a file twice would not be read back. (Two records of
    // one number should not be; a save asks about a file that differs.)
    std::map<int, const OnDisk*> files;
    for (const auto& [id, file] : disk)
        if (!files.count(file.number) || !isOutside(id))
            files[file.number] = &file;
    for (const auto& [number, file] : files)
        out += "file " + std::to_string(number) + " " + std::to_string(file->bytes.size()) + "\n" +
               file->bytes;
    for (int i = 0; i < size(); i++) {
        std::string level = text(i);
        out += std::to_string(i + 1) + " " + std::to_string(level.size()) + "\n" + level;
    }
    return out;
}

bool Chain::restore(const std::string& recovery, std::string& error)
{
    bool old = recovery.compare(0, std::strlen(oldRecoveryHeader), oldRecoveryHeader) == 0;
    std::string header = old ? oldRecoveryHeader : recoveryHeader;
    if (recovery.compare(0, header.size(), header) != 0) {
        error = "not a recovery file";
        return false;
    }
    std::vector<Entry> next;
    std::map<int, std::string> base;
    for (std::size_t at = header.size(); at < recovery.size();) {
        std::size_t end = recovery.find('\n', at);
        std::string line = end == std::string::npos ? "" : recovery.substr(at, end - at);
        bool isFile = line.compare(0, 5, "file ") == 0;
        int number = 0;
        unsigned long long length = 0;
        if (end == std::string::npos ||
            std::sscanf(line.c_str() + (isFile ? 5 : 0), "%d %llu", &number, &length) != 2 ||
            length > recovery.size() - end - 1 || (isFile && (old || !next.empty())) ||
            (isFile ? number < 1 || base.count(number)
                    : number != static_cast<int>(next.size()) + 1)) {
            error = "the recovery file is damaged";
            return false;
        }
        std::string text = recovery.substr(end + 1, length);
        at = end + 1 + length;
        if (isFile) {
            base[number] = text;
            continue;
        }
        Level level = readLevelText(text).level;
        // A level that is as it stands in the chain keeps its file.
        int i = static_cast<int>(next.size());
        int id = i < size() && levels[i].level == level ? levels[i].id : nextId++;
        next.push_back({id, level});
    }
    if (next.empty()) {
        error = "the recovery file holds no level";
        return false;
    }
    // The recovered text is what the author had: no read-only level stops it.
    for (const Entry& entry : next)
        confirmed.insert(entry.id);
    int refused = apply(std::move(next), 0);
    if (refused >= 0) {
        error = "level " + std::to_string(refused + 1) + " cannot be restored";
        return false;
    }
    // Until a save, files are measured against what they were when the changes
    // were kept, not when they were read now: a file changed or made since is
    // the author's newer work.
    restoredBase = std::move(base);
    restoredBaseKnown = !old;
    restored = true;
    return true;
}

// ---------------------------------------------------------------- saving

// Whether level i is the empty level a new chain starts with, untouched.
bool Chain::isFreshAndUntouched(int i) const
{
    return freshLevel != 0 && levels[i].id == freshLevel && levels[i].level == Level();
}

bool Chain::isOutside(int id) const
{
    return std::find(stranded.begin(), stranded.end(), id) != stranded.end() &&
           std::none_of(levels.begin(), levels.end(), [id](const Entry& e) { return e.id == id; });
}

// After a save that failed part way, the files it renamed into place hold
// their levels: the chain takes them as read, so that the next save neither
// asks about its own files nor takes the levels they replaced as saved.
void Chain::noteWritten(const std::vector<std::pair<int, std::string>>& done)
{
    for (const auto& [i, content] : done) {
        for (auto file = disk.begin(); file != disk.end();) {
            if (file->second.number == i + 1 && file->first != levels[i].id) {
                stranded.erase(std::remove(stranded.begin(), stranded.end(), file->first),
                               stranded.end());
                file = disk.erase(file);
            } else {
                ++file;
            }
        }
        OnDisk file;
        file.number = i + 1;
        file.bytes = content;
        file.stamp = stampOf(fs::path(dir) / levelFileName(i + 1));
        LevelText read = readLevelText(file.bytes);
        file.level = read.level;
        file.crlf = read.crlf;
        file.textReason = differenceFromText(read);
        file.reason = file.textReason;
        disk[levels[i].id] = file;
    }
}

bool Chain::save(std::string& error, bool overwrite, int* written)
{
    conflicting.clear();
    if (written)
        *written = 0;
    if (!readOnlyDir.empty()) {
        error = "cannot save: " + readOnlyDir;
        return false;
    }

    // What to write: every level whose file is new, renumbered or changed,
    // and the old text of each read-only file that is rewritten.
    std::vector<Write> writes;
    std::vector<int> writtenLevel; // the level each write holds, or -1
    std::vector<bool> rewritten(levels.size());
    std::set<int> replaced;
    for (int i = 0; i < size(); i++) {
        if (!needsWrite(i) || isFreshAndUntouched(i))
            continue;
        rewritten[i] = true;
        replaced.insert(i + 1);
        auto file = disk.find(levels[i].id);
        if (file != disk.end() && !file->second.reason.empty() &&
            file->second.level != levels[i].level)
            writes.push_back({levelFileName(i + 1) + ".orig", file->second.bytes, {}});
        writes.push_back({levelFileName(i + 1), text(i), {}});
        writtenLevel.resize(writes.size(), -1);
        writtenLevel.back() = i;
    }
    // What to remove: files the chain read whose levels now lie before the
    // end, or were deleted; never a level past a gap that stays outside.
    std::set<int> removed;
    for (const auto& [id, file] : disk)
        if (file.number > size() && !isOutside(id))
            removed.insert(file.number);

    // Only a file the editor read, unchanged since, may be replaced or removed.
    std::set<int> touched = replaced;
    touched.insert(removed.begin(), removed.end());
    std::set<int> dropped; // stranded ids whose files are overwritten
    for (int number : touched) {
        std::string now;
        bool readable = false;
        if (!readFile(fs::path(dir) / levelFileName(number), now, readable))
            continue;
        // A level past the gap may hold the number that a level of the chain
        // is saved to: the chain's own record of it does not make it safe.
        int owner = 0, outside = 0;
        for (const auto& [id, file] : disk)
            if (file.number == number) {
                if (isOutside(id))
                    outside = id;
                else
                    owner = id;
            }
        std::string problem;
        auto kept = restoredBase.find(number);
        // A level past the gap is asked about even after a restore: its file
        // may hold what the restored changes were kept with, but no level
        // of the chain.
        if (outside)
            problem = "it holds a level past the gap, which is not in the chain";
        else if (restored && !restoredBaseKnown)
            problem = "it may have changed since the restored changes were kept";
        else if (restored && kept == restoredBase.end())
            problem = "it was made after the restored changes were kept";
        else if (restored && kept->second != now)
            problem = "it changed on disk after the restored changes were kept";
        else if (owner == 0)
            problem = "the editor did not read it";
        else if (!readable || now != disk.at(owner).bytes)
            problem = "it changed on disk since the editor read it";
        if (problem.empty())
            continue;
        if (!overwrite) {
            conflicting.push_back(levelFileName(number) + ": " + problem + onDiskNow(now));
            continue;
        }
        writes.push_back({levelFileName(number) + ".orig", now, {}});
        if (outside)
            dropped.insert(outside);
    }
    if (!conflicting.empty()) {
        error = "not saved, to keep what the editor did not read: ";
        for (std::size_t c = 0; c < conflicting.size(); c++)
            error += (c ? "; " : "") + conflicting[c];
        return false;
    }

    // Everything goes to disk before any file is replaced, so that a failure
    // here leaves every file as it was.
    for (Write& write : writes) {
        if (!writeTemporary(dir, write, error)) {
            for (Write& done : writes)
                files::discardPending(done.pending);
            return false;
        }
    }

    // Each rename replaces one file whole. A renumbered level's text is in its
    // temporary file until the rename, so no level's text is ever off disk.
    for (std::size_t w = 0; w < writes.size(); w++) {
        if (!files::commitPending(writes[w].pending, error)) {
            error = failure(writes[w].name, error);
            for (std::size_t rest = w; rest < writes.size(); rest++)
                files::discardPending(writes[rest].pending);
            std::vector<std::pair<int, std::string>> done;
            for (std::size_t d = 0; d < w && d < writtenLevel.size(); d++)
                if (writtenLevel[d] >= 0)
                    done.emplace_back(writtenLevel[d], writes[d].content);
            noteWritten(done);
            return false;
        }
    }
    for (int number : removed)
        unlink((dir + "/" + levelFileName(number)).c_str());
    files::syncDirectory(dir);
    if (written)
        *written = static_cast<int>(replaced.size());

    // The files now hold the chain as it is, and the levels past a gap that
    // stay outside it.
    std::map<int, OnDisk> now;
    for (int i = 0; i < size(); i++) {
        int id = levels[i].id;
        if (!rewritten[i]) {
            if (disk.count(id))
                now[id] = disk.at(id);
            continue;
        }
        OnDisk file;
        file.number = i + 1;
        file.bytes = text(i);
        file.stamp = stampOf(fs::path(dir) / levelFileName(i + 1));
        LevelText read = readLevelText(file.bytes);
        file.level = read.level;
        file.crlf = read.crlf;
        file.textReason = differenceFromText(read);
        now[id] = file;
    }
    std::vector<int> outside;
    for (int id : stranded)
        if (isOutside(id) && !dropped.count(id)) {
            now[id] = disk.at(id);
            outside.push_back(id);
        }
    stranded = outside;
    disk = std::move(now);
    vanished.clear();
    restored = false;
    restoredBase.clear();
    filesOnDisk = 0;
    for (int i = 0; i < size() && disk.count(levels[i].id); i++)
        filesOnDisk = i + 1;
    markFlagDisagreements();
    return true;
}
