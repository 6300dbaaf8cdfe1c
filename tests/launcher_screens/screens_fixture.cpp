/*
 * Sets up and takes down the global state that the screens' tests draw with. The constructor
 * installs fake file dialogs, resets the netplay state, and creates the UI harness before styling
 * it with a theme. The fake pickers all lead to answer(), which records the question and replies
 * from the shared FakeDialogs object.
 */
#include "launcher_screens/screens_fixture.h"

#include <cstring>

#include "launcher/ui/emoji_sprites.h"
#include "launcher/ui/netplay_session.h"

namespace screens_test {
namespace {

bool available() { return true; }

// The question is recorded before the cancel check, so cancelled dialogs are seen too. Null texts
// become empty, and patterns may be null when count is 0.
int answer(int kind, const char* title, const char* const* patterns, int count, const char* filter, char* out,
           std::size_t size) {
    FakeDialogs::Question q;
    q.kind = kind;
    q.title = title ? title : "";
    for (int i = 0; i < count; ++i) q.patterns.emplace_back(patterns[i]);
    q.filter = filter ? filter : "";
    fake_dialogs().asked.push_back(q);
    if (fake_dialogs().answer.empty()) return 0;
    std::snprintf(out, size, "%s", fake_dialogs().answer.c_str());
    return 1;
}

int pick_file(const char* title, const char* const* patterns, int count, const char* filter, char* out,
              std::size_t size) {
    return answer(0, title, patterns, count, filter, out, size);
}

int pick_save(const char* title, const char* const* patterns, int count, const char* filter, char* out,
              std::size_t size) {
    return answer(1, title, patterns, count, filter, out, size);
}

int pick_folder(const char* title, char* out, std::size_t size) { return answer(2, title, nullptr, 0, nullptr, out, size); }

const qui::NativePickers kFake = {available, pick_file, pick_save, pick_folder};

}  // namespace

// Shared by the whole process because the pickers are plain functions without a user pointer; the
// fixture resets it for each test.
FakeDialogs& fake_dialogs() {
    static FakeDialogs dialogs;
    return dialogs;
}

ScreensTest::ScreensTest() {
    fake_dialogs() = FakeDialogs{};
    qui::set_native_pickers_for_tests(&kFake);
    qui::np_reset_state();
    ui = std::make_unique<UiHarness>();
    theme = qui::launcher_theme_for("gba");
    qui::g_th = &theme;
    qui::apply_theme_style(theme);
}

// The theme is a member of this fixture, so the global pointer to it must be cleared before it
// goes away.
ScreensTest::~ScreensTest() {
    qui::set_native_pickers_for_tests(nullptr);
    qui::g_th = nullptr;
    qui::g_emoji_sprites.clear();
    qui::g_emoji_lookup.clear();
    qui::g_emoji_px = 0;
    qui::g_emoji_sprite_bytes = 0;
    ui.reset();
}

void ScreensTest::init_console(const char* console_name) {
    if (console_name) profile.console_name = console_name;
    init();
}

}  // namespace screens_test
