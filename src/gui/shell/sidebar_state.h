// The sidebar's state: the tag filter the Journal and the Todos each keep, and the tag counts shown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "journal/tags.h"

namespace tavrick::gui {

// The tag rows' counts of one list page.
struct tagTotals {
    std::vector<journal::TagCount> counts;
    int64_t total = 0;
    int64_t untaggedCount = 0;
};

struct sidebarState {
    // The shown list page's tag filter ("" and untagged false: all) and counts. The Journal and the
    // Todos each keep their own filter and counts, the other's waiting below while one is shown (the
    // Recaps and Settings pages count as the Journal's side; they show no tags).
    std::string tag;
    bool untagged = false;
    std::vector<journal::TagCount> counts;
    int64_t total = 0;
    int64_t untaggedCount = 0;
    std::string journalTag;
    bool journalUntagged = false;
    std::string todoTag;
    bool todoUntagged = false;
    tagTotals journalCounts;
    tagTotals todoCounts;
};

}  // namespace tavrick::gui
