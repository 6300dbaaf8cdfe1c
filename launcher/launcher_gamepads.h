// The game controllers the launcher sees while its window is open: kept open
// through SDL's game-controller interface, re-listed every frame so plugging
// and unplugging just work, with optional gyro readings and the button and
// at-rest queries the binding capture needs.
#pragma once

namespace corvane::launcher {

// One connected controller as the screens see it.
struct LauncherPadState {
    int instance_id = 0;  // SDL joystick instance id, unique for the connection
    char name[64] = {};   // "Gamepad" when SDL has none
    char guid[40] = {};   // 32 hex digits
    int has_gyro = 0;     // a gyro reading was taken this poll
    float gyro_z = 0.0f;  // rotation rate about the controller's Z axis, rad/s
};

inline constexpr int kLauncherMaxPads = 8;

// Fills up to min(capacity, 8) records, opening new controllers (and their
// gyros when `want_gyro` is set) and closing those no longer listed; returns
// how many records are valid.
int launcher_input_poll(LauncherPadState* pads, int capacity, bool want_gyro);

// Bit i set while SDL game-controller button i (0..20) is held; 0 for an
// instance id no open controller has.
unsigned launcher_input_gamepad_button_mask(int instance_id);

// No button held and every axis within -7999..7999; also true for an
// instance id no open controller has.
bool launcher_input_gamepad_at_rest(int instance_id);

// Closes every open controller, gyros off first.
void launcher_input_shutdown();

}  // namespace corvane::launcher
