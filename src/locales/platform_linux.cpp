// Linux (and other POSIX desktops): languages from the locale environment, settings under XDG.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "locales/platform.h"

namespace tavrick::locales::platform {

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// "zh_CN.UTF-8@modifier" → "zh-CN"; "" for the C locale and empty values.
std::string posixToTag(std::string value) {
    value = value.substr(0, value.find_first_of(".@"));
    if (value.empty() || value == "C" || value == "POSIX") return "";
    for (char& c : value) {
        if (c == '_') c = '-';
    }
    return value;
}

}  // namespace

std::vector<std::string> preferredLanguages() {
    std::vector<std::string> out;
    // LANGUAGE is gettext's priority list; then the locale that governs messages.
    std::string list = env("LANGUAGE");
    for (std::size_t i = 0; i <= list.size();) {
        std::size_t j = list.find(':', i);
        if (j == std::string::npos) j = list.size();
        if (auto tag = posixToTag(list.substr(i, j - i)); !tag.empty()) out.push_back(tag);
        i = j + 1;
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        std::string value = env(name);
        if (value.empty()) continue;
        if (auto tag = posixToTag(value); !tag.empty()) out.push_back(tag);
        break;
    }
    return out;
}

std::string userConfigFolder() {
    std::string xdg = env("XDG_CONFIG_HOME");
    if (!xdg.empty() && xdg[0] == '/') return xdg;
    std::string home = env("HOME");
    if (home.empty()) {
        if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) home = pw->pw_dir;
    }
    if (home.empty()) return "";
    return home + "/.config";
}

}  // namespace tavrick::locales::platform
