// Tag lists: normalisation before storing, and the tag counts of the sidebar.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/error.h"

namespace tavrick::journal {

struct TagCount {
    std::string Name;
    int64_t Count = 0;

    bool operator==(const TagCount&) const = default;
};

struct TagCountsResult {
    std::vector<TagCount> Tags;
    int64_t Total = 0;
    int64_t Untagged = 0;
};

// Trimmed, lower-cased, non-empty, unique, sorted by bytes; commas and line breaks are refused.
core::Result<std::vector<std::string>> normalizeTags(const std::vector<std::string>& tags);

// A compact JSON array of texts, as the tags columns store it.
std::string tagsJSON(const std::vector<std::string>& tags);

// Decodes a tags column into out: a JSON array of texts (null reads as no tags).
core::Status decodeTags(std::string_view json, std::vector<std::string>& out);

}  // namespace tavrick::journal
