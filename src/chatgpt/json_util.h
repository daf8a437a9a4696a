// JSON helpers of the ChatGPT connection: compact encoding with HTML-safe escapes, and field lookup
// that matches keys without regard to letter case, the way the documents and answers are read.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace tavrick::chatgpt {

// Documents we write keep their key order; documents we read are looked up by key (an ordered object
// costs a linear search per inserted key, which a hostile answer with many keys would turn quadratic).
using ojson = nlohmann::ordered_json;
using json = nlohmann::json;

// Compact JSON (invalid UTF-8 replaced) with <, > and & written as \u003c, \u003e and \u0026.
std::string encodeCompact(const ojson& value);

// Parses text as JSON without throwing; nullopt when it is not JSON.
std::optional<json> parseJSON(std::string_view text);

// The member whose key equals name exactly, else one that equals it ignoring ASCII case. nullptr when absent.
const json* field(const json& object, std::string_view name);

// Reads a text member into out: absent or null leaves out unchanged; another type is an error.
bool readText(const json& object, std::string_view name, std::string& out);
bool readBool(const json& object, std::string_view name, bool& out);

}  // namespace tavrick::chatgpt
