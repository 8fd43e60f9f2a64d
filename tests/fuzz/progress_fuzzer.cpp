// Any bytes as a progress file: every line either reads or is set aside as it
// was, none lost and none made up; what reads writes and reads back the same,
// with no damage; and no best game points outside the games directory.
#include "progress.h"
#include "scratch.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    ProgressText read = readProgressText(text);
    if (read.damaged.empty() != read.error.empty())
        fail("damaged lines without a reason, or a reason without them");
    std::size_t lines = 0;
    for (std::size_t i = 0; i < text.size(); i++)
        if (text[i] == '\n' || i + 1 == text.size())
            lines++;
    // Each line is the heading, the set played last, a set, or damaged.
    std::size_t accounted = read.progress.sets.size() + read.damaged.size() +
                            (read.progress.lastSet.empty() ? 0 : 1) +
                            (text.rfind("# Pellaro progress: one line a set, and the set played "
                                        "last\n",
                                        0) == 0
                                 ? 1
                                 : 0);
    if (accounted != lines)
        fail("a line neither read nor set aside");
    for (const std::string& line : read.damaged)
        if (line.find('\n') != std::string::npos || text.find(line) == std::string::npos)
            fail("a damaged line that the file does not hold");
    for (const auto& entry : read.progress.sets) {
        if (entry.first.empty())
            fail("a set without a key");
        if (entry.second.bestGame.find('/') != std::string::npos || entry.second.bestGame == "." ||
            entry.second.bestGame == "..")
            fail("a best game outside the games directory");
    }
    std::string written = formatProgress(read.progress);
    ProgressText again = readProgressText(written);
    if (!again.damaged.empty() || formatProgress(again.progress) != written)
        fail("what was read does not write and read back the same");
    return 0;
}
