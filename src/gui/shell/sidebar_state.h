// The sidebar's state: the tag filter the Journal and the Todos each keep, and the tag counts shown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "journal/tags.h"

namespace tavrick::gui {

struct sidebarState {
    // The shown page's tag filter ("" and untagged false: all); each list page keeps its own while
    // another is shown.
    std::string tag;
    bool untagged = false;
    std::string journalTag;
    bool journalUntagged = false;
    std::string todoTag;
    bool todoUntagged = false;
    std::vector<journal::TagCount> counts;
    int64_t total = 0;
    int64_t untaggedCount = 0;
};

}  // namespace tavrick::gui
