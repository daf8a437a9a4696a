// How many background readers (gui/reader.h) are open in this process: whatever owns one has answers
// still to come through its thread's event loop.
#pragma once

namespace tavrick::gui {

int readersAlive();

}  // namespace tavrick::gui
