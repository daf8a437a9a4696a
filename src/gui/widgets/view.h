// What every view of the main window shares: the state it renders and the way to ask for a render.
#pragma once

#include <functional>

#include <QWidget>

#include "gui/app.h"

namespace tavrick::gui {

struct viewContext {
    app& state;
    // Schedules one render of the window on the next turn of the event loop.
    std::function<void()> invalidate;
};

// A page of the content area. Pages create their widgets once and set them from the state in render().
class Page : public QWidget {
    Q_OBJECT

public:
    Page(QWidget* parent, viewContext ctx) : QWidget(parent), ctx_(std::move(ctx)) {}
    virtual void render() = 0;
    // Parts of the last render are still being made over the next turns (a long list, a long preview).
    virtual bool building() const { return false; }

protected:
    app& state() { return ctx_.state; }
    void invalidate() { ctx_.invalidate(); }
    viewContext ctx_;
};

}  // namespace tavrick::gui
