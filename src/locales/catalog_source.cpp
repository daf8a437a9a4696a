/*
 * Reads catalog JSON into ordered key and pattern pairs and checks the patterns with ICU.
 * parseCatalog deals with the structure of one file, patternArguments lists what a pattern expects
 * from its caller, and checkPattern adds a compile for the locale. checkCatalogSet uses both
 * pattern functions to hold each catalog against the first one, position by position. That
 * comparison depends on parseCatalog keeping the file order. Errors come back as results, with the
 * catalog's tag in the messages of the two catalog functions.
 */
#include "locales/catalog_source.h"

#include <unicode/messagepattern.h>
#include <unicode/msgfmt.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "core/text.h"

namespace tavrick::locales {

using core::Error;

namespace {

std::string icuError(UErrorCode status) { return u_errorName(status); }

std::string toUTF8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

}  // namespace

core::Result<CatalogSource> parseCatalog(std::string_view tag, std::string_view json) {
    const std::string where = "catalog " + std::string(tag);
    std::vector<std::string> duplicates;
    std::set<std::string> seen;
    // Duplicate keys would silently keep one value; catch them while parsing.
    auto watch = [&](int depth, nlohmann::ordered_json::parse_event_t event, nlohmann::ordered_json& parsed) {
        // Depth 1 means a key of the outermost object. Deeper keys need no watching, because a
        // nested object or array is refused below as not a string.
        if (depth == 1 && event == nlohmann::ordered_json::parse_event_t::key) {
            const auto& key = parsed.get_ref<const std::string&>();
            // insert reports false for a key already seen. The error waits until parsing ends, so
            // malformed JSON is reported first.
            if (!seen.insert(key).second) duplicates.push_back(key);
        }
        return true;
    };
    // ordered_json keeps members in file order; the plain json type would sort them by key and
    // hide a difference in order from checkCatalogSet.
    nlohmann::ordered_json doc;
    try {
        doc = nlohmann::ordered_json::parse(json.begin(), json.end(), watch);
    } catch (const nlohmann::json::exception& e) {
        return Error(where + ": " + e.what());
    }
    if (!doc.is_object()) return Error(where + ": not a JSON object");
    if (!duplicates.empty()) return Error(where + ": key " + core::quote(duplicates.front()) + " appears twice");

    CatalogSource out;
    out.tag = std::string(tag);
    bool hasLocale = false;
    for (const auto& [key, value] : doc.items()) {
        if (!value.is_string()) return Error(where + ": " + core::quote(key) + " is not a string");
        auto text = value.get<std::string>();
        if (key == kLocaleMember) {
            // A file passed under the wrong tag stops here, before its patterns could be used for
            // another locale.
            if (text != tag) return Error(where + ": \"@@locale\" is " + core::quote(text));
            hasLocale = true;
        }
        out.members.emplace_back(key, std::move(text));
    }
    if (!hasLocale) return Error(where + ": \"@@locale\" is missing");
    return out;
}

// ICU parses the pattern into a flat list of parts, and one pass picks out the argument starts.
// Arguments nested in plural or select branches are in the same list, so they are found too. For
// example, "{n, plural, one{{who} has #} other{{who} have #}}" gives n as Number, then who once as
// Text.
core::Result<std::vector<ArgSpec>> patternArguments(std::string_view pattern) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    icu::MessagePattern parsed(icu::UnicodeString::fromUTF8(pattern), &parseError, status);
    if (U_FAILURE(status)) {
        return Error("invalid message pattern (" + icuError(status) + " at offset " +
                     std::to_string(parseError.offset) + ")");
    }
    std::vector<ArgSpec> args;
    const int32_t count = parsed.countParts();
    for (int32_t i = 0; i < count; ++i) {
        const auto& part = parsed.getPart(i);
        if (part.getType() != UMSGPAT_PART_TYPE_ARG_START) continue;
        // The part after an argument start is its name or its number; "{0}" has a number there and
        // is refused.
        if (i + 1 >= count || parsed.getPartType(i + 1) != UMSGPAT_PART_TYPE_ARG_NAME) {
            return Error("message arguments must be named");
        }
        std::string name = toUTF8(parsed.getSubstring(parsed.getPart(i + 1)));
        ArgKind kind = ArgKind::Text;
        // Plain and select arguments keep the kind Text. Plural and selectordinal choose their
        // branch by a numeric value, so they need Number.
        switch (part.getArgType()) {
            case UMSGPAT_ARG_TYPE_NONE:
            case UMSGPAT_ARG_TYPE_SELECT:
                break;
            case UMSGPAT_ARG_TYPE_PLURAL:
            case UMSGPAT_ARG_TYPE_SELECTORDINAL:
                kind = ArgKind::Number;
                break;
            case UMSGPAT_ARG_TYPE_SIMPLE: {
                // A simple argument such as "{n, number}" has its type word right after the name,
                // two parts past the start. "{d, date}" takes the same path and is refused.
                std::string type = i + 2 < count ? toUTF8(parsed.getSubstring(parsed.getPart(i + 2))) : "";
                if (type != "number") return Error("argument " + core::quote(name) + " has unsupported type " + core::quote(type));
                kind = ArgKind::Number;
                break;
            }
            default:
                return Error("argument " + core::quote(name) + " has an unsupported type");
        }
        // A repeated name keeps its first position, and its kind can only go from Text to Number:
        // "{n} of {n, number}" gives one entry, a Number, and so does the reverse order.
        auto it = std::find_if(args.begin(), args.end(), [&](const ArgSpec& a) { return a.name == name; });
        if (it == args.end()) {
            args.push_back({std::move(name), kind});
        } else if (kind == ArgKind::Number) {
            it->kind = ArgKind::Number;
        }
    }
    return args;
}

// Compiling alone is not enough: ICU also accepts numbered arguments and types such as date, which
// patternArguments then refuses.
core::Status checkPattern(std::string_view pattern, std::string_view tag) {
    UErrorCode status = U_ZERO_ERROR;
    auto locale = icu::Locale::forLanguageTag(tag, status);
    if (U_FAILURE(status)) return Error("invalid locale tag " + core::quote(tag));
    UParseError parseError{};
    icu::MessageFormat format(icu::UnicodeString::fromUTF8(pattern), locale, parseError, status);
    if (U_FAILURE(status)) {
        return Error("invalid message pattern (" + icuError(status) + " at offset " +
                     std::to_string(parseError.offset) + ")");
    }
    auto args = patternArguments(pattern);
    if (!args.ok()) return args.error();
    return core::ok();
}

// The source goes through the same loop first. Compared with itself it passes the key checks, gets
// its patterns checked and fills sourceArgs for the catalogs that follow. The first difference
// ends the check.
core::Status checkCatalogSet(const std::vector<CatalogSource>& catalogs) {
    if (catalogs.empty()) return Error("no catalogs");
    const CatalogSource& source = catalogs.front();
    std::vector<std::vector<ArgSpec>> sourceArgs;
    for (const CatalogSource& catalog : catalogs) {
        const std::string where = "catalog " + catalog.tag;
        // Running to the longer length catches both missing keys and extra ones at the end.
        const std::size_t n = std::max(catalog.members.size(), source.members.size());
        for (std::size_t i = 0; i < n; ++i) {
            if (i >= catalog.members.size()) {
                return Error(where + ": key " + core::quote(source.members[i].first) + " is missing at position " +
                             std::to_string(i + 1));
            }
            const auto& [key, pattern] = catalog.members[i];
            // With source keys "@@locale", "a", "b" and a catalog holding "@@locale", "a", "c",
            // index 2 is reported as position 3, holding "c" where the source has "b". An extra
            // key past the source's end is reported against "nothing".
            if (i >= source.members.size() || key != source.members[i].first) {
                std::string expected = i < source.members.size() ? core::quote(source.members[i].first) : "nothing";
                return Error(where + ": position " + std::to_string(i + 1) + " holds " + core::quote(key) + " where " +
                             source.tag + " has " + expected);
            }
            if (isMetadataKey(key)) {
                // The empty entry keeps sourceArgs aligned with members; without it, sourceArgs[i]
                // would belong to a later key.
                if (&catalog == &source) sourceArgs.emplace_back();
                continue;
            }
            if (auto st = checkPattern(pattern, catalog.tag); !st.ok()) {
                return Error::wrap(where + ": " + core::quote(key), st.error());
            }
            auto args = patternArguments(pattern);
            if (!args.ok()) return Error::wrap(where + ": " + core::quote(key), args.error());
            if (&catalog == &source) {
                sourceArgs.push_back(*args);
                continue;
            }
            // Sets ignore order and repetition, so a translation may move an argument or use it
            // twice. Only names are compared, not kinds.
            std::set<std::string> names, expected;
            for (const auto& a : *args) names.insert(a.name);
            for (const auto& a : sourceArgs[i]) expected.insert(a.name);
            if (names != expected) {
                return Error(where + ": " + core::quote(key) + " does not use the same arguments as " + source.tag);
            }
        }
    }
    return core::ok();
}

}  // namespace tavrick::locales
