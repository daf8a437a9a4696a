// What the locale facility asks of the operating system; one implementation per platform.
#pragma once

#include <string>
#include <vector>

namespace tavrick::locales::platform {

// The user's preferred languages as BCP 47 tags, most preferred first; may be empty.
std::vector<std::string> preferredLanguages();

// The per-user folder for the application's settings (without the application's own folder);
// "" when it cannot be found.
std::string userConfigFolder();

}  // namespace tavrick::locales::platform
