/*
 * Turns X11 key events into calls of pressed, and handles the input focus over the same
 * connection. open() connects and the constructor ties the socket to the Qt event loop.
 * grabCtrlShift() sets wanted_ and records granted grabs in grabbed_, which ungrab() releases;
 * drain() filters incoming events by wanted_ and lastRelease_. grabCtrlShift() and focusedWindow()
 * wait for replies, so both schedule a drain() afterwards.
 */
#include "gui/shell/key_grab_linux.h"

#include <cstdlib>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <QSocketNotifier>
#include <QTimer>

namespace tavrick::gui {

namespace {

constexpr uint32_t kNumLockSym = 0xff7f;
// The X error for a combination that another client has already grabbed; grabCtrlShift() reports
// it as Clash.
constexpr uint8_t kBadAccess = 10;

// xcb returns replies, events and errors as malloc'ed blocks, so they need free, not delete.
template <typename T>
struct freed {
    void operator()(T* p) const { std::free(p); }
};
template <typename T>
using mallocPtr = std::unique_ptr<T, freed<T>>;

// The modifier bit that Num Lock sets in this keymap (Mod2 on most), or 0.
uint16_t numLockMask(xcb_connection_t* c, xcb_key_symbols_t* syms) {
    mallocPtr<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(syms, kNumLockSym));
    if (!codes) return 0;
    mallocPtr<xcb_get_modifier_mapping_reply_t> map(
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr));
    if (!map) return 0;
    const xcb_keycode_t* keys = xcb_get_modifier_mapping_keycodes(map.get());
    const int per = map->keycodes_per_modifier;
    // The reply is eight rows of per keycodes, one row per modifier bit. With per = 4, a match at
    // index 17 is mod 4, k 1, which gives 1 << 4 = 16, the Mod2 bit.
    for (int mod = 0; mod < 8; ++mod) {
        for (int k = 0; k < per; ++k) {
            for (const xcb_keycode_t* n = codes.get(); *n != XCB_NO_SYMBOL; ++n)
                if (keys[mod * per + k] == *n) return static_cast<uint16_t>(1u << mod);
        }
    }
    return 0;
}

}  // namespace

core::Result<std::unique_ptr<KeyGrab>> KeyGrab::open(const std::string& display) {
    xcb_connection_t* c = xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
    // xcb_connect returns an object even on failure, and that object still has to be disconnected.
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return core::Error("cannot connect to the X display " + display);
    }
    return std::unique_ptr<KeyGrab>(new KeyGrab(c));
}

KeyGrab::KeyGrab(xcb_connection_t* c) : c_(c) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    notifier_ = new QSocketNotifier(xcb_get_file_descriptor(c_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { drain(); });
}

KeyGrab::~KeyGrab() {
    ungrab();
    // The notifier must go before the descriptor it watches is closed; as a QObject child it would
    // outlive this body.
    delete notifier_;
    xcb_disconnect(c_);
}

KeyGrab::Outcome KeyGrab::grabCtrlShift(uint32_t keysym) {
    ungrab();
    error_.clear();
    std::unique_ptr<xcb_key_symbols_t, void (*)(xcb_key_symbols_t*)> syms(xcb_key_symbols_alloc(c_),
                                                                           xcb_key_symbols_free);
    if (!syms) {
        error_ = "cannot read the keyboard map";
        return Outcome::Failed;
    }
    mallocPtr<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(syms.get(), keysym));
    if (!codes || *codes == XCB_NO_SYMBOL) {
        error_ = "the keyboard has no such key";
        return Outcome::Failed;
    }
    wanted_ = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;
    const uint16_t num = numLockMask(c_, syms.get());
    // The grab matches modifiers exactly: one per combination of the lock keys.
    std::vector<uint16_t> variants{0, XCB_MOD_MASK_LOCK};
    // With Num Lock at 16 the variants are 0, 2, 16 and 18, so Ctrl+Shift (5) is grabbed as 5, 7,
    // 21 and 23.
    if (num) variants.insert(variants.end(), {num, static_cast<uint16_t>(num | XCB_MOD_MASK_LOCK)});

    struct attempt {
        uint8_t key;
        uint16_t mods;
        xcb_void_cookie_t cookie;
    };
    // All requests are sent before the first answer is awaited, which avoids a round trip for each
    // combination.
    std::vector<attempt> attempts;
    for (const xcb_keycode_t* k = codes.get(); *k != XCB_NO_SYMBOL; ++k) {
        for (uint16_t v : variants) {
            const uint16_t mods = wanted_ | v;
            attempts.push_back({*k, mods,
                                xcb_grab_key_checked(c_, 1, root_, mods, *k, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)});
        }
    }
    // Clash outranks Failed, whichever comes first, and either one releases the grabs that did
    // succeed.
    Outcome out = Outcome::Grabbed;
    for (const auto& a : attempts) {
        mallocPtr<xcb_generic_error_t> err(xcb_request_check(c_, a.cookie));
        if (!err) {
            grabbed_.emplace_back(a.key, a.mods);
        } else if (err->error_code == kBadAccess) {
            out = Outcome::Clash;
        } else if (out == Outcome::Grabbed) {
            out = Outcome::Failed;
            error_ = "X error " + std::to_string(err->error_code);
        }
    }
    if (out != Outcome::Grabbed) ungrab();
    // Replies read above may have queued events the socket no longer signals.
    QTimer::singleShot(0, this, [this] { drain(); });
    return out;
}

void KeyGrab::ungrab() {
    for (const auto& [key, mods] : grabbed_) xcb_ungrab_key(c_, key, root_, mods);
    grabbed_.clear();
    // xcb buffers requests, so without the flush the keys could stay grabbed until something else
    // is sent.
    xcb_flush(c_);
}

void KeyGrab::drain() {
    while (xcb_generic_event_t* raw = xcb_poll_for_event(c_)) {
        mallocPtr<xcb_generic_event_t> ev(raw);
        const uint8_t type = ev->response_type & 0x7f;
        if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) continue;
        const auto* k = reinterpret_cast<const xcb_key_press_event_t*>(ev.get());
        const uint16_t relevant = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
        // Lock keys are ignored, but an extra Alt or Super rules the event out: state 21 (Ctrl,
        // Shift, Num Lock) reduces to 5 and matches.
        if ((k->state & relevant) != wanted_) continue;
        if (type == XCB_KEY_RELEASE) {
            lastRelease_ = k->time;
            continue;
        }
        // Auto-repeat sends a release and a press with one time stamp: only a real press counts.
        if (lastRelease_ != 0 && k->time == lastRelease_) continue;
        if (pressed) pressed();
    }
}

// Blocks for one round trip. A failed request gives 0, which focus() ignores.
uint32_t KeyGrab::focusedWindow() {
    mallocPtr<xcb_get_input_focus_reply_t> r(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    QTimer::singleShot(0, this, [this] { drain(); });
    return r ? r->focus : 0;
}

void KeyGrab::focus(uint32_t window) {
    // PointerRoot and None are not windows to go back to.
    if (window <= 1) return;
    // A window gone meanwhile answers with an error, which is only discarded.
    xcb_discard_reply(c_, xcb_set_input_focus_checked(c_, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME).sequence);
    xcb_flush(c_);
}

}  // namespace tavrick::gui
