// Reading and checking catalog files. Shared by the build-time generator (which refuses a bad set of
// catalogs) and the run-time catalog (which builds itself from the embedded files).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"

namespace tavrick::locales {

// The member that names a catalog's own locale; members starting with "@@" are not messages.
inline constexpr std::string_view kLocaleMember = "@@locale";

inline bool isMetadataKey(std::string_view key) { return key.starts_with("@@"); }

// One catalog file: its locale tag and its members (key, pattern) in file order, "@@locale" included.
struct CatalogSource {
    std::string tag;
    std::vector<std::pair<std::string, std::string>> members;
};

// Reads one catalog: a JSON object whose members are all strings, with no key twice and "@@locale"
// equal to tag. Patterns are not checked here.
core::Result<CatalogSource> parseCatalog(std::string_view tag, std::string_view json);

enum class ArgKind { Text, Number };

struct ArgSpec {
    std::string name;
    ArgKind kind = ArgKind::Text;
};

// The named arguments of an ICU MessageFormat pattern, in order of first use. Numbered arguments
// and argument types other than plain, number, plural, selectordinal and select are refused.
// A name used both as text and as a number counts as a number.
core::Result<std::vector<ArgSpec>> patternArguments(std::string_view pattern);

// Checks that the pattern compiles as an ICU MessageFormat for the locale.
core::Status checkPattern(std::string_view pattern, std::string_view tag);

// The strict check of a complete set, the first being the source locale: every catalog holds the
// same keys in the same order, every pattern compiles, and every pattern uses the same argument
// names as the source's pattern of the same key.
core::Status checkCatalogSet(const std::vector<CatalogSource>& catalogs);

}  // namespace tavrick::locales
