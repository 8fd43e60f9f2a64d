#include "setfile.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

SetInfo parseSetInfo(const std::string& text)
{
    SetInfo info;
    std::istringstream lines(text);
    std::string line;
    std::map<std::string, std::string*> fields = {{"name", &info.name},
                                                  {"title", &info.title},
                                                  {"description", &info.description},
                                                  {"chance", &info.chance}};
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::size_t colon = line.find(": ");
        if (colon == std::string::npos)
            continue;
        auto field = fields.find(line.substr(0, colon));
        // The first line of a key counts, as the launcher reads it.
        if (field != fields.end() && field->second->empty()) {
            std::string value = line.substr(colon + 2);
            *field->second = isUtf8(value) ? value : latin1ToUtf8(value);
        }
    }
    return info;
}

std::string latin1ToUtf8(const std::string& text)
{
    std::string out;
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x80) {
            out += c;
        } else {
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
            out += '?';
            i++;
            while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
                i++;
        }
    }
    return out;
}

std::string formatSetInfo(const SetInfo& info)
{
    return "name: " + info.name + "\ntitle: " + info.title + "\ndescription: " + info.description +
           "\nchance: " + info.chance + "\n";
}

bool isSetName(const std::string& name)
{
    if (name.empty() || name.size() > 40 || name[0] == '-')
        return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
            return false;
    return true;
}

bool isSetMemberName(const std::string& name)
{
    static const char* const bitmaps[] = {"bat.bmp",    "ball.bmp",   "brick1.bmp", "brick2.bmp",
                                          "brick3.bmp", "brick4.bmp", "brick5.bmp", "brick6.bmp",
                                          "brick7.bmp", "brick8.bmp", "brick9.bmp"};
    if (name == "set.txt")
        return true;
    for (const char* bitmap : bitmaps)
        if (name == bitmap)
            return true;
    if (name.size() < 10 || name.compare(0, 5, "level") != 0 ||
        name.compare(name.size() - 4, 4, ".txt") != 0)
        return false;
    std::string digits = name.substr(5, name.size() - 9);
    return digits.size() <= 6 && digits[0] != '0' &&
           digits.find_first_not_of("0123456789") == std::string::npos;
}

bool readSetDirectory(const std::string& directory, SetFiles& files, std::string& error)
{
    std::error_code failed;
    fs::directory_iterator entries(directory, failed);
    if (failed) {
        error = "'" + directory + "': " + failed.message();
        return false;
    }
    for (const auto& entry : entries) {
        std::string name = entry.path().filename().string();
        if (!isSetMemberName(name))
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        if (!in || !entry.is_regular_file(failed)) {
            error = "'" + entry.path().string() + "' cannot be read";
            return false;
        }
        files[name] = content.str();
    }
    return true;
}

int chainLength(const SetFiles& files)
{
    int n = 0;
    while (files.count("level" + std::to_string(n + 1) + ".txt"))
        n++;
    return n;
}

std::string userSetsDirectory()
{
    // The XDG rules: an unset, empty or relative XDG_DATA_HOME means the default.
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && dataHome[0] == '/')
        return std::string(dataHome) + "/pellaro/sets";
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.local/share/pellaro/sets";
}

std::vector<std::string> shippedSetNames(const std::string& setsDir)
{
    std::vector<std::string> names;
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
