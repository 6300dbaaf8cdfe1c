/*
 * Tests the launcher's scripted driver and its boot timing. A script is a string of commands split
 * at semicolons; each step runs at most one of them, acting on a target object, pushing SDL events
 * or complaining on stderr. The tests pass a null platform, record target calls in a fake, drain
 * SDL's queue for pushed input and capture stderr for messages. The timing tests swap in a clock
 * they set by hand, so the printed times are exact.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "launcher/boot_timing.h"
#include "launcher/launcher_script.h"
#include "support/env_guard.h"

namespace {

using namespace corvane::launcher;
using test_support::EnvGuard;

// Records what the script asks of the model.
class FakeTarget : public LauncherScriptTarget {
  public:
    // Reads the flag that request_quit sets, so a quit both ends the tests' loops and stops the
    // script from running further commands.
    bool action_requested() const override { return quit; }
    void request_quit() override {
        quit = true;
        log.push_back("quit");
    }
    void set_view(int view) override { log.push_back("view " + std::to_string(view)); }
    void clear_netplay_list_pending() override { log.push_back("netplay pending cleared"); }
    void set_config_player(int player) override { log.push_back("player " + std::to_string(player)); }
    void begin_capture(int button) override { log.push_back("capture " + std::to_string(button)); }
    void begin_hotkey_capture(int hotkey) override { log.push_back("hotkey " + std::to_string(hotkey)); }

    bool quit = false;
    // Calls in order, as text; tests compare the whole list, so an extra or misplaced call fails
    // as well.
    std::vector<std::string> log;
};

TEST(LauncherScript, ParsingSkipsEmptyPiecesAndCapsTheCount) {
    LauncherScript script;
    script.load(" view:settings;;wait:3;shot:a.png");
    EXPECT_EQ(script.commands(), (std::vector<std::string>{"view:settings", "wait:3", "shot:a.png"}));
    script.load(";;  ; ;");
    EXPECT_FALSE(script.active());

    std::string many;
    // Seventy commands against a limit of 64: the first ones are kept, so the last survivor is
    // number 63.
    for (int i = 0; i < 70; ++i) many += "wait:" + std::to_string(i) + ";";
    script.load(many.c_str());
    ASSERT_EQ(script.commands().size(), 64u);
    EXPECT_EQ(script.commands().back(), "wait:63");

    // Only the first 2,047 characters count.
    script.load((std::string(2040, ' ') + "quit;quit").c_str());
    // 2040 spaces plus "quit;" make 2045 characters, which leaves room for two more: the second
    // command is cut to "qu".
    EXPECT_EQ(script.commands(), (std::vector<std::string>{"quit", "qu"}));
}

TEST(LauncherScript, OneCommandPerFrameThenQuit) {
    LauncherScript script;
    FakeTarget target;
    script.load(" view:settings;;wait:3;shot:a.png");
    int steps = 0;
    // The script has no quit command of its own; running out of commands asks for one. The bound
    // of 20 keeps a script that never quits from hanging the test.
    while (!target.quit && steps < 20) {
        script.step(nullptr, target);
        ++steps;
    }
    // View, wait, three skipped frames, the shot (no drawable: nothing), quit.
    EXPECT_EQ(steps, 7);
    EXPECT_EQ(target.log, (std::vector<std::string>{"view 1", "quit"}));
    // Nothing more once an action is requested.
    script.step(nullptr, target);
    EXPECT_EQ(target.log.size(), 2u);
}

TEST(LauncherScript, ModelCommands) {
    LauncherScript script;
    FakeTarget target;
    // Number arguments are read leniently and players are clamped to 0..7: 12 becomes 7, -3
    // becomes 0, " +4x" reads as 4 and "abc" as 0.
    script.load("view:netplay;view:lobby;view:nowhere;player:12;player:-3;player: +4x;capbtn:9;"
                "caphk:abc;wait:-2;size:0x10;size:100x100;click:1,2;bogus;quit;view:credits");
    testing::internal::CaptureStderr();
    while (!target.quit) script.step(nullptr, target);
    const std::string err = testing::internal::GetCapturedStderr();
    // The netplay view clears its pending flag before switching. The unknown view, the wait, both
    // sizes and the click leave no entry, and view:credits is never reached because quit comes
    // first.
    EXPECT_EQ(target.log, (std::vector<std::string>{"netplay pending cleared", "view 3", "view 7", "player 7",
                                                    "player 0", "player 4", "capture 9", "hotkey 0",
                                                    "quit"}));
    EXPECT_EQ(err, "[dbg] unknown command: bogus\n");
}

class ScriptEvents : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError(); }
    void TearDown() override { SDL_Quit(); }
    // Empties the queue but keeps just the event types a script can push, since SDL may queue
    // others of its own.
    std::vector<SDL_Event> drain() {
        std::vector<SDL_Event> out;
        SDL_Event e;
        while (SDL_PollEvent(&e))
            if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP || e.type == SDL_TEXTINPUT ||
                e.type == SDL_MOUSEMOTION || e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP)
                out.push_back(e);
        return out;
    }
};

TEST_F(ScriptEvents, KeysTextAndClicksArePushedAsInput) {
    LauncherScript script;
    FakeTarget target;
    script.load(("key:F5;key:Return;key:escape;key:NoSuchKey;text:" + std::string(40, 't') + ";click:10.7,20.2")
                    .c_str());
    testing::internal::CaptureStderr();
    // Six steps for six commands; a seventh would find the script used up and ask to quit.
    for (int i = 0; i < 6; ++i) script.step(nullptr, target);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[dbg] unknown key: NoSuchKey\n");
    const std::vector<SDL_Event> events = drain();
    // Three known keys give a down and an up each, the unknown key gives none, the text gives one,
    // and the click gives motion, down and up: 6 + 1 + 3 = 10.
    ASSERT_EQ(events.size(), 10u);
    const SDL_Keycode keys[] = {SDLK_F5, SDLK_RETURN, SDLK_ESCAPE};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(events[2 * k].type, static_cast<Uint32>(SDL_KEYDOWN));
        EXPECT_EQ(events[2 * k].key.keysym.sym, keys[k]);
        EXPECT_EQ(events[2 * k].key.keysym.scancode, SDL_GetScancodeFromKey(keys[k]));
        EXPECT_EQ(events[2 * k].key.state, SDL_PRESSED);
        EXPECT_EQ(events[2 * k + 1].type, static_cast<Uint32>(SDL_KEYUP));
    }
    EXPECT_EQ(events[6].type, static_cast<Uint32>(SDL_TEXTINPUT));
    // SDL's text event holds 32 bytes including the terminator, so 31 of the 40 letters fit.
    EXPECT_EQ(std::string(events[6].text.text), std::string(31, 't'));
    EXPECT_EQ(events[7].type, static_cast<Uint32>(SDL_MOUSEMOTION));
    // Fractions are cut off, not rounded: 10.7 becomes 10.
    EXPECT_EQ(events[7].motion.x, 10);
    EXPECT_EQ(events[7].motion.y, 20);
    EXPECT_EQ(events[8].type, static_cast<Uint32>(SDL_MOUSEBUTTONDOWN));
    EXPECT_EQ(events[8].button.button, SDL_BUTTON_LEFT);
    EXPECT_EQ(events[8].button.clicks, 1);
    EXPECT_EQ(events[9].type, static_cast<Uint32>(SDL_MOUSEBUTTONUP));
}

TEST(LauncherDebug, StartsFromTheEnvironment) {
    {
        EnvGuard none("KRT_SCRIPT", "");
        launcher_debug_init();
        EXPECT_FALSE(launcher_debug_active());
    }
    EnvGuard script("KRT_SCRIPT", "quit");
    testing::internal::CaptureStderr();
    launcher_debug_init();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[dbg] script: 1 commands\n");
    EXPECT_TRUE(launcher_debug_active());
    FakeTarget target;
    // A step without a target has to return quietly; the next one, with a target, leads to the
    // quit.
    launcher_debug_step(nullptr, nullptr);
    launcher_debug_step(nullptr, &target);
    EXPECT_TRUE(target.quit);
}

// The time in nanoseconds that fake_clock reports. It is global because the timer is handed a
// plain function, which can't carry state of its own.
std::uint64_t g_now = 0;
std::uint64_t fake_clock() { return g_now; }

// Runs a list of marks through a new timer and returns what it printed. Each call builds its own
// timer, so the first mark in the list is the zero point for the totals.
std::string marks(bool enabled, std::initializer_list<std::pair<std::uint64_t, const char*>> at) {
    BootTimer timer(fake_clock);
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    for (const auto& [time, label] : at) {
        // Set before the mark, which reads the clock to compute its times.
        g_now = time;
        timer.mark(label, enabled, out);
    }
    // open_memstream guarantees text and size only after a flush or close, so the stream is closed
    // before they are read. The buffer then belongs to the caller and is released with free.
    std::fclose(out);
    std::string result(text, size);
    std::free(text);
    return result;
}

TEST(BootTiming, MarksSinceThePreviousAndTheFirst) {
    // Third mark: 17.55 - 7.5 = 10.05 ms since the previous one, printed as 10.1, and 17.55 - 5 =
    // 12.55 ms since the first, printed as 12.6. Empty and null labels both print as a question
    // mark.
    EXPECT_EQ(marks(true, {{5'000'000, "qui:run_window:enter"}, {7'500'000, ""}, {17'550'000, nullptr}}),
              "[boot-timing] +    0.0 ms  total     0.0 ms  qui:run_window:enter\n"
              "[boot-timing] +    2.5 ms  total     2.5 ms  ?\n"
              "[boot-timing] +   10.1 ms  total    12.6 ms  ?\n");
    EXPECT_EQ(marks(false, {{1, "a"}, {2, "b"}}), "");
}

TEST(BootTiming, Switches) {
    struct Case {
        const char *psx, *krt;
        bool on;
    };
    // A non-empty psx value decides alone, so "2" wins over a krt of "0"; unset or empty falls
    // through to krt. A value is off when it is empty or starts with 0, which is why "05" is off
    // and "yes" is on.
    const Case cases[] = {
        {nullptr, nullptr, false}, {nullptr, "0", false}, {nullptr, "1", true},   {nullptr, "yes", true},
        {nullptr, "", false},      {"", "1", true},       {"0", "1", false},      {"2", "0", true},
        {"05", nullptr, false},
    };
    for (const Case& c : cases) {
        EnvGuard psx("PSX_LAUNCHER_BOOT_TIMING", c.psx);
        EnvGuard krt("KRT_BOOT_TIMING", c.krt);
        EXPECT_EQ(launcher_boot_timing_wanted(), c.on)
            << (c.psx ? c.psx : "(unset)") << " " << (c.krt ? c.krt : "(unset)");
    }
}

}  // namespace
