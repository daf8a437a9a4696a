// The zone recorded with a new entry: the one the user works in at that instant.
#pragma once

#include <string>

#include "core/clock.h"
#include "core/error.h"

namespace tavrick::recorder {

// option (an IANA name or +HH:MM), else $TAVRICK_TIMEZONE, else the system zone's name (or its
// offset at the instant when the zone has no usable name). An invalid zone is an error.
core::Result<std::string> zoneText(const std::string& option, core::TimePoint at);

}  // namespace tavrick::recorder
