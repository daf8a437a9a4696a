/*
 * Brings tag lists into one canonical form and moves them to and from the JSON text of a tags
 * column. normalizeTags cleans what was entered, tagsJSON writes a list out, and decodeTags reads
 * one back. The last two do no normalising, so a list has to pass through normalizeTags before it
 * is stored.
 */
#include "journal/tags.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/text.h"

namespace tavrick::journal {

// One refused tag fails the whole list, while blank ones are just dropped. {" Work", "home",
// "work"} gives {"home", "work"}: duplicates are compared after trimming and lower-casing.
core::Result<std::vector<std::string>> normalizeTags(const std::vector<std::string>& tags) {
    std::vector<std::string> out;
    for (const auto& raw : tags) {
        std::string tag = core::toLower(core::trimSpace(raw));
        if (tag.empty()) continue;
        if (tag.find_first_of(",\n\r") != std::string::npos) {
            return core::Error("tags cannot contain commas or newlines");
        }
        if (std::find(out.begin(), out.end(), tag) == out.end()) out.push_back(std::move(tag));
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string tagsJSON(const std::vector<std::string>& tags) {
    return nlohmann::json(tags).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

core::Status decodeTags(std::string_view json, std::vector<std::string>& out) {
    // Fast path for the common shape ["a","b"] without escapes; anything else goes to the full parser,
    // which also gives the error message.
    out.clear();
    std::size_t i = 0, n = json.size();
    auto skipSpace = [&] {
        while (i < n && (json[i] == ' ' || json[i] == '\n' || json[i] == '\t' || json[i] == '\r')) ++i;
    };
    bool simple = false;
    skipSpace();
    if (i < n && json[i] == '[') {
        ++i;
        skipSpace();
        if (i < n && json[i] == ']') {
            ++i;
            simple = true;
        } else {
            while (i < n && json[i] == '"') {
                std::size_t end = json.find_first_of("\"\\", i + 1);
                // A backslash before the closing quote means an escape, which only the full parser
                // decodes.
                if (end == std::string_view::npos || json[end] == '\\') break;
                std::string_view s = json.substr(i + 1, end - i - 1);
                // JSON forbids raw control characters and bad UTF-8 in texts, so these also go to
                // the parser, which reports them.
                if (std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }) ||
                    !core::validUTF8(s))
                    break;
                out.emplace_back(s);
                i = end + 1;
                skipSpace();
                // After a trailing comma, as in ["a",], the loop finds no quote and ends with
                // simple still false, so the parser refuses the text.
                if (i < n && json[i] == ',') {
                    ++i;
                    skipSpace();
                    continue;
                }
                if (i < n && json[i] == ']') {
                    ++i;
                    simple = true;
                }
                break;
            }
        }
        skipSpace();
        if (simple && i == n) return core::ok();
    }
    // The fast path may have added texts before giving up: ["a","b\n"] leaves "a" behind, which
    // would otherwise appear twice.
    out.clear();
    try {
        auto j = nlohmann::json::parse(json);
        if (j.is_null()) return core::ok();
        if (!j.is_array()) return core::Error("json: cannot unmarshal " + std::string(j.type_name()) +
                                              " into a list of texts");
        // An element that is not a text stops the decoding, and out then keeps the texts before
        // it; callers should go by the status.
        for (const auto& v : j) {
            if (!v.is_string()) {
                return core::Error("json: cannot unmarshal " + std::string(v.type_name()) + " into a text");
            }
            out.push_back(v.get<std::string>());
        }
        return core::ok();
    } catch (const nlohmann::json::exception& e) {
        return core::Error(e.what());
    }
}

}  // namespace tavrick::journal
