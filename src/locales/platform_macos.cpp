// macOS: the user's preferred languages from CoreFoundation, settings under Application Support.
#include <CoreFoundation/CoreFoundation.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "locales/platform.h"

namespace tavrick::locales::platform {

namespace {

std::string toUTF8(CFStringRef s) {
    // Room for the longest UTF-8 form plus the terminating zero: 5 UTF-16 units need up to 15
    // bytes, so 16. The resize below cuts the string to its real length.
    CFIndex max = CFStringGetMaximumSizeForEncoding(CFStringGetLength(s), kCFStringEncodingUTF8) + 1;
    std::string out(static_cast<std::size_t>(max), '\0');
    if (!CFStringGetCString(s, out.data(), max, kCFStringEncodingUTF8)) return "";
    out.resize(std::char_traits<char>::length(out.c_str()));
    return out;
}

}  // namespace

std::vector<std::string> preferredLanguages() {
    std::vector<std::string> out;
    CFArrayRef langs = CFLocaleCopyPreferredLanguages();
    if (!langs) return out;
    for (CFIndex i = 0; i < CFArrayGetCount(langs); ++i) {
        // The array owns its strings, so they are not released here. Only the array, which came
        // from a Copy function, is.
        auto s = static_cast<CFStringRef>(CFArrayGetValueAtIndex(langs, i));
        if (auto tag = toUTF8(s); !tag.empty()) out.push_back(tag);
    }
    CFRelease(langs);
    return out;
}

std::string userConfigFolder() {
    const char* home = std::getenv("HOME");
    std::string h = home ? home : "";
    // An unset and an empty HOME are treated alike: the password database gives the folder
    // instead.
    if (h.empty()) {
        if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) h = pw->pw_dir;
    }
    if (h.empty()) return "";
    return h + "/Library/Application Support";
}

}  // namespace tavrick::locales::platform
