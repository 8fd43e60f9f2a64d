// The player's progress against damage: lines that read are kept, the rest
// set aside in numbered copies, reads that never move a file, keys that no
// path can break, writes that fail leaving the old file whole, and a
// randomized run of games, damage, concurrent launchers, kills and
// read-only spells in which no recorded result is lost.
#include "fileops.h"
#include "harness.h"
#include "progress.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

const std::string heading = "# Pellaro progress: one line a set, and the set played last\n";

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> listing(const std::string& directory)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(directory, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The lines of a text, the last one too when it has no newline.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Every line of every numbered copy set aside.
std::multiset<std::string> linesSetAside(const std::string& directory)
{
    std::multiset<std::string> lines;
    for (const std::string& name : listing(directory))
        if (name.rfind("progress.damaged.", 0) == 0)
            for (const std::string& line : linesOf(readAll(directory + "/" + name)))
                lines.insert(line);
    return lines;
}

class ProgressStoreTest : public harness::ScratchTest
{
  protected:
    void TearDown() override
    {
        fileops::reset();
        harness::ScratchTest::TearDown();
    }
    std::string state() { return dir + "/state"; }
};

} // namespace

// Each byte that once broke a line is written escaped, by hand here, and
// reads back as it was.
TEST_F(ProgressStoreTest, keysAndNamesAreEscaped)
{
    struct Case
    {
        std::string key;
        std::string bestGame;
        std::string keyField; // as the line holds it
        std::string bestField;
    } cases[] = {
        {"dir:/home/a\tpack", "", "dir:/home/a\\tpack", ""},
        {"dir:/home/two\nlines", "", "dir:/home/two\\nlines", ""},
        {"dir:/home/back\\slash", "x\\y.replay", "dir:/home/back\\\\slash", "x\\\\y.replay"},
        {"dir:/home/ends\\", "", "dir:/home/ends\\\\", ""},
        {"dir:/home/a\\tb", "", "dir:/home/a\\\\tb", ""},
        {"dir:/home/cr\r", "", "dir:/home/cr\\r", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyField);
        PlayerProgress progress;
        progress.lastSet = c.key;
        progress.sets[c.key] = {3, 2, false, 90, c.bestGame, 2};
        progress.sets["classic"] = {1, 1, true, 7, "", 1};
        std::string text = formatProgress(progress);
        // The sets in the order of their keys: "classic" before "dir:".
        std::string want = heading + "last\t" + c.keyField + "\nset\tclassic\t1\t1\t1\t7\t1\t\n" +
                           "set\t" + c.keyField + "\t3\t2\t0\t90\t2\t" + c.bestField + "\n";
        EXPECT_EQ(text, want);
        PlayerProgress back;
        std::string error;
        ASSERT_TRUE(parseProgress(text, back, error)) << error;
        EXPECT_EQ(back.lastSet, c.key);
        ASSERT_EQ(back.sets.count(c.key), 1u);
        EXPECT_EQ(back.sets[c.key].games, 3);
        EXPECT_EQ(back.sets[c.key].bestGame, c.bestGame);
        EXPECT_EQ(back.sets["classic"].games, 1);
    }
}

// A recorded game names its set on a comment line, escaped alike: a pack
// whose path holds a newline once made a game that could not be read back.
TEST_F(ProgressStoreTest, aGamesSetIsEscapedToo)
{
    struct Case
    {
        std::string key;
        std::string line;
    } cases[] = {
        {"dir:/home/new\nline", "# set dir:/home/new\\nline\n"},
        {"dir:/home/a\tpack", "# set dir:/home/a\\tpack\n"},
        {"dir:/home/back\\slash", "# set dir:/home/back\\\\slash\n"},
        {"classic", "# set classic\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string text = gameHeader(c.key, 2);
        EXPECT_NE(text.find("\n" + c.line), std::string::npos) << text;
        GameRecord game;
        std::string error;
        ASSERT_TRUE(parseGame(text + "5 space\n", game, error)) << error;
        EXPECT_EQ(game.set, c.key);
        EXPECT_EQ(game.startLevel, 2);
        EXPECT_EQ(game.replay.size(), 1u);
    }
}

// Files written before escaping read as they did: a backslash that starts
// no escape is itself.
TEST_F(ProgressStoreTest, filesFromBeforeEscapingStillRead)
{
    std::string text = heading + "last\tdir:/home/a\\b c\n" +
                       "set\tdir:/home/a\\b c\t4\t6\t0\t1230\t6\t20261213-101010-7.replay\n" +
                       "set\tdir:/home/x\\\t1\t1\t0\t0\t1\t\n" + "set\tclassic\t2\t3\t1\t50\t3\t\n";
    PlayerProgress progress;
    std::string error;
    ASSERT_TRUE(parseProgress(text, progress, error)) << error;
    EXPECT_EQ(progress.lastSet, "dir:/home/a\\b c");
    EXPECT_EQ(progress.sets["dir:/home/a\\b c"].reached, 6);
    EXPECT_EQ(progress.sets["dir:/home/a\\b c"].bestGame, "20261213-101010-7.replay");
    EXPECT_EQ(progress.sets["dir:/home/x\\"].games, 1);
    EXPECT_TRUE(progress.sets["classic"].finished);
    EXPECT_EQ(progress.sets.size(), 3u);
}

// Damage costs the damaged lines only: every line that reads is kept.
TEST_F(ProgressStoreTest, aDamagedFileKeepsEveryLineThatReads)
{
    const std::string classic = "set\tclassic\t4\t6\t0\t1230\t6\ta.replay\n";
    const std::string gallery = "set\tgallery\t2\t3\t0\t400\t3\t\n";
    struct Case
    {
        const char* what;
        std::string text;
        std::set<std::string> kept;
        std::vector<std::string> damaged;
    } cases[] = {
        {"the last line cut short",
         heading + classic + "set\tgallery\t2\t3\t0\t40",
         {"classic"},
         {"set\tgallery\t2\t3\t0\t40"}},
        // Its counts read, but what followed them may be lost.
        {"the newline cut off",
         heading + classic + "set\tgallery\t2\t3\t0\t400\t3\t",
         {"classic"},
         {"set\tgallery\t2\t3\t0\t400\t3\t"}},
        {"garbage between",
         heading + classic + "\x01\xff garbage\n" + gallery,
         {"classic", "gallery"},
         {"\x01\xff garbage"}},
        {"the heading flipped",
         "# Pellaro progresS: one line a set, and the set played last\n" + classic + gallery,
         {"classic", "gallery"},
         {"# Pellaro progresS: one line a set, and the set played last"}},
        {"a count that is no number",
         heading + "set\tclassic\tfour\t6\t0\t1230\t6\ta.replay\n" + gallery,
         {"gallery"},
         {"set\tclassic\tfour\t6\t0\t1230\t6\ta.replay"}},
        {"a field missing",
         heading + classic + "set\tgallery\t2\t3\t0\t400\t3\n",
         {"classic"},
         {"set\tgallery\t2\t3\t0\t400\t3"}},
        {"a game outside games/",
         heading + "set\tclassic\t4\t6\t0\t1230\t6\t../../etc/passwd\n" + gallery,
         {"gallery"},
         {"set\tclassic\t4\t6\t0\t1230\t6\t../../etc/passwd"}},
        {"a set twice",
         heading + classic + "set\tclassic\t9\t9\t1\t9\t9\t\n" + gallery,
         {"classic", "gallery"},
         {"set\tclassic\t9\t9\t1\t9\t9\t"}},
        {"binary", std::string("\0\1\2\n", 4), {}, {std::string("\0\1\2", 3)}},
        {"an empty line", heading + classic + "\n" + gallery, {"classic", "gallery"}, {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgressText read = readProgressText(c.text);
        std::set<std::string> kept;
        for (const auto& entry : read.progress.sets)
            kept.insert(entry.first);
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(read.damaged, c.damaged);
        EXPECT_FALSE(read.error.empty());
        if (c.kept.count("classic")) {
            EXPECT_EQ(read.progress.sets["classic"].games, 4);
        }
        PlayerProgress progress;
        std::string error;
        EXPECT_FALSE(parseProgress(c.text, progress, error));
    }
    PlayerProgress none;
    std::string error;
    EXPECT_FALSE(parseProgress("", none, error));
    EXPECT_EQ(error, "the file is empty");
}

// A read never moves or writes anything, however damaged the file: the
// warning is said once, and the lines that read are shown.
TEST_F(ProgressStoreTest, aReadMovesNothing)
{
    fs::create_directories(state());
    std::string text = heading + "set\tclassic\t4\t6\t0\t1230\t6\t\nnonsense\nset\tgallery\t2\t3";
    harness::writeFile(state() + "/progress", text);
    std::vector<std::string> before = listing(state());
    StateStore store(state());
    testing::internal::CaptureStderr();
    PlayerProgress first = loadProgress(store);
    PlayerProgress again = loadProgress(store);
    std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_EQ(listing(state()), before);
    EXPECT_EQ(readAll(state() + "/progress"), text);
    EXPECT_EQ(first.sets["classic"].games, 4);
    EXPECT_EQ(again.sets["classic"].games, 4);
    EXPECT_EQ(first.sets.count("gallery"), 0u);
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), 1) << warnings;
    EXPECT_EQ(warnings.rfind("pellaro: " + state() + "/progress is damaged (line 3 is ", 0), 0u)
        << warnings;
    EXPECT_NE(warnings.find("2 lines do not read; the rest is kept"), std::string::npos)
        << warnings;
}

// The next write sets the damaged lines aside, each time in a new numbered
// copy: an older copy, numbered or not, is never overwritten.
TEST_F(ProgressStoreTest, damagedLinesAreSetAsideInNumberedCopies)
{
    fs::create_directories(state());
    harness::writeFile(state() + "/progress.damaged", "from an older launcher\n");
    const std::string classic = "set\tclassic\t4\t6\t0\t1230\t6\t\n";
    harness::writeFile(state() + "/progress", heading + classic + "first damage\n");
    StateStore store(state());
    auto play = [](PlayerProgress& p) { p.sets["gallery"].games++; };
    testing::internal::CaptureStderr();
    ASSERT_TRUE(updateProgress(store, play));
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("pellaro: the damaged lines are set aside in " + state() +
                        "/progress.damaged.1\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(readAll(state() + "/progress.damaged.1"), "first damage\n");
    EXPECT_EQ(readAll(state() + "/progress"),
              heading + classic + "set\tgallery\t1\t0\t0\t0\t0\t\n");

    // Damaged again, its last line cut short: a second copy.
    harness::writeFile(state() + "/progress",
                       readAll(state() + "/progress") + "set\tgallery\t7\t7\t0\t0\t7");
    testing::internal::CaptureStderr();
    ASSERT_TRUE(updateProgress(store, play));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(readAll(state() + "/progress.damaged.2"), "set\tgallery\t7\t7\t0\t0\t7\n");
    EXPECT_EQ(readAll(state() + "/progress.damaged.1"), "first damage\n");
    EXPECT_EQ(readAll(state() + "/progress.damaged"), "from an older launcher\n");
    EXPECT_EQ(readAll(state() + "/progress"),
              heading + classic + "set\tgallery\t2\t0\t0\t0\t0\t\n");
}

// A write that fails at any step leaves the old progress whole and no file
// half made beside it; the game is still shown for this session. With
// damaged lines, nothing is written until they are set aside.
TEST_F(ProgressStoreTest, aFailedWriteLeavesTheOldProgress)
{
    const std::string kept = heading + "set\tclassic\t4\t6\t0\t1230\t6\t\n";
    const std::string damaged = kept + "damaged\n";
    struct Case
    {
        const char* what;
        std::string text;
        const char* call;
        int at;
        int error;
        std::vector<std::string> left; // the files after, beside progress and lock
    } cases[] = {
        {"locking", kept, "open", 1, EROFS, {}},
        {"creating the new file", kept, "open", 2, ENOSPC, {}},
        {"writing", kept, "write", 1, ENOSPC, {}},
        {"writing", kept, "write", 1, EIO, {}},
        {"flushing", kept, "fsync", 1, EIO, {}},
        {"renaming", kept, "rename", 1, EROFS, {}},
        {"creating the copy set aside", damaged, "open", 2, ENOSPC, {}},
        {"writing the copy set aside", damaged, "write", 1, EIO, {}},
        {"placing the copy set aside", damaged, "rename", 1, EIO, {}},
        // The copy was made: the lines are twice kept, never lost.
        {"writing after the copy", damaged, "open", 3, ENOSPC, {"progress.damaged.1"}},
        {"renaming after the copy", damaged, "rename", 2, EIO, {"progress.damaged.1"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", " + c.call + " failing with " +
                     std::strerror(c.error));
        std::string where = state() + "/" + std::to_string(n++);
        fs::create_directories(where);
        harness::writeFile(where + "/progress", c.text);
        StateStore store(where);
        testing::internal::CaptureStderr();
        EXPECT_EQ(loadProgress(store).sets["classic"].games, 4);
        fileops::faults().call = c.call;
        fileops::faults().at = c.at;
        fileops::faults().error = c.error;
        bool ok = updateProgress(store, [](PlayerProgress& p) { p.sets["classic"].games++; });
        fileops::reset();
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(ok);
        EXPECT_EQ(readAll(where + "/progress"), c.text);
        std::vector<std::string> left = c.left;
        left.push_back("progress");
        if (std::string(c.what) != "locking")
            left.push_back("lock");
        std::sort(left.begin(), left.end());
        EXPECT_EQ(listing(where), left);
        if (!c.left.empty()) {
            EXPECT_EQ(readAll(where + "/" + c.left[0]), "damaged\n");
        }
        EXPECT_FALSE(store.usable);
        EXPECT_NE(store.lost.find(std::strerror(c.error)), std::string::npos) << store.lost;
        EXPECT_NE(said.find("playing on without keeping progress"), std::string::npos) << said;
        EXPECT_EQ(loadProgress(store).sets["classic"].games, 5);
    }
}

// A state directory that turns read-only during play: the launcher goes on
// showing what it read, with the games played since, and says why once.
TEST_F(ProgressStoreTest, aStateThatCannotBeWrittenStillShowsWhatWasRead)
{
    fs::create_directories(state());
    harness::writeFile(state() + "/progress",
                       heading + "last\tgallery\nset\tgallery\t2\t3\t0\t400\t3\t\n");
    StateStore store(state());
    EXPECT_EQ(loadProgress(store).sets["gallery"].games, 2);
    fileops::faults().call = "open";
    fileops::faults().times = 1000;
    fileops::faults().error = EROFS;
    testing::internal::CaptureStderr();
    EXPECT_EQ(startGameFile(store, "classic", 1), "");
    auto play = [](PlayerProgress& p) {
        p.sets["classic"].games++;
        p.lastSet = "classic";
    };
    EXPECT_FALSE(updateProgress(store, play));
    EXPECT_FALSE(updateProgress(store, play));
    std::string warnings = testing::internal::GetCapturedStderr();
    fileops::reset();
    PlayerProgress shown = loadProgress(store);
    EXPECT_EQ(shown.sets["gallery"].games, 2);
    EXPECT_EQ(shown.sets["gallery"].best, 400);
    EXPECT_EQ(shown.sets["classic"].games, 2);
    EXPECT_EQ(shown.lastSet, "classic");
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), 1) << warnings;
    EXPECT_NE(store.lost.find(std::strerror(EROFS)), std::string::npos) << store.lost;
    EXPECT_EQ(readAll(state() + "/progress"),
              heading + "last\tgallery\nset\tgallery\t2\t3\t0\t400\t3\t\n");
}

// A best game whose line was damaged and set aside is not pruned: the line
// can be mended, and the game is still there to watch.
TEST_F(ProgressStoreTest, aBestGameNamedAsideIsNotPruned)
{
    StateStore store(state());
    fs::create_directories(store.gamesDirectory());
    std::vector<std::string> names =
        harness::writeGames(store.gamesDirectory(), gameHeader("classic", 1), 30);
    harness::writeFile(state() + "/progress", heading + "set\tclassic\t4\t6\t0\t1230\t6\t" +
                                                  names[1] + "\nset\tgallery\ttwo\t3\t0\t40\t3\t" +
                                                  names[3] + "\n");
    testing::internal::CaptureStderr();
    PlayerProgress after;
    ASSERT_TRUE(updateProgress(store, [&](PlayerProgress& p) { after = p; }));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(readAll(state() + "/progress.damaged.1"),
              "set\tgallery\ttwo\t3\t0\t40\t3\t" + names[3] + "\n");
    pruneGames(store, after);
    for (int i = 0; i < 30; i++)
        EXPECT_EQ(fs::exists(store.gamesDirectory() + "/" + names[i]), i == 1 || i == 3 || i >= 10)
            << names[i];
}

// A progress file past the limit never stops the games being kept: a read
// moves nothing and says so once; the next write sets the whole file aside
// in the next free numbered copy, never over one, and starts afresh; and
// while a copy too large to read is there, no game is pruned, as it may
// name any of them.
TEST_F(ProgressStoreTest, anOversizedFileIsSetAsideWholeAndProgressStartsAfresh)
{
    const std::string fresh = heading + "last\tclassic\nset\tclassic\t1\t0\t0\t0\t0\t\n";
    struct Case
    {
        const char* name;
        std::size_t size;                // the progress file's
        std::vector<std::string> before; // copies set aside already
        std::string aside;               // where the file goes, "" when it reads
    };
    const std::size_t limit = 4u << 20;
    const std::vector<Case> cases = {
        {"one byte over", limit + 1, {}, "progress.damaged.1"},
        {"far over, a copy there", limit * 3, {"progress.damaged.1"}, "progress.damaged.2"},
        {"at the limit exactly", limit, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(state());
        StateStore store(state());
        fs::create_directories(store.gamesDirectory());
        std::vector<std::string> games =
            harness::writeGames(store.gamesDirectory(), gameHeader("classic", 1), 25);
        // Valid lines, then padding: what reads at the limit is kept.
        std::string big = heading + "set\tgallery\t2\t3\t0\t400\t3\t\n";
        big += std::string(c.size - big.size() - 1, '#') + "\n";
        harness::writeFile(state() + "/progress", big);
        for (const std::string& name : c.before)
            harness::writeFile(state() + "/" + name, "older damage\n");
        std::vector<std::string> listed = listing(state());

        testing::internal::CaptureStderr();
        PlayerProgress read = loadProgress(store);
        loadProgress(store);
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(listing(state()), listed);
        EXPECT_TRUE(store.usable);
        auto play = [](PlayerProgress& p) {
            p.sets["classic"].games++;
            p.lastSet = "classic";
        };
        testing::internal::CaptureStderr();
        ASSERT_TRUE(updateProgress(store, play));
        std::string written = testing::internal::GetCapturedStderr();
        EXPECT_EQ(written.find("playing on without"), std::string::npos) << written;
        for (const std::string& name : c.before)
            EXPECT_EQ(readAll(state() + "/" + name), "older damage\n");
        PlayerProgress after = loadProgress(store);
        pruneGames(store, after);
        std::size_t left = listing(store.gamesDirectory()).size();
        if (c.aside.empty()) {
            EXPECT_EQ(read.sets["gallery"].games, 2);
            EXPECT_EQ(said.find("larger"), std::string::npos) << said;
            EXPECT_EQ(after.sets["gallery"].games, 2);
            EXPECT_EQ(after.sets["classic"].games, 1);
            EXPECT_EQ(left, 20u);
            continue;
        }
        EXPECT_TRUE(read.sets.empty());
        EXPECT_EQ(said, "pellaro: " + state() +
                            "/progress is larger than 4194304 bytes: it is "
                            "not read, and is set aside whole when progress is next kept\n");
        EXPECT_EQ(written, "pellaro: " + state() +
                               "/progress is larger than 4194304 bytes: it "
                               "is set aside whole in " +
                               state() + "/" + c.aside + ", and progress starts afresh\n");
        EXPECT_EQ(readAll(state() + "/" + c.aside), big);
        EXPECT_EQ(readAll(state() + "/progress"), fresh);
        // The next game is kept as any other.
        ASSERT_TRUE(updateProgress(store, play));
        EXPECT_EQ(loadProgress(store).sets["classic"].games, 2);
        EXPECT_EQ(left, games.size());
    }
}

// A link named progress or lock in the state directory is refused, with the
// reason: the file it points to is neither read, written, created nor
// replaced, and the link stays a link.
TEST_F(ProgressStoreTest, linksInTheStateAreRefusedAndNothingIsWrittenThroughThem)
{
    const std::string theirs = heading + "set\tclassic\t4\t6\t0\t1230\t6\t\n";
    struct Case
    {
        const char* name;
        const char* link; // the name in the state directory that is a link
        bool targetThere; // whether what it points to exists
    };
    const Case cases[] = {
        {"progress to a file", "progress", true},
        {"progress dangling", "progress", false},
        {"lock to a file", "lock", true},
        {"lock dangling", "lock", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir + "/elsewhere");
        fs::remove_all(state());
        fs::create_directories(state());
        fs::create_directories(dir + "/elsewhere");
        std::string target = dir + "/elsewhere/target";
        if (c.targetThere)
            harness::writeFile(target, theirs);
        fs::create_symlink(target, state() + "/" + c.link);
        StateStore store(state());
        testing::internal::CaptureStderr();
        PlayerProgress read = loadProgress(store);
        bool kept = updateProgress(store, [](PlayerProgress& p) { p.sets["gallery"].games++; });
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(kept);
        EXPECT_FALSE(store.usable);
        EXPECT_EQ(read.sets.count("classic"), 0u);
        std::string refused = std::string(c.link) == "progress"
                                  ? state() + "/progress is a symbolic link"
                                  : "cannot lock " + state() + "/lock: it is a symbolic link";
        EXPECT_EQ(said, "pellaro: " + refused +
                            ", which is neither followed nor replaced; playing on without "
                            "keeping progress or games\n");
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(state() + "/" + c.link)));
        if (c.targetThere)
            EXPECT_EQ(readAll(target), theirs);
        else
            EXPECT_FALSE(fs::exists(target));
        EXPECT_EQ(listing(dir + "/elsewhere").size(), c.targetThere ? 1u : 0u);
    }
}

// Two games started in the same second by launchers with the same process
// number (each in its own PID namespace) get two files.
TEST_F(ProgressStoreTest, gamesOfOneSecondGetTheirOwnFiles)
{
    StateStore store(state());
    fs::create_directories(store.gamesDirectory());
    // The names this second and the next would take, taken already.
    std::set<std::string> taken;
    std::time_t now = std::time(nullptr);
    for (std::time_t t = now; t <= now + 1; t++) {
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&t));
        std::string name = std::string(stamp) + "-" + std::to_string(getpid()) + ".replay";
        harness::writeFile(store.gamesDirectory() + "/" + name, "another launcher's\n");
        taken.insert(name);
    }
    std::set<std::string> made;
    for (int i = 0; i < 3; i++) {
        std::string path = startGameFile(store, "classic", 1);
        ASSERT_FALSE(path.empty());
        std::string name = fs::path(path).filename().string();
        EXPECT_EQ(taken.count(name), 0u) << name;
        EXPECT_TRUE(made.insert(name).second) << name;
        EXPECT_EQ(readAll(path), gameHeader("classic", 1));
    }
    EXPECT_TRUE(store.usable);
    for (const std::string& name : taken)
        EXPECT_EQ(readAll(store.gamesDirectory() + "/" + name), "another launcher's\n");
}

// ---------------------------------------------------------------- randomized

namespace {

// Keys as the launcher makes them, with the bytes that used to break a line.
const std::vector<std::string> randomKeys = {
    "classic",  "gallery", "dir:/home/a\tpack", "dir:/home/new\nline", "dir:/home/back\\slash",
    "dir:/x\\t"};

std::string escaped(const std::string& key)
{
    std::string out;
    for (char c : key)
        out += c == '\\' ? "\\\\" : c == '\t' ? "\\t" : c == '\n' ? "\\n" : std::string(1, c);
    return out;
}

// A field as the format's rule reads it: \\, \t, \n and \r are escapes, any
// other backslash is itself.
std::string unescaped(const std::string& field)
{
    std::string out;
    for (std::size_t i = 0; i < field.size(); i++) {
        std::string pair = field.substr(i, 2);
        if (pair == "\\\\" || pair == "\\t" || pair == "\\n" || pair == "\\r") {
            out += pair == "\\t" ? '\t' : pair == "\\n" ? '\n' : pair == "\\r" ? '\r' : '\\';
            i++;
        } else {
            out += field[i];
        }
    }
    return out;
}

// What the test knows of a set's games: at least min, at most max. Unknown
// once damage has hit its line, until the next read tells.
struct Known
{
    int min = 0;
    int max = 0;
    bool unknown = false;
};

struct RandomRun
{
    std::mt19937 random;
    std::string directory;
    std::map<std::string, Known> model;

    int below(int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); }
    const std::string& anyKey() { return randomKeys[below(int(randomKeys.size()))]; }

    GameOutcome anyOutcome()
    {
        GameOutcome outcome;
        outcome.ending = below(2) ? GameEnding::outOfLives : GameEnding::quit;
        outcome.levelReached = 1 + below(10);
        outcome.levelsCleared = outcome.levelReached - 1;
        outcome.score = below(5000);
        outcome.lives = 0;
        outcome.frames = below(100000);
        return outcome;
    }

    bool play(StateStore& store, const std::string& key, const GameOutcome& outcome)
    {
        return updateProgress(store, [&](PlayerProgress& p) {
            addGame(p.sets[key], outcome, 1,
                    "20261213-101010-" + std::to_string(getpid()) + ".replay");
            p.lastSet = key;
        });
    }

    PlayerProgress read()
    {
        StateStore store(directory);
        return loadProgress(store);
    }

    // No result lost: each set's games within what the test knows.
    void check(const char* after)
    {
        PlayerProgress progress = read();
        for (auto& [key, known] : model) {
            auto found = progress.sets.find(key);
            int games = found == progress.sets.end() ? 0 : found->second.games;
            if (known.unknown) {
                known = {games, games, false};
                continue;
            }
            EXPECT_TRUE(games >= known.min && games <= known.max)
                << after << ": " << escaped(key) << " has " << games << " games, not " << known.min
                << " to " << known.max;
        }
    }

    void oneGame()
    {
        StateStore store(directory);
        const std::string& key = anyKey();
        EXPECT_TRUE(play(store, key, anyOutcome()));
        model[key].min++;
        model[key].max++;
    }

    // Two or three launchers at once, each with its own games.
    void concurrent()
    {
        int launchers = 2 + below(2);
        std::vector<std::vector<std::string>> plans(launchers);
        for (auto& plan : plans)
            for (int i = 3 + below(6); i > 0; i--)
                plan.push_back(anyKey());
        std::vector<pid_t> children;
        for (const auto& plan : plans) {
            pid_t child = fork();
            if (child == 0) {
                StateStore store(directory);
                bool ok = true;
                for (const std::string& key : plan)
                    ok = play(store, key, anyOutcome()) && ok;
                _exit(ok ? 0 : 1);
            }
            ASSERT_GT(child, 0);
            children.push_back(child);
        }
        for (pid_t child : children) {
            int status = 0;
            waitpid(child, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        for (const auto& plan : plans)
            for (const std::string& key : plan) {
                model[key].min++;
                model[key].max++;
            }
    }

    // A launcher killed at a random point: it plays a game each time it is
    // told to, and is killed somewhere in the game after the ones it said
    // were kept.
    void killed()
    {
        const std::string key = anyKey();
        const int games = 20;
        int kept = below(games + 1);
        int go[2], done[2];
        ASSERT_EQ(pipe(go), 0);
        ASSERT_EQ(pipe(done), 0);
        pid_t child = fork();
        if (child == 0) {
            close(go[1]);
            close(done[0]);
            StateStore store(directory);
            char byte;
            while (::read(go[0], &byte, 1) == 1)
                if (!play(store, key, anyOutcome()) || ::write(done[1], "k", 1) != 1)
                    _exit(1);
            _exit(0);
        }
        ASSERT_GT(child, 0);
        close(go[0]);
        close(done[1]);
        char byte;
        int said = 0;
        for (int i = 0; i < kept; i++)
            if (::write(go[1], "g", 1) == 1 && ::read(done[0], &byte, 1) == 1)
                said++;
        if (kept < games && ::write(go[1], "g", 1) == 1) {
            // A few microseconds into the next game, or none.
            volatile unsigned spin = 0;
            for (int i = below(300000); i > 0; i--)
                spin = spin + 1;
        }
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        close(go[1]);
        close(done[0]);
        EXPECT_EQ(said, kept);
        model[key].min += kept;
        model[key].max += std::min(games, kept + 1);
    }

    std::string damage(const std::string& text)
    {
        std::string out = text;
        switch (below(3)) {
        case 0: // cut short
            out.resize(out.empty() ? 0 : below(int(out.size())));
            break;
        case 1: { // a line of garbage
            std::string garbage;
            do {
                garbage.clear();
                for (int i = 1 + below(40); i > 0; i--) {
                    char c = static_cast<char>(below(256));
                    garbage += c == '\n' ? '\t' : c;
                }
            } while (garbage.rfind("set\t", 0) == 0 || garbage.rfind("last\t", 0) == 0);
            std::vector<std::size_t> starts = {0};
            for (std::size_t i = 0; i < out.size(); i++)
                if (out[i] == '\n')
                    starts.push_back(i + 1);
            out.insert(starts[below(int(starts.size()))], garbage + "\n");
            break;
        }
        default: // bytes flipped
            for (int i = 1 + below(3); i > 0 && !out.empty(); i--)
                out[below(int(out.size()))] = static_cast<char>(below(256));
        }
        return out;
    }

    // Damage, then a game: the lines damage left whole keep their results,
    // and every line that does not read is in a numbered copy.
    void damaged()
    {
        std::string path = directory + "/progress";
        std::string before = readAll(path);
        std::string after = damage(before);
        harness::writeFile(path, after);
        std::vector<std::string> wasLines = linesOf(before);
        std::vector<std::string> nowLines = linesOf(after);
        bool endsWhole = after.empty() || after.back() == '\n';
        for (auto& [key, known] : model) {
            std::string prefix = "set\t" + escaped(key) + "\t";
            std::string was;
            for (const std::string& line : wasLines)
                if (line.rfind(prefix, 0) == 0)
                    was = line;
            int found = 0;
            bool whole = false;
            for (std::size_t i = 0; i < nowLines.size(); i++)
                if (nowLines[i].rfind(prefix, 0) == 0) {
                    found++;
                    whole = nowLines[i] == was && (i + 1 < nowLines.size() || endsWhole);
                }
            if (was.empty() ? found != 0 : found != 1 || !whole)
                known.unknown = true;
        }
        const std::string& key = anyKey();
        StateStore store(directory);
        EXPECT_TRUE(play(store, key, anyOutcome()));
        model[key].min++;
        model[key].max++;

        std::multiset<std::string> aside = linesSetAside(directory);
        PlayerProgress now = read();
        for (std::size_t i = 0; i < nowLines.size(); i++) {
            const std::string& line = nowLines[i];
            if (line + "\n" == heading || line.rfind("last\t", 0) == 0 || aside.count(line))
                continue;
            // Not set aside: then it read, and its set is in the progress.
            std::size_t tab = line.find('\t', 4);
            bool whole = i + 1 < nowLines.size() || endsWhole;
            EXPECT_TRUE(whole && line.rfind("set\t", 0) == 0 && tab != std::string::npos &&
                        now.sets.count(unescaped(line.substr(4, tab - 4))))
                << "a damaged line neither kept nor set aside: " << escaped(line);
        }
    }

    // The state directory read-only for a while: games are not kept, what
    // was kept is still read.
    void readOnlySpell()
    {
        fileops::faults().call = "open";
        fileops::faults().times = 1 << 30;
        fileops::faults().error = EROFS;
        StateStore store(directory);
        loadProgress(store);
        EXPECT_EQ(startGameFile(store, anyKey(), 1), "");
        EXPECT_FALSE(play(store, anyKey(), anyOutcome()));
        fileops::reset();
    }

    void forget()
    {
        const std::string& key = anyKey();
        StateStore store(directory);
        EXPECT_TRUE(updateProgress(store, [&](PlayerProgress& p) { p.sets.erase(key); }));
        model[key] = Known();
    }

    void run(int rounds)
    {
        fs::create_directories(directory);
        for (int round = 0; round < rounds && !testing::Test::HasFailure(); round++) {
            SCOPED_TRACE("round " + std::to_string(round));
            // A read moves and writes nothing.
            std::vector<std::string> names = listing(directory);
            std::string text = readAll(directory + "/progress");
            read();
            EXPECT_EQ(listing(directory), names);
            EXPECT_EQ(readAll(directory + "/progress"), text);

            int action = below(100);
            const char* what = action < 30   ? "a game"
                               : action < 45 ? "launchers at once"
                               : action < 60 ? "a launcher killed"
                               : action < 85 ? "damage"
                               : action < 95 ? "a read-only spell"
                                             : "forgetting a set";
            if (action < 30)
                oneGame();
            else if (action < 45)
                concurrent();
            else if (action < 60)
                killed();
            else if (action < 85)
                damaged();
            else if (action < 95)
                readOnlySpell();
            else
                forget();
            check(what);
        }
    }
};

unsigned long fromEnvironment(const char* name, unsigned long otherwise)
{
    const char* value = std::getenv(name);
    return value && *value ? std::strtoul(value, nullptr, 10) : otherwise;
}

} // namespace

// Random games, damage, launchers at once, kills and read-only spells: no
// recorded result is lost but by forgetting. PELLARO_PROGRESS_SEED and
// PELLARO_PROGRESS_ROUNDS choose another run (docs/tests.md).
TEST_F(ProgressStoreTest, randomDamageLosesNoRecordedResult)
{
    struct Run
    {
        unsigned long seed;
        int rounds;
    };
    std::vector<Run> runs = {
        {fromEnvironment("PELLARO_PROGRESS_SEED", 29),
         static_cast<int>(fromEnvironment("PELLARO_PROGRESS_ROUNDS", 150))},
    };
    testing::internal::CaptureStderr();
    for (const Run& r : runs) {
        SCOPED_TRACE("PELLARO_PROGRESS_SEED=" + std::to_string(r.seed) +
                     " PELLARO_PROGRESS_ROUNDS=" + std::to_string(r.rounds));
        RandomRun run;
        run.random.seed(r.seed);
        run.directory = state() + "/" + std::to_string(r.seed);
        run.run(r.rounds);
    }
    testing::internal::GetCapturedStderr();
}
