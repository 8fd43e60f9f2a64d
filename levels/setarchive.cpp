/*
 * Writes and reads the ustar tar format for a set's files. packSetArchive emits, for each file in
 * name order, a 512-byte header built with putOctal and checksumOf, then the content padded to a
 * block, and ends with two zero blocks and padding to a 20-block record. unpackSetArchive walks
 * the same layout header by header: it checks the checksum and magic, then refuses any name, type,
 * size or count outside a set's rules. refuse clears the output, so a failure never leaves a
 * partial set. readOctal and fieldText parse the fixed-width fields.
 */
#include "setarchive.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Tar's unit: every header and every run of padding is a multiple of 512 bytes.
const std::size_t block = 512;

// An octal field, NUL-terminated within its width.
void putOctal(char* field, std::size_t width, unsigned long value)
{
    field[width - 1] = '\0';
    // Digits are filled from the right, so a short value gets leading zeros and higher digits are
    // dropped: 0644 in width 8 gives "0000644" and a NUL.
    for (std::size_t i = width - 1; i-- > 0; value >>= 3)
        field[i] = static_cast<char>('0' + (value & 7));
}

unsigned long checksumOf(const char* header)
{
    unsigned long sum = 0;
    for (std::size_t i = 0; i < block; i++)
        sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(header[i]);
    return sum;
}

// Octal digits, with leading blanks and trailing NULs or blanks; false for
// anything else, the base-256 form included, which only sizes past 8 GB need.
bool readOctal(const char* field, std::size_t width, unsigned long& value)
{
    std::size_t i = 0;
    while (i < width && field[i] == ' ')
        i++;
    value = 0;
    bool digits = false;
    for (; i < width && field[i] >= '0' && field[i] <= '7'; i++) {
        // Stops before a shift would lose high bits of an unsigned long.
        if (value > (~0UL >> 3))
            return false;
        value = value << 3 | static_cast<unsigned long>(field[i] - '0');
        digits = true;
    }
    for (; i < width; i++)
        if (field[i] != '\0' && field[i] != ' ')
            return false;
    // A field of only blanks or NULs has no digits and is refused.
    return digits;
}

std::string fieldText(const char* field, std::size_t width)
{
    // A full tar text field has no NUL, so the length is capped at the width.
    return std::string(field, strnlen(field, width));
}

std::string describeType(char type)
{
    switch (type) {
    case '1':
        return "a hard link";
    case '2':
        return "a symbolic link";
    case '3':
        return "a character device";
    case '4':
        return "a block device";
    case '5':
        return "a directory";
    case '6':
        return "a FIFO";
    case 'x':
    case 'g':
        return "an extended header";
    case 'L':
    case 'K':
        return "a long name";
    default:
        return std::string("a member of type '") + type + "'";
    }
}

} // namespace

std::string packSetArchive(const SetFiles& files, std::time_t mtime)
{
    std::string archive;
    for (const auto& [name, content] : files) {
        // Zero-filled, so every unset field and the NUL after each text field are already in
        // place.
        char header[block] = {};
        std::snprintf(header, 100, "%s", name.c_str());
        putOctal(header + 100, 8, 0644);
        putOctal(header + 108, 8, 0);
        putOctal(header + 116, 8, 0);
        // The size and time fields are 12 wide: eleven octal digits and a NUL.
        putOctal(header + 124, 12, content.size());
        putOctal(header + 136, 12, static_cast<unsigned long>(mtime < 0 ? 0 : mtime));
        // '0' marks a regular file, one of the two types unpackSetArchive accepts.
        header[156] = '0';
        std::memcpy(header + 257, "ustar", 6);
        std::memcpy(header + 263, "00", 2);
        std::memcpy(header + 265, "root", 4);
        std::memcpy(header + 297, "root", 4);
        // The checksum is taken over the finished header, then written as six digits, a NUL and a
        // blank; the blank at 155 matches what checksumOf counted for that byte.
        putOctal(header + 148, 7, checksumOf(header));
        header[155] = ' ';
        archive.append(header, block);
        archive += content;
        // A 700-byte file gets (512 - 700 % 512) % 512 = 324 zero bytes; the outer % gives an
        // exact multiple of 512 none.
        archive.append((block - content.size() % block) % block, '\0');
    }
    // Two zero blocks mark the end of the archive.
    archive.append(2 * block, '\0');
    // tar writes whole records of 20 blocks, and some readers expect them.
    const std::size_t record = 20 * block;
    // One 100-byte file makes 512 + 512 + 1024 = 2048 bytes, padded with 8192 zeros to the
    // 10240-byte record.
    archive.append((record - archive.size() % record) % record, '\0');
    return archive;
}

bool unpackSetArchive(const std::string& archive, SetFiles& files, std::string& error)
{
    files.clear();
    std::size_t at = 0;
    int members = 0;
    long total = 0;
    auto refuse = [&](const std::string& why) {
        files.clear();
        error = why;
        return false;
    };
    // The magic is given an explicit length of six, so its embedded NUL is compared too.
    if (archive.size() >= 6 && archive.compare(0, 6,
                                               "\xfd"
                                               "7zXZ\0",
                                               6) == 0)
        return refuse("it is compressed with xz: a set file is a plain tar archive");
    if (archive.size() >= 2 && archive.compare(0, 2, "\x1f\x8b") == 0)
        return refuse("it is compressed with gzip: a set file is a plain tar archive");
    for (;;) {
        // The last member's padding may be missing, leaving at past the end.
        if (at > archive.size() || archive.size() - at < block)
            return refuse(members == 0 ? "it is not a tar archive" : "the archive is truncated");
        const char* header = archive.data() + at;
        // The first zero block ends the reading; the second end block and any record padding are
        // not looked at.
        if (std::all_of(header, header + block, [](char c) { return c == '\0'; }))
            break;
        unsigned long checksum = 0, size = 0;
        // A first header that fails the checksum or the "ustar" magic is reported as no tar
        // archive at all.
        if (!readOctal(header + 148, 8, checksum) || checksum != checksumOf(header) ||
            std::memcmp(header + 257, "ustar", 5) != 0)
            return refuse(members == 0
                              ? "it is not a tar archive"
                              : "the archive is damaged after member " + std::to_string(members));
        std::string name = fieldText(header, 100);
        std::string prefix = fieldText(header + 345, 155);
        // ustar splits a long name into prefix and name; joining them before the checks keeps a
        // leading '/' or a ".." in the prefix from going unseen.
        if (!prefix.empty())
            name = prefix + "/" + name;
        std::string shown = "'" + name + "'";
        // Counted before the "./" entry is skipped, so that entry counts toward the limit too.
        if (++members > maxArchiveMembers)
            return refuse("it has more than " + std::to_string(maxArchiveMembers) + " members");
        if (name.empty() || name[0] == '/')
            return refuse(shown + " is an absolute name");
        // Catches "..", "../x", "a/../b" and "a/..".
        if (name == ".." || name.compare(0, 3, "../") == 0 ||
            name.find("/../") != std::string::npos ||
            (name.size() >= 3 && name.compare(name.size() - 3, 3, "/..") == 0))
            return refuse(shown + " goes up a directory with '..'");
        char type = header[156];
        // tar -C DIR . begins with the directory itself and puts ./ before each name.
        if (type == '5' && (name == "./" || name == ".")) {
            at += block;
            continue;
        }
        // NUL is the older tar's type for a regular file.
        if (type != '0' && type != '\0')
            return refuse(shown + " is " + describeType(type) + ", and a set holds only files");
        // "./" is stripped only after the '..' and type checks; "./level1.txt" becomes
        // "level1.txt".
        if (name.compare(0, 2, "./") == 0)
            name.erase(0, 2);
        if (!isSetMemberName(name))
            return refuse(shown + " is not a file of a set (levelN.txt, set.txt or the "
                                  "game's bitmaps)");
        if (!readOctal(header + 124, 12, size))
            return refuse(shown + " has a damaged size");
        if (size > static_cast<unsigned long>(maxMemberSize))
            return refuse(shown + " is larger than 1 MiB");
        // With "./" stripped, "./set.txt" and "set.txt" in one archive count as the same name
        // twice.
        if (files.count(name))
            return refuse(shown + " is in the archive twice");
        // Each size is at most maxMemberSize here and members at most maxArchiveMembers, so the
        // sum stays well within long.
        total += static_cast<long>(size);
        if (total > maxArchiveContent)
            return refuse("its members hold more than 16 MiB");
        // Cannot wrap: the check at the loop's top left at least one block from at.
        if (archive.size() - at - block < size)
            return refuse("the archive is truncated in " + shown);
        files[name] = archive.substr(at + block, size);
        // Skips the header and the content rounded up to whole blocks: a 700-byte member moves at
        // by 512 + 1024.
        at += block + (size + block - 1) / block * block;
    }
    // An archive of only end blocks, or only a "./" entry, gets here with no files.
    if (files.empty())
        return refuse("the archive is empty");
    return true;
}
