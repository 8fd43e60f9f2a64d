#include "commandline.h"

#include <cstdio>
#include <cstring>

int readOptions(int argc, char* argv[], const char* program, const char* usage, const char* help,
                int* first)
{
    for (*first = 1; *first < argc && argv[*first][0] == '-' && argv[*first][1] != '\0'; ++*first) {
        const char* option = argv[*first];
        if (std::strcmp(option, "--") == 0) {
            ++*first;
            break;
        }
        if (std::strcmp(option, "--help") == 0) {
            std::printf("%s\n%s", usage, help);
            return 0;
        }
        if (std::strcmp(option, "--version") == 0) {
            std::printf("%s (Pellaro) %s\n"
                        "Copyright (C) 2026 The Pellaro developers\n"
                        "License MIT: <https://opensource.org/license/mit>.\n"
                        "This is free software: you are free to change and redistribute it.\n"
                        "There is NO WARRANTY, to the extent permitted by law.\n",
                        program, PELLARO_VERSION);
            return 0;
        }
        std::fprintf(stderr, "%s: unrecognized option '%s'; %s\n", program, option, usage);
        return 2;
    }
    return -1;
}

int refuseCommandLine(const char* program, const char* message, const char* usage)
{
    std::fprintf(stderr, "%s: %s; %s\n", program, message, usage);
    return 2;
}
