// A small command-line option reader: "--name value", "--name=value", single-dash spellings
// (-db, -kind), flags, "-h"/"-help"/"--help", and "--" ending the options.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/error.h"

namespace tavrick::recorder {

struct OptionSpec {
    std::string name;  // without dashes
    bool takesValue = true;
};

struct Options {
    // Every value given for each option, in command-line order.
    std::map<std::string, std::vector<std::string>> values;
    std::vector<std::string> positional;
    bool help = false;

    bool has(const std::string& name) const { return values.count(name) != 0; }
    // The last value given, or fallback when the option is absent.
    std::string last(const std::string& name, const std::string& fallback = "") const;
    const std::vector<std::string>& all(const std::string& name) const;
};

// Options may stand anywhere among the positional words; a lone "-" is a positional word.
core::Result<Options> parseOptions(const std::vector<std::string>& args,
                                   const std::vector<OptionSpec>& specs);

}  // namespace tavrick::recorder
