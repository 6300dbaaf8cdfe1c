// Touch set-up of the host window: the game's touch policy, mouse emulation
// of touches, and the on-screen pad's visibility kept in "config.ini".
#include <SDL.h>

#include <cstdio>

#include "host/host_window.h"
#include "host/host_window_backend.h"
#include "host/touch_hub.h"

namespace corvane {

using host_detail::Backend;

namespace {

// Times in milliseconds. A game that claims the long press gets it after 450, otherwise it takes
// 650; both lie above the tap time.
constexpr uint32_t kTapMs = 350;
constexpr uint32_t kLongPressClaimedMs = 450;
constexpr uint32_t kLongPressMs = 650;

}  // namespace

namespace host_detail {

// A failed save is only logged. The state in memory stays valid, so the change still applies for
// this run.
void save_touch_state(const Backend& b) {
    std::string error;
    if (!save_touch_config(b.config_dir, b.touch_state, error)) {
        std::fprintf(stderr, "host_window: touch configuration not saved: %s\n", error.c_str());
        std::fflush(stderr);
    }
}

}  // namespace host_detail

// With emulation, call this before set_touch_config_dir: it switches touch_controls on, and while
// that is off a saved visible pad is loaded as hidden.
void HostWindow::configure_touch(bool game_policy, uint32_t claims, int pad_default, bool emulation) {
    if (!open_ || !backend_) return;
    Backend& b = *backend_;
    b.touch_policy_game = game_policy;
    b.touch_claims = claims;
    b.touch_emulation = emulation;
    if (emulation) {
        // The hint makes SDL send finger events for the mouse, which on_finger recognises by
        // SDL_MOUSE_TOUCHID.
        SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "1");
        b.touch_controls = true;
    }
    // The default counts only until a choice has been saved or loaded, and it cannot show a pad
    // without touch controls.
    if (!b.touch_state.pad_visible_saved) b.touch_state.pad_visible = pad_default > 0 && b.touch_controls;
    TouchHub& hub = TouchHub::instance();
    // Without the game policy the hub sees no claims, whatever the caller passed.
    hub.set_claims(game_policy ? claims : 0);
    hub.set_timing(kTapMs, game_policy && (claims & TouchHub::kClaimLongPress) ? kLongPressClaimedMs
                                                                              : kLongPressMs);
    std::fprintf(stderr,
                 "host_window: touch policy=%s claims=0x%x pad=%s(%s) emulation=%s px_per_mm=%.2f "
                 "insets=%d,%d,%d,%d\n",
                 game_policy ? "game" : "none", claims, b.touch_state.pad_visible ? "visible" : "hidden",
                 b.touch_state.pad_visible_saved ? "saved" : "default", emulation ? "on" : "off",
                 static_cast<double>(b.px_per_mm), b.insets[0], b.insets[1], b.insets[2], b.insets[3]);
    std::fflush(stderr);
}

void HostWindow::set_touch_config_dir(const char* folder) {
    if (!open_ || !backend_ || !folder) return;
    Backend& b = *backend_;
    b.config_dir = folder;
    if (b.config_dir.empty()) return;
    TouchSection section;
    read_touch_section(b.config_dir, section);
    if (section.has_pad_visible) {
        b.touch_state.pad_visible = b.touch_controls && section.pad_visible;
        b.touch_state.pad_visible_saved = true;
    }
    // One coordinate is enough to mark the position as custom; the other then keeps the value it
    // had.
    if (section.has_toggle_x) {
        b.touch_state.toggle_x = section.toggle_x;
        b.touch_state.toggle_custom = true;
    }
    if (section.has_toggle_y) {
        b.touch_state.toggle_y = section.toggle_y;
        b.touch_state.toggle_custom = true;
    }
}

bool HostWindow::touch_pad_visible() const {
    return open_ && backend_ && backend_->touch_state.pad_visible;
}

void HostWindow::set_touch_pad_visible(bool visible) {
    if (!open_ || !backend_) return;
    Backend& b = *backend_;
    visible = visible && b.touch_controls;
    // An unchanged value is skipped only if it was saved before, so a first choice that equals the
    // default still gets written.
    if (visible == b.touch_state.pad_visible && b.touch_state.pad_visible_saved) return;
    b.touch_state.pad_visible = visible;
    b.touch_state.pad_visible_saved = true;
    // held_pad_buttons does not look at the pad's visibility, so the bits under resting fingers
    // are cleared here at the moment of the change.
    for (host_detail::FingerSlot& f : b.fingers)
        if (f.active && f.on_pad) f.pad_buttons = 0;
    host_detail::save_touch_state(b);
    std::fprintf(stderr, "host_window: touch pad %s\n", visible ? "shown" : "hidden");
    std::fflush(stderr);
}

}  // namespace corvane
