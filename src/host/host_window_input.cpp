// HostWindow::pump and the input configuration: SDL events, keyboard,
// controller, mouse, fingers and gyro into one HostInput per host step.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/host_window.h"
#include "host/host_window_backend.h"
#include "host/touch_hub.h"

namespace corvane {

using host_detail::Backend;
using host_detail::FingerSlot;

namespace {

constexpr float kDeviceGyroDeadZone = 0.025f;
constexpr float kControllerGyroDeadZone = 0.035f;
constexpr uint32_t kRewindRepeatMs = 500;

// The range keeps an index inside SDL's keyboard state array of 512 entries. Scancode 0 is
// SDL_SCANCODE_UNKNOWN and counts as no binding.
bool valid_scancode(int32_t sc) { return sc >= 1 && sc <= 511; }

// Drawable position -> view position with the layout of the last present.
bool drawable_to_view(const Backend& b, float x, float y, float& vx, float& vy) {
    // The size test comes before the divisions below, so a layout that has not been computed yet
    // gives (0, 0) and false.
    const PresentLayout& L = b.layout;
    if (L.w <= 0 || L.h <= 0 || b.view_w <= 0 || b.view_h <= 0) {
        vx = vy = 0;
        return false;
    }
    // With L.x = 100, L.w = 480 and view_w = 240, x = 340 maps to (340 - 100) * 240 / 480 = 120. A
    // point outside the picture still gets its coordinates, negative or past the edge, and only
    // the return value marks it.
    vx = (x - static_cast<float>(L.x)) * static_cast<float>(b.view_w) / static_cast<float>(L.w);
    vy = (y - static_cast<float>(L.y)) * static_cast<float>(b.view_h) / static_cast<float>(L.h);
    return vx >= 0 && vy >= 0 && vx < static_cast<float>(b.view_w) && vy < static_cast<float>(b.view_h);
}

// Flags are only ever set here. pump starts each step with a fresh HostInput, so a press shows up
// in one step and then is gone.
void apply_hotkey(HostInput& in, int index) {
    switch (index) {
        case kHotkeyFullscreen: in.toggle_fullscreen = true; break;
        case kHotkeyPause: in.toggle_pause = true; break;
        case kHotkeyWindowBigger: in.window_bigger = true; break;
        case kHotkeyWindowSmaller: in.window_smaller = true; break;
        case kHotkeyVolumeUp: in.volume_up = true; break;
        case kHotkeyVolumeDown: in.volume_down = true; break;
        case kHotkeyDisplayPerf: in.toggle_fps = true; break;
        case kHotkeySolarBrighter: in.solar_brighter = true; break;
        case kHotkeySolarDimmer: in.solar_dimmer = true; break;
        case kHotkeySolarLive: in.solar_live = true; break;
        default: break;  // Turbo acts while held, not on the press
    }
}

// The tests run in order of precedence and the first three return. A hotkey bound to Escape or to
// F1 through F9 therefore never gets as far as the binding loop.
void on_key(Backend& b, const SDL_KeyboardEvent& key, HostInput& in) {
    const SDL_Keycode k = key.keysym.sym;
    const auto mods = static_cast<uint16_t>(key.keysym.mod);
    // Back goes straight to the TouchHub as a gesture and leaves HostInput untouched. Backspace
    // stands in for the back key only while touches are emulated; otherwise it stays free for
    // hotkeys.
    if (k == SDLK_AC_BACK || (k == SDLK_BACKSPACE && b.touch_emulation)) {
        Gesture g;
        g.kind = GestureKind::Back;
        g.fingers = 1;
        g.t_ms = touch_clock_ms();
        g.source = TouchSource::Finger;
        TouchHub::instance().submit_gesture(g);
        return;
    }
    if (k == SDLK_ESCAPE) {
        in.quit = true;
        return;
    }
    if (k >= SDLK_F1 && k <= SDLK_F9) {
        // SDL numbers these keycodes consecutively, so F1 gives slot 1 and F9 gives slot 9. Either
        // Shift key turns the load into a save.
        const int slot = k - SDLK_F1 + 1;
        if (mods & KMOD_SHIFT)
            in.save_slot = slot;
        else
            in.load_slot = slot;
        return;
    }
    // The loop does not stop at the first match, so two actions bound to the same key both fire.
    for (int i = 0; i < kHotkeyCount; ++i)
        if (hotkey_matches(b.bindings.hotkeys[i], k, mods)) apply_hotkey(in, i);
}

// One mouse pointer cannot make a tap with several fingers, so under emulation the right button
// submits a two-finger tap and the middle button a three-finger tap. Events marked
// SDL_TOUCH_MOUSEID are mouse events SDL made out of touches, and they are dropped so that a touch
// is not handled twice.
void on_mouse_button(Backend& b, const SDL_MouseButtonEvent& e) {
    if (!b.touch_emulation || e.which == SDL_TOUCH_MOUSEID) return;
    if (e.button != SDL_BUTTON_MIDDLE && e.button != SDL_BUTTON_RIGHT) return;
    int ww = 0, wh = 0;
    SDL_GetWindowSize(b.window, &ww, &wh);
    // Mouse events use window units, which differ from drawable pixels on high-density displays.
    // At e.x = 100 in a window 400 wide with a drawable of 800, dx is 200.
    const float dx = ww > 0 ? static_cast<float>(e.x) * static_cast<float>(b.drawable_w) / static_cast<float>(ww) : 0;
    const float dy = wh > 0 ? static_cast<float>(e.y) * static_cast<float>(b.drawable_h) / static_cast<float>(wh) : 0;
    Gesture g;
    float vx = 0, vy = 0;
    g.start_in_view = drawable_to_view(b, dx, dy, vx, vy);
    const bool middle = e.button == SDL_BUTTON_MIDDLE;
    g.kind = middle ? GestureKind::ThreeFingerTap : GestureKind::TwoFingerTap;
    g.fingers = middle ? 3 : 2;
    g.t_ms = touch_clock_ms();
    g.x = g.start_x = vx;
    g.y = g.start_y = vy;
    g.drawable_x = g.start_drawable_x = dx;
    g.drawable_y = g.start_drawable_y = dy;
    g.source = TouchSource::Mouse;
    TouchHub::instance().submit_gesture(g);
}

// Sends the position stored in the slot, so callers must update slot.x and slot.y first.
void forward_finger(const Backend& b, FingerSlot& slot, TouchPhase phase, TouchSource source) {
    TouchEvent e;
    e.t_ms = touch_clock_ms();
    // SDL finger ids have 64 bits. The mask keeps the low 31, so the pointer number is never
    // negative.
    e.pointer = static_cast<int32_t>(slot.finger_id & 0x7FFFFFFF);
    e.phase = phase;
    e.source = source;
    e.dx = slot.x;
    e.dy = slot.y;
    e.in_view = drawable_to_view(b, slot.x, slot.y, e.vx, e.vy);
    TouchHub::instance().submit(e);
}

// The hit area reaches 2 mm past the toggle. The stored grab offset runs from the finger to the
// toggle's centre: with the centre at 200 and the finger at 190 it is 10, so a finger dragged to
// 250 puts the centre at 260 and the toggle does not jump under the finger.
bool grab_toggle(const PadLayout& layout, const Backend& b, FingerSlot& slot) {
    if (!pad_toggle_hit(layout, slot.x, slot.y, 2 * b.px_per_mm)) return false;
    slot.on_toggle = true;
    slot.grab_x = layout.toggle.x + layout.toggle.w / 2 - slot.x;
    slot.grab_y = layout.toggle.y + layout.toggle.h / 2 - slot.y;
    return true;
}

// A finger gets its role when it goes down, as toggle, pad or forwarded touch, and keeps it until
// it lifts. A touch that began on the pad is thus never seen by the hub, even after sliding off,
// and a forwarded one never presses pad buttons.
void on_finger(HostWindow& window, Backend& b, const SDL_TouchFingerEvent& e) {
    if (!b.touch_feature_on()) return;
    // SDL reports finger positions as fractions of the window, while the slots and the pad layout
    // use drawable pixels.
    const float px = e.x * static_cast<float>(b.drawable_w);
    const float py = e.y * static_cast<float>(b.drawable_h);
    const TouchSource source = e.touchId == SDL_MOUSE_TOUCHID ? TouchSource::Mouse : TouchSource::Finger;
    const PadLayout layout = b.pad_layout();
    const bool visible = b.touch_state.pad_visible;

    if (e.type == SDL_FINGERDOWN) {
        FingerSlot* slot = nullptr;
        for (FingerSlot& f : b.fingers)
            if (f.active && f.finger_id == e.fingerId) {
                slot = &f;
                break;
            }
        if (!slot) {
            for (FingerSlot& f : b.fingers)
                if (!f.active) {
                    f = FingerSlot{};
                    f.active = true;
                    f.finger_id = e.fingerId;
                    slot = &f;
                    break;
                }
        }
        // With every slot taken the new finger is dropped, and its later motion and lift find no
        // slot and are ignored as well.
        if (!slot) return;
        slot->start_x = slot->x = px;
        slot->start_y = slot->y = py;
        bool forward = true;
        if (visible && b.touch_controls) {
            // The toggle is tested before the buttons, so it wins where their hit areas overlap.
            if (b.touch_policy_game && grab_toggle(layout, b, *slot)) {
                forward = false;
            } else if (const uint16_t bits = pad_buttons_at(layout, px, py, b.px_per_mm)) {
                slot->on_pad = true;
                slot->pad_buttons = bits;
                forward = false;
            }
        } else if (visible) {
            if (b.touch_policy_game && b.touch_emulation) forward = !grab_toggle(layout, b, *slot);
        } else if (b.touch_policy_game && (b.touch_controls || b.touch_emulation)) {
            // With the pad hidden only the toggle can take the finger, which is how the player
            // brings the pad back.
            forward = !grab_toggle(layout, b, *slot);
        }
        if (forward) {
            slot->forwarded = true;
            forward_finger(b, *slot, TouchPhase::Down, source);
        }
        return;
    }

    FingerSlot* slot = nullptr;
    for (FingerSlot& f : b.fingers)
        if (f.active && f.finger_id == e.fingerId) {
            slot = &f;
            break;
        }
    if (!slot) return;
    const bool up = e.type == SDL_FINGERUP;
    slot->x = px;
    slot->y = py;
    if (slot->on_pad) {
        // The buttons are looked up again on each motion, so a thumb can slide from one to another
        // without lifting. Off the buttons the lookup result simply replaces the old bits.
        slot->pad_buttons = pad_buttons_at(layout, px, py, b.px_per_mm);
    } else if (slot->forwarded) {
        forward_finger(b, *slot, up ? TouchPhase::Up : TouchPhase::Move, source);
    } else if (slot->on_toggle) {
        // A drag starts once the finger is more than 2.5 mm from where it went down. At 10 px per
        // mm the limit is 25 px, and a move of (20, 20) passes because 800 > 625. The flag
        // latches, so returning to the start does not turn a drag back into a tap.
        if (!slot->toggle_moved) {
            const float ddx = px - slot->start_x, ddy = py - slot->start_y;
            const float limit = 2.5f * b.px_per_mm;
            if (ddx * ddx + ddy * ddy > limit * limit) slot->toggle_moved = true;
        }
        if (slot->toggle_moved) {
            // The toggle's centre is stored as a fraction of the area inside the insets, so it
            // survives a change of drawable size. Insets 0 and 2 bound the width, 1 and 3 the
            // height. The minimum of 1 prevents a division by zero.
            const float sw = std::max(1.0f, static_cast<float>(b.drawable_w - b.insets[0] - b.insets[2]));
            const float sh = std::max(1.0f, static_cast<float>(b.drawable_h - b.insets[1] - b.insets[3]));
            b.touch_state.toggle_x =
                std::clamp((slot->grab_x + px - static_cast<float>(b.insets[0])) / sw, 0.0f, 1.0f);
            b.touch_state.toggle_y =
                std::clamp((slot->grab_y + py - static_cast<float>(b.insets[1])) / sh, 0.0f, 1.0f);
            b.touch_state.toggle_custom = true;
            // Saving waits for the lift, so one drag writes the configuration once and not on each
            // motion.
            if (up) host_detail::save_touch_state(b);
        } else if (up && pad_toggle_hit(layout, px, py, 2 * b.px_per_mm)) {
            window.set_touch_pad_visible(!b.touch_state.pad_visible);
        }
    }
    // The slot is cleared last because forward_finger and the toggle code above still read it for
    // the lift.
    if (up) *slot = FingerSlot{};
}

void on_controller_removed(Backend& b, SDL_JoystickID id) {
    if (!b.controller || id != b.controller_id) return;
    std::fprintf(stderr, "host_window: controller id=%d removed\n", id);
    std::fflush(stderr);
    // The old controller is closed first, so a null b.controller afterwards means that no
    // replacement was opened.
    host_detail::close_game_controller(b);
    host_detail::open_first_game_controller(b);
    if (!b.controller) {
        std::fputs("host_window: no controller left; keyboard only\n", stderr);
        std::fflush(stderr);
    }
}

// The device sensor is read first and the controller second, so a controller reading that succeeds
// replaces the device's, even when the dead zone turned it into 0.
void sample_gyro(Backend& b, HostInput& in) {
    float data[3] = {0, 0, 0};
    if (b.gyro_sensor && SDL_SensorGetData(b.gyro_sensor, data, 3) == 0) {
        const float z = data[2];
        in.gyro_z = std::fabs(z) >= kDeviceGyroDeadZone ? z : 0.0f;
        if (in.gyro_z != 0 && !b.gyro_reported) {
            b.gyro_reported = true;
            std::fprintf(stderr, "host_window: device gyro input active z=%.3f rad/s\n",
                         static_cast<double>(z));
            std::fflush(stderr);
        }
    }
    if (b.controller && b.controller_gyro &&
        SDL_GameControllerGetSensorData(b.controller, SDL_SENSOR_GYRO, data, 3) == 0) {
        const float z = data[2];
        in.gyro_z = std::fabs(z) >= kControllerGyroDeadZone ? z : 0.0f;
    }
}

}  // namespace

// Events are drained first, for two reasons: they carry the one-shot presses, and polling is what
// brings SDL's keyboard, mouse and controller state up to date for the sampling of held inputs
// further down.
HostInput HostWindow::pump() {
    HostInput in;
    if (!open_ || !backend_) {
        in.quit = true;
        return in;
    }
    Backend& b = *backend_;

    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
            case SDL_QUIT:
                in.quit = true;
                break;
            case SDL_APP_TERMINATING:
                in.terminating = in.quit = true;
                break;
            case SDL_APP_WILLENTERBACKGROUND:
            case SDL_APP_DIDENTERBACKGROUND:
                // Both events arrive for a single move to the background, and the flag lets just
                // the first one report it.
                if (!b.in_background) {
                    b.in_background = true;
                    in.background = true;
                }
                break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) in.quit = true;
                break;
            case SDL_CONTROLLERDEVICEADDED:
                // For this event `which` is a device index, whereas the removal event carries an
                // instance id. A further controller is ignored while one is open.
                if (!b.controller && e.cdevice.which >= 0 && SDL_IsGameController(e.cdevice.which))
                    host_detail::open_game_controller(b, e.cdevice.which);
                break;
            case SDL_CONTROLLERDEVICEREMOVED:
                on_controller_removed(b, e.cdevice.which);
                break;
            case SDL_KEYDOWN:
                // Auto-repeat is filtered out, otherwise holding a key would flip a toggle such as
                // pause again and again.
                if (!e.key.repeat) on_key(b, e.key, in);
                break;
            case SDL_MOUSEBUTTONDOWN:
                on_mouse_button(b, e.button);
                break;
            case SDL_FINGERDOWN:
            case SDL_FINGERUP:
            case SDL_FINGERMOTION:
                on_finger(*this, b, e.tfinger);
                break;
            default:
                break;
        }
    }

    if (b.touch_feature_on()) {
        TouchHub& hub = TouchHub::instance();
        // The clock is passed on in each step because a resting finger sends no events that could
        // move time forward.
        hub.advance(touch_clock_ms());
        hub.take_host_actions();
    }
    host_detail::clear_settings_menu_request();

    const Uint8* keyboard = SDL_GetKeyboardState(nullptr);
    const InputBindings& bind = b.bindings;
    for (int i = 0; i < kBindKeyCount; ++i) {
        const int32_t sc = bind.key_scancodes[i];
        // A cleared bit in keys means pressed: i = 3 turns 0x03FF into 0x03F7. Each source only
        // clears bits, so a button counts as held if the keyboard, the controller or the touch pad
        // holds it.
        if (sc > 0 && sc < SDL_NUM_SCANCODES && keyboard[sc]) in.keys &= static_cast<uint16_t>(~(1u << i));
    }
    const bool controller = b.controller && SDL_GameControllerGetAttached(b.controller);
    if (controller) {
        for (int i = 0; i < kBindKeyCount; ++i)
            if (SDL_GameControllerGetButton(
                    b.controller, static_cast<SDL_GameControllerButton>(kBindKeys[i].controller_button)))
                in.keys &= static_cast<uint16_t>(~(1u << i));
    }
    // held_pad_buttons uses 1 for held, the opposite of keys, hence the inversion.
    if (b.touch_controls) in.keys &= static_cast<uint16_t>(~b.held_pad_buttons());

    int mouse_dx = 0;
    // SDL returns the motion since the previous call. Calling it in each step, button or not,
    // keeps motion from piling up and arriving as one jump when the button goes down.
    const Uint32 buttons = SDL_GetRelativeMouseState(&mouse_dx, nullptr);
    if (!b.touch_feature_on() && (buttons & SDL_BUTTON_LMASK)) {
        in.mouse_tilt = true;
        in.mouse_dx = mouse_dx;
    }
    sample_gyro(b, in);

    SDL_GameController* pad = controller ? b.controller : nullptr;
    const HotkeyBinding& turbo = bind.hotkeys[kHotkeyTurbo];
    if (turbo.keycode != 0) {
        // Turbo follows the held key and so is polled. The keyboard array is indexed by scancode,
        // while the binding stores a keycode that depends on the layout.
        const SDL_Scancode sc = SDL_GetScancodeFromKey(turbo.keycode);
        if (sc != SDL_SCANCODE_UNKNOWN && keyboard[sc] &&
            hotkey_matches(turbo, turbo.keycode, static_cast<uint16_t>(SDL_GetModState())))
            in.turbo = true;
    }
    if (valid_scancode(bind.assist_fast_key) && keyboard[bind.assist_fast_key]) in.turbo = true;
    if (assist_pad_down(pad, bind.assist_fast_pad)) in.turbo = true;

    const bool rewind_down = (valid_scancode(bind.assist_rewind_key) && keyboard[bind.assist_rewind_key]) ||
                             assist_pad_down(pad, bind.assist_rewind_pad);
    if (rewind_down) {
        const uint32_t now = SDL_GetTicks();
        // A held rewind fires at once and then every 500 ms: pressed at 1000 it fires, stays quiet
        // through 1499 and fires again at 1500. The signed difference keeps the comparison right
        // when the tick counter wraps. The next deadline counts from now, so a late step delays it
        // and causes no burst.
        if (b.rewind_held && static_cast<int32_t>(b.rewind_repeat_ms - now) > 0) {
            in.rewind = false;
        } else {
            in.rewind = true;
            b.rewind_repeat_ms = now + kRewindRepeatMs;
            b.rewind_held = true;
        }
    } else {
        // Letting go drops the deadline, so a new press fires immediately even within 500 ms of
        // the last one.
        b.rewind_held = false;
        b.rewind_repeat_ms = 0;
    }
    return in;
}

void HostWindow::load_input_config(const char* folder, bool assist_tools_default,
                                   int32_t fast_forward_default) {
    if (!open_ || !backend_ || !folder) return;
    read_input_config(folder, assist_tools_default, fast_forward_default, backend_->bindings);
}

}  // namespace corvane
