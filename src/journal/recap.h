// Recaps: saved reports of a day or of a range of days, with the snapshot of the items they were
// written from.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace tavrick::journal {

struct RecapSource {
    std::string Kind;
    std::string ID;
    std::string Title;
    std::string Details;
    std::string Project;
    std::vector<std::string> Tags;
    std::string Status;
    // The day (YYYY-MM-DD, in the report's zone) an item of a report over several days belongs to: an
    // entry's day, a todo's completion day, a saved daily's date; "" for an open todo and in a one-day
    // report.
    std::string Day;

    bool operator==(const RecapSource&) const = default;
};

struct Recap {
    std::string ID;
    std::string Date;
    std::string Timezone;
    std::string Language;
    std::string Model;
    std::string Markdown;
    std::vector<RecapSource> Sources;
    std::string CreatedAt;
    std::string UpdatedAt;
    // The first day of a report over several days (Date is its last); "" for a one-day report, which
    // the column stores as NULL, as on every row saved before ranges existed.
    std::string FirstDate;

    bool operator==(const Recap&) const = default;
    bool isRange() const { return !FirstDate.empty() && FirstDate != Date; }
};

// The last element of a path; "" for an empty path.
std::string projectName(const std::string& path);

// "kind", "id", "title", then "details" and "project" when not empty, "tags", "status" and "day" when
// not empty.
nlohmann::ordered_json toJSON(const RecapSource& s);
// "id", "date", "first_date" (null for a one-day recap), "timezone", ... "updated_at".
nlohmann::ordered_json toJSON(const Recap& r);
core::Result<std::vector<RecapSource>> decodeSources(std::string_view json);

inline constexpr const char* kRecapSelect =
    "SELECT id,date,timezone,language,model,markdown,sources,created_at,updated_at,first_date FROM recaps";

}  // namespace tavrick::journal
