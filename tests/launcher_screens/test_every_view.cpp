// Every top-level view of the launcher, and the first-run wizard, drawn for
// each console profile the launcher knows, with a netplay host and a mod
// manager supplied and the sibling consoles' real binding stores on scratch
// files. Dear ImGui's own checks (unbalanced Begin/End, ID stack, popups) are
// live in the library, so a screen that breaks one aborts the test.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "launcher/bindings_dispatch.h"
#include "launcher/consoles/binding_file.h"
#include "launcher/consoles/console_store_table.h"
#include "launcher/ui/launcher_views.h"
#include "launcher/ui/launcher_window.h"
#include "launcher_screens/fake_mods.h"
#include "launcher_screens/netplay_fixture.h"

namespace screens_test {
namespace {

using namespace qui;

// The code serves twice: as the profile's platform code and as the suffix of the test name.
// GoogleTest accepts only letters, digits and underscores there, and the suffixes must be unique.
struct Console {
    const char* name;
    const char* code;
};

// Both parameterised tests run for each entry, so these 11 consoles give 22 tests.
constexpr Console kConsoles[] = {
    {"GAME BOY ADVANCE", "gba"}, {"PLAYSTATION", "psx"},   {"NINTENDO 64", "n64"},
    {"NINTENDO ENTERTAINMENT SYSTEM", "nes"},               {"SEGA GENESIS", "genesis"},
    {"GAME BOY COLOR", "gbc"},  {"GAME BOY", "gb"},        {"SUPER NINTENDO", "snes"},
    {"NINTENDO DS", "nds"},     {"MASTER SYSTEM", "smsgg"}, {"VIRTUAL BOY", "vb"},
};

class EveryView : public NetplayTest, public testing::WithParamInterface<Console> {
  protected:
    EveryView() {
        ui->without_host_window();
        quarlui_binds_take_write_status(nullptr, 0);
        install_sibling_console_stores();
    }
    // The setter keeps the address of mod_record, a member of this fixture. It is cleared here,
    // while the member still exists, so that a later test cannot pick up a dangling pointer.
    ~EveryView() override { quarl_launcher_set_mod_callbacks(nullptr); }

    // The order matters: the fake host is filled before its record is taken, the profile is
    // complete before start reads it, and the callbacks and bindings are attached to the model
    // only after start.
    void open(bool wizard) {
        const Console& c = GetParam();
        mods.packages = {FakeMods::package("pk", "Pack", "1.0")};
        mods.features = {FakeMods::feature("pk", "hud", "Bigger HUD", "Display", 1)};
        mods.options = {FakeMods::option("size", "Size", 2, "3")};
        mod_record = mods.record();
        quarl_launcher_set_mod_callbacks(&mod_record);
        profile.platform_code = c.code;
        profile.player_count = 4;
        profile.tpak_ports = 4;
        profile.zapper_offered = 1;
        profile.setup_wizard_offered = wizard ? 1 : 0;
        start(c.name);
        attach_mod_callbacks(m);
        // Swallows what loading the bindings prints. Each capture has to be ended by
        // GetCapturedStderr, because GoogleTest aborts when a second one begins while the first is
        // open.
        testing::internal::CaptureStderr();
        launcher_binds_load(m, "config.ini", "keybinds.ini");
        testing::internal::GetCapturedStderr();
    }

    FakeMods mods;
    QuarlLauncherCModCallbacks mod_record{};
    std::function<void()> draw = [this] { draw_ui(m, theme, 1280); };
};

TEST_P(EveryView, EachViewDraws) {
    open(false);
    ASSERT_EQ(m->mod_callbacks, &mod_record) << "the host's record reaches the model";
    m->in_lobby_local = 1;
    // Walks the enumerators as integers, so it relies on them being contiguous with these two at
    // the ends. A view placed after kViewSignIn would not be drawn.
    for (int view = kViewDashboard; view <= kViewSignIn; ++view) {
        m->view = view;
        // Wide and narrow, for the layouts that reflow.
        ui->frames(3, draw);
        EXPECT_FALSE(ui->texts().empty()) << GetParam().name << ", view " << view << " drew nothing";
        if (view == kViewMods) {
            // The feature name comes only from the fake host, so seeing it shows that the view
            // reads the record and does not just draw its frame.
            EXPECT_TRUE(ui->shows("Bigger HUD")) << ui->dump();
        }
        // No text is checked after the narrow frames; they fail only through the library's own
        // checks.
        ui->frames(2, [this] { draw_ui(m, theme, 720); });
    }
}

TEST_P(EveryView, TheWizardDrawsOverTheDashboard) {
    open(true);
    ASSERT_TRUE(m->setup_open) << "no game file chosen yet";
    ui->frames(3, draw);
    EXPECT_TRUE(ui->shows("Setup required")) << ui->dump();
    EXPECT_TRUE(ui->shows("2. ROM image")) << "every profile here takes a BIOS first";
}

INSTANTIATE_TEST_SUITE_P(Consoles, EveryView, testing::ValuesIn(kConsoles), [](const auto& info) {
    std::string name = info.param.code;
    return name;
});

// Attaching copies whatever the setter holds at that moment, null included, so a model follows a
// later change only when it is attached again. The record is a local, which is why the setter is
// cleared before the test ends.
TEST(ModCallbackSeam, ModelsBuiltAfterTheSetterGetTheRecord) {
    QuarlLauncherCModCallbacks record{};
    auto model = std::make_unique<LauncherModel>();
    attach_mod_callbacks(model.get());
    EXPECT_EQ(model->mod_callbacks, nullptr) << "nothing set: no Mods view";
    quarl_launcher_set_mod_callbacks(&record);
    attach_mod_callbacks(model.get());
    EXPECT_EQ(model->mod_callbacks, &record);
    quarl_launcher_set_mod_callbacks(nullptr);
    attach_mod_callbacks(model.get());
    EXPECT_EQ(model->mod_callbacks, nullptr);
    // A null model has to be accepted; the test would crash here otherwise.
    attach_mod_callbacks(nullptr);
}

}  // namespace
}  // namespace screens_test
