// Any bytes as a set file: reading must refuse them or give only a set's
// files within the limits, and what it gives must pack and read back the same.
#include "scratch.h"
#include "setarchive.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    SetFiles files;
    std::string error;
    if (!unpackSetArchive(std::string(reinterpret_cast<const char*>(data), size), files, error)) {
        if (!files.empty())
            fail("a refused archive gave files");
        if (error.empty())
            fail("a refusal without a reason");
        return 0;
    }
    if (files.empty() || files.size() > static_cast<std::size_t>(maxArchiveMembers))
        fail("a read archive with a member count outside the limits");
    for (const auto& [name, content] : files)
        if (!isSetMemberName(name) || content.size() > static_cast<std::size_t>(maxMemberSize))
            fail("a member that is no set's file, or too large");
    SetFiles again;
    if (!unpackSetArchive(packSetArchive(files, 0), again, error) || again != files)
        fail("what was read does not pack and read back the same");
    return 0;
}
