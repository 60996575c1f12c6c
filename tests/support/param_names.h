// Names for value-parameterised tests, made from what the case runs: a
// command line such as {"--high", "-1"} reads High_Minus1 in every test
// report. gtest allows letters, digits and '_' only.
#ifndef TESTS_SUPPORT_PARAM_NAMES_H
#define TESTS_SUPPORT_PARAM_NAMES_H

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

// One argument: an option's dashes dropped and its words capitalised
// (--access-ns reads AccessNs), any other character spelt out, so that
// no two arguments give the same name.
inline std::string argument_name(const std::string& arg)
{
    if (arg.empty())
        return "Empty";
    std::string name;
    std::size_t i = 0;
    if (arg.rfind("--", 0) == 0) {
        i = 2;
    } else if (arg.size() > 1 && arg[0] == '-' && std::isalpha(static_cast<unsigned char>(arg[1])) != 0) {
        name = "Short";
        i = 1;
    }
    const std::size_t first = i;
    bool word_start = true;
    for (; i < arg.size(); i++) {
        const auto c = static_cast<unsigned char>(arg[i]);
        if (std::isalnum(c) != 0) {
            name += static_cast<char>(word_start ? std::toupper(c) : c);
            word_start = false;
            continue;
        }
        word_start = true;
        if (c == '-' && i > first)
            continue;  // between the words of an option or a value
        switch (c) {
        case '-': name += "Minus"; break;
        case '+': name += "Plus"; break;
        case '=': name += "Eq"; break;
        case '.': name += "Dot"; break;
        case ' ': name += "Space"; break;
        default: {
            char hex[4];
            snprintf(hex, sizeof hex, "X%02X", c);
            name += hex;
        }
        }
    }
    return name;
}

// A command line: its arguments' names joined by '_'.
inline std::string arguments_name(const std::vector<std::string>& args)
{
    if (args.empty())
        return "NoArguments";
    std::string name;
    for (const std::string& arg : args)
        name += (name.empty() ? "" : "_") + argument_name(arg);
    return name;
}

#endif
