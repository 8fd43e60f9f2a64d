#include "chain.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------- files

struct Write
{
    std::string name;    // the file it becomes
    std::string content; // what it holds
    std::string temp;    // where it waits until the rename
};

std::string failure(const std::string& name, const char* what)
{
    return "cannot save " + name + ": " + what + ": " + std::strerror(errno);
}

// A new file's mode: what the file it replaces had, or what the umask allows.
mode_t modeFor(const std::string& path)
{
    struct stat old;
    if (stat(path.c_str(), &old) == 0)
        return old.st_mode & 07777;
    mode_t mask = umask(022);
    umask(mask);
    return 0666 & ~mask;
}

// Writes content to a new temporary file beside the file it is meant for,
// flushed to disk; on failure nothing is left behind.
bool writeTemporary(const std::string& dir, Write& write, std::string& error)
{
    std::string pattern = dir + "/." + write.name + ".XXXXXX";
    std::vector<char> path(pattern.begin(), pattern.end());
    path.push_back('\0');
    int fd = mkstemp(path.data());
    if (fd < 0) {
        error = failure(write.name, "creating a temporary file");
        return false;
    }
    write.temp = path.data();
    bool ok = fchmod(fd, modeFor(dir + "/" + write.name)) == 0;
    const char* what = "setting its mode";
    for (std::size_t done = 0; ok && done < write.content.size();) {
        ssize_t wrote = ::write(fd, write.content.data() + done, write.content.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        ok = wrote > 0;
        what = "writing";
        if (ok)
            done += static_cast<std::size_t>(wrote);
    }
    if (ok) {
        ok = fsync(fd) == 0;
        what = "flushing to disk";
    }
    if (ok) {
        ok = close(fd) == 0;
        what = "closing";
    } else {
        int saved = errno;
        close(fd);
        errno = saved;
    }
    if (!ok) {
        error = failure(write.name, what);
        unlink(write.temp.c_str());
        write.temp.clear();
    }
    return ok;
}

void syncDirectory(const std::string& dir)
{
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

} // namespace

// ---------------------------------------------------------------- opening

bool Chain::open(const std::string& directory, std::string& error)
{
    std::error_code ec;
    if (!fs::is_directory(directory, ec)) {
        error = "'" + directory + "' is not a directory";
        return false;
    }
    *this = Chain();
    dir = directory;
    for (int number = 1; fs::exists(fs::path(dir) / levelFileName(number), ec); number++) {
        OnDisk file;
        file.number = number;
        std::ifstream in(fs::path(dir) / levelFileName(number), std::ios::binary);
        in.peek();
        if (in.is_open() && !in.bad() &&
            !fs::is_directory(fs::path(dir) / levelFileName(number), ec)) {
            file.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            LevelText text = readLevelText(file.bytes);
            file.level = text.level;
            file.crlf = text.crlf;
            file.textReason = differenceFromText(text);
        } else {
            file.textReason = "the file cannot be read";
        }
        int id = nextId++;
        levels.push_back({id, file.level});
        disk[id] = file;
    }
    filesOnDisk = size();
    markFlagDisagreements();
    if (levels.empty())
        levels.push_back({nextId++, Level()});
    return true;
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
           file->second.level != levels[i].level;
}

bool Chain::isModified() const
{
    if (filesOnDisk > size())
        return true;
    for (int i = 0; i < size(); i++)
        if (needsWrite(i))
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

// ---------------------------------------------------------------- saving

bool Chain::save(std::string& error)
{
    // What to write: every level whose file is new, renumbered or changed,
    // and the old text of each read-only file that is rewritten.
    std::vector<Write> writes;
    std::vector<bool> written(levels.size());
    for (int i = 0; i < size(); i++) {
        if (!needsWrite(i))
            continue;
        written[i] = true;
        auto file = disk.find(levels[i].id);
        if (file != disk.end() && !file->second.reason.empty() &&
            file->second.level != levels[i].level)
            writes.push_back({levelFileName(i + 1) + ".orig", file->second.bytes, ""});
        writes.push_back({levelFileName(i + 1), text(i), ""});
    }

    // Everything goes to disk before any file is replaced, so that a failure
    // here leaves every file as it was.
    for (Write& write : writes) {
        if (!writeTemporary(dir, write, error)) {
            for (const Write& done : writes)
                if (!done.temp.empty())
                    unlink(done.temp.c_str());
            return false;
        }
    }

    // Each rename replaces one file whole. A renumbered level's text is in its
    // temporary file until the rename, so no level's text is ever off disk.
    for (std::size_t w = 0; w < writes.size(); w++) {
        if (rename(writes[w].temp.c_str(), (dir + "/" + writes[w].name).c_str()) != 0) {
            error = failure(writes[w].name, "replacing the file");
            for (std::size_t rest = w; rest < writes.size(); rest++)
                unlink(writes[rest].temp.c_str());
            return false;
        }
    }
    for (int number = size() + 1; number <= filesOnDisk; number++)
        unlink((dir + "/" + levelFileName(number)).c_str());
    syncDirectory(dir);

    // The files now hold the chain as it is.
    std::map<int, OnDisk> now;
    for (int i = 0; i < size(); i++) {
        int id = levels[i].id;
        if (!written[i]) {
            now[id] = disk.at(id);
            continue;
        }
        OnDisk file;
        file.number = i + 1;
        file.bytes = text(i);
        LevelText read = readLevelText(file.bytes);
        file.level = read.level;
        file.crlf = read.crlf;
        file.textReason = differenceFromText(read);
        now[id] = file;
    }
    disk = std::move(now);
    filesOnDisk = size();
    markFlagDisagreements();
    return true;
}
