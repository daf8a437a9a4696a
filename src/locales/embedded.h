// The catalog files as built into the program (generated from catalogs/*.json at build time).
#pragma once

#include <span>
#include <string_view>

namespace tavrick::locales {

struct EmbeddedCatalog {
    std::string_view tag;   // "en", "zh-Hans", "zh-Hant"
    std::string_view json;  // the file's bytes
};

// The source locale ("en") first, then the others in build order.
std::span<const EmbeddedCatalog> embeddedCatalogs();

}  // namespace tavrick::locales
