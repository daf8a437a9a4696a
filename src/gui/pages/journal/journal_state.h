// The Journal page's state: its filters, the entries they found, the selection and the page size.
#pragma once

#include <string>
#include <vector>

#include "journal/entry.h"

namespace tavrick::gui {

inline constexpr const char* kAllEvents = "All events";
inline constexpr int kPageSize = 100;

struct journalState {
    std::vector<journal::Entry> entries;
    std::string query;
    std::string kind = kAllEvents;
    std::string since;
    std::string until;
    std::string selected;  // an entry's ID, or ""
    int limit = kPageSize;
};

}  // namespace tavrick::gui
