// Backspace during a capture clears a binding through the window's event
// routing down to the sibling console's file, and the cleared binding is
// still cleared after the file is read again: the N64's first key slot, and
// an NES button that a mouse button held.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>

#include "launcher/bindings_dispatch.h"
#include "launcher/consoles/binding_file.h"
#include "launcher/consoles/console_store_table.h"
#include "launcher/model_capture.h"
#include "launcher/ui/capture_router.h"
#include "launcher_screens/screens_fixture.h"

namespace screens_test {
namespace {

class CaptureUnbinding : public ScreensTest {
  protected:
    CaptureUnbinding() {
        quarlui_binds_take_write_status(nullptr, 0);
        install_sibling_console_stores();
    }
    void open(const char* console, const char* code, const char* keys) {
        profile.console_name = console;
        profile.platform_code = code;
        profile.player_count = 2;
        init();
        load(keys);
    }
    void load(const char* keys) {
        testing::internal::CaptureStderr();
        launcher_binds_load(m, "config.ini", keys);
        testing::internal::GetCapturedStderr();
    }
    void backspace() {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = SDLK_BACKSPACE;
        e.key.keysym.scancode = SDL_SCANCODE_BACKSPACE;
        bool armed = false;
        EXPECT_EQ(qui::route_event(m, e, &armed), qui::EventRoute::Captured);
    }
};

TEST_F(CaptureUnbinding, TheN64FirstKeySlotStaysCleared) {
    open("NINTENDO 64", "n64", nullptr);
    const std::string bound = m->key_label[0][0];
    launcher_model_begin_capture_slot(m, 0, 0);
    backspace();
    EXPECT_FALSE(m->capture_active);
    const std::string cleared = m->key_label[0][0];
    EXPECT_NE(cleared, bound) << "A had a default key";
    EXPECT_NE(read(path("input.cfg")).find("kb.A.0=none\n"), std::string::npos) << read(path("input.cfg"));
    load(nullptr);
    EXPECT_EQ(m->key_label[0][0], cleared) << "not the default again";
    EXPECT_STREQ(m->error_text, "");
}

TEST_F(CaptureUnbinding, AnNesMouseButtonStaysCleared) {
    put(path("nes.ini"), "[player1]\na = Mouse1\n");
    open("NINTENDO ENTERTAINMENT SYSTEM", "nes", "nes.ini");
    ASSERT_STREQ(m->key_label[0][4], "Mouse1");
    launcher_model_begin_capture(m, 4);
    backspace();
    EXPECT_EQ(read(path("nes.ini")).find("Mouse1"), std::string::npos) << read(path("nes.ini"));
    load("nes.ini");
    EXPECT_STRNE(m->key_label[0][4], "Mouse1");
    EXPECT_STREQ(m->error_text, "");
}

}  // namespace
}  // namespace screens_test
