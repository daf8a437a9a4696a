// Small text helpers shared by every layer.
#pragma once

#include <string>
#include <string_view>

namespace tavrick::core {

// Removes leading and trailing white space, Unicode spaces included.
std::string_view trimSpace(std::string_view s);

// A double-quoted text with backslash escapes for quotes, backslashes, control characters and
// bytes that are not UTF-8, so any value can be shown on one line.
std::string quote(std::string_view s);

// Full Unicode lower-casing of UTF-8 text.
std::string toLower(std::string_view s);

bool validUTF8(std::string_view s);

}  // namespace tavrick::core
