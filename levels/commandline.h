// The options that every Pellaro program answers as GNU programs do.
#ifndef PELLARO_LEVELS_COMMANDLINE_H
#define PELLARO_LEVELS_COMMANDLINE_H

#include <getopt.h>

#include <functional>

// Reads the options with getopt_long, as GNU programs take them: --name=value
// and --name value, unambiguous abbreviations, options among the operands, and
// "--" to end them. --help prints the usage line and the help text, --version
// the version, both to standard output. The program's own options, listed in
// `own` (ending with a zeroed entry), go to `take` with their values; it
// returns false, having said why, to refuse one. Returns the exit code when
// the program is done (0, or 2 after a wrong option, said on standard error
// with the hint to ask for --help), or -1 to go on with the operands from
// argv[*first].
int readOptions(int argc, char* argv[], const char* program, const char* usage, const char* help,
                int* first, const option* own = nullptr,
                const std::function<bool(int id, const char* value)>& take = nullptr);

// "program: message" on standard error, and the GNU hint to ask for --help;
// returns 2.
int refuseCommandLine(const char* program, const char* message, const char* usage);

#endif
