// The display form of a todo's stored instant.
#pragma once

#include <string>

namespace tavrick::gui {

// "Mar 5, 2025 · 22:30 +08:00": the day by the locale's "yMMMd" skeleton, then the 24-hour time and
// the zone's abbreviation, in the journal's display zone (TAVRICK_TIMEZONE, else the system's). A zone
// that cannot be resolved falls back to the offset written in the text; a text that is not RFC 3339
// comes back unchanged.
std::string todoTime(const std::string& stamp);

}  // namespace tavrick::gui
