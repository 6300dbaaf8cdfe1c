/*
 * Keeps a fixed table of open SDL controllers in step with what SDL lists. Each poll walks the
 * device indices, fills one record per controller, opens those the table lacks and then closes the
 * slots whose instance id was not listed. The button and at-rest queries read only that table, so
 * a controller answers them only once a poll has opened it. Nothing here pumps SDL: the values are
 * those of its last event pump or controller update. Shutdown has to come before SDL quits,
 * because closing a slot still calls SDL.
 */
#include "launcher/launcher_gamepads.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

namespace corvane::launcher {

namespace {

struct OpenPad {
    int instance_id = 0;
    SDL_GameController* controller = nullptr;  // null: the slot is free
    // Set only after SDL has accepted the enable, so turning the gyro off is tried only where it
    // was turned on here.
    bool sensor_on = false;
};

OpenPad s_open[kLauncherMaxPads];

constexpr int kButtons = 21;   // A .. touchpad
constexpr int kAxes = 6;       // sticks and triggers
// Inclusive on both sides: 7999 still rests, 8000 does not. SDL axes run from -32768 to 32767.
constexpr int kRestLimit = 7999;

void copy_text(char* out, std::size_t size, const char* text) {
    std::snprintf(out, size, "%s", text ? text : "");
}

void close_slot(OpenPad& slot) {
    if (!slot.controller) return;
    if (slot.sensor_on) SDL_GameControllerSetSensorEnabled(slot.controller, SDL_SENSOR_GYRO, SDL_FALSE);
    SDL_GameControllerClose(slot.controller);
    slot = OpenPad{};
}

// A free slot holds instance id 0, which SDL can also give to a real controller, so the handle is
// tested before the id.
OpenPad* find_open(int instance_id) {
    for (OpenPad& slot : s_open)
        if (slot.controller && slot.instance_id == instance_id) return &slot;
    return nullptr;
}

// The index counts only for the current listing, while the instance id lasts as long as the
// connection and is what the slot keeps. With the table full the result is null, and the poll
// still lists the pad but without gyro data.
OpenPad* open_pad(int index, int instance_id) {
    OpenPad* free_slot = nullptr;
    for (OpenPad& slot : s_open) {
        if (!slot.controller) {
            free_slot = &slot;
            break;
        }
    }
    if (!free_slot) return nullptr;
    SDL_GameController* controller = SDL_GameControllerOpen(index);
    if (!controller) return nullptr;  // retried on the next poll
    free_slot->instance_id = instance_id;
    free_slot->controller = controller;
    free_slot->sensor_on = false;
    const char* name = SDL_GameControllerName(controller);
    char guid[40] = {};
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), guid, sizeof guid);
    char* mapping = SDL_GameControllerMapping(controller);
    std::fprintf(stderr, "[launcher] gamepad opened: id=%u name=\"%s\" guid=%s mapping=\"%s\"\n",
                 static_cast<unsigned>(instance_id), name && *name ? name : "Gamepad",
                 guid[0] ? guid : "unknown", mapping ? mapping : "");
    // SDL allocates the mapping text for its caller; SDL_free accepts null.
    SDL_free(mapping);
    return free_slot;
}

void update_gyro(OpenPad& slot, LauncherPadState& pad, bool want_gyro) {
    if (!want_gyro) {
        if (slot.sensor_on) {
            SDL_GameControllerSetSensorEnabled(slot.controller, SDL_SENSOR_GYRO, SDL_FALSE);
            slot.sensor_on = false;
        }
        return;
    }
    // A refused enable leaves the flag off, so it is tried again on the next poll.
    if (!slot.sensor_on) {
        if (SDL_GameControllerHasSensor(slot.controller, SDL_SENSOR_GYRO) &&
            SDL_GameControllerSetSensorEnabled(slot.controller, SDL_SENSOR_GYRO, SDL_TRUE) == 0)
            slot.sensor_on = true;
    }
    if (slot.sensor_on) {
        float values[3] = {};
        if (SDL_GameControllerGetSensorData(slot.controller, SDL_SENSOR_GYRO, values, 3) == 0) {
            pad.has_gyro = 1;
            pad.gyro_z = values[2];
        }
    }
}

}  // namespace

int launcher_input_poll(LauncherPadState* pads, int capacity, bool want_gyro) {
    if (!pads || capacity < 1) return 0;
    if (capacity > kLauncherMaxPads) capacity = kLauncherMaxPads;
    for (int i = 0; i < capacity; ++i) pads[i] = LauncherPadState{};
    int count = 0;
    const int joysticks = SDL_NumJoysticks();
    // Index counts joysticks of every kind, count only the controllers listed: if device 1 of
    // three is not a controller, devices 0 and 2 fill pads[0] and pads[1].
    for (int index = 0; index < joysticks && count < capacity; ++index) {
        if (!SDL_IsGameController(index)) continue;
        const int instance_id = SDL_JoystickGetDeviceInstanceID(index);
        if (instance_id < 0) continue;
        LauncherPadState& pad = pads[count++];
        pad.instance_id = instance_id;
        const char* name = SDL_GameControllerNameForIndex(index);
        copy_text(pad.name, sizeof pad.name, name && *name ? name : "Gamepad");
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), pad.guid, sizeof pad.guid);
        OpenPad* slot = find_open(instance_id);
        if (!slot) slot = open_pad(index, instance_id);
        if (slot) update_gyro(*slot, pad, want_gyro);
    }
    // A controller that did not fit into the capacity is closed as well: with capacity 1 and two
    // pads attached, only the first stays open.
    for (OpenPad& slot : s_open) {
        if (!slot.controller) continue;
        bool listed = false;
        for (int i = 0; i < count; ++i) listed = listed || pads[i].instance_id == slot.instance_id;
        if (!listed) close_slot(slot);
    }
    return count;
}

unsigned launcher_input_gamepad_button_mask(int instance_id) {
    const OpenPad* slot = find_open(instance_id);
    if (!slot) return 0;
    unsigned mask = 0;
    // Buttons 0 and 3 held together give 1 | 8 = 9.
    for (int b = 0; b < kButtons; ++b)
        if (SDL_GameControllerGetButton(slot->controller, static_cast<SDL_GameControllerButton>(b)))
            mask |= 1u << b;
    return mask;
}

bool launcher_input_gamepad_at_rest(int instance_id) {
    const OpenPad* slot = find_open(instance_id);
    if (!slot) return true;
    if (launcher_input_gamepad_button_mask(instance_id) != 0) return false;
    for (int a = 0; a < kAxes; ++a) {
        const int v = SDL_GameControllerGetAxis(slot->controller, static_cast<SDL_GameControllerAxis>(a));
        if (v < -kRestLimit || v > kRestLimit) return false;
    }
    return true;
}

void launcher_input_shutdown() {
    for (OpenPad& slot : s_open) close_slot(slot);
}

}  // namespace corvane::launcher
