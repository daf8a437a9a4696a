/*
 * Encodes and reads JSON without exceptions for bad input text. The readers build on field(), so
 * they share its key matching, and they treat null like an absent member.
 */
#include "chatgpt/json_util.h"

namespace tavrick::chatgpt {

std::string encodeCompact(const ojson& value) {
    // The replace handler matters: by default dump() throws on invalid UTF-8.
    std::string raw = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // Outside strings JSON never contains these characters, so a plain pass over the text is exact.
    std::string out;
    out.reserve(raw.size());
    for (char c : raw) {
        switch (c) {
            // A JSON reader decodes the escape to the same character, so "a<b" keeps its meaning.
            case '<': out += "\\u003c"; break;
            case '>': out += "\\u003e"; break;
            case '&': out += "\\u0026"; break;
            default: out += c;
        }
    }
    return out;
}

std::optional<json> parseJSON(std::string_view text) {
    json v = json::parse(text.begin(), text.end(), nullptr, false);
    if (v.is_discarded()) return std::nullopt;
    return v;
}

namespace {
// Only A to Z are folded, whatever the locale; other bytes must match exactly.
bool equalFold(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}
}  // namespace

// The result points into object and lasts only as long as that member. For "type",
// {"Type":1,"type":2} gives 2.
const json* field(const json& object, std::string_view name) {
    if (!object.is_object()) return nullptr;
    if (auto exact = object.find(name); exact != object.end()) return &*exact;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (equalFold(it.key(), name)) return &it.value();
    }
    return nullptr;
}

bool readText(const json& object, std::string_view name, std::string& out) {
    const json* v = field(object, name);
    if (!v || v->is_null()) return true;
    // Nothing is converted: a number fails, and out keeps its value.
    if (!v->is_string()) return false;
    out = v->get<std::string>();
    return true;
}

bool readBool(const json& object, std::string_view name, bool& out) {
    const json* v = field(object, name);
    if (!v || v->is_null()) return true;
    if (!v->is_boolean()) return false;
    out = v->get<bool>();
    return true;
}

}  // namespace tavrick::chatgpt
