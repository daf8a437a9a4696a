// Journal entries as the recorder stores them, and the filter of the journal listing.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavrick::journal {

struct Entry {
    std::vector<std::string> Tags;
    std::string ID;
    std::string OccurredAt;
    std::string Timezone;
    std::string Project;
    std::string Kind;
    std::string Summary;
    std::string Details;
    std::string SourceRef;
    std::string EventKey;

    bool operator==(const Entry&) const = default;
};

struct EntryFilter {
    std::string Tag;
    bool Untagged = false;
    std::string Kind;
    std::string Query;
    std::string Since;
    std::string Until;
    int Limit = 0;
};

// The entry's JSON object: "tags" first; empty details, source_ref and event_key left out.
nlohmann::ordered_json toJSON(const Entry& e);

// The SELECT every entry query starts with; scan() reads its columns in this order.
inline constexpr const char* kEntrySelect =
    "SELECT id, occurred_at, timezone, project, kind, summary, details, source_ref, COALESCE(event_key, ''), tags "
    "FROM entries";

}  // namespace tavrick::journal
