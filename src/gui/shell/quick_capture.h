// Quick capture: one typed line becomes a new open todo, with inline "#tag" words.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "journal/store.h"
#include "journal/todo.h"

namespace tavrick::gui {

struct captured {
    std::string title;
    std::string details;  // always empty
    std::string project;  // always empty
    std::vector<std::string> tags;  // in typing order, repetitions kept
};

// Splits a capture line into title words and tags (see the rules in quick_capture.cpp).
captured captureInput(std::string_view text);

struct quickCapture {
    journal::Store* store = nullptr;
    std::string text;
    std::string err;
    std::function<void()> hide;
    std::function<void(const journal::Todo&)> saved;

    // Stores the line as a todo; true when one was stored.
    bool submit(const std::string& input);
    // Escape: the text and its error go, and the panel hides.
    void cancel();
    // Text that is more than white space counts as an unsaved draft at quit.
    bool hasDraft() const;
};

}  // namespace tavrick::gui
