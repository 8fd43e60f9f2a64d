// The file layer under every program: what it refuses to read, how it writes
// whole files when calls fail, where it keeps things, and what it prints.
#include "fileops.h"
#include "files.h"
#include "harness.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Fixture for the file-layer tests; its TearDown clears any injected fault so one test's Faults
// cannot fail another test's calls.
class FilesTest : public harness::ScratchTest
{
  protected:
    void TearDown() override
    {
        // Faults are cleared before the base TearDown, so whatever it does runs without injected
        // failures.
        fileops::reset();
        ScratchTest::TearDown();
    }
    static void put(const std::string& path, const std::string& content)
    {
        std::ofstream(path, std::ios::binary) << content;
    }
    static std::string get(const std::string& path)
    {
        std::string bytes, error;
        // Reads through readRegular with a cap of 1 << 20 bytes; a refusal fails the test, naming
        // the path and the reason.
        EXPECT_TRUE(files::readRegular(path, 1 << 20, bytes, error)) << path << ": " << error;
        return bytes;
    }
    // Every name in the directory, hidden ones included.
    static std::map<std::string, std::string> listing(const std::string& dir = ".")
    {
        std::map<std::string, std::string> names;
        // is_regular_file follows links, hence the is_symlink test: links and other non-regular
        // entries are listed by name with empty content and never read through.
        for (const auto& entry : fs::directory_iterator(dir))
            names[entry.path().filename().string()] =
                entry.is_regular_file() && !entry.is_symlink() ? get(entry.path().string()) : "";
        return names;
    }
};

// ---------------------------------------------------------------- reading

struct ReadCase
{
    const char* what;
    const char* path; // made by makeReadFixtures
    // Passed to readRegular to choose whether a link is followed or refused.
    files::Links links;
    bool read;
    const char* error; // part of the reason, when refused
};

// By name, for gtest: printed byte by byte, padding would be read unset.
void PrintTo(const ReadCase& c, std::ostream* out)
{
    *out << c.what;
}

// One example of each kind of path the table reads, made in the current directory: plain.txt holds
// exactly 12 bytes and big.txt 13, one past the limit of 12 the test passes.
void makeReadFixtures()
{
    std::ofstream("plain.txt") << "twelve bytes";
    std::ofstream("private.txt") << "secret";
    symlink("private.txt", "link.txt");
    // Points at a name that is never made, so only the link itself exists.
    symlink("nowhere.txt", "dangling.txt");
    mkfifo("fifo.txt", 0644);
    fs::create_directory("dir.txt");
    std::ofstream("big.txt") << std::string(13, 'x');
}

class ReadTable : public FilesTest, public ::testing::WithParamInterface<ReadCase>
{
};

TEST_P(ReadTable, readsOnlyRegularFilesWithinTheLimit)
{
    makeReadFixtures();
    const ReadCase& c = GetParam();
    // bytes starts non-empty so a refusal must be seen to clear it rather than leave old data
    // behind.
    std::string bytes = "left from before", error;
    // A FIFO with no writer would block a plain open and read for ever.
    bool read = files::readRegular(c.path, 12, bytes, error, c.links);
    EXPECT_EQ(read, c.read) << c.what << ": " << error;
    if (c.read)
        EXPECT_FALSE(bytes.empty()) << c.what;
    else {
        EXPECT_TRUE(bytes.empty()) << c.what;
        // Each row gives a fragment of the reason, so the wording around it may change.
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    }
}

// A dangling link with links refused fails as a link, before its missing target matters; /dev/zero
// is a device that exists on any Linux system.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadTable,
    ::testing::Values(
        ReadCase{"a file at the limit", "plain.txt", files::Links::refuse, true, ""},
        ReadCase{"a link where links are refused", "link.txt", files::Links::refuse, false,
                 "is a link"},
        ReadCase{"a link where links are followed", "link.txt", files::Links::follow, true, ""},
        ReadCase{"a dangling link", "dangling.txt", files::Links::refuse, false, "is a link"},
        ReadCase{"no file", "missing.txt", files::Links::follow, false, "no such file"},
        ReadCase{"a FIFO", "fifo.txt", files::Links::follow, false, "not a regular file"},
        ReadCase{"a device", "/dev/zero", files::Links::follow, false, "not a regular file"},
        ReadCase{"a directory", "dir.txt", files::Links::follow, false, "is a directory"},
        ReadCase{"one byte past the limit", "big.txt", files::Links::follow, false,
                 "larger than 12 bytes"}));

// /proc files say they are empty and are not: the read itself keeps the limit.
TEST_F(FilesTest, aFileLargerThanItsSizeSaysIsStillCutAtTheLimit)
{
    std::string bytes, error;
    // 16 bytes is well below the length of the maps listing, so a refusal shows the read counting
    // bytes itself.
    EXPECT_FALSE(files::readRegular("/proc/self/maps", 16, bytes, error));
    EXPECT_NE(error.find("larger than 16 bytes"), std::string::npos) << error;
    // Even when cut off, nothing read so far is handed back.
    EXPECT_TRUE(bytes.empty());
}

// ---------------------------------------------------------------- writing

struct WriteFault
{
    // call is a Faults call kind, at the matching call that fails, error the errno given, and
    // message a fragment expected in the error.
    const char* call;
    int at;
    int error;
    const char* message;
};

void PrintTo(const WriteFault& c, std::ostream* out)
{
    *out << c.call << " " << c.at << " " << c.error;
}

class WriteFaults : public FilesTest, public ::testing::WithParamInterface<WriteFault>
{
};

// Whatever call fails, the old file stays whole and no temporary is left.
TEST_P(WriteFaults, aFailedWriteLeavesTheOldFileAndNothingElse)
{
    put("progress", "old content\n");
    // times stays at its default of 1, so only the at-th call of that kind fails.
    fileops::faults().call = GetParam().call;
    fileops::faults().at = GetParam().at;
    fileops::faults().error = GetParam().error;
    std::string error;
    // A large body unlike the old content, so any trace of a partial replacement would show in the
    // listing.
    EXPECT_FALSE(files::writeAtomic(".", "progress", std::string(100000, 'n'), error));
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
    // The listing must hold exactly the old file: any leftover temporary, hidden or not, would add
    // a name.
    std::map<std::string, std::string> expected = {{"progress", "old content\n"}};
    EXPECT_EQ(listing(), expected);

    // With faults cleared the same call must succeed, showing the failure left nothing in the way
    // of the next save.
    fileops::reset();
    ASSERT_TRUE(files::writeAtomic(".", "progress", "new\n", error)) << error;
    expected = {{"progress", "new\n"}};
    EXPECT_EQ(listing(), expected);
}

// Each row fails the first call of one kind; open faults hit only creating opens, and rename
// covers renameat2 too. The EXDEV row checks only the step, not the errno text.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteFaults,
    ::testing::Values(WriteFault{"open", 1, EROFS,
                                 "creating a temporary file: Read-only file system"},
                      WriteFault{"open", 1, EACCES, "creating a temporary file: Permission denied"},
                      WriteFault{"write", 1, ENOSPC, "writing: No space left on device"},
                      WriteFault{"write", 1, EIO, "writing: Input/output error"},
                      WriteFault{"fsync", 1, EIO, "flushing to disk: Input/output error"},
                      WriteFault{"fsync", 1, ENOSPC, "flushing to disk: No space left on device"},
                      WriteFault{"rename", 1, EXDEV, "replacing the file"},
                      WriteFault{"rename", 1, EACCES, "replacing the file: Permission denied"}));

// A write cut short by a signal is tried again.
TEST_F(FilesTest, aWriteInterruptedBySignalsGoesOn)
{
    fileops::faults().call = "write";
    fileops::faults().error = EINTR;
    // With at 1 and times 3 the first three writes fail with EINTR and the fourth goes through, so
    // writeAtomic has to retry at least three times.
    fileops::faults().times = 3;
    std::string error;
    ASSERT_TRUE(files::writeAtomic(".", "state", "all of it", error)) << error;
    // The whole content arrives, so the retries neither dropped nor repeated bytes.
    EXPECT_EQ(get("state"), "all of it");
}

TEST_F(FilesTest, aReplacedFileKeepsItsModeAndANewOneTakesTheUmask)
{
    put("mine", "old");
    // 0600 is not what a 022 umask gives a new file (0644), so keeping it shows the mode was
    // carried over from the old file.
    chmod("mine", 0600);
    std::string error;
    ASSERT_TRUE(files::writeAtomic(".", "mine", "new", error)) << error;
    struct stat status;
    ASSERT_EQ(stat("mine", &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);

    // A 027 umask on a base of 0666 gives 0640; the old mask is put back before any assertion can
    // return early and leave it changed.
    mode_t old = umask(027);
    bool written = files::writeAtomic(".", "fresh", "new", error);
    umask(old);
    ASSERT_TRUE(written) << error;
    ASSERT_EQ(stat("fresh", &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

// Only a regular file is replaced: a link planted at the target, a device,
// a FIFO or a directory is refused and left as it was, and nothing is
// written through a link.
TEST_F(FilesTest, onlyARegularFileIsReplaced)
{
    // victim is what the planted link points at; it must keep its content, showing nothing was
    // written through the link.
    put("victim", "keep me");
    symlink("victim", "link");
    mkfifo("fifo", 0600);
    fs::create_directory("directory");
    struct Case
    {
        const char* name;
        const char* kind;
        // Checked after the refused write, to show the entry still has its kind.
        std::function<bool()> stillThere;
    };
    const Case cases[] = {
        {"link", "a link", [] { return fs::is_symlink("link"); }},
        {"fifo", "a FIFO", [] { return fs::is_fifo("fifo"); }},
        {"directory", "a directory", [] { return fs::is_directory("directory"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(files::writeAtomic(".", c.name, "archive", error));
        // The whole message is compared, so the kind must be named exactly as the case gives it.
        EXPECT_EQ(error, std::string("it is ") + c.kind + ", which is left as it is");
        EXPECT_TRUE(c.stillThere());
    }
    EXPECT_EQ(get("victim"), "keep me");
    // A device, where one can be made: /dev/null stands in for it.
    std::string error;
    // A character device is refused by kind; the stat after it confirms /dev/null was not
    // replaced.
    EXPECT_FALSE(files::writeAtomic("/dev", "null", "archive", error));
    EXPECT_EQ(error, "it is a device, which is left as it is");
    struct stat null;
    ASSERT_EQ(stat("/dev/null", &null), 0);
    EXPECT_TRUE(S_ISCHR(null.st_mode));
    // Nothing was left beside them.
    for (const auto& entry : fs::directory_iterator("."))
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
}

struct CreateCase
{
    const char* what;
    const char* renameError; // the rename flags refused with this, or none
    bool existing;           // something at the name already
    // Whether createAtomic is expected to succeed.
    bool created;
};

void PrintTo(const CreateCase& c, std::ostream* out)
{
    *out << c.what;
}

class CreateTable : public FilesTest, public ::testing::WithParamInterface<CreateCase>
{
};

// A name that exists is never replaced, whether or not the file system
// takes the rename flags (FUSE, NFS and CIFS answer EINVAL).
TEST_P(CreateTable, createsOnlyWhereNothingIs)
{
    const CreateCase& c = GetParam();
    // A dangling link is enough to take the name, though nothing exists at its target.
    if (c.existing)
        symlink("nowhere", "new.txt");
    // Only whether renameError is set matters: the first rename, or renameat2, then fails with
    // EINVAL, as a file system without the flags answers.
    if (c.renameError) {
        fileops::faults().call = "rename";
        fileops::faults().error = EINVAL;
    }
    std::string error;
    EXPECT_EQ(files::createAtomic(".", "new.txt", "made", error), c.created) << c.what << error;
    if (c.created) {
        EXPECT_EQ(get("new.txt"), "made") << c.what;
    } else {
        // The link is still there, so the refusal left the existing entry untouched.
        EXPECT_TRUE(fs::is_symlink("new.txt")) << c.what;
        EXPECT_NE(error.find("exists already"), std::string::npos) << c.what << ": " << error;
    }
    // Exactly one name is left either way: the new file, or the link that blocked it.
    EXPECT_EQ(listing().size(), 1u) << c.what << ": a temporary file was left";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CreateTable,
    ::testing::Values(CreateCase{"a free name", nullptr, false, true},
                      CreateCase{"a taken name", nullptr, true, false},
                      CreateCase{"a free name, flags refused", "EINVAL", false, true},
                      CreateCase{"a taken name, flags refused", "EINVAL", true, false}));

struct RenameCase
{
    const char* what;
    bool flagsRefused;
    bool targetThere;
    // Whether an existing target may be replaced; when one is there, the two directories are
    // exchanged.
    bool replace;
    bool renamed;
};

void PrintTo(const RenameCase& c, std::ostream* out)
{
    *out << c.what;
}

class RenameTable : public FilesTest, public ::testing::WithParamInterface<RenameCase>
{
};

TEST_P(RenameTable, aDirectoryIsRenamedOrExchangedAsAsked)
{
    const RenameCase& c = GetParam();
    // staged holds the new version; set, when made, holds the old one.
    fs::create_directory("staged");
    put("staged/level1.txt", "new");
    if (c.targetThere) {
        fs::create_directory("set");
        put("set/level1.txt", "old");
    }
    if (c.flagsRefused) {
        fileops::faults().call = "rename";
        fileops::faults().error = EINVAL;
    }
    std::string error;
    // .lock is passed to renameDirectory as a name, and the final check allows it beside the two
    // directories.
    EXPECT_EQ(files::renameDirectory("staged", "set", c.replace, ".lock", error), c.renamed)
        << c.what << ": " << error;
    if (c.renamed) {
        EXPECT_EQ(get("set/level1.txt"), "new") << c.what;
        // An exchange leaves the old set where the staged one was, for the
        // caller to remove.
        if (c.targetThere)
            EXPECT_EQ(get("staged/level1.txt"), "old") << c.what;
        else
            EXPECT_FALSE(fs::exists("staged")) << c.what;
    } else {
        // A refused rename reports exactly "exists" and leaves both directories as they were.
        EXPECT_EQ(error, "exists") << c.what;
        EXPECT_EQ(get("set/level1.txt"), "old") << c.what;
        EXPECT_EQ(get("staged/level1.txt"), "new") << c.what;
    }
    // No other name may remain, such as a temporary made on the way.
    for (const auto& [name, content] : listing())
        EXPECT_TRUE(name == "set" || name == "staged" || name == ".lock") << c.what << ": " << name;
}

// The rows with flags refused expect the same outcomes as those without, though the first rename
// call fails with EINVAL.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenameTable,
    ::testing::Values(RenameCase{"to a free name", false, false, false, true},
                      RenameCase{"to a taken name", false, true, false, false},
                      RenameCase{"replacing", false, true, true, true},
                      RenameCase{"replacing nothing", false, false, true, true},
                      RenameCase{"to a free name, flags refused", true, false, false, true},
                      RenameCase{"to a taken name, flags refused", true, true, false, false},
                      RenameCase{"replacing, flags refused", true, true, true, true},
                      RenameCase{"replacing nothing, flags refused", true, false, true, true}));

// ---------------------------------------------------------------- places

struct PlaceCase
{
    const char* variable; // nullptr: unset
    const char* home;     // nullptr: unset
    const char* place;    // nullptr: refused
};

void PrintTo(const PlaceCase& c, std::ostream* out)
{
    *out << (c.variable ? c.variable : "(unset)") << " " << (c.home ? c.home : "(unset)");
}

class PlaceTable : public FilesTest, public ::testing::WithParamInterface<PlaceCase>
{
  protected:
    // Saves both variables, with unset ones as nullopt, so TearDown can restore what each case
    // changes.
    void SetUp() override
    {
        FilesTest::SetUp();
        for (const char* name : {"XDG_DATA_HOME", "HOME"}) {
            const char* value = std::getenv(name);
            saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
        }
    }
    void TearDown() override
    {
        for (const auto& [name, value] : saved)
            value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
        FilesTest::TearDown();
    }
    std::map<std::string, std::optional<std::string>> saved;
};

TEST_P(PlaceTable, neverRelativeNorTheRootsOwn)
{
    const PlaceCase& c = GetParam();
    c.variable ? setenv("XDG_DATA_HOME", c.variable, 1) : unsetenv("XDG_DATA_HOME");
    c.home ? setenv("HOME", c.home, 1) : unsetenv("HOME");
    std::string dir = "unchanged", error;
    // The variable name and the fallback under $HOME are passed in, so the same rules serve other
    // XDG places.
    bool found = files::xdgPlace("XDG_DATA_HOME", ".local/share", dir, error);
    if (c.place) {
        EXPECT_TRUE(found) << error;
        EXPECT_EQ(dir, c.place);
    } else {
        EXPECT_FALSE(found) << dir;
        EXPECT_EQ(error, "neither $XDG_DATA_HOME nor $HOME is an absolute path");
    }
}

// An empty or relative $XDG_DATA_HOME falls back to $HOME plus .local/share, and an empty or
// relative $HOME is refused as well; a $HOME of / gives no doubled slash.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlaceTable,
    ::testing::Values(PlaceCase{"/data", "/home/ann", "/data/pellaro"},
                      PlaceCase{nullptr, "/home/ann", "/home/ann/.local/share/pellaro"},
                      PlaceCase{"", "/home/ann", "/home/ann/.local/share/pellaro"},
                      PlaceCase{"data", "/home/ann", "/home/ann/.local/share/pellaro"},
                      PlaceCase{nullptr, nullptr, nullptr}, PlaceCase{"", "", nullptr},
                      PlaceCase{"data", "home", nullptr},
                      PlaceCase{nullptr, "/", "/.local/share/pellaro"}));

// ---------------------------------------------------------------- printing

struct PrintCase
{
    const char* what;
    std::string text;
    // Counted in characters, not bytes: see the last row.
    std::size_t limit;
    std::string shown;
};

void PrintTo(const PrintCase& c, std::ostream* out)
{
    *out << c.what;
}

// No fixture: printable works on strings alone, with no files or faults involved.
class PrintTable : public ::testing::TestWithParam<PrintCase>
{
};

TEST_P(PrintTable, textFromFilesCannotDriveTheTerminal)
{
    EXPECT_EQ(files::printable(GetParam().text, GetParam().limit), GetParam().shown)
        << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrintTable,
    ::testing::Values(
        PrintCase{"plain text", "Brick works", 200, "Brick works"},
        PrintCase{"accents in UTF-8", "Caf\xc3\xa9 \xe2\x98\x85", 200, "Caf\xc3\xa9 \xe2\x98\x85"},
        PrintCase{"a window title", "\x1b]0;owned\x07", 200, "\\x1b]0;owned\\x07"},
        PrintCase{"clearing the screen", "\x1b[2J\x1b[H", 200, "\\x1b[2J\\x1b[H"},
        PrintCase{"a hyperlink", "\x1b]8;;http://x\x1b\\y", 200, "\\x1b]8;;http://x\\x1b\\y"},
        PrintCase{"a C1 control in UTF-8",
                  "a\xc2\x9b"
                  "2J",
                  200, "a\\u009b2J"},
        PrintCase{"a bidirectional override",
                  "a\xe2\x80\xae"
                  "b",
                  200, "a\\u202eb"},
        PrintCase{"a line break and a tab", "one\ntwo\tthree\r", 200, "one\\ntwo\\tthree\\r"},
        PrintCase{"Latin-1, not UTF-8", "Caf\xe9", 200, "Caf\\xe9"},
        PrintCase{"an overlong encoding of '/'", "\xc0\xaf", 200, "\\xc0\\xaf"},
        PrintCase{"a cut line", std::string(1 << 20, 'a'), 5, "aaaaa\xe2\x80\xa6"},
        PrintCase{"exactly the limit", "abcde", 5, "abcde"},
        PrintCase{"a cut between characters", "\xc3\xa9\xc3\xa9\xc3\xa9", 2,
                  "\xc3\xa9\xc3\xa9\xe2\x80\xa6"}));

} // namespace
