#include "commandline.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const int helpOption = 0x100;
const int versionOption = 0x101;

} // namespace

int readOptions(int argc, char* argv[], const char* program, const char* usage, const char* help,
                int* first, const option* own, const std::function<bool(int, const char*)>& take)
{
    std::vector<option> options = {{"help", no_argument, nullptr, helpOption},
                                   {"version", no_argument, nullptr, versionOption}};
    // An option whose id is a letter is also that short option.
    std::string shortOptions = ":";
    for (const option* o = own; o && o->name; o++) {
        options.push_back(*o);
        if (o->val < 0x80 && std::isalpha(o->val)) {
            shortOptions += static_cast<char>(o->val);
            if (o->has_arg == required_argument)
                shortOptions += ':';
        }
    }
    options.push_back({nullptr, 0, nullptr, 0});

    // A fresh scan each time, and our own words for what is wrong.
    optind = 0;
    opterr = 0;
    for (;;) {
        int id = getopt_long(argc, argv, shortOptions.c_str(), options.data(), nullptr);
        if (id == -1)
            break;
        if (id == helpOption) {
            std::printf("%s\n%s", usage, help);
            return 0;
        }
        if (id == versionOption) {
            std::printf("%s (Pellaro) %s\n"
                        "Copyright (C) 2026 The Pellaro developers\n"
                        "License MIT: <https://opensource.org/license/mit>.\n"
                        "This is free software: you are free to change and redistribute it.\n"
                        "There is NO WARRANTY, to the extent permitted by law.\n",
                        program, PELLARO_VERSION);
            return 0;
        }
        if (id == '?' || id == ':') {
            // The word getopt stopped at, without any value given with '='.
            std::string word = optind > 0 && optind <= argc ? argv[optind - 1] : "";
            if (optopt && word.compare(0, 2, "--") != 0)
                word = std::string("-") + static_cast<char>(optopt);
            std::string name = word.substr(0, word.find('='));
            std::string message;
            bool shortOption = optopt && word.compare(0, 2, "--") != 0;
            if (id == ':' && shortOption)
                message = std::string("option requires an argument -- '") +
                          static_cast<char>(optopt) + "'";
            else if (shortOption)
                message = std::string("invalid option -- '") + static_cast<char>(optopt) + "'";
            else if (id == ':')
                message = "option '" + name + "' requires an argument";
            else if (optopt && word.compare(0, 2, "--") == 0)
                message = "option '" + name + "' doesn't allow an argument";
            else {
                int matches = 0;
                for (const option& o : options)
                    if (o.name && name.size() > 2 &&
                        std::strncmp(o.name, name.c_str() + 2, name.size() - 2) == 0)
                        matches++;
                message = matches > 1 ? "option '" + name + "' is ambiguous"
                                      : "unrecognized option '" + name + "'";
            }
            return refuseCommandLine(program, message.c_str(), usage);
        }
        if (!take || !take(id, optarg))
            return 2;
    }
    *first = optind;
    return -1;
}

int refuseCommandLine(const char* program, const char* message, const char* usage)
{
    (void)usage; // --help shows it, as GNU programs do
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program, message,
                 program);
    return 2;
}
