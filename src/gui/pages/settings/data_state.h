// The Settings page's data work (backup, export of all data, and the Recaps page's export, which shares
// its one-at-a-time rule): busy, the result lines and the export's progress.
#pragma once

#include <cstdint>
#include <string>

namespace tavrick::gui {

struct dataState {
    bool busy = false;
    std::string message;  // the saved file's path
    std::string error;
    // The export's progress while busy: rows written of all rows (total 0 until counted).
    int64_t done = 0;
    int64_t total = 0;
};

}  // namespace tavrick::gui
