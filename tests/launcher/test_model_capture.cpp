/*
 * Covers input settings and the capture modes that wait for a key or button. Tests drive the model
 * through setter and begin calls, then read the saved bindings and the flags telling which capture
 * is active. Starting one kind of capture ends the others, and a rejected index leaves the running
 * one alone. Storing a captured input does not end the capture; the caller does that, or advances
 * the walk through all buttons.
 */
#include <gtest/gtest.h>

#include <vector>

#include "launcher/model_capture.h"
#include "model_fixture.h"

namespace {

class ModelCapture : public launcher_test::ModelTest {
  protected:
    // Runs before each test body, so tests start from an initialised model; one that changes the
    // profile afterwards has to call init again.
    ModelCapture() { init(); }
};

TEST_F(ModelCapture, SourcesAndPlayerOptions) {
    // The GUID has 42 characters and is cut to 39. Slot 6 is stored as 7, one higher, which leaves
    // 0 free to mean no pad, and a null name becomes "Gamepad".
    launcher_model_set_source(m, 1, 2, 6, nullptr, "0123456789abcdef0123456789abcdef0123456789");
    EXPECT_EQ(m->settings.player_source[1], 2);
    EXPECT_STREQ(m->pad_name[1], "Gamepad");
    EXPECT_EQ(std::strlen(m->settings.pad_guid[1]), 39u);
    EXPECT_EQ(m->settings.pad_slot[1], 7);
    // Cycling away from the gamepad keeps the remembered pad.
    EXPECT_EQ(launcher_model_cycle_player_src(m, 1), 0);
    EXPECT_STREQ(m->pad_name[1], "Gamepad");
    // Source -1 forgets the pad: the name and GUID passed along are ignored and the slot returns
    // to 0.
    launcher_model_set_source(m, 1, -1, 0, "x", "y");
    EXPECT_STREQ(m->settings.pad_guid[1], "");
    EXPECT_EQ(m->settings.pad_slot[1], 0);

    launcher_model_set_deadzone(m, 0, -5);
    EXPECT_EQ(m->settings.deadzone_pct[0], 0);
    // 95 plus 10 would be 105, so the stored value stops at 100.
    m->settings.deadzone_pct[0] = 95;
    EXPECT_EQ(launcher_model_deadzone_delta(m, 0, 10), 0);
    EXPECT_EQ(m->settings.deadzone_pct[0], 100);
    launcher_model_set_mouse_sensitivity(m, 0.005f);
    EXPECT_FLOAT_EQ(m->settings.mouse_sensitivity, 0.01f);
    launcher_model_set_gyro_sensitivity(m, 2.0f);  // no gyro on this build
    EXPECT_FLOAT_EQ(m->settings.gyro_sensitivity, 0.0f);
    launcher_model_set_mouse_bind(m, 3, 1);
    // Any negative button such as -7 is stored as -1, giving one value for an unbound action.
    launcher_model_set_mouse_bind(m, 2, -7);
    EXPECT_EQ(m->settings.mouse_bind[2], -1);

    // Turning the skip on takes two steps, a request and a confirmation. Turning it off happens at
    // once, which is why the second request leaves nothing pending.
    launcher_model_request_skip_toggle(m);
    EXPECT_EQ(m->skip_confirm_pending, 1);
    launcher_model_skip_confirm(m);
    EXPECT_EQ(m->settings.skip_launcher, 1);
    launcher_model_request_skip_toggle(m);
    EXPECT_EQ(m->settings.skip_launcher, 0);
    EXPECT_EQ(m->skip_confirm_pending, 0);
}

TEST_F(ModelCapture, PadModesFollowTheSource) {
    m->pad_mode_offered = 1;
    m->per_player_pad_mode = 1;
    // Source 1 is the keyboard and forces mode 2. Source 2, a gamepad, gives player 5 mode 1
    // further down.
    launcher_model_set_source(m, 0, 1, 0, nullptr, nullptr);
    EXPECT_EQ(m->settings.pad_mode[0], 2);
    launcher_model_set_pad_mode(m, 0, 1);  // a keyboard player stays digital
    EXPECT_EQ(m->settings.pad_mode[0], 2);
    launcher_model_set_source(m, 5, 2, 1, "p", "g");
    EXPECT_EQ(m->settings.pad_mode[5], 1);
    // Every player keeps a mode of its own.
    const int32_t second = m->settings.pad_mode[1];
    // Mode 9 is out of range and is stored as 2. The second player's mode is compared each time to
    // catch a write that lands in a shared slot.
    launcher_model_set_pad_mode(m, 5, 9);
    EXPECT_EQ(m->settings.pad_mode[5], 2);
    EXPECT_EQ(m->settings.pad_mode[1], second);
    launcher_model_set_pad_mode(m, 7, 2);
    EXPECT_EQ(m->settings.pad_mode[7], 2);
    EXPECT_EQ(m->settings.pad_mode[1], second);
}

TEST_F(ModelCapture, ButtonCapturesOnTheGbaTable) {
    // The GBA has ten buttons, so index 9 is the last and 10 starts no capture.
    EXPECT_EQ(launcher_model_begin_capture(m, 10), 10);
    EXPECT_EQ(m->capture_active, 0);
    launcher_model_begin_hk_capture(m, 3);
    EXPECT_EQ(launcher_model_begin_capture(m, 9), 1);
    EXPECT_EQ(m->capture_active, 1);
    EXPECT_EQ(m->capture_mouse_ok, 1);
    EXPECT_EQ(m->hotkey_capture_active, 0);

    // The running capture waits for a key, so the pad input is dropped and pad_binds stays 0.
    launcher_model_set_captured_pad(m, 5);  // not a pad capture
    launcher_model_set_captured_key(m, 44);
    EXPECT_EQ(m->settings.key_binds[0][9], 44);
    EXPECT_EQ(m->settings.pad_binds[0][9], 0);
    EXPECT_EQ(m->capture_active, 1);  // the caller ends it

    launcher_model_begin_pad_capture(m, 40);  // out of range: switches to the pad
    EXPECT_EQ(m->capture_pad, 1);
    launcher_model_begin_camera_capture(m, 11);
    EXPECT_EQ(m->capture_active, 0);
    EXPECT_EQ(m->camera_capture_active, 1);
    // Hotkey index 18 is refused and must leave the camera capture running. Index 17, the last
    // valid one, takes over from it.
    launcher_model_begin_hk_capture(m, 18);
    EXPECT_EQ(m->camera_capture_active, 1);
    launcher_model_begin_hk_capture(m, 17);
    EXPECT_EQ(m->camera_capture_active, 0);
    launcher_model_cancel_hk_capture(m);
    EXPECT_EQ(m->hotkey_capture_active, 0);
}

TEST_F(ModelCapture, AssistShortcutsNeedTheHostsConsent) {
    // With assist_rebind_offered unset the request is ignored; the flag and a count covering the
    // index are both set before the second try.
    launcher_model_begin_assist_capture(m, 0, 1);
    EXPECT_EQ(m->capture_active, 0);
    m->assist_rebind_offered = 1;
    m->assist_count = 2;
    m->assist_default_pads[1] = 111;
    launcher_model_begin_assist_capture(m, 1, 1);
    launcher_model_set_captured_pad(m, 1003);
    EXPECT_EQ(m->settings.assist_pad[1], 1003);
    // Reset copies the host's default pads back, so 1003 becomes 111 again.
    launcher_model_reset_assist_bindings(m);
    EXPECT_EQ(m->settings.assist_pad[1], 111);
    launcher_model_cancel_capture(m);
    EXPECT_EQ(m->capture_assist, 0);
}

TEST_F(ModelCapture, PlayStationWalkVisitsEveryButtonOnce) {
    profile.console_name = "PLAYSTATION";
    profile.player_count = 2;
    init();
    launcher_model_set_source(m, 0, 2, 3, "pad", "guid");
    launcher_model_begin_map_all(m);
    // begin_map_all already selects the first button. The 23 advances below therefore complete the
    // 24 entries, and the next advance ends the walk.
    std::vector<int> visited{m->capture_index};
    EXPECT_EQ(m->capture_pad, 1);
    for (int i = 0; i < 23; ++i) {
        launcher_model_map_all_advance(m);
        EXPECT_EQ(m->capture_wait_rest, 1);
        visited.push_back(m->capture_index);
    }
    // Comparing whole sequences checks the order as well as that no button is missed or repeated.
    EXPECT_EQ(visited, std::vector<int>(kPsxGamepadBindOrder, kPsxGamepadBindOrder + 24));
    launcher_model_map_all_advance(m);
    EXPECT_EQ(m->map_all_active, 0);
    EXPECT_EQ(m->capture_active, 0);

    launcher_profile_apply(&profile);  // the GBA has no walk
    init();
    launcher_model_begin_map_all(m);
    EXPECT_EQ(m->map_all_active, 0);
}

}  // namespace
