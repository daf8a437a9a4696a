/*
 * Sorts command-line words into option values and positional words, checked against the caller's
 * list of known options. parseOptions stops at the first error, so a result holds only options
 * that the list names, with help kept apart as a flag. Values pile up in order under each name:
 * last reads the newest one and all reads the whole list.
 */
#include "recorder/options.h"

#include "core/text.h"

namespace tavrick::recorder {

std::string Options::last(const std::string& name, const std::string& fallback) const {
    auto it = values.find(name);
    if (it == values.end() || it->second.empty()) return fallback;
    return it->second.back();
}

const std::vector<std::string>& Options::all(const std::string& name) const {
    // A reference is returned, so the empty list has to outlive the call.
    static const std::vector<std::string> none;
    auto it = values.find(name);
    return it == values.end() ? none : it->second;
}

core::Result<Options> parseOptions(const std::vector<std::string>& args,
                                   const std::vector<OptionSpec>& specs) {
    Options out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            out.positional.insert(out.positional.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                  args.end());
            break;
        }
        if (arg.size() < 2 || arg[0] != '-') {
            out.positional.push_back(arg);
            continue;
        }
        std::string body = arg.substr(arg[1] == '-' ? 2 : 1);
        std::string name = body, value;
        bool inlineValue = false;
        // The split is at the first "=", so "--query=a=b" gives the name "query" and the value
        // "a=b".
        if (auto eq = body.find('='); eq != std::string::npos) {
            name = body.substr(0, eq);
            value = body.substr(eq + 1);
            inlineValue = true;
        }
        if (name == "h" || name == "help") {
            out.help = true;
            continue;
        }
        const OptionSpec* known = nullptr;
        for (const auto& s : specs) {
            if (s.name == name) known = &s;
        }
        if (!known || name.empty()) return core::Error("unknown option " + core::quote(arg));
        if (!known->takesValue) {
            if (inlineValue) return core::Error("option --" + name + " takes no value");
            // A flag stores an empty string, which is enough for has to find its name.
            out.values[name].push_back("");
            continue;
        }
        if (!inlineValue) {
            if (i + 1 >= args.size()) return core::Error("option --" + name + " needs a value");
            // The next word is taken as it stands, even when it begins with a dash: "--tag --json"
            // gives tag the value "--json".
            value = args[++i];
        }
        out.values[name].push_back(std::move(value));
    }
    return out;
}

}  // namespace tavrick::recorder
