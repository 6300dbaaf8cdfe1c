// The screens as this game shows them: outcomes under the controls that
// caused them, one way to the file browser, a game card that fits its
// height, a BIOS that the check refuses looking refused, and no control for
// what this game does not take (sample rate, input source, dead zone).
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>

#include "launcher/model_bios.h"
#include "launcher/model_capture.h"
#include "launcher/ui/controller_config.h"
#include "launcher/ui/panel_audio.h"
#include "launcher/ui/panel_controller.h"
#include "launcher/ui/builtin_picker.h"
#include "launcher/ui/panel_game.h"
#include "launcher/ui/panel_system.h"
#include "launcher/ui/pick_request.h"
#include "launcher_screens/screens_fixture.h"

namespace screens_test {
namespace {

using namespace qui;

bool no_dialog() { return false; }
bool a_dialog() { return true; }
int fails(const char*, const char* const*, int, const char*, char*, std::size_t) { return -1; }
int fails_folder(const char*, char*, std::size_t) { return -1; }
const NativePickers kNoDialog = {no_dialog, fails, fails, fails_folder};
const NativePickers kBrokenDialog = {a_dialog, fails, fails, fails_folder};

class GameCard : public ScreensTest {
  protected:
    GameCard() { profile.save_path = "game.sav"; }
    ~GameCard() override {
        reset_native_picker_failed_for_tests();
        if (builtin_picker_open()) builtin_picker_finish(nullptr);
    }
    // The card as the wide dashboard gives it: 400 wide, `height` high.
    std::function<void()> draw = [this] {
        ImGui::BeginChild("dash_l", ImVec2(400, height), false);
        draw_game_panel(m, theme, true);
        ImGui::EndChild();
    };
    // How far the card's content overflows it.
    static float overflow() {
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (std::strstr(w->Name, "/game_")) return w->ScrollMax.y;
        ADD_FAILURE() << "no game card";
        return -1;
    }
    float height = 632;
};

TEST_F(GameCard, ARefusedCartridgeSaysWhyUnderTheButtons) {
    init(path("game.gba").c_str());
    put(path("other.gba"), std::string(4096, 'X'));
    ui->frames(3, draw);
    EXPECT_TRUE(ui->shows("ROM verified")) << ui->dump();
    fake_dialogs().answer = path("other.gba");
    ASSERT_TRUE(ui->click("Browse For ROM", draw));
    const DrawnText* why = ui->find("other.gba is not the expected ROM");
    ASSERT_NE(why, nullptr) << ui->dump();
    EXPECT_EQ(why->colour, ImGui::GetColorU32(theme.warn));
    EXPECT_GT(why->min.y, ui->find("Browse For ROM")->max.y);
    EXPECT_LT(why->max.y, ui->find("Import")->min.y) << "the reason belongs to the game file, not to the save";
}

TEST_F(GameCard, WithoutADesktopDialogOneButtonOpensTheBuiltInBrowser) {
    set_native_pickers_for_tests(&kNoDialog);
    init(path("game.gba").c_str());
    ui->frames(3, draw);
    EXPECT_FALSE(ui->shows("(built-in)")) << ui->dump();
    ASSERT_TRUE(ui->click("Browse For ROM", draw));
    EXPECT_TRUE(builtin_picker_open());
    builtin_picker_finish(nullptr);

    // A desktop dialog that fails to run: the built-in browser gets its own
    // button, which does not try the dialog again.
    set_native_pickers_for_tests(&kBrokenDialog);
    ASSERT_TRUE(ui->click("Browse For ROM", draw));
    builtin_picker_finish(nullptr);
    ui->frames(2, draw);
    EXPECT_TRUE(ui->shows("The desktop file picker could not run.")) << ui->dump();
    ASSERT_TRUE(ui->click("Browse For ROM (built-in)", draw));
    EXPECT_TRUE(builtin_picker_open());
}

// Every row the card can show, at the dashboard's height and below it: the
// cover gives way and the card never scrolls.
TEST_F(GameCard, FitsItsHeightWithEveryRow) {
    set_native_pickers_for_tests(&kBrokenDialog);
    init(path("game.gba").c_str());
    ui->frames(3, draw);
    ASSERT_TRUE(ui->click("Browse For ROM", draw));
    builtin_picker_finish(nullptr);
    lm_set_status(m, kStatusGameFile, true, "A reason long enough to wrap onto a second line of the card's width.");
    for (float h : {632.0f, 560.0f}) {
        height = h;
        ui->frames(3, draw);
        EXPECT_EQ(overflow(), 0.0f) << "card " << h << " high";
        EXPECT_TRUE(ui->shows("Clear")) << h;
    }
}

class SystemCard : public ScreensTest {
  protected:
    std::function<void()> draw = [this] { draw_system_controls(m, theme); };
};

TEST_F(SystemCard, TheBiosCheckShowsUnderTheBiosRow) {
    LauncherSettings settings{};
    put(path("bad.bin"), std::string(16384, 'B'));
    std::snprintf(settings.bios_path, sizeof settings.bios_path, "%s", path("bad.bin").c_str());
    init(nullptr, &settings);
    ui->frames(2, draw);
    const ImU32 warn = ImGui::GetColorU32(theme.warn), ok = ImGui::GetColorU32(theme.ok);
    // A BIOS the check does not accept looks like one.
    const DrawnText* shown = ui->find("bad.bin");
    ASSERT_NE(shown, nullptr) << ui->dump();
    EXPECT_EQ(shown->colour, warn);
    ASSERT_NE(ui->find(m->bios_status), nullptr) << ui->dump();
    EXPECT_EQ(ui->find(m->bios_status)->colour, warn);

    fake_dialogs().answer = path("bios.bin");
    ASSERT_TRUE(ui->click("Browse", draw));
    EXPECT_EQ(ui->find("bios.bin")->colour, ImGui::GetColorU32(theme.text));
    const DrawnText* verified = ui->find("Retail Game Boy Advance BIOS verified (16 KB).");
    ASSERT_NE(verified, nullptr) << ui->dump();
    EXPECT_EQ(verified->colour, ok);

    // A refused pick keeps the current BIOS and says what was refused.
    fake_dialogs().answer = path("bad.bin");
    ASSERT_TRUE(ui->click("Browse", draw));
    EXPECT_STREQ(m->settings.bios_path, path("bios.bin").c_str());
    const DrawnText* refused = ui->find("bad.bin was not used:");
    ASSERT_NE(refused, nullptr) << ui->dump();
    EXPECT_EQ(refused->colour, warn);
    EXPECT_EQ(ui->find("bios.bin")->colour, ImGui::GetColorU32(theme.text));
}

class Controls : public ScreensTest {};

// The game takes its own sound rate and reads the keyboard and every
// controller at once: no rate, source or dead zone to set.
TEST_F(Controls, NoneForWhatTheGameDoesNotTake) {
    init();
    ui->frames(2, [&] { draw_audio_controls(m, theme); });
    EXPECT_FALSE(ui->shows("Sample rate")) << ui->dump();
    EXPECT_TRUE(ui->shows("Volume"));
    auto card = [&] { draw_player_panel(m, theme, 0, 500); };
    ui->frames(3, card);
    EXPECT_FALSE(ui->shows("Keyboard")) << ui->dump();
    EXPECT_TRUE(ui->shows("keyboard")) << "the card says what the game reads";
    ui->frames(3, [&] { draw_controller_config_view(m, theme); });
    EXPECT_FALSE(ui->shows("Input source")) << ui->dump();
    EXPECT_FALSE(ui->shows("Deadzone"));
    EXPECT_TRUE(ui->shows("KEYBOARD BINDINGS - PLAYER 1"));
}

// Where a host offers the dead zone it applies to a gamepad's sticks only.
TEST_F(Controls, DeadZoneOnlyForAGamepadWhereOffered) {
    profile.console_name = "PLAYSTATION";
    profile.player_count = 2;
    auto view = [&] { draw_controller_config_view(m, theme); };
    for (int offered : {0, 1}) {
        profile.deadzone_offered = offered;
        init();
        launcher_model_set_source(m, 0, 1, 0, nullptr, nullptr);
        ui->frames(3, view);
        EXPECT_TRUE(ui->shows("Input source")) << ui->dump();
        EXPECT_FALSE(ui->shows("Deadzone")) << "keyboard, offered " << offered;
        launcher_model_set_source(m, 0, 2, 4, "pad", "guid");
        ui->frames(3, view);
        EXPECT_EQ(ui->shows("Deadzone"), offered == 1) << "gamepad, offered " << offered;
    }
}

}  // namespace
}  // namespace screens_test
