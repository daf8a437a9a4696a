// A global key on X11: a passive grab of one key combination on the root window, over a connection
// of its own (so it works whatever platform Qt itself runs on), read through the event loop. Also
// notes and gives back the input focus, so a dismissed panel returns the keyboard to where it was.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QObject>

#include "core/error.h"

struct xcb_connection_t;
class QSocketNotifier;

namespace tavrick::gui {

class KeyGrab : public QObject {
public:
    enum class Outcome { Grabbed, Clash, Failed };

    // Connects to the display (empty: $DISPLAY).
    static core::Result<std::unique_ptr<KeyGrab>> open(const std::string& display);
    ~KeyGrab() override;

    // Grabs Ctrl+Shift+<keysym> in every lock state (Caps Lock, Num Lock). On a clash nothing stays
    // grabbed; error() says what failed otherwise.
    Outcome grabCtrlShift(uint32_t keysym);
    const std::string& error() const { return error_; }

    // Told on each press of the grabbed keys, not on the key's auto-repeat.
    std::function<void()> pressed;

    uint32_t focusedWindow();
    void focus(uint32_t window);

private:
    explicit KeyGrab(xcb_connection_t* c);
    void drain();
    void ungrab();

    xcb_connection_t* c_;
    uint32_t root_ = 0;
    std::vector<std::pair<uint8_t, uint16_t>> grabbed_;  // keycode, modifiers
    uint16_t wanted_ = 0;
    uint32_t lastRelease_ = 0;
    std::string error_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace tavrick::gui
