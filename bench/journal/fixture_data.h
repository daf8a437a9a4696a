// Deterministic journal data for benchmarks and screenshots: realistic kinds, tags, Markdown details,
// zones and projects.
#pragma once

#include <cstdint>
#include <string>

namespace tavrick::bench {

struct FixtureSize {
    int entries = 100000;
    int todos = 10000;
    int recaps = 30;
    uint64_t seed = 42;
    // Entries are spread back from this day (UTC), several per day.
    std::string lastDay = "2026-12-14";
    // The share of entries (percent) whose summary and details are Chinese, half of them in simplified
    // and half in traditional characters, and the share in Latin with accents (French and German
    // words). Chosen by a generator of their own, so every other field is the same as without them.
    int chinesePercent = 0;
    int accentedPercent = 0;
};

// Writes the rows into the database at path (created with the full schema when missing).
// Returns an empty string on success, else the error.
std::string generateFixture(const std::string& path, const FixtureSize& size);

}  // namespace tavrick::bench
