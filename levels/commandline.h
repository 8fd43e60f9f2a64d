// The options that every Pellaro program answers as GNU programs do.
#ifndef PELLARO_LEVELS_COMMANDLINE_H
#define PELLARO_LEVELS_COMMANDLINE_H

// Reads the options before the operands: --help prints the usage line and the
// help text, --version the version, both to standard output; "--" ends the
// options. Returns the exit code when the program is done (0, or 2 after an
// unknown option, said on standard error with the usage), or -1 to go on with
// the operands from argv[*first].
int readOptions(int argc, char* argv[], const char* program, const char* usage, const char* help,
                int* first);

// "program: message" and the usage on standard error; returns 2.
int refuseCommandLine(const char* program, const char* message, const char* usage);

#endif
