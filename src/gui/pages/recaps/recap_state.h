// State of the Recaps page; grows with the page.
#pragma once

namespace tavrick::gui {

struct recapState {
    bool dirty = false;
};

inline recapState newRecapState() { return {}; }

}  // namespace tavrick::gui
