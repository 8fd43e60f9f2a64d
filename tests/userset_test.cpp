// Sets of the user's own: the set file to share, read as a hostile archive,
// and the install that never leaves a half-written set.
#include "fileops.h"
#include "harness.h"
#include "setarchive.h"
#include "setfile.h"
#include "setinstall.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

namespace fs = std::filesystem;

namespace {

const std::string oneLevel = "One\n1\n1111111111111\n0\n";

// One tar header block, as tar writes it, with the fields a test changes.
struct Member
{
    Member(std::string name, std::string content, char type = '0', std::string size = "",
           std::string prefix = "")
        : name(std::move(name)), content(std::move(content)), type(type), size(std::move(size)),
          prefix(std::move(prefix))
    {
    }
    std::string name;
    std::string content;
    char type = '0';
    std::string size; // the size field, when not the content's size in octal
    std::string prefix;
};

std::string header(const Member& m)
{
    std::string block(512, '\0');
    block.replace(0, std::min<std::size_t>(m.name.size(), 100), m.name.substr(0, 100));
    block.replace(100, 7, "0000644");
    block.replace(108, 7, "0000000");
    block.replace(116, 7, "0000000");
    char size[12];
    std::snprintf(size, sizeof size, "%011zo", m.content.size());
    block.replace(124, 11, m.size.empty() ? std::string(size) : m.size);
    block.replace(136, 11, "00000000000");
    block[156] = m.type;
    block.replace(257, 6, std::string("ustar\0", 6));
    block.replace(263, 2, "00");
    block.replace(345, m.prefix.size(), m.prefix);
    unsigned sum = 0;
    for (int i = 0; i < 512; i++)
        sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(block[i]);
    char checksum[8];
    std::snprintf(checksum, sizeof checksum, "%06o", sum);
    block.replace(148, 7, std::string(checksum, 7));
    block[155] = ' ';
    return block;
}

std::string archiveOf(const std::vector<Member>& members)
{
    std::string archive;
    for (const Member& m : members) {
        archive += header(m) + m.content;
        archive.append((512 - m.content.size() % 512) % 512, '\0');
    }
    return archive + std::string(1024, '\0');
}

struct Hostile
{
    const char* name;
    std::string archive;
    std::string reason; // a part of the refusal's words
};

void PrintTo(const Hostile& h, std::ostream* os)
{
    *os << h.name;
}

std::vector<Member> manyMembers(int count)
{
    std::vector<Member> members;
    for (int i = 1; i <= count; i++)
        members.push_back({"level" + std::to_string(i) + ".txt", oneLevel});
    return members;
}

class HostileArchive : public ::testing::TestWithParam<Hostile>
{
};

TEST_P(HostileArchive, isRefusedWhole)
{
    SetFiles files;
    std::string error;
    EXPECT_FALSE(unpackSetArchive(GetParam().archive, files, error));
    EXPECT_TRUE(files.empty());
    EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
}

std::string truncatedArchive()
{
    std::string archive = archiveOf({{"level1.txt", std::string(600, 'x')}});
    return archive.substr(0, 512 + 100);
}

std::string damagedChecksum()
{
    std::string archive = archiveOf({{"level1.txt", oneLevel}, {"level2.txt", oneLevel}});
    archive[512 * 2 + 3] ^= 1; // the second header's name
    return archive;
}

// The fuzzer's find: a last member without its padding put the reader past the end.
std::string unpadded()
{
    std::string archive = archiveOf({{"level1.txt", oneLevel}});
    return archive.substr(0, 512 + oneLevel.size());
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostileArchive,
    ::testing::Values(
        Hostile{"absoluteName", archiveOf({{"/etc/level1.txt", oneLevel}}), "absolute"},
        Hostile{"absoluteInPrefix", archiveOf({{"level1.txt", oneLevel, '0', "", "/tmp"}}),
                "absolute"},
        Hostile{"dotDot", archiveOf({{"../level1.txt", oneLevel}}), "'..'"},
        Hostile{"dotDotInside", archiveOf({{"a/../../level1.txt", oneLevel}}), "'..'"},
        Hostile{"hardLink", archiveOf({{"level1.txt", "", '1'}}), "hard link"},
        Hostile{"symbolicLink", archiveOf({{"level1.txt", "", '2'}}), "symbolic link"},
        Hostile{"characterDevice", archiveOf({{"level1.txt", "", '3'}}), "device"},
        Hostile{"blockDevice", archiveOf({{"level1.txt", "", '4'}}), "device"},
        Hostile{"fifo", archiveOf({{"level1.txt", "", '6'}}), "FIFO"},
        Hostile{"directory", archiveOf({{"levels/", "", '5'}}), "directory"},
        Hostile{"extendedHeader", archiveOf({{"PaxHeader", "30 path=/etc/passwd\n", 'x'}}),
                "extended header"},
        Hostile{"tooManyMembers", archiveOf(manyMembers(1001)), "more than 1000 members"},
        Hostile{"tooLarge", archiveOf({{"level1.txt", std::string((1 << 20) + 1, '1')}}),
                "larger than 1 MiB"},
        Hostile{"sizeLies", archiveOf({{"level1.txt", oneLevel, '0', "77777777777"}}),
                "larger than 1 MiB"},
        Hostile{"twice", archiveOf({{"level1.txt", oneLevel}, {"./level1.txt", oneLevel}}),
                "twice"},
        Hostile{"otherName", archiveOf({{"level1.txt", oneLevel}, {".bashrc", "rm -rf ~"}}),
                "not a file of a set"},
        Hostile{"leadingZero", archiveOf({{"level01.txt", oneLevel}}), "not a file of a set"},
        Hostile{"inADirectory", archiveOf({{"set/level1.txt", oneLevel}}), "not a file of a set"},
        Hostile{"truncated", truncatedArchive(), "truncated"},
        Hostile{"unpadded", unpadded(), "truncated"},
        Hostile{"damaged", damagedChecksum(), "damaged"},
        Hostile{"notTar", std::string(2048, 'x'), "not a tar archive"},
        Hostile{"empty", "", "not a tar archive"},
        Hostile{"xz",
                std::string("\xfd"
                            "7zXZ\0",
                            6) +
                    std::string(100, 'x'),
                "xz"},
        Hostile{"noMembers", std::string(10240, '\0'), "empty"}),
    [](const ::testing::TestParamInfo<Hostile>& info) { return std::string(info.param.name); });

TEST(SetArchive, packedSetReadsBackAsItWas)
{
    SetFiles files = {{"level1.txt", oneLevel},
                      {"level2.txt", std::string(1000, '2')},
                      {"set.txt", "name: mine\n"},
                      {"ball.bmp", std::string(513, '\0')}};
    std::string archive = packSetArchive(files, 1700000000);
    EXPECT_EQ(archive.size() % 10240, 0u);
    EXPECT_EQ(packSetArchive(files, 1700000000), archive);
    SetFiles read;
    std::string error;
    ASSERT_TRUE(unpackSetArchive(archive, read, error)) << error;
    EXPECT_EQ(read, files);
}

// tar -C DIR -cf FILE . puts the directory itself first and ./ before each name.
TEST(SetArchive, tarsOwnLayoutIsRead)
{
    std::string archive = archiveOf({{"./", "", '5'}, {"./level1.txt", oneLevel}});
    SetFiles read;
    std::string error;
    ASSERT_TRUE(unpackSetArchive(archive, read, error)) << error;
    EXPECT_EQ(read, (SetFiles{{"level1.txt", oneLevel}}));
}

TEST(SetFile, namesAndMembers)
{
    for (const char* good : {"mine", "a", "first-steps", "set2"})
        EXPECT_TRUE(isSetName(good)) << good;
    for (const char* bad : {"", "Mine", "my set", "-x", "a/b", "..", ".hidden", "é"})
        EXPECT_FALSE(isSetName(bad)) << bad;
    for (const char* good : {"level1.txt", "level999999.txt", "set.txt", "brick9.bmp", "bat.bmp"})
        EXPECT_TRUE(isSetMemberName(good)) << good;
    for (const char* bad : {"level0.txt", "level.txt", "level1.txt~", "brick10.bmp", "Level1.txt"})
        EXPECT_FALSE(isSetMemberName(bad)) << bad;
    SetInfo info = parseSetInfo("name: a\r\ntitle: T: with colon\nnoise\nname: b\n");
    EXPECT_EQ(info.name, "a");
    EXPECT_EQ(info.title, "T: with colon");
    EXPECT_EQ(parseSetInfo(formatSetInfo({"n", "t", "d", "5%"})).chance, "5%");
}

// The other profiles' chances follow chance in set.txt. A reader that knows
// only the fields before them (an older launcher or editor) reads a newer
// set.txt as it read the older one, and an older set.txt has none of them.
TEST(SetInfo, keepsEachProfilesChanceBesideTheTypicalOne)
{
    const std::string older = "name: mine\ntitle: Mine\ndescription: Two rows\nchance: 40%\n";
    const std::string newer = older + "chance-newcomer: 3%\nchance-skilled: 97%\n";
    EXPECT_EQ(formatSetInfo(parseSetInfo(older), {{"newcomer", "3%"}, {"skilled", "97%"}}), newer);
    EXPECT_EQ(formatSetInfo(parseSetInfo(older)), older);
    SetInfo read = parseSetInfo(newer);
    EXPECT_EQ(read.name, "mine");
    EXPECT_EQ(read.chance, "40%");
    EXPECT_EQ(read.description, "Two rows");
    // Rewritten by a program that measured chance alone, the others go, not stale.
    EXPECT_EQ(formatSetInfo(read), older);

    struct Case
    {
        std::string text;
        ProfileChances chances;
    };
    const Case cases[] = {
        {older, {}},
        {newer, {{"newcomer", "3%"}, {"skilled", "97%"}}},
        // As chance: CRLF lines, the first line of a key, the byte-order mark.
        {"\xef\xbb\xbf"
         "chance-skilled: 9%\r\nchance-skilled: 1%\n",
         {{"skilled", "9%"}}},
        // "chance-" alone names no profile; without ": ", no field.
        {"chance-: 5%\nchance-newcomer 5%\nchance-newcomer:5%\n", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseProfileChances(c.text), c.chances) << c.text;
}

class InstallTest : public harness::ScratchTest
{
  protected:
    void TearDown() override
    {
        fileops::reset();
        ScratchTest::TearDown();
    }
    std::string sets() const { return fs::current_path().string() + "/sets"; }
};

// Killed after the files are written, before the rename: no set, only a
// hidden directory, and the next install clears it.
TEST_F(InstallTest, aKilledInstallLeavesNoSetAndTheNextClearsItsDebris)
{
    SetFiles files = {{"level1.txt", oneLevel}};
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        fileops::faults().beforeRename = [](const char*, const char*) { _exit(9); };
        StagedSet staged;
        std::string error;
        if (stageSet(sets(), files, staged, error) &&
            writeStagedFile(staged, "set.txt", "name: mine\n", error))
            commitSet(staged, sets(), "mine", false, error);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(sets()))
        left.push_back(entry.path().filename().string());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].rfind(".install-", 0), 0u) << left[0];

    clearUnfinished(sets());
    StagedSet staged;
    std::string error;
    ASSERT_TRUE(stageSet(sets(), files, staged, error)) << error;
    ASSERT_TRUE(commitSet(staged, sets(), "mine", false, error)) << error;
    left.clear();
    for (const auto& entry : fs::directory_iterator(sets()))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"mine"});
    EXPECT_TRUE(fs::exists(sets() + "/mine/level1.txt"));
}

TEST_F(InstallTest, aNameTakenIsRefusedAndReplacedOnlyWhenAsked)
{
    StagedSet staged;
    std::string error;
    ASSERT_TRUE(stageSet(sets(), {{"level1.txt", "old"}}, staged, error));
    ASSERT_TRUE(commitSet(staged, sets(), "mine", false, error));
    ASSERT_TRUE(stageSet(sets(), {{"level1.txt", "new"}}, staged, error));
    EXPECT_FALSE(commitSet(staged, sets(), "mine", false, error));
    EXPECT_NE(error.find("installed already"), std::string::npos) << error;
    ASSERT_TRUE(commitSet(staged, sets(), "mine", true, error)) << error;
    std::ifstream in(sets() + "/mine/level1.txt");
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "new");
    EXPECT_EQ(std::distance(fs::directory_iterator(sets()), fs::directory_iterator()), 1);

    ASSERT_TRUE(removeUserSet(sets(), "mine", error)) << error;
    EXPECT_TRUE(fs::is_empty(sets()));
    EXPECT_FALSE(removeUserSet(sets(), "mine", error));
}

} // namespace

namespace {

// An install in progress is known by its lock, not by a PID: a directory
// named for this very process, left by another that ended (in another PID
// namespace, or before the PID was reused), is debris; a live one is not.
TEST_F(InstallTest, debrisIsToldFromALiveInstallByItsLockNotItsPid)
{
    fs::create_directories(sets() + "/.install-" + std::to_string(getpid()) + "-left");
    StagedSet live;
    std::string error;
    ASSERT_TRUE(stageSet(sets(), {{"level1.txt", oneLevel}}, live, error)) << error;
    clearUnfinished(sets());
    EXPECT_FALSE(fs::exists(sets() + "/.install-" + std::to_string(getpid()) + "-left"));
    EXPECT_TRUE(fs::exists(live.path + "/level1.txt")) << "a live install was cleared";
    discardStaged(live);
    EXPECT_TRUE(fs::is_empty(sets()));
}

// The largest archive that its documented limits allow is read whole: the
// cap on a set file's size follows from them.
TEST(SetArchiveLimits, anArchiveAtEveryLimitIsTaken)
{
    SetFiles files;
    std::string level =
        oneLevel + std::string(maxArchiveContent / maxArchiveMembers - oneLevel.size() - 1, '#') +
        "\n";
    for (int n = 1; n < maxArchiveMembers; n++)
        files["level" + std::to_string(n) + ".txt"] = level;
    files["set.txt"] = "name: full\n";
    std::string archive = packSetArchive(files, 0);
    EXPECT_LE(static_cast<long>(archive.size()), maxArchiveSize);
    SetFiles read;
    std::string error;
    EXPECT_TRUE(unpackSetArchive(archive, read, error)) << error;
    EXPECT_EQ(read.size(), files.size());
}

} // namespace
