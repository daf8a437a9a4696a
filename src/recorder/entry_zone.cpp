#include "recorder/entry_zone.h"

#include <cstdlib>

#include "journal/location.h"

namespace tavrick::recorder {

using core::Result;

// The zone text stored with the entry: a valid zone's name as Location reads it back.
Result<std::string> zoneText(const std::string& option, core::TimePoint at) {
    std::string text = option;
    if (text.empty()) {
        if (const char* env = std::getenv("TAVRICK_TIMEZONE")) text = env;
    }
    // "Local" would mean the reader's zone later; record the zone it means here and now.
    if (text.empty() || text == "Local") return journal::systemZoneText(at);
    auto zone = journal::Location(text);
    if (!zone) return zone.error();
    return zone->name();
}

}  // namespace tavrick::recorder
