// Kept apart from the rest of the file layer, which is POSIX: the replay
// format uses it, and the Windows build of the game's tests takes that.
#include "files.h"

#include <cstdio>

namespace files {

namespace {

// The length of the well-formed UTF-8 sequence at text[i], or 0.
std::size_t sequenceAt(const std::string& text, std::size_t i, unsigned& codePoint)
{
    unsigned char lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc2 ? 2 : 0;
    if (length == 0 || lead > 0xf4 || i + length > text.size())
        return 0;
    codePoint = lead & (0xff >> (length + 1));
    for (std::size_t k = 1; k < length; k++) {
        unsigned char next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xc0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (next & 0x3f);
    }
    static const unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (codePoint < least[length] || codePoint > 0x10ffff ||
        (codePoint >= 0xd800 && codePoint <= 0xdfff))
        return 0;
    return length;
}

} // namespace

std::string printable(const std::string& text, std::size_t limit)
{
    std::string out;
    std::size_t shown = 0;
    for (std::size_t i = 0; i < text.size(); shown++) {
        if (shown == limit)
            return out + "\u2026";
        unsigned char c = static_cast<unsigned char>(text[i]);
        unsigned codePoint = 0;
        std::size_t length = c >= 0x80 ? sequenceAt(text, i, codePoint) : 0;
        // C1 controls and the bidirectional overrides are as unsafe as ESC.
        bool unsafe = (codePoint >= 0x80 && codePoint < 0xa0) ||
                      (codePoint >= 0x202a && codePoint <= 0x202e) ||
                      (codePoint >= 0x2066 && codePoint <= 0x2069);
        if (length > 0 && !unsafe) {
            out.append(text, i, length);
            i += length;
            continue;
        }
        if (length > 0) {
            char escaped[16];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", codePoint);
            out += escaped;
            i += length;
            continue;
        }
        if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        }
        i++;
    }
    return out;
}

} // namespace files
