// pellaro-levels: checks level files for what the game would do with them
// without a word. Prints one line per finding and a summary; exits 1 when it
// found an error, 2 when it was called wrongly.
#include "commandline.h"
#include "levelcheck.h"

#include <cstdio>
#include <filesystem>

namespace {

const char* const usage = "Usage: pellaro-levels [OPTION]... LEVEL-FILE-OR-DIRECTORY...";

const char* const help =
    "Check Pellaro level files for what the game would do with them without a word.\n"
    "A directory is checked as a chain of level1.txt, level2.txt, ...\n"
    "\n"
    "      --help     display this help and exit\n"
    "      --version  output version information and exit\n"
    "\n"
    "Each finding is one line, FILE:LINE: SEVERITY: MESSAGE, followed by a summary.\n"
    "\n"
    "Exit status:\n"
    " 0  no errors were found (warnings and notes may have been)\n"
    " 1  at least one error was found\n"
    " 2  the command line was wrong\n"
    "\n"
    "The level format is described in pellaro-levels(6).\n";

} // namespace

int main(int argc, char* argv[])
{
    int first = 0;
    int done = readOptions(argc, argv, "pellaro-levels", usage, help, &first);
    if (done >= 0)
        return done;
    if (first >= argc)
        return refuseCommandLine("pellaro-levels", "no level file or directory given", usage);

    int files = 0;
    int counts[3] = {};
    for (int i = first; i < argc; i++) {
        std::vector<Finding> findings;
        if (std::filesystem::is_directory(argv[i])) {
            int found = 0;
            findings = checkLevelDirectory(argv[i], &found);
            files += found;
        } else {
            findings = checkLevelFile(argv[i]);
            files++;
        }
        for (const Finding& finding : findings) {
            std::printf("%s\n", formatFinding(finding).c_str());
            counts[static_cast<int>(finding.severity)]++;
        }
    }
    std::printf("pellaro-levels: %d level files, %d errors, %d warnings, %d notes\n", files,
                counts[static_cast<int>(Severity::error)],
                counts[static_cast<int>(Severity::warning)],
                counts[static_cast<int>(Severity::note)]);
    return counts[static_cast<int>(Severity::error)] > 0 ? 1 : 0;
}
