#include "recorder/entry_zone.h"

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "journal/location.h"

namespace tavrick::recorder {
namespace {

using core::Result;

std::string offsetText(long seconds) {
    char sign = seconds < 0 ? '-' : '+';
    long abs = seconds < 0 ? -seconds : seconds;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", sign, abs / 3600, abs % 3600 / 60);
    return buf;
}

// The system zone's IANA name. The name is trusted only when its offset at the instant agrees with
// the C library's local time; otherwise (TZ holding a POSIX rule, /etc/localtime a copied file)
// the zone has no usable name and the offset stands in for it.
std::string systemZoneText(core::TimePoint at) {
    journal::Zone zone = journal::systemZone();
    ::tzset();
    time_t t =
        static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count());
    struct tm local {};
    if (!::localtime_r(&t, &local)) return zone.name();
    if (zone.local(at).offset.count() == local.tm_gmtoff) return zone.name();
    return offsetText(local.tm_gmtoff);
}

}  // namespace

// The zone text stored with the entry: a valid zone's name as Location reads it back.
Result<std::string> zoneText(const std::string& option, core::TimePoint at) {
    std::string text = option;
    if (text.empty()) {
        if (const char* env = std::getenv("TAVRICK_TIMEZONE")) text = env;
    }
    // "Local" would mean the reader's zone later; record the zone it means here and now.
    if (text.empty() || text == "Local") return systemZoneText(at);
    auto zone = journal::Location(text);
    if (!zone) return zone.error();
    return zone->name();
}

}  // namespace tavrick::recorder
