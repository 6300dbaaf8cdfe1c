/*
 * Tests the launcher's gamepad polling with SDL virtual controllers. A test attaches pads, polls
 * so that the launcher opens them, drives buttons and axes through its own joystick handles, and
 * reads the outcome back by instance id as a button mask or an at-rest flag. A pad's state can be
 * read only once a poll has opened it, so attaching comes first, then polling, then input. The
 * fixture keeps SDL and a stderr capture running around each test, because opening a pad writes a
 * log line.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "launcher/launcher_gamepads.h"

namespace {

using namespace corvane::launcher;

// Virtual game controllers stand in for real ones.
class LauncherGamepads : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        testing::internal::CaptureStderr();
    }
    void TearDown() override {
        // The launcher lets go of its controllers first, then the test's handles close; SDL_Quit
        // follows because closing a joystick needs SDL still running.
        launcher_input_shutdown();
        for (SDL_Joystick* j : handles_) SDL_JoystickClose(j);
        SDL_Quit();
        opened_log = testing::internal::GetCapturedStderr();
    }
    // Attaches a controller and keeps a joystick handle to drive its state.
    int attach() {
        const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                    SDL_CONTROLLER_BUTTON_MAX, 0);
        // EXPECT rather than ASSERT: GoogleTest's fatal assertions need a function that returns
        // void.
        EXPECT_GE(index, 0) << SDL_GetError();
        SDL_Joystick* j = SDL_JoystickOpen(index);
        EXPECT_NE(j, nullptr) << SDL_GetError();
        handles_.push_back(j);
        // The instance id stays with the device, whereas a device index can shift when another pad
        // leaves.
        return SDL_JoystickInstanceID(j);
    }
    // pad is the attach order, an index into handles_, not an instance id. The update makes SDL
    // apply the virtual value, so the launcher's getters see it without another poll.
    void set_axis(int pad, int axis, Sint16 value) {
        SDL_JoystickSetVirtualAxis(handles_[pad], axis, value);
        SDL_GameControllerUpdate();
    }
    void set_button(int pad, int button, bool down) {
        SDL_JoystickSetVirtualButton(handles_[pad], button, down ? SDL_PRESSED : SDL_RELEASED);
        SDL_GameControllerUpdate();
    }
    int poll(bool gyro = false) { return launcher_input_poll(pads, kLauncherMaxPads, gyro); }

    std::vector<SDL_Joystick*> handles_;
    LauncherPadState pads[kLauncherMaxPads];
    std::string opened_log;
};

TEST_F(LauncherGamepads, ListsAtMostEight) {
    EXPECT_EQ(launcher_input_poll(nullptr, 8, false), 0);
    EXPECT_EQ(launcher_input_poll(pads, 0, false), 0);
    EXPECT_EQ(poll(), 0);
    std::vector<int> ids;
    for (int i = 0; i < 9; ++i) ids.push_back(attach());
    ASSERT_EQ(poll(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(pads[i].instance_id, ids[i]);
        EXPECT_STRNE(pads[i].name, "");
        EXPECT_EQ(std::string(pads[i].guid).size(), 32u);
        EXPECT_EQ(pads[i].has_gyro, 0);  // virtual pads have no gyro, even when asked
    }
    // The ninth is neither listed nor open; a capacity of 3 closes five.
    EXPECT_EQ(launcher_input_gamepad_button_mask(ids[8]), 0u);
    set_button(8, SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_EQ(launcher_input_gamepad_button_mask(ids[8]), 0u);
    // Pads 0 and 3 both hold A, which is bit 0, so after the capacity drops to 3 a mask of 1 or 0
    // tells an open pad from a closed one.
    set_button(0, SDL_CONTROLLER_BUTTON_A, true);
    set_button(3, SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_EQ(launcher_input_gamepad_button_mask(ids[3]), 1u);
    EXPECT_EQ(launcher_input_poll(pads, 3, true), 3);
    EXPECT_EQ(launcher_input_gamepad_button_mask(ids[0]), 1u);
    EXPECT_EQ(launcher_input_gamepad_button_mask(ids[3]), 0u);
}

TEST_F(LauncherGamepads, ButtonsAxesAndUnplugging) {
    const int id = attach();
    ASSERT_EQ(poll(), 1);
    EXPECT_TRUE(launcher_input_gamepad_at_rest(id));
    set_button(0, SDL_CONTROLLER_BUTTON_START, true);
    set_button(0, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
    // Bit positions are SDL's button numbers: START is 6 and DPAD_RIGHT is 14, so the mask is 64 +
    // 16384 = 16448.
    EXPECT_EQ(launcher_input_gamepad_button_mask(id), (1u << 6) | (1u << 14));
    EXPECT_FALSE(launcher_input_gamepad_at_rest(id));
    // Both go up again, since a held button alone ends the rest state and would spoil the axis
    // cases.
    set_button(0, SDL_CONTROLLER_BUTTON_START, false);
    set_button(0, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, false);

    struct Case {
        int axis;
        Sint16 value;
        bool rest;
    };
    // Rest ends at a magnitude of 8000 in either direction: 7999 and -7999 are still idle, 8000
    // and -8000 are not.
    const Case cases[] = {{SDL_CONTROLLER_AXIS_LEFTX, 7999, true},
                          {SDL_CONTROLLER_AXIS_LEFTX, -7999, true},
                          {SDL_CONTROLLER_AXIS_LEFTX, 8000, false},
                          {SDL_CONTROLLER_AXIS_RIGHTY, -8000, false},
                          {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 8000, false}};
    for (const Case& c : cases) {
        set_axis(0, c.axis, c.value);
        EXPECT_EQ(launcher_input_gamepad_at_rest(id), c.rest) << c.axis << " " << c.value;
        set_axis(0, c.axis, 0);
    }

    // Unplugged: the next poll closes it; its id then reads as idle.
    set_button(0, SDL_CONTROLLER_BUTTON_A, true);
    SDL_JoystickClose(handles_[0]);
    // Emptied so that TearDown doesn't close the same handle twice.
    handles_.clear();
    // This takes a device index, not an instance id; the test's one pad is at 0.
    SDL_JoystickDetachVirtual(0);
    EXPECT_EQ(poll(), 0);
    EXPECT_EQ(launcher_input_gamepad_button_mask(id), 0u);
    EXPECT_TRUE(launcher_input_gamepad_at_rest(id));
}

TEST_F(LauncherGamepads, OpeningIsReported) {
    attach();
    poll();
    poll();  // opened once only
    launcher_input_shutdown();
    const std::string log = testing::internal::GetCapturedStderr();
    // TearDown ends a capture too, so one has to be running again by then.
    testing::internal::CaptureStderr();
    EXPECT_EQ(log.find("[launcher] gamepad opened: id="), 0u) << log;
    // The search starts at the first line break, so it would find a second report if the repeated
    // poll had opened the pad again.
    EXPECT_EQ(log.find("gamepad opened", log.find('\n')), std::string::npos) << log;
    EXPECT_NE(log.find(" mapping=\""), std::string::npos) << log;
}

}  // namespace
