// The level generator: every wall it keeps meets the checker, the solver and
// the band it was made for, its proof plays to the end in the game itself,
// and the same request always gives the same set.
#include "fileops.h"
#include "files.h"
#include "foryou.h"
#include "generate.h"
#include "harness.h"
#include "levelcheck.h"
#include "setfile.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Reads the whole file in binary, so tests compare exact bytes; a file that cannot be opened reads
// as an empty string.
std::string contentOf(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Only the seed is a parameter, so two requests built here differ in nothing else unless a test
// changes a field afterwards, as the thread test does.
GenerateRequest smallRequest(std::uint64_t seed)
{
    GenerateRequest request;
    request.levels = 3;
    request.seed = seed;
    request.from = 0.3;
    request.to = 1.5;
    // The walls of the shipped sets go into avoid, and the first test checks that no generated
    // level equals any of them.
    request.avoid = shippedWalls(PELLARO_SETS_DIR);
    return request;
}

// What the game's score table gives for breaking every brick: 70 for '1' down
// to 10 for '7', 100 for armour, nothing for steel.
int pointsByHand(const Level& level)
{
    // For example, a row of thirteen '1' bricks gives 13 * 70 = 910, and a '7' brick gives (8 - 7)
    // * 10 = 10.
    int points = 0;
    for (const auto& row : level.cells)
        for (char cell : row)
            points += cell >= '1' && cell <= '7' ? (8 - (cell - '0')) * 10 : cell == '8' ? 100 : 0;
    return points;
}

// Every cell is compared with the cell in the mirrored column of the same row, over all wallRows;
// the first mismatch returns false.
bool mirrored(const Level& level)
{
    for (int r = 0; r < wallRows; r++)
        for (int c = 0; c < wallColumns; c++)
            if (level.cells[r][c] != level.cells[r][wallColumns - 1 - c])
                return false;
    return true;
}

// Cell (r, c) must equal cell (top + bottom - r, wallColumns - 1 - c), a half turn about the
// centre of the used rows only, so empty rows above or below do not break it. With top 2 and
// bottom 5, row 2 pairs with row 5 and row 3 with row 4.
bool turnedHalfway(const Level& level, int top, int bottom)
{
    for (int r = top; r <= bottom; r++)
        for (int c = 0; c < wallColumns; c++)
            if (level.cells[r][c] != level.cells[top + bottom - r][wallColumns - 1 - c])
                return false;
    return true;
}

// The rows from the first with a brick to the last.
void rowsUsed(const Level& level, int& top, int& bottom)
{
    // Top starts past the last row and bottom before the first, so a wall with no brick ends with
    // top greater than bottom, and turnedHalfway then checks no rows.
    top = wallRows;
    bottom = -1;
    for (int r = 0; r < wallRows; r++)
        for (char cell : level.cells[r])
            if (cell != '0') {
                top = std::min(top, r);
                bottom = std::max(bottom, r);
            }
}

// The game's own files are written into the scratch directory in SetUp, so that play() can run the
// game on the generated set.
class GeneratedSetTest : public harness::GameTest
{
  protected:
    void SetUp() override
    {
        GameTest::SetUp();
        writeGameFiles();
    }
};

TEST_F(GeneratedSetTest, everyWallIsCheckedProvenMeasuredAndThePlayedProofClearsTheGame)
{
    // The set is generated in memory first; complete is false, with a reason in why, when no full
    // set was found.
    GenerateRequest request = smallRequest(5);
    GeneratedSet set = generateSet(request);
    ASSERT_TRUE(set.complete) << set.why;
    ASSERT_EQ(set.levels.size(), 3u);
    // The files land in the current directory, where readChain(".") and checkLevelFile find them
    // as the game would.
    for (const auto& [name, content] :
         generatedSetFiles(set, request, "mine", profileChances(set, 2)))
        harness::writeFile(name, content);

    // Each level as the checker reads it from disk: no error, no warning, and
    // measured again, within the band and above the level before.
    double before = 0;
    // The hand-counted points of every level are summed here and later compared with the score the
    // game shows in its last frame.
    int total = 0;
    for (int n = 1; n <= 3; n++) {
        for (const Finding& finding : checkLevelFile(levelFileName(n)))
            EXPECT_EQ(finding.severity, Severity::note) << formatFinding(finding);
        // The level is taken from the chain as read back from disk, so what is measured is what
        // the game reads, not the generator's copy in memory.
        std::vector<ChainLevel> chain = readChain(".");
        ASSERT_EQ(chain.size(), 3u);
        const Level& level = chain[n - 1].level;
        double d = measureLevel(Wall(level), n, levelRuns).difficulty;
        // Difficulty must rise strictly from level to level; before starts at 0, so the first
        // level only has to be above zero.
        EXPECT_GT(d, before) << "level " << n;
        // The margins allow 15% below from and up to 60% above to: with from 0.3 and to 1.5, each
        // measured difficulty must be at least 0.255 and below 2.4.
        EXPECT_GE(d, request.from * 0.85) << "level " << n;
        EXPECT_LT(d, request.to * 1.6) << "level " << n;
        before = d;
        total += pointsByHand(level);
        for (const Level& shipped : request.avoid)
            EXPECT_FALSE(level == shipped) << "level " << n << " repeats a shipped wall";
    }

    // The solver's whole game, played by the game itself, ends the set.
    ChainPlaytest proof = playtestChain(readChain("."), 2, nullptr, false);
    ASSERT_TRUE(proof.cleared);
    // Each key of the solver's replay is queued in the recorder at its frame, as the SDL event
    // eventFor makes for it.
    harness::Recorder& rec = harness::recorder();
    for (const KeyEvent& event : proof.replay)
        rec.events[event.frame].push_back(eventFor(event.key));
    // The frame limit leaves 1000 frames past the solver's own end, so a game that does not finish
    // by itself stops rather than runs on.
    rec.frameLimit = proof.frames + 1000;
    harness::GameResult game = play();
    EXPECT_EQ(game.exitCode, 0);
    EXPECT_FALSE(game.sentQuit) << "the game did not end by itself";
    ASSERT_FALSE(game.frames.empty());
    // A score equal to the hand count shows that the game itself broke every brick of every level
    // along the solver's keys.
    EXPECT_EQ(game.text(static_cast<int>(game.frames.size()) - 1, "Score: "),
              "Score: " + std::to_string(total));
}

TEST(Generator, theSameRequestGivesTheSameBytesWhateverTheThreads)
{
    // Requests one and two share seed 11 and differ only in threads; other differs only in its
    // seed.
    GenerateRequest one = smallRequest(11), two = smallRequest(11), other = smallRequest(12);
    one.threads = 1;
    two.threads = 2;
    GeneratedSet a = generateSet(one), b = generateSet(two), c = generateSet(other);
    ASSERT_TRUE(a.complete && b.complete && c.complete) << a.why << b.why << c.why;
    // The same fixed chances go to every call, so any difference in the text comes from the
    // generated walls alone.
    SetFilesText first = generatedSetFiles(a, one, "x", {0.1, 0.2, 0.3});
    EXPECT_EQ(first, generatedSetFiles(b, two, "x", {0.1, 0.2, 0.3}));
    SetFilesText third = generatedSetFiles(c, other, "x", {0.1, 0.2, 0.3});
    // Only the three level files are compared, so a difference in set.txt alone would not satisfy
    // this check.
    EXPECT_NE(first.at("level1.txt") + first.at("level2.txt") + first.at("level3.txt"),
              third.at("level1.txt") + third.at("level2.txt") + third.at("level3.txt"));
}

TEST(Generator, aBandOutOfReachIsRefusedWithTheNearestFound)
{
    GenerateRequest request = smallRequest(1);
    request.from = 0.01; // no wall of six bricks is that easy at any speed
    request.to = 0.02;
    // The try count set here is the one the refusal message must name.
    request.triesPerLevel = 24;
    GeneratedSet set = generateSet(request);
    EXPECT_FALSE(set.complete);
    // A refused band yields no levels at all, not the part of the set found before the failure.
    EXPECT_TRUE(set.levels.empty());
    EXPECT_NE(set.why.find("no wall for level 1 of 3 within 24 tries"), std::string::npos)
        << set.why;
    EXPECT_NE(set.why.find("the nearest was"), std::string::npos) << set.why;
}

TEST(Generator, theBandIsCutInEqualStepsOnALogarithmicScale)
{
    struct Case
    {
        double from, to;
        int levels, number;
        double low, high;
    };
    // By hand: 0.3 * 10^(1/10) = 0.37768; 3 / 10^(1/10) = 2.38298.
    const Case cases[] = {{0.3, 3, 10, 1, 0.3, 0.37768},
                          {0.3, 3, 10, 10, 2.38298, 3},
                          {1, 8, 3, 1, 1, 2},
                          {1, 8, 3, 2, 2, 4},
                          {1, 8, 3, 3, 4, 8},
                          {0.5, 0.5 * 1.5, 1, 1, 0.5, 0.75}};
    // From 1 to 8 in three levels, the ratio 8 is 2 cubed, so each slice doubles: 1 to 2, 2 to 4,
    // 4 to 8. With one level, the slice is the whole band.
    for (const Case& c : cases) {
        double low, high;
        bandSlice(c.from, c.to, c.levels, c.number, low, high);
        EXPECT_NEAR(low, c.low, 1e-4) << c.from << " to " << c.to << ", level " << c.number;
        EXPECT_NEAR(high, c.high, 1e-4) << c.from << " to " << c.to << ", level " << c.number;
    }
}

TEST(Generator, everyMotifDrawsASymmetricTitledWallAtEverySize)
{
    std::set<std::string> symmetries;
    std::vector<std::string> names = motifNames();
    // The loop below draws each motif at three sizes with six seeds, so a motif that breaks
    // symmetry only for some seeds is still caught.
    ASSERT_GE(names.size(), 8u);
    for (const std::string& motif : names)
        for (double size : {0.0, 0.5, 1.0})
            for (std::uint64_t seed = 1; seed <= 6; seed++) {
                Level level = makeMotifWall(motif, seed, size);
                std::string what =
                    motif + " at " + std::to_string(size) + ", seed " + std::to_string(seed);
                EXPECT_FALSE(level.title.empty()) << what;
                EXPECT_GT(level.breakableBricks(), 0) << what;
                int top, bottom;
                rowsUsed(level, top, bottom);
                // Mirroring is tested first, so a wall with both symmetries counts only as a
                // mirror.
                if (mirrored(level))
                    symmetries.insert("mirror");
                else if (turnedHalfway(level, top, bottom))
                    symmetries.insert("half-turn");
                else
                    ADD_FAILURE() << what << " is neither mirrored nor turned halfway:\n"
                                  << writeLevel(level, false);
            }
    // Across all motifs, sizes and seeds, both kinds of symmetry must occur, and no other kind.
    EXPECT_EQ(symmetries, (std::set<std::string>{"mirror", "half-turn"}));
    // An unknown motif name gives a level with an empty title instead of a wall.
    EXPECT_TRUE(makeMotifWall("no such motif", 1, 0.5).title.empty());
}

// ---------------------------------------------------------------- writing the set

class GeneratedSetFiles : public harness::ScratchTest
{
  protected:
    // Resetting fileops here keeps a fault injected in one test from reaching calls made after it.
    void TearDown() override
    {
        fileops::reset();
        ScratchTest::TearDown();
    }

    // Every level but the last ends with the follow-on flag 1, so the files form a chain of the
    // given length.
    SetFilesText files(int levels)
    {
        SetFilesText made;
        for (int n = 1; n <= levels; n++)
            made[levelFileName(n)] =
                "Row\n1\n1111111111111\n" + std::string(n < levels ? "1\n" : "0\n");
        // The generator line in set.txt is what the writer takes as the mark of a set it wrote;
        // the cases below refuse a set.txt without it.
        made["set.txt"] = "name: made\ngenerator: pellaro-levels --generate --seed 1\n";
        return made;
    }

    // The files in a directory, names and contents, hidden ones included.
    static SetFilesText onDisk(const std::string& directory)
    {
        SetFilesText found;
        for (const auto& entry : fs::directory_iterator(directory))
            found[entry.path().filename().string()] = contentOf(entry.path().string());
        return found;
    }

    // Staging is looked for beside the set in the current directory: any entry whose name starts
    // with '.' counts.
    static std::vector<std::string> leftBeside()
    {
        std::vector<std::string> hidden;
        for (const auto& entry : fs::directory_iterator("."))
            if (entry.path().filename().string()[0] == '.')
                hidden.push_back(entry.path().filename().string());
        return hidden;
    }
};

TEST_F(GeneratedSetFiles, whereASetMayBeWritten)
{
    struct Case
    {
        const char* name;
        std::function<void()> before;
        bool replace;
        const char* refusal; // empty when the set is written
    };
    // Each case prepares "set" before the write; replace plays the part of --force.
    const Case cases[] = {
        {"aNewDirectory", [] {}, false, ""},
        {"anEmptyDirectory", [] { fs::create_directory("set"); }, false, ""},
        {"anAuthorsWork",
         [] {
             fs::create_directory("set");
             harness::writeFile("set/notes.txt", "mine\n");
         },
         true, "is not empty, and it has no set.txt written by --generate"},
        {"aSetOfLevelsWithoutTheMark",
         [] {
             fs::create_directory("set");
             harness::writeFile("set/level1.txt", "Mine\n1\n1\n0\n");
             harness::writeFile("set/set.txt", "name: mine\n");
         },
         true, "is not empty, and it has no set.txt written by --generate"},
        {"aGeneratedSetWithANoteOfTheAuthors",
         [] {
             fs::create_directory("set");
             harness::writeFile("set/set.txt",
                                "name: made\ngenerator: pellaro-levels --generate\n");
             harness::writeFile("set/level1.txt", "Row\n1\n1111111111111\n0\n");
             harness::writeFile("set/notes.txt", "mine\n");
         },
         true, "it holds notes.txt, which --generate did not write"},
        {"aGeneratedSetWithALevelOfTheAuthorsPastItsEnd",
         [] {
             fs::create_directory("set");
             harness::writeFile("set/set.txt",
                                "name: made\ngenerator: pellaro-levels --generate\n");
             harness::writeFile("set/level1.txt", "Row\n1\n1111111111111\n0\n");
             harness::writeFile("set/level99.txt", "Mine\n1\n1111111111111\n0\n");
         },
         true, "its levels are not level1.txt to level99.txt without a gap"},
        {"aGeneratedSetWithoutForce",
         [] {
             fs::create_directory("set");
             harness::writeFile("set/set.txt",
                                "name: made\ngenerator: pellaro-levels --generate\n");
         },
         false, "--force replaces it"},
        {"aFile", [] { harness::writeFile("set", "a file\n"); }, true, "is not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing "set" first gives every case the same empty start.
        fs::remove_all("set");
        c.before();
        bool wasDirectory = fs::is_directory("set");
        // The snapshot taken before a refused write must still match afterwards, byte for byte.
        SetFilesText before = wasDirectory ? onDisk("set") : SetFilesText();
        std::string error;
        bool written = writeGeneratedSet("set", files(2), c.replace, error);
        // A write is expected exactly when the refusal text is empty; !*c.refusal tests its first
        // character.
        EXPECT_EQ(written, !*c.refusal) << error;
        if (written) {
            EXPECT_EQ(onDisk("set"), files(2));
        } else {
            // The error needs only to contain the refusal text, since it may also name the place.
            EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
            if (wasDirectory) {
                EXPECT_EQ(onDisk("set"), before) << "a refusal changed the directory";
            }
        }
        // This holds whether the set was written or refused: no staging directory may remain.
        EXPECT_EQ(leftBeside(), std::vector<std::string>()) << "staging left behind";
    }
}

// A place that cannot take the set is said before any search.
TEST_F(GeneratedSetFiles, aPlaceThatCannotBeMadeIsSaidAtOnce)
{
    // The parent of the target is checked before any search: a plain file and a missing path are
    // both refused, named by the parent.
    harness::writeFile("file", "a file\n");
    std::string error;
    EXPECT_FALSE(canWriteGeneratedSet("file/set", false, error));
    EXPECT_EQ(error, "'file/set' cannot be made: file is no directory");
    EXPECT_FALSE(canWriteGeneratedSet("missing/set", false, error));
    EXPECT_EQ(error, "'missing/set' cannot be made: missing is no directory");
    // "set" does not exist yet here, but its parent, the scratch directory, can take it.
    EXPECT_TRUE(canWriteGeneratedSet("set", false, error)) << error;
}

TEST_F(GeneratedSetFiles, forceReplacesAGeneratedSetWhole)
{
    std::string error;
    ASSERT_TRUE(writeGeneratedSet("set", files(4), false, error)) << error;
    // isGeneratedSet has to recognise what writeGeneratedSet wrote, or the replacing write below
    // would be refused.
    ASSERT_TRUE(isGeneratedSet("set"));
    ASSERT_TRUE(writeGeneratedSet("set", files(2), true, error)) << error;
    EXPECT_EQ(onDisk("set"), files(2)); // level3.txt and level4.txt went with the old set
    EXPECT_EQ(leftBeside(), std::vector<std::string>());
}

// For each of write, fsync and rename, the call numbered at fails once; the set on disk must then
// be exactly the old one or exactly the new one, never a mix.
TEST_F(GeneratedSetFiles, aWriteThatFailsLeavesWhatWasThere)
{
    std::string error;
    ASSERT_TRUE(writeGeneratedSet("set", files(2), false, error)) << error;
    for (const char* call : {"write", "fsync", "rename"}) {
        SCOPED_TRACE(call);
        int refused = 0;
        // Trying the first four calls of each kind covers the faults that land partway through the
        // writing of the files.
        for (int at = 1; at <= 4; at++) {
            fileops::reset();
            fileops::faults().call = call;
            fileops::faults().at = at;
            // A failed write reports ENOSPC, while a failed fsync or rename reports EIO.
            fileops::faults().error = std::string(call) == "write" ? ENOSPC : EIO;
            bool written = writeGeneratedSet("set", files(3), true, error);
            // Faults are cleared at once, so the restoring write below cannot fail.
            fileops::reset();
            refused += !written;
            if (!written)
                EXPECT_EQ(onDisk("set"), files(2)) << "call " << at;
            else
                EXPECT_EQ(onDisk("set"), files(3)) << "call " << at;
            EXPECT_EQ(leftBeside(), std::vector<std::string>()) << "call " << at;
            if (written) { // back to the old set for the next case
                ASSERT_TRUE(writeGeneratedSet("set", files(2), true, error)) << error;
            }
        }
        // If all four positions fell past the calls the write makes, the test would prove nothing,
        // so at least one must be refused.
        EXPECT_GT(refused, 0) << "no fault reached the write";
    }
}

} // namespace

// ---------------------------------------------------------------- a set for the player

namespace {

// The tests point XDG_DATA_HOME into the scratch directory, so sets install under
// dir/data/pellaro/sets, and TearDown restores the old value or unsets it.
class SetForYouTest : public harness::ScratchTest
{
  protected:
    void SetUp() override
    {
        ScratchTest::SetUp();
        // A missing variable is told apart from an empty one by hadData, so TearDown can unset it
        // rather than set it empty.
        const char* data = std::getenv("XDG_DATA_HOME");
        kept = data ? data : "";
        hadData = data != nullptr;
        setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
        installation = findInstallation();
        // The installation is found as usual, but its sets directory is pointed at the source
        // tree's sets.
        installation.setsDir = PELLARO_SETS_DIR;
    }
    void TearDown() override
    {
        if (hadData)
            setenv("XDG_DATA_HOME", kept.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        ScratchTest::TearDown();
    }

    // This path must match where the redirected data home leads the installer.
    std::string sets() const { return dir + "/data/pellaro/sets"; }

    std::string kept;
    bool hadData = false;
    Installation installation;
};

TEST_F(SetForYouTest, eachIsMadeProvenAndInstalledUnderANameOfItsOwn)
{
    ASSERT_FALSE(installation.checker.empty()) << "no pellaro-levels in the build tree";
    WorkProgress progress;
    // Each call asks for two levels; the names count up from for-you-1 as sets are installed.
    ForYou first = makeSetForYou(installation, progress, {}, 2);
    ASSERT_TRUE(first.made) << first.message;
    EXPECT_EQ(first.name, "for-you-1");
    // Progress reads exactly 1.0 once a set is made.
    EXPECT_EQ(progress.done(), 1.0);
    ForYou second = makeSetForYou(installation, progress, {}, 2);
    ASSERT_TRUE(second.made) << second.message;
    EXPECT_EQ(second.name, "for-you-2");

    // Installed as the player's own, by the install's own checks: the chain
    // passes the checker, and each set is listed as theirs.
    for (const std::string& name : {first.name, second.name}) {
        SCOPED_TRACE(name);
        for (const Finding& finding : checkLevelDirectory(sets() + "/" + name))
            EXPECT_EQ(finding.severity, Severity::note) << formatFinding(finding);
        EXPECT_EQ(readChain(sets() + "/" + name).size(), 2u);
        // The installed set.txt carries the set's own name and a non-empty chance.
        SetInfo info = parseSetInfo(contentOf(sets() + "/" + name + "/set.txt"));
        EXPECT_EQ(info.name, name);
        EXPECT_FALSE(info.chance.empty());
    }
    // A fresh seed each time: the two sets' walls differ.
    EXPECT_NE(
        contentOf(sets() + "/for-you-1/level1.txt") + contentOf(sets() + "/for-you-1/level2.txt"),
        contentOf(sets() + "/for-you-2/level1.txt") + contentOf(sets() + "/for-you-2/level2.txt"));
    // Nothing is left in the temporary place.
    for (const auto& entry : fs::directory_iterator(files::temporaryPlace()))
        EXPECT_NE(entry.path().filename().string().rfind("pellaro-for-you.", 0), 0u)
            << entry.path();
}

TEST_F(SetForYouTest, aStopLeavesNothingBehind)
{
    WorkProgress progress;
    // Stopping before the call makes it return with no set made, and no for-you-1 directory is
    // created.
    progress.stop = true;
    ForYou made = makeSetForYou(installation, progress, {}, 2);
    EXPECT_FALSE(made.made);
    EXPECT_EQ(made.message, "Stopped: no set was made.");
    EXPECT_FALSE(fs::exists(sets() + "/for-you-1"));
}

TEST_F(SetForYouTest, theNextNameSkipsThoseTaken)
{
    // A directory, a plain file and a symlink to a missing path each take their name.
    fs::create_directories(sets() + "/for-you-1");
    harness::writeFile(sets() + "/for-you-2", "a file of the player's\n");
    fs::create_directory_symlink("/nowhere", sets() + "/for-you-3");
    // Names recorded in the player's progress are skipped as well, even when no file holds them.
    EXPECT_EQ(nextForYouName(sets()), "for-you-4");
    // A removed set's name, still in the player's progress, is not taken again.
    EXPECT_EQ(nextForYouName(sets(), {"for-you-4", "for-you-5"}), "for-you-6");
}

} // namespace
