/*
 * Turns an entry into JSON; ordered_json keeps insertion order, so the order of the assignments is
 * the key order of the output.
 */
#include "journal/entry.h"

namespace tavrick::journal {

nlohmann::ordered_json toJSON(const Entry& e) {
    nlohmann::ordered_json j;
    j["tags"] = e.Tags;
    j["id"] = e.ID;
    j["occurred_at"] = e.OccurredAt;
    j["timezone"] = e.Timezone;
    j["project"] = e.Project;
    j["kind"] = e.Kind;
    j["summary"] = e.Summary;
    // The keys above are written even when empty (no tags gives []).
    if (!e.Details.empty()) j["details"] = e.Details;
    if (!e.SourceRef.empty()) j["source_ref"] = e.SourceRef;
    if (!e.EventKey.empty()) j["event_key"] = e.EventKey;
    return j;
}

}  // namespace tavrick::journal
