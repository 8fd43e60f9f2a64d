// The chain of levels that the editor works on: painting, titles, undo and
// redo, inserting and deleting with renumbering, read-only files, and saves
// that change only what changed and lose nothing when they fail.
#include "chain.h"
#include "fileops.h"
#include "harness.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

using Files = std::map<std::string, std::string>;

// Every file in the directory with its bytes.
Files filesIn(const std::string& dir = ".")
{
    // Keyed by bare file name, so the sorted map compares to an expected Files regardless of
    // listing order; since the whole directory is read, any leftover temporary or .orig file makes
    // an equality check fail.
    Files out;
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        out[entry.path().filename().string()] = bytes.str();
    }
    return out;
}

// Builds level text in the format the tests expect on disk: title, the row count taken as the
// number of '\n' in rows, the rows, then the follow-on flag. For example, level("Three", "  3\n",
// '0') gives "Three\n1\n  3\n0\n". rows must end with '\n' or the count is one short.
std::string level(const std::string& title, const std::string& rows, char flag)
{
    int count = 0;
    for (char c : rows)
        count += c == '\n' ? 1 : 0;
    return title + "\n" + std::to_string(count) + "\n" + rows + flag + "\n";
}

// Tests write files by relative name and open ".", so each test works in the current directory and
// one fresh Chain.
class ChainTest : public harness::ScratchTest
{
  protected:
    void SetUp() override
    {
        ScratchTest::SetUp();
        // Clears fault hooks and counters before each test so nothing set by an earlier test fires
        // here.
        fileops::reset();
    }
    void TearDown() override
    {
        // Reset again before the scratch teardown so no installed hook, such as one capturing a
        // finished test's locals by reference, outlives the test.
        fileops::reset();
        ScratchTest::TearDown();
    }

    // Names may hold a subdirectory, as "pack/level1.txt" does later.
    void write(const Files& files)
    {
        for (const auto& [name, content] : files)
            harness::writeFile(name, content);
    }

    void open()
    {
        std::string error;
        // The error text from open is streamed into the failure message.
        ASSERT_TRUE(chain.open(".", error)) << error;
    }

    void save()
    {
        std::string error;
        ASSERT_TRUE(chain.save(error)) << error;
    }

    // Three levels, the middle one with CR LF line ends and blanks for empty
    // cells, which a save keeps as long as the level does not change.
    const Files three = {{"level1.txt", level("One", "1\n", '1')},
                         {"level2.txt", "Two\r\n2\r\n2 2\r\n\r\n1\r\n"},
                         {"level3.txt", level("Three", "  3\n", '0')}};
    Chain chain;
};

// ---------------------------------------------------------------- opening

TEST_F(ChainTest, opensTheChainUpToTheFirstMissingNumber)
{
    // level4.txt is missing, so level5.txt lies past the gap and is not opened.
    write(three);
    harness::writeFile("level5.txt", level("Stray", "5\n", '0'));
    open();
    ASSERT_EQ(chain.size(), 3);
    EXPECT_EQ(chain.level(1).title, "Two");
    // The middle level's row "2 2" has a blank in column 1, so column 2 is the second '2'; its CR
    // is not part of the cell.
    EXPECT_EQ(chain.level(1).cells[0][2], '2');
    // Taken from level2.txt's flag line "1".
    EXPECT_TRUE(chain.level(1).moreLevels);
    EXPECT_FALSE(chain.isModified());
}

TEST_F(ChainTest, aDirectoryWithoutLevelsStartsWithOneEmptyLevel)
{
    // An empty directory gives one default Level that is not read-only.
    open();
    ASSERT_EQ(chain.size(), 1);
    EXPECT_TRUE(chain.level(0) == Level());
    EXPECT_EQ(chain.readOnlyReason(0), "");
    // setCell returns -1 when the change is taken; refused changes return the level index, as the
    // read-only tests show.
    EXPECT_EQ(chain.setCell(0, 0, 0, '4'), -1);
    save();
    // Equal to level("", "4\n", '0'): empty title, one row, the flag 0 since it is the only level.
    EXPECT_EQ(filesIn(), (Files{{"level1.txt", "\n1\n4\n0\n"}}));
}

TEST_F(ChainTest, aFileIsNotADirectory)
{
    harness::writeFile("plain", "");
    std::string error;
    EXPECT_FALSE(chain.open("plain", error));
    EXPECT_EQ(error, "'plain' is not a directory");
}

// ---------------------------------------------------------------- unchanged

TEST_F(ChainTest, savingAnUnchangedChainChangesNoByte)
{
    write(three);
    open();
    // An unchanged chain must not replace any file, so any rename fails the test.
    fileops::faults().beforeRename = [](const char*, const char*) { FAIL() << "renamed"; };
    save();
    EXPECT_EQ(filesIn(), three);
}

TEST_F(ChainTest, aChangeUndoneIsNoChange)
{
    write(three);
    open();
    // Both succeed, and undo returns the index of the level it changed back, last change first,
    // then -1 when nothing is left.
    EXPECT_EQ(chain.setCell(1, 0, 1, '7'), -1);
    EXPECT_EQ(chain.setTitle(2, "Drei"), -1);
    EXPECT_TRUE(chain.isModified());
    EXPECT_EQ(chain.undo(), 2);
    EXPECT_EQ(chain.undo(), 1);
    EXPECT_EQ(chain.undo(), -1);
    // isModified compares against the opened state, so undoing every change leaves the chain
    // unmodified.
    EXPECT_FALSE(chain.isModified());
    save();
    EXPECT_EQ(filesIn(), three);
}

// ---------------------------------------------------------------- editing

TEST_F(ChainTest, onlyTheChangedLevelIsWrittenAndKeepsItsLineEnds)
{
    write(three);
    open();
    // Row 1, column 12 of the middle level, which had only an empty second row.
    chain.setCell(1, 1, 12, '8');
    save();
    Files expected = three;
    // The row "2 2" comes back as "202" and the new row is 12 zeros then '8', 13 cells; the row
    // count stays 2 and CR LF line ends are kept.
    expected["level2.txt"] = "Two\r\n2\r\n202\r\n0000000000008\r\n1\r\n";
    EXPECT_EQ(filesIn(), expected);
    EXPECT_FALSE(chain.isModified());
}

TEST_F(ChainTest, aStrokeUndoesAsOneStep)
{
    write(three);
    open();
    // The five setCell calls between beginStroke and endStroke form one undo step; the call after
    // endStroke is its own.
    chain.beginStroke();
    for (int c = 0; c < 5; c++)
        chain.setCell(0, 2, c, '3');
    chain.endStroke();
    chain.setCell(0, 3, 0, '4');
    // The first undo reverts only the cell painted after the stroke.
    EXPECT_EQ(chain.undo(), 0);
    EXPECT_EQ(chain.level(0).cells[2][4], '3');
    EXPECT_EQ(chain.level(0).cells[3][0], '0');
    // The second undo reverts all five stroke cells at once, which leaves the chain unmodified.
    EXPECT_EQ(chain.undo(), 0);
    EXPECT_EQ(chain.level(0).cells[2][0], '0');
    EXPECT_FALSE(chain.isModified());
    EXPECT_EQ(chain.redo(), 0);
    EXPECT_EQ(chain.level(0).cells[2][4], '3');
    EXPECT_EQ(chain.redo(), 0);
    EXPECT_EQ(chain.level(0).cells[3][0], '4');
    EXPECT_EQ(chain.redo(), -1);
}

TEST_F(ChainTest, aNewChangeDropsWhatCouldBeRedone)
{
    write(three);
    open();
    // The undone '5' could be redone until the next change at 189 drops it.
    chain.setCell(0, 0, 0, '5');
    chain.undo();
    chain.setCell(0, 0, 1, '6');
    EXPECT_EQ(chain.redo(), -1);
    EXPECT_EQ(chain.level(0).cells[0][0], '1');
    EXPECT_EQ(chain.level(0).cells[0][1], '6');
}

TEST_F(ChainTest, titlesTakeWhatTheGameCanShow)
{
    write(three);
    open();
    struct
    {
        std::string title;
        bool taken;
    } cases[] = {
        {"Caf\xe9 au lait", true},
        {std::string(254, 'x'), true},
        {std::string(255, 'x'), false},
        {"tab\there", false},
        {"bell\x07", false},
        {"delete\x7f", false},
        {"", true},
    };
    for (const auto& c : cases) {
        // Resetting to "Before" first shows a refused title as leaving "Before" in place.
        chain.setTitle(0, "Before");
        chain.setTitle(0, c.title);
        EXPECT_EQ(chain.level(0).title, c.taken ? c.title : "Before") << c.title;
    }
}

// ---------------------------------------------------------------- insert and delete

TEST_F(ChainTest, insertingRenumbersTheFilesAfterIt)
{
    write(three);
    open();
    // The new level goes in at index 1, so the old second and third levels move to level3.txt and
    // level4.txt byte for byte, CR LF included.
    EXPECT_EQ(chain.insertAfter(0), -1);
    ASSERT_EQ(chain.size(), 4);
    chain.setCell(1, 0, 0, '1');
    chain.setTitle(1, "New");
    save();
    Files expected = {{"level1.txt", three.at("level1.txt")},
                      {"level2.txt", "New\n1\n1\n1\n"},
                      {"level3.txt", three.at("level2.txt")},
                      {"level4.txt", three.at("level3.txt")}};
    EXPECT_EQ(filesIn(), expected);
}

TEST_F(ChainTest, insertingAfterTheLastLevelSetsItsFlag)
{
    write(three);
    open();
    // The old last level gets flag 1 and a new last level with flag 0 follows it.
    chain.insertAfter(2);
    EXPECT_TRUE(chain.level(2).moreLevels);
    EXPECT_FALSE(chain.level(3).moreLevels);
    chain.setCell(3, 0, 0, '2');
    save();
    Files files = filesIn();
    // The rewritten file has its blank cells written as '0'.
    EXPECT_EQ(files["level3.txt"], "Three\n1\n003\n1\n");
    EXPECT_EQ(files["level4.txt"], "\n1\n2\n0\n");
}

TEST_F(ChainTest, deletingRenumbersAndRemovesTheLastFile)
{
    write(three);
    open();
    // The third level's bytes move to level2.txt unchanged and level3.txt is removed.
    EXPECT_EQ(chain.remove(1), -1);
    save();
    EXPECT_EQ(filesIn(), (Files{{"level1.txt", three.at("level1.txt")},
                                {"level2.txt", three.at("level3.txt")}}));
}

TEST_F(ChainTest, deletingTheLastLevelEndsTheGameBeforeIt)
{
    write(three);
    open();
    // The middle level becomes the last, so its flag turns to 0 and it is rewritten. The
    // expectation has one row instead of the empty second row, '0' for the blank, and CR LF kept.
    chain.remove(2);
    save();
    EXPECT_EQ(filesIn(), (Files{{"level1.txt", three.at("level1.txt")},
                                {"level2.txt", "Two\r\n1\r\n202\r\n0\r\n"}}));
}

TEST_F(ChainTest, deletingTheOnlyLevelLeavesAnEmptyOne)
{
    harness::writeFile("level1.txt", level("Only", "1\n", '0'));
    open();
    // Removing the only level leaves one default level, not an empty chain.
    chain.remove(0);
    ASSERT_EQ(chain.size(), 1);
    EXPECT_TRUE(chain.level(0) == Level());
}

TEST_F(ChainTest, insertAndDeleteUndoAndRedo)
{
    write(three);
    open();
    // The insert makes four levels; the remove takes the fourth, the original level3, making
    // three.
    chain.insertAfter(0);
    chain.remove(3);
    EXPECT_EQ(chain.size(), 3);
    // Undo returns the removed index 3, then the inserted index 1, which brings back the three
    // opened levels.
    EXPECT_EQ(chain.undo(), 3);
    EXPECT_EQ(chain.size(), 4);
    EXPECT_EQ(chain.undo(), 1);
    EXPECT_EQ(chain.size(), 3);
    EXPECT_FALSE(chain.isModified());
    // Redo restores only the insertion, so the chain has four levels and the save writes four
    // files.
    EXPECT_EQ(chain.redo(), 1);
    EXPECT_EQ(chain.level(1).title, "");
    save();
    EXPECT_EQ(filesIn().size(), 4u);
}

// ---------------------------------------------------------------- read-only files

struct ReadOnlyCase
{
    const char* name;
    Files files;
    // This index is the one the case expects to be read-only.
    int level;          // the read-only one
    // It is checked as a prefix, since the full reason goes on.
    std::string reason; // the start of its reason
};

void PrintTo(const ReadOnlyCase& c, std::ostream* os)
{
    *os << c.name;
}

// Each ReadOnlyCase is one test, named by its name field.
class ReadOnly : public ChainTest, public ::testing::WithParamInterface<ReadOnlyCase>
{
};

TEST_P(ReadOnly, opensAsTheGameReadsItAndIsRewrittenOnlyWhenConfirmed)
{
    write(GetParam().files);
    open();
    int i = GetParam().level;
    std::string reason = chain.readOnlyReason(i);
    // rfind at position 0 matches only at the start, which makes this a prefix test.
    ASSERT_EQ(reason.rfind(GetParam().reason, 0), 0u) << reason;
    Level before = chain.level(i);

    // While read-only, cell and title changes are refused, returning the level index and leaving
    // level and file as they were.
    EXPECT_EQ(chain.setCell(i, 10, 12, '6'), i);
    EXPECT_EQ(chain.setTitle(i, "Changed"), i);
    EXPECT_TRUE(chain.level(i) == before);
    EXPECT_FALSE(chain.isModified());
    save();
    EXPECT_EQ(filesIn(), GetParam().files);

    // Once confirmed, the level is no longer read-only and accepts edits.
    chain.confirmRewrite(i);
    EXPECT_EQ(chain.readOnlyReason(i), "");
    EXPECT_EQ(chain.setCell(i, 10, 12, '6'), -1);
    save();
    std::string name = "level" + std::to_string(i + 1) + ".txt";
    Files after = filesIn();
    // The rewrite keeps the original bytes beside it as .orig.
    EXPECT_EQ(after[name + ".orig"], GetParam().files.at(name));
    Level expected = before;
    // Row 10, column 12 is the last cell of an 11-by-13 grid.
    expected.cells[10][12] = '6';
    // The flag is rewritten to match the chain. For flagPromisesAMissingFile, flag '1' with one
    // level gives false.
    expected.moreLevels = i + 1 < chain.size();
    EXPECT_TRUE(readLevelText(after[name]).level == expected) << after[name];
}

// A valid level used as level2.txt for the flag case.
const std::string next = level("Next", "1\n", '0');

INSTANTIATE_TEST_SUITE_P(
    Table, ReadOnly,
    ::testing::Values(
        ReadOnlyCase{"longRow", {{"level1.txt", "T\n2\n11111111111111\n1\n0\n"}}, 0, "line 3"},
        ReadOnlyCase{"countNotDigits", {{"level1.txt", "T\n+1\n1\n0\n"}}, 0, "the row count"},
        ReadOnlyCase{"rowsPastTheEleventh",
                     {{"level1.txt", "T\n12\n1\n" + std::string(10, '\n') + "1\n0\n"}},
                     0,
                     "the row count 12"},
        ReadOnlyCase{
            "textAfterTheFlag", {{"level1.txt", "T\n1\n1\n0\nnotes\n"}}, 0, "there is text after"},
        ReadOnlyCase{"letterCell", {{"level1.txt", "T\n1\n1x1\n0\n"}}, 0, "line 3 holds"},
        ReadOnlyCase{"controlInTitle", {{"level1.txt", "T\x01\n1\n1\n0\n"}}, 0, "the title"},
        ReadOnlyCase{"flagEndsBeforeTheNextFile",
                     {{"level1.txt", level("A", "1\n", '0')}, {"level2.txt", next}},
                     0,
                     "level2.txt follows, but"},
        ReadOnlyCase{"flagPromisesAMissingFile",
                     {{"level1.txt", level("A", "1\n", '1')}},
                     0,
                     "the follow-on flag says another level follows, but there is no level2.txt"}),
    [](const ::testing::TestParamInfo<ReadOnlyCase>& info) { return info.param.name; });

TEST_F(ChainTest, aReadOnlyLevelMovesWithoutBeingRewritten)
{
    // The second file has text after its flag, making it read-only; level1's flag 1 makes it part
    // of the chain.
    Files files = {{"level1.txt", level("A", "1\n", '1')}, {"level2.txt", "Odd\n1\n1\n0\nnotes\n"}};
    write(files);
    open();
    ASSERT_NE(chain.readOnlyReason(1), "");
    // Inserting moves the read-only level to index 2. This is accepted, since moving needs no
    // rewrite.
    EXPECT_EQ(chain.insertAfter(0), -1);
    save();
    Files after = filesIn();
    EXPECT_EQ(after["level3.txt"], files["level2.txt"]);
    // It is renamed as is, so no .orig is made.
    EXPECT_EQ(after.count("level3.txt.orig"), 0u);
}

TEST_F(ChainTest, aChangeThatWouldAlterAReadOnlyFlagIsRefused)
{
    write({{"level1.txt", "Odd\n1\n1\n0\nnotes\n"}});
    open();
    // The only level is read-only with flag 0; inserting after it would need its flag set to 1, so
    // it is refused with 0 and nothing is inserted.
    EXPECT_EQ(chain.insertAfter(0), 0);
    EXPECT_EQ(chain.size(), 1);
    chain.confirmRewrite(0);
    EXPECT_EQ(chain.insertAfter(0), -1);
    EXPECT_EQ(chain.size(), 2);
}

// ---------------------------------------------------------------- failing saves

struct FaultCase
{
    // The fileops call that is made to fail.
    const char* call;
    // Which call of that kind fails, counted from 1, as the messages show: the second write is
    // level2.txt's.
    int at;
    // The errno it fails with, whose text ends the message.
    int error;
    const char* message;
};

// Cases print as call#at, for example "write#2".
void PrintTo(const FaultCase& c, std::ostream* os)
{
    *os << c.call << "#" << c.at;
}

class FailingSave : public ChainTest, public ::testing::WithParamInterface<FaultCase>
{
};

TEST_P(FailingSave, leavesEveryFileAsItWasAndTheChangesUnsaved)
{
    write(three);
    open();
    // The edits leave three files to write. level1.txt is edited, level2.txt is new, and
    // level3.txt holds the old second level, now last with flag 0. The old third level is removed.
    chain.insertAfter(0);
    chain.setCell(0, 5, 5, '5');
    chain.remove(3);

    // This fault stays set until fileops::reset below, so only the first save meets it.
    fileops::faults().call = GetParam().call;
    fileops::faults().at = GetParam().at;
    fileops::faults().error = GetParam().error;
    std::string error;
    EXPECT_FALSE(chain.save(error));
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
    // A failure at any of the three files leaves every file with its opened bytes.
    EXPECT_EQ(filesIn(), three);
    EXPECT_TRUE(chain.isModified());

    fileops::reset();
    save();
    EXPECT_EQ(filesIn().size(), 3u);
    // After the retry, the old second level sits in level3.txt as the last level: flag 0, one row,
    // CR LF kept.
    EXPECT_EQ(filesIn()["level3.txt"], "Two\r\n1\r\n202\r\n0\r\n");
    EXPECT_FALSE(chain.isModified());
}

INSTANTIATE_TEST_SUITE_P(
    Table, FailingSave,
    ::testing::Values(
        FaultCase{"write", 1, ENOSPC, "cannot save level1.txt: writing: No space left on device"},
        FaultCase{"write", 2, ENOSPC, "cannot save level2.txt: writing: No space left"},
        FaultCase{"fsync", 3, EIO, "cannot save level3.txt: flushing to disk: Input/output error"},
        FaultCase{"open", 1, EROFS,
                  "cannot save level1.txt: creating a temporary file: Read-only file system"},
        FaultCase{"rename", 1, EACCES, "cannot save level1.txt: replacing the file"}));

// However a save is interrupted, every level's text, old or new, is in some
// file: each rename replaces one file whose text is also elsewhere.
TEST_F(ChainTest, anInterruptedSaveLosesNoLevel)
{
    write(three);
    open();
    // The insert shifts levels up, so index 2 is the old second level, which gets the cell change.
    // Its old text is the only one the save may drop.
    chain.insertAfter(0);
    chain.setTitle(1, "Inserted");
    chain.setCell(2, 0, 0, '9');
    std::vector<std::string> texts;
    for (int i = 0; i < chain.size(); i++)
        texts.push_back(chain.text(i));
    for (const auto& [name, content] : three)
        if (name != "level2.txt") // changed by the author: its old text may go
            texts.push_back(content);

    int renames = 0;
    // Before every rename, each new text and each old text that must survive has to be the whole
    // content of some file.
    fileops::faults().beforeRename = [&](const char*, const char*) {
        renames++;
        Files now = filesIn();
        for (const std::string& text : texts) {
            bool found = false;
            for (const auto& [name, content] : now)
                found = found || content == text;
            EXPECT_TRUE(found) << "before rename " << renames << ", lost:\n" << text;
        }
    };
    save();
    // level1.txt is untouched; level2.txt, level3.txt and level4.txt are each replaced by one
    // rename.
    EXPECT_EQ(renames, 3);
    Files after = filesIn();
    EXPECT_EQ(after.size(), 4u);
    for (int i = 0; i < chain.size(); i++)
        EXPECT_EQ(after["level" + std::to_string(i + 1) + ".txt"], texts[i]);
}

TEST_F(ChainTest, aVanishedDirectoryFailsTheSave)
{
    fs::create_directory("pack");
    // Opened on a subdirectory so the whole directory can be removed after open.
    write({{"pack/level1.txt", level("A", "1\n", '0')}});
    std::string error;
    ASSERT_TRUE(chain.open("pack", error));
    chain.setCell(0, 1, 1, '2');
    // The directory goes away between open and save, so the save must fail and keep the changes
    // unsaved.
    fs::remove_all("pack");
    EXPECT_FALSE(chain.save(error));
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
    EXPECT_TRUE(chain.isModified());
}

TEST_F(ChainTest, savedFilesKeepTheModeOfTheFilesTheyReplace)
{
    write(three);
    // Set before open so the rewrite of level1.txt has to carry this mode over.
    fs::permissions("level1.txt", fs::perms(0640));
    open();
    chain.setCell(0, 1, 1, '2');
    chain.insertAfter(2);
    save();
    EXPECT_EQ(fs::status("level1.txt").permissions() & fs::perms::all, fs::perms(0640));
    // A new file, having no file to copy a mode from, is expected at 0644.
    EXPECT_EQ(fs::status("level4.txt").permissions() & fs::perms::all, fs::perms(0644));
    // Any name starting with '.' counts as a leftover temporary file.
    for (const auto& [name, content] : filesIn())
        EXPECT_NE(name[0], '.') << "a temporary file is left: " << name;
}

} // namespace

// ---------------------------------------------------------------- files the editor did not read

namespace {

class UnreadFiles : public ChainTest
{
  protected:
    // No level4.txt, so the chain is the first three levels. level5.txt and level6.txt lie past
    // the gap; level6 uses CR LF.
    const Files gapPack = {{"level1.txt", level("One", "1\n", '1')},
                           {"level2.txt", level("Two", "2\n", '1')},
                           {"level3.txt", level("Three", "3\n", '0')},
                           {"level5.txt", level("Five", "5\n", '1')},
                           {"level6.txt", "Six\r\n1\r\n66\r\n0\r\n"}};
};

TEST_F(UnreadFiles, levelsPastAGapAreShownAndNeverWrittenOver)
{
    write(gapPack);
    open();
    EXPECT_EQ(chain.size(), 3);
    // Files past the gap are reported by their number, not by a chain index.
    EXPECT_EQ(chain.strandedFiles(), (std::vector<int>{5, 6}));
    EXPECT_FALSE(chain.isModified());
    EXPECT_EQ(chain.setCell(2, 0, 4, '7'), -1);
    // The inserted level becomes level4.txt. The old last level's flag turns to 1.
    EXPECT_EQ(chain.insertAfter(2), -1); // the new level 4 fills the gap, not level 5's file
    EXPECT_EQ(chain.setCell(3, 0, 0, '1'), -1);
    save();
    Files now = filesIn();
    EXPECT_EQ(now["level5.txt"], gapPack.at("level5.txt"));
    EXPECT_EQ(now["level6.txt"], gapPack.at("level6.txt"));
    // The new level is last in the chain, so its flag is 0 although level5.txt exists.
    EXPECT_EQ(now["level4.txt"], "\n1\n1\n0\n");
}

TEST_F(UnreadFiles, aLevelThatWouldOverwriteOneNeverReadStopsTheSave)
{
    // The directory holds only level2.txt: the chain starts with a new level 1.
    write({{"level2.txt", level("Two", "22\n", '0')}});
    open();
    EXPECT_EQ(chain.size(), 1);
    EXPECT_FALSE(chain.isModified());
    EXPECT_EQ(chain.strandedFiles(), std::vector<int>{2});
    chain.setCell(0, 0, 0, '1');
    chain.insertAfter(0);
    chain.setCell(1, 0, 0, '3');
    std::string error;
    int written = -1;
    // The second argument false means files never read are not overwritten. No file is written at
    // all, not even level1.txt, which has no conflict.
    EXPECT_FALSE(chain.save(error, false, &written));
    EXPECT_EQ(written, 0);
    EXPECT_EQ(chain.conflicts(),
              std::vector<std::string>{"level2.txt: it holds a level past the gap, which is not in "
                                       "the chain; on disk now \"Two\", 2 bricks"});
    EXPECT_EQ(filesIn(), (Files{{"level2.txt", level("Two", "22\n", '0')}}));
    EXPECT_TRUE(chain.isModified());

    // The author chooses to overwrite: the old text is kept.
    ASSERT_TRUE(chain.save(error, true, &written)) << error;
    EXPECT_EQ(written, 2);
    Files now = filesIn();
    EXPECT_EQ(now["level2.txt.orig"], level("Two", "22\n", '0'));
    EXPECT_EQ(now["level2.txt"], "\n1\n3\n0\n");
    // Flag 1, because the inserted level follows it.
    EXPECT_EQ(now["level1.txt"], "\n1\n1\n1\n");
    EXPECT_TRUE(chain.strandedFiles().empty());
    EXPECT_FALSE(chain.isModified());
}

TEST_F(UnreadFiles, aFileChangedOnDiskIsNotReplacedWithoutTheAuthorsChoice)
{
    const struct
    {
        const char* name;
        std::function<void(Chain&)> change; // what the author does
        const char* file;                   // the file that changes on disk meanwhile
    } cases[] = {
        {"edited", [](Chain& c) { c.setCell(1, 0, 0, '5'); }, "level2.txt"},
        {"renumbered", [](Chain& c) { c.remove(0); }, "level3.txt"},
        {"removed", [](Chain& c) { c.remove(2); }, "level3.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The loop reuses one fixture, so the directory is emptied and the three files written
        // again for each case.
        for (const auto& entry : filesIn())
            fs::remove(entry.first);
        write(three);
        open();
        c.change(chain);
        harness::writeFile(c.file, "Someone else's\n1\n4\n0\n");
        std::string error;
        EXPECT_FALSE(chain.save(error));
        EXPECT_EQ(chain.conflicts(),
                  std::vector<std::string>{std::string(c.file) +
                                           ": it changed on disk since the editor read it; on "
                                           "disk now \"Someone else's\", 1 brick"});
        // The other program's text survives the refused save.
        EXPECT_EQ(filesIn()[c.file], "Someone else's\n1\n4\n0\n");
        // Overwriting is allowed, and the replaced text is kept as .orig.
        ASSERT_TRUE(chain.save(error, true)) << error;
        EXPECT_EQ(filesIn()[std::string(c.file) + ".orig"], "Someone else's\n1\n4\n0\n");
    }
}

TEST_F(UnreadFiles, closingAGapRenumbersTheStrandedLevelsAsOneStep)
{
    write(gapPack);
    open();
    // The stranded level5 and level6 become chain levels 4 and 5 in one undoable step.
    EXPECT_EQ(chain.adoptStranded(), -1);
    EXPECT_EQ(chain.size(), 5);
    EXPECT_TRUE(chain.strandedFiles().empty());
    EXPECT_EQ(chain.level(3).title, "Five");
    chain.undo();
    EXPECT_EQ(chain.size(), 3);
    // One undo puts both back past the gap.
    EXPECT_EQ(chain.strandedFiles(), (std::vector<int>{5, 6}));
    chain.redo();
    save();
    Files now = filesIn();
    EXPECT_EQ(now.size(), 5u);
    // The moved files keep their bytes, while level3.txt is rewritten with flag 1 and level6.txt
    // removed, leaving five files.
    EXPECT_EQ(now["level4.txt"], level("Five", "5\n", '1'));
    EXPECT_EQ(now["level5.txt"], "Six\r\n1\r\n66\r\n0\r\n");
    EXPECT_EQ(now["level3.txt"], level("Three", "3\n", '1'));
    EXPECT_EQ(now.count("level6.txt"), 0u);
}

TEST_F(UnreadFiles, aFreshDirectoryIsUnmodifiedAndSavesNothing)
{
    open();
    EXPECT_FALSE(chain.isModified());
    std::string error;
    int written = -1;
    ASSERT_TRUE(chain.save(error, false, &written)) << error;
    // The default level of an empty directory is not a change, so nothing is written or created.
    EXPECT_EQ(written, 0);
    EXPECT_TRUE(filesIn().empty());
    chain.setCell(0, 0, 0, '1');
    EXPECT_TRUE(chain.isModified());
    chain.undo();
    EXPECT_FALSE(chain.isModified());
}

TEST_F(UnreadFiles, pathsThatAreNoDirectoryAreRefusedInWords)
{
    harness::writeFile("plain", "x");
    const struct
    {
        const char* path;
        const char* error;
    } cases[] = {{"nowhere", "'nowhere': no such directory"},
                 {"plain", "'plain' is not a directory"}};
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(chain.open(c.path, error));
        EXPECT_EQ(error, c.error);
    }
}

} // namespace

namespace {

// What an ordinary user gets from directories that it cannot read or write;
// root reads and writes them all, so as root the checks run as nobody.
int checkDirectoriesAsAUser()
{
    Chain chain;
    std::string error;
    // A directory with mode 0 cannot be listed, so open must fail with this message.
    if (chain.open("locked", error) ||
        error != "cannot read the directory 'locked': Permission denied")
        return 1;
    // A directory that can be read but not written opens and reports itself read-only.
    if (!chain.open("kept", error) ||
        chain.directoryReadOnly() != "the directory cannot be written: Permission denied")
        return 2;
    chain.setCell(0, 0, 0, '2');
    int written = -1;
    // Saving a change there writes nothing and fails.
    if (chain.save(error, false, &written) || written != 0 ||
        error != "cannot save: the directory cannot be written: Permission denied")
        return 3;
    return 0;
}

TEST_F(UnreadFiles, anUnreadableDirectoryIsRefusedAndAReadOnlyOneOpensReadOnly)
{
    fs::create_directory("locked");
    fs::create_directory("kept");
    harness::writeFile("kept/level1.txt", level("Kept", "1\n", '0'));
    chmod("locked", 0);
    chmod("kept", 0555);
    // Makes the working directory searchable by others, so a child running as another user can
    // reach locked and kept.
    chmod(".", 0755);
    int result;
    if (geteuid() != 0) {
        result = checkDirectoriesAsAUser();
    } else {
        // As root every permission check passes, so a forked child drops its group and then its
        // user before checking. The group must go first, since after setuid a non-root process
        // cannot change it; 9 means a drop failed.
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            _exit(setgid(65534) == 0 && setuid(65534) == 0 ? checkDirectoriesAsAUser() : 9);
        int status = 0;
        waitpid(child, &status, 0);
        // The result is used only if the child exited normally, not if it was killed.
        ASSERT_TRUE(WIFEXITED(status));
        result = WEXITSTATUS(status);
    }
    // Modes are restored so the directories can be listed and removed afterwards.
    chmod("locked", 0755);
    chmod("kept", 0755);
    EXPECT_EQ(result, 0) << "1: the unreadable directory, 2: the read-only one, 3: its save";
    // The refused save left kept's file untouched.
    EXPECT_EQ(filesIn("kept"), (Files{{"level1.txt", level("Kept", "1\n", '0')}}));
}

} // namespace

namespace {

TEST_F(ChainTest, aRecoveryTextBringsBackUnsavedChanges)
{
    write(three);
    open();
    chain.setCell(0, 2, 3, '8');
    chain.insertAfter(1);
    chain.setTitle(2, "Inserted");
    chain.remove(3);
    // The recovery text is taken after an edit, an insert, a title change and a remove, while
    // nothing is saved.
    std::string recovery = chain.recoveryText();

    Chain again;
    std::string error;
    ASSERT_TRUE(again.open(".", error));
    EXPECT_FALSE(again.isModified());
    // Restoring onto a fresh chain opened on the same files gives equal levels, marks it modified
    // and writes nothing.
    ASSERT_TRUE(again.restore(recovery, error)) << error;
    ASSERT_EQ(again.size(), chain.size());
    for (int i = 0; i < chain.size(); i++)
        EXPECT_EQ(again.level(i), chain.level(i)) << "level " << i + 1;
    EXPECT_TRUE(again.isModified());
    EXPECT_EQ(filesIn(), three) << "restoring writes nothing";
    // One undo takes back the whole restore, leaving the chain unmodified.
    again.undo();
    EXPECT_FALSE(again.isModified());

    // Anything else is refused, and changes nothing.
    for (const std::string& bad :
         {std::string("not a recovery"), std::string("pellaro-edit recovery 1\n"),
          recovery.substr(0, recovery.size() - 3), std::string("pellaro-edit recovery 1\n2 3\nabc"),
          std::string("pellaro-edit recovery 1\nfile 1 3\nabc1 3\nabc"),
          std::string("pellaro-edit recovery 2\n1 3\nabcfile 1 3\nabc")}) {
        // Each malformed text is refused, and the chain stays unmodified.
        EXPECT_FALSE(again.restore(bad, error)) << bad;
        EXPECT_FALSE(again.isModified());
    }
}

// Restored changes never overwrite a file that is newer than they are:
// changed on disk after they were kept, made after them, or of an old
// recovery file that did not note the files. Each asks, as a file the editor
// did not read does; overwriting keeps the old text as .orig.
struct LaterChange
{
    const char* name;
    // Runs after the recovery text is taken and before another chain restores it.
    std::function<void()> afterKeeping; // what another program does meanwhile
    // The recovery text is cut down to the version-1 form, without file notes.
    bool oldFormat;
    // Empty means the save should go through without asking.
    std::string conflict; // the file the save asks about, or empty
};

void PrintTo(const LaterChange& c, std::ostream* os)
{
    *os << c.name;
}

class RestoreTest : public ChainTest, public ::testing::WithParamInterface<LaterChange>
{
};

TEST_P(RestoreTest, asksBeforeReplacingWorkNewerThanTheKeptChanges)
{
    write(three);
    open();
    // The only change is to level 2, column 5.
    chain.setCell(1, 0, 5, '3');
    std::string recovery = chain.recoveryText();
    if (GetParam().oldFormat) {
        // Version 1 had the levels alone.
        std::size_t levels = recovery.find("\n1 ");
        // Keeps a version-1 header and everything from the first line starting with "1 ", dropping
        // what lies between.
        recovery = "pellaro-edit recovery 1\n" + recovery.substr(levels + 1);
    }
    GetParam().afterKeeping();
    Files before = filesIn();

    Chain again;
    std::string error;
    ASSERT_TRUE(again.open(".", error));
    ASSERT_TRUE(again.restore(recovery, error)) << error;
    // The first save does not overwrite. It either succeeds, or refuses and lists conflicts.
    bool saved = again.save(error);
    if (GetParam().conflict.empty()) {
        EXPECT_TRUE(saved) << error;
        EXPECT_EQ(filesIn()["level2.txt"], again.text(1));
        return;
    }
    EXPECT_FALSE(saved);
    bool named = false;
    for (const std::string& conflict : again.conflicts())
        named = named || conflict.rfind(GetParam().conflict + ": ", 0) == 0;
    EXPECT_TRUE(named) << error;
    EXPECT_EQ(filesIn(), before) << "nothing written";
    // Overwriting then succeeds and keeps what was on disk as .orig.
    ASSERT_TRUE(again.save(error, true)) << error;
    EXPECT_EQ(filesIn()[GetParam().conflict + ".orig"], before[GetParam().conflict]);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RestoreTest,
    ::testing::Values(
        LaterChange{"nothingChanged", [] {}, false, ""},
        LaterChange{"changedOnDisk",
                    [] { harness::writeFile("level2.txt", level("Two, fixed in vi", "2\n", '1')); },
                    false, "level2.txt"},
        LaterChange{"madeMeanwhile",
                    [] {
                        // level3.txt gets flag 1 and level4.txt is added, a level the kept changes
                        // know nothing of.
                        harness::writeFile("level3.txt", level("Three", "  3\n", '1'));
                        harness::writeFile("level4.txt", level("Four", "4\n", '0'));
                    },
                    false, "level4.txt"},
        LaterChange{"savedSinceByTheEditor",
                    [] {
                        Chain other;
                        std::string error;
                        other.open(".", error);
                        // Another editor saves level 2 after the changes were kept, so they are
                        // older than the file.
                        other.setTitle(1, "Saved later");
                        other.save(error);
                    },
                    false, "level2.txt"},
        LaterChange{"oldRecoveryFile", [] {}, true, "level2.txt"}),
    [](const ::testing::TestParamInfo<LaterChange>& info) { return std::string(info.param.name); });

// Another program's change to a level file is seen, read again on request,
// and what the author had comes back with undo. A file touched but not
// changed is no change.
TEST_F(ChainTest, changesOnDiskAreSeenAndReadAgain)
{
    write(three);
    open();
    EXPECT_TRUE(chain.changedOnDisk().empty());
    // Same bytes written again, so changedOnDisk, going by content, reports nothing.
    harness::writeFile("level1.txt", level("One", "1\n", '1')); // the same bytes
    EXPECT_TRUE(chain.changedOnDisk().empty());
    harness::writeFile("level3.txt", level("Three, fixed in vi", "  3\n", '0'));
    // Changes are reported by chain index, so level3.txt is 2.
    EXPECT_EQ(chain.changedOnDisk(), std::vector<int>{2});
    chain.setCell(2, 0, 0, '5');
    // Reloading replaces the author's edit with the disk text and clears both the change report
    // and the modified state.
    ASSERT_TRUE(chain.reload(2));
    EXPECT_EQ(chain.level(2).title, "Three, fixed in vi");
    EXPECT_TRUE(chain.changedOnDisk().empty());
    EXPECT_FALSE(chain.isModified());
    // The reload is undoable, and the undo brings back the author's cell.
    chain.undo();
    EXPECT_EQ(chain.level(2).cells[0][0], '5') << "the author's change is back";
    std::string error;
    ASSERT_TRUE(chain.save(error)) << error << " (the file read again is no conflict)";
}

// Another level's file renamed over one, with the same size and time (files
// one save writes share the clock's tick), is a change: a renumbering by
// another program. Found by the editor's random test.
TEST_F(ChainTest, aFileRenamedOverAnotherOfTheSameSizeAndTimeIsAChange)
{
    // Each file is the same length, so only content tells them apart.
    write({{"level1.txt", level("Aaa", "1\n", '1')},
           {"level2.txt", level("Bbb", "2\n", '1')},
           {"level3.txt", level("Ccc", "3\n", '0')}});
    // All three share one modification time, so neither size nor time shows the rename.
    auto time = fs::last_write_time("level1.txt");
    for (const char* name : {"level2.txt", "level3.txt"})
        fs::last_write_time(name, time);
    open();
    // The second level deleted there, the third renumbered into its place.
    fs::rename("level3.txt", "level2.txt");
    // Index 1 now holds other bytes, and index 2's file is gone.
    EXPECT_EQ(chain.changedOnDisk(), (std::vector<int>{1, 2}));
}

} // namespace
