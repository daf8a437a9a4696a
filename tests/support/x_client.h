// An X client of the test's own on a display: a window to focus, and a grab of the capture keys as
// another program would hold them.
#pragma once

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace tavrick::test {

struct xclient {
    explicit xclient(const std::string& display) : c(xcb_connect(display.c_str(), nullptr)) {
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    }
    ~xclient() { xcb_disconnect(c); }
    uint32_t window() {
        const uint32_t w = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, root, 0, 0, 100, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_map_window(c, w);
        xcb_flush(c);
        return w;
    }
    void focus(uint32_t w) {
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, w, XCB_CURRENT_TIME);
        xcb_flush(c);
    }
    // Grabs Ctrl+Shift+Space as another program would; true when the server granted it.
    bool grabCtrlShiftSpace() {
        xcb_key_symbols_t* syms = xcb_key_symbols_alloc(c);
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(syms, 0x20);
        bool granted = codes && *codes != XCB_NO_SYMBOL;
        for (xcb_keycode_t* k = codes; k && *k != XCB_NO_SYMBOL; ++k) {
            auto* err = xcb_request_check(c, xcb_grab_key_checked(c, 1, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT,
                                                                  *k, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
            granted = granted && !err;
            free(err);
        }
        free(codes);
        xcb_key_symbols_free(syms);
        return granted;
    }
    uint32_t focused() {
        auto* r = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
        const uint32_t w = r ? r->focus : 0;
        free(r);
        return w;
    }
    xcb_connection_t* c;
    uint32_t root;
};

}  // namespace tavrick::test
