/*
 * Reads and writes a set's description file and gathers a set's files. parseSetInfo and
 * parseProfileChances both go through forEachField, which splits set.txt into "key: value" pairs,
 * and both keep the first value of each key; formatSetInfo writes the four fields and the chance-
 * lines back in the same form. The Latin-1 and UTF-8 converters move values and level titles
 * between the two encodings. readSetDirectory holds files on disk to the archive reader's member,
 * size and count limits, and the last functions locate the user's and the shipped sets.
 */
#include "setfile.h"

#include "files.h"
#include "levelfile.h"
#include "setarchive.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Each "key: value" line of set.txt in turn, as key and value.
template <typename Take> void forEachField(const std::string& text, Take take)
{
    // Editors on other systems may begin UTF-8 with a byte-order mark.
    std::istringstream lines(text.compare(0, 3, "\xef\xbb\xbf") == 0 ? text.substr(3) : text);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Splits at the first ": ", so a value may itself hold ": "; a line without it, such as
        // "name:x", is ignored.
        std::size_t colon = line.find(": ");
        if (colon != std::string::npos)
            take(line.substr(0, colon), line.substr(colon + 2));
    }
}

// parseProfileChances takes its length with sizeof, less one for the terminating NUL.
const char profilePrefix[] = "chance-";

} // namespace

SetInfo parseSetInfo(const std::string& text)
{
    SetInfo info;
    std::map<std::string, std::string*> fields = {{"name", &info.name},
                                                  {"title", &info.title},
                                                  {"description", &info.description},
                                                  {"chance", &info.chance}};
    forEachField(text, [&](const std::string& key, const std::string& value) {
        auto field = fields.find(key);
        // The first line of a key counts, as the launcher reads it.
        if (field != fields.end() && field->second->empty())
            *field->second = isUtf8(value) ? value : latin1ToUtf8(value);
    });
    return info;
}

ProfileChances parseProfileChances(const std::string& text)
{
    ProfileChances chances;
    const std::size_t prefix = sizeof profilePrefix - 1;
    forEachField(text, [&](const std::string& key, const std::string& value) {
        // key.size() > prefix refuses a bare "chance-" with no profile name; a value not in UTF-8
        // is dropped, not converted.
        if (key.size() > prefix && key.compare(0, prefix, profilePrefix) == 0 && isUtf8(value))
            chances.emplace(key.substr(prefix), value); // the first line counts
    });
    return chances;
}

std::string latin1ToUtf8(const std::string& text)
{
    std::string out;
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x80) {
            out += c;
        } else {
            // A Latin-1 byte is its own code point, so 0x80 to 0xFF take two UTF-8 bytes: 0xE9
            // gives 0xC3 0xA9.
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

bool isUtf8(const std::string& text)
{
    for (std::size_t i = 0; i < text.size();) {
        unsigned char u = static_cast<unsigned char>(text[i]);
        // more is the number of continuation bytes the lead byte announces; -1 for a continuation
        // byte as lead and for F8 to FF.
        int more = u < 0x80           ? 0
                   : (u >> 5) == 0x6  ? 1
                   : (u >> 4) == 0xE  ? 2
                   : (u >> 3) == 0x1E ? 3
                                      : -1;
        // Overlong two-byte forms (C0, C1) are no UTF-8.
        if (more < 0 || u == 0xC0 || u == 0xC1 || i + more >= text.size() + (more == 0))
            return false;
        for (int k = 1; k <= more; k++)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += more + 1;
    }
    return true;
}

std::string utf8ToLatin1(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        unsigned char u = static_cast<unsigned char>(text[i]);
        if (u < 0x80) {
            out += text[i++];
        } else if ((u == 0xC2 || u == 0xC3) && i + 1 < text.size()) {
            out += static_cast<char>(((u & 0x03) << 6) | (text[i + 1] & 0x3F));
            i += 2;
        } else {
            // Any other sequence, and a C2 or C3 as the last byte, becomes one '?', and the
            // continuation bytes after it are skipped.
            out += '?';
            i++;
            while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
                i++;
        }
    }
    return out;
}

std::string formatSetInfo(const SetInfo& info, const ProfileChances& chances)
{
    // All four keys are written even when empty, so parseSetInfo reads the same fields back;
    // chance- lines follow in the map's name order.
    std::string text = "name: " + info.name + "\ntitle: " + info.title +
                       "\ndescription: " + info.description + "\nchance: " + info.chance + "\n";
    for (const auto& chance : chances)
        text += profilePrefix + chance.first + ": " + chance.second + "\n";
    return text;
}

bool isSetName(const std::string& name)
{
    // "my-set" and "2d" pass; "-x", "My" and "a b" fail.
    if (name.empty() || name.size() > 40 || name[0] == '-')
        return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
            return false;
    return true;
}

bool isSetMemberName(const std::string& name)
{
    if (name == "set.txt")
        return true;
    for (const char* bitmap : spriteFiles)
        if (name == bitmap)
            return true;
    // Any other name belongs only when levelFileNumber gives it a number above zero.
    return levelFileNumber(name) > 0;
}

bool readSetDirectory(const std::string& directory, SetFiles& files, std::string& error)
{
    std::error_code failed;
    // With an error_code, a missing or unreadable directory becomes a message instead of an
    // exception.
    fs::directory_iterator entries(directory, failed);
    if (failed) {
        error = "'" + directory + "': " + failed.message();
        return false;
    }
    // The same rules as a set file's: only regular files, no links, and the
    // same limits, so that what installs from a directory packs and installs.
    long total = 0;
    for (const auto& entry : entries) {
        std::string name = entry.path().filename().string();
        // Other files are skipped before any limit counts them, so the directory may hold anything
        // else.
        if (!isSetMemberName(name))
            continue;
        std::string shown = "'" + files::printable(entry.path().string()) + "'";
        // Checked before reading another file, so no more than maxArchiveMembers entries are ever
        // read into files.
        if (files.size() >= static_cast<std::size_t>(maxArchiveMembers)) {
            error = "'" + files::printable(directory) + "' holds more than " +
                    std::to_string(maxArchiveMembers) + " files of a set";
            return false;
        }
        std::string why;
        // files[name] is made empty and read into directly, with the 1 MiB limit and links
        // refused; on failure the entry is erased so no partial content stays.
        if (!files::readRegular(entry.path().string(), static_cast<std::size_t>(maxMemberSize),
                                files[name], why, files::Links::refuse)) {
            files.erase(name);
            error = shown + " is refused: " + why + ", and a set holds only regular files of " +
                    "at most 1 MiB";
            return false;
        }
        // files[name] is at most 1 MiB, so total cannot pass the limit by much before it is
        // refused.
        total += static_cast<long>(files[name].size());
        if (total > maxArchiveContent) {
            error = "'" + files::printable(directory) + "': its files hold more than 16 MiB";
            return false;
        }
    }
    return true;
}

int chainLength(const SetFiles& files)
{
    int n = 0;
    // Counts up to the first missing number: with level1, level2 and level4 the chain is 2.
    while (files.count("level" + std::to_string(n + 1) + ".txt"))
        n++;
    return n;
}

std::string userSetsDirectory(std::string* error)
{
    std::string dir, why;
    // The empty string signals failure; the reason is passed on only when a pointer was given.
    if (!files::xdgPlace("XDG_DATA_HOME", ".local/share", dir, why)) {
        if (error)
            *error = "cannot tell where to keep sets of your own: " + why;
        return "";
    }
    return dir + "/sets";
}

std::vector<std::string> shippedSetNames(const std::string& setsDir)
{
    std::vector<std::string> names;
    // The first missing or unreadable set.txt ends the list, so a gap in the numbers hides every
    // set after it.
    for (int n = 1;; n++) {
        std::ifstream in(setsDir + "/" + std::to_string(n) + "/set.txt");
        if (!in)
            break;
        std::ostringstream text;
        text << in.rdbuf();
        names.push_back(parseSetInfo(text.str()).name);
    }
    return names;
}
