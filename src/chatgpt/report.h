// What a report request carries besides the sources: its instructions, and the bound of its payload.
#pragma once

#include <cstddef>
#include <string>

#include "journal/recap.h"

namespace tavrick::chatgpt {

// The most source payload one request may carry (bytes of sourcePayload).
inline constexpr std::size_t kMaxPayload = 262144;

// "English", "Simplified Chinese", "Traditional Chinese"; nullptr for any other language.
const char* languageName(const std::string& language);

// The instructions for a report in the recap's language: the daily text for a one-day recap, the
// period text for a range. "" for an unsupported language.
std::string instructionsFor(const journal::Recap& recap);

// Roughly how many sources to untick for the recap's payload to fit the bound (sources of average
// size): 0 when it fits.
std::size_t sourcesOverBound(const journal::Recap& recap);

}  // namespace tavrick::chatgpt
