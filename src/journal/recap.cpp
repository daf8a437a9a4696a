/*
 * Converts recaps and their source items to JSON, reads a source list back, and shortens a project
 * path to its last element. Empty optional fields of a source are left out when writing, and
 * decodeSources() leaves the field of a missing key empty, so the two directions agree. JSON
 * failures while decoding come back as an Error, not as an exception.
 */
#include "journal/recap.h"

namespace tavrick::journal {

std::string projectName(const std::string& path) {
    if (path.empty()) return "";
    std::string_view p(path);
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    auto slash = p.find_last_of('/');
    // A lone "/" has nothing after its slash, so it is returned whole; "/work/app/" has lost its
    // trailing slash by now and gives "app".
    if (slash == std::string_view::npos || p.size() == 1) return std::string(p);
    return std::string(p.substr(slash + 1));
}

nlohmann::ordered_json toJSON(const RecapSource& s) {
    nlohmann::ordered_json j;
    j["kind"] = s.Kind;
    j["id"] = s.ID;
    j["title"] = s.Title;
    if (!s.Details.empty()) j["details"] = s.Details;
    if (!s.Project.empty()) j["project"] = s.Project;
    j["tags"] = s.Tags;
    if (!s.Status.empty()) j["status"] = s.Status;
    if (!s.Day.empty()) j["day"] = s.Day;
    return j;
}

nlohmann::ordered_json toJSON(const Recap& r) {
    // Starting from an explicit array makes a recap without sources write [] and not null.
    nlohmann::ordered_json sources = nlohmann::ordered_json::array();
    for (const auto& s : r.Sources) sources.push_back(toJSON(s));
    nlohmann::ordered_json j;
    j["id"] = r.ID;
    j["date"] = r.Date;
    j["first_date"] = r.FirstDate.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(r.FirstDate);
    j["timezone"] = r.Timezone;
    j["language"] = r.Language;
    j["model"] = r.Model;
    j["markdown"] = r.Markdown;
    j["sources"] = std::move(sources);
    j["created_at"] = r.CreatedAt;
    j["updated_at"] = r.UpdatedAt;
    return j;
}

core::Result<std::vector<RecapSource>> decodeSources(std::string_view json) {
    std::vector<RecapSource> out;
    try {
        auto j = nlohmann::json::parse(json);
        if (j.is_null()) return out;
        if (!j.is_array()) return core::Error("json: cannot unmarshal " + std::string(j.type_name()) +
                                              " into a list of sources");
        for (const auto& o : j) {
            if (!o.is_object()) return core::Error("json: cannot unmarshal " + std::string(o.type_name()) +
                                                   " into a source");
            RecapSource s;
            auto text = [&](const char* key, std::string& field) {
                // A missing or null key leaves the field empty; a value that is not a string makes
                // get() throw, which fails the whole list through the catch below.
                if (auto it = o.find(key); it != o.end() && !it->is_null()) field = it->get<std::string>();
            };
            text("kind", s.Kind);
            text("id", s.ID);
            text("title", s.Title);
            text("details", s.Details);
            text("project", s.Project);
            text("status", s.Status);
            text("day", s.Day);
            if (auto it = o.find("tags"); it != o.end() && !it->is_null()) {
                s.Tags = it->get<std::vector<std::string>>();
            }
            out.push_back(std::move(s));
        }
        return out;
    } catch (const nlohmann::json::exception& e) {
        return core::Error(e.what());
    }
}

}  // namespace tavrick::journal
