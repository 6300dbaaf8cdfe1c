/*
 * Tests the step before the game boots, which decides from the arguments, an environment variable
 * and config.ini whether to show the launcher window, and turns the player's choices into
 * arguments for the game. Most tests install a fake window that records what it is given in
 * g_window and takes its answer from there, so a test sets the answer, calls start and then reads
 * the record. A result of 1 ends the program, 0 goes on to the game. Settings and remembered paths
 * sit in files beside the program.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/run_options.h"
#include "launcher/launcher_entry.h"
#include "launcher/model_jobs.h"
#include "launcher/model_startup.h"
#include "launcher/settings_io.h"
#include "scratch_dir.h"
#include "support/env_guard.h"

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// What the fake window saw and what it answers.
struct Window {
    int calls = 0;
    // What the window returns: 0 to play, 1 to quit, 2 or 3 when it could not open or asks for a
    // relaunch. Quitting is the default, so a test that wants the choices kept must set 0.
    int answer = 1;
    std::string caption, rom_path, program_folder, result;
    LauncherSettings seen{};
    LauncherProfile profile{};
    // Texts that the profile points at, copied during the call, because a copied pointer does not
    // keep its text alive.
    std::string config_path, keybinds_path, save_path, sha1, assist_help;
    // Changes the settings as a player would before the window closes. A lambda without captures
    // fits this plain pointer.
    void (*play)(LauncherSettings*) = nullptr;
};
Window g_window;

// The runner is a plain function without a context argument, so a global is its only link to the
// test.
int fake_window(const char* caption, LauncherSettings* settings, const LauncherProfile* profile,
                const char* program_folder, const char* rom_path, char* result, int result_size) {
    Window& w = g_window;
    ++w.calls;
    w.caption = caption;
    w.rom_path = rom_path;
    w.program_folder = program_folder;
    // Copied before play runs, so seen holds what the window was opened with and not what the
    // player made of it.
    w.seen = *settings;
    w.profile = *profile;
    w.config_path = profile->config_path;
    w.keybinds_path = profile->keybinds_path;
    // These pointers may be null, and a std::string must not be built from null; for the same
    // reason the hash list is read only when its count is not zero.
    w.save_path = profile->save_path ? profile->save_path : "";
    w.sha1 = profile->expected_sha1_count ? profile->expected_sha1_list[0] : "";
    w.assist_help = profile->assist_help ? profile->assist_help : "";
    if (w.play) w.play(settings);
    std::snprintf(result, result_size, "%s", w.result.c_str());
    return w.answer;
}

class LauncherEntry : public launcher_test::ScratchDir {
  protected:
    // Removes the variable, so that a value set in the developer's shell cannot keep the window
    // away.
    LauncherEntry() : no_launcher_("CORVANE_NO_LAUNCHER", nullptr) {
        g_window = Window{};
        launcher_set_window_runner(fake_window);
        options = corvane::make_run_options();
        options.rom_sha1 = "00112233445566778899aabbccddeeff00112233";
        // No such file is created. Only its folder matters, because the side files are looked for
        // beside the program.
        program = path("corvane");
    }
    // The runner and the program folder are global in the launcher and would otherwise reach the
    // next test.
    ~LauncherEntry() override {
        launcher_set_window_runner(nullptr);
        launcher_set_program_folder("");
    }
    // Puts the program's name in front, where argv[0] would be, and leaves it there, so the same
    // vector must not go through start twice.
    int start(Args& args) {
        args.insert(args.begin(), program);
        return corvane_launcher_preboot(args, options);
    }
    // Drops the program's name. The vector must have been through start: begin() + 1 is not valid
    // on an empty one.
    Args after(const Args& args) const { return Args(args.begin() + 1, args.end()); }

    test_support::EnvGuard no_launcher_;
    corvane::RunOptions options;
    std::string program;
};

TEST_F(LauncherEntry, WhichStartsShowTheWindow) {
    // A null env stands for an unset variable. kept lists the arguments that must remain:
    // --launcher and --no-launcher are taken out whether or not the window shows, and the others
    // stay in order.
    struct Case {
        Args args;
        const char* env;
        bool window;
        Args kept;
    } const cases[] = {
        {{}, nullptr, true, {}},
        {{"--launcher"}, nullptr, true, {}},
        {{"--launcher", "--rom", "g.gba"}, nullptr, false, {"--rom", "g.gba"}},
        {{"--no-launcher"}, nullptr, false, {}},
        {{"--no-launcher", "--launcher"}, nullptr, true, {}},
        {{"--frames", "9"}, nullptr, false, {"--frames", "9"}},
        {{"-h"}, nullptr, false, {"-h"}},
        {{"--tcp-observe", "5"}, nullptr, true, {"--tcp-observe", "5"}},
        {{"--rom=g.gba"}, nullptr, true, {"--rom=g.gba"}},
        {{}, "1", false, {}},
        {{}, "yes", false, {}},
        {{}, "0", true, {}},
        {{}, "05", true, {}},
        {{}, "", true, {}},
        {{"--launcher"}, "1", true, {}},
    };
    // Some rows are easy to misread. --rom as a word of its own starts the game directly even
    // after --launcher, but --rom=g.gba does not. The values "0", "05" and "" still show the
    // window, while "1" and "yes" suppress it unless --launcher is given.
    for (const Case& c : cases) {
        no_launcher_.set(c.env);
        g_window = Window{};
        Args args = c.args;
        EXPECT_EQ(start(args), c.window ? 1 : 0);  // the window's player quits
        EXPECT_EQ(g_window.calls, c.window ? 1 : 0) << (c.args.empty() ? "(none)" : c.args[0]) << " env "
                                                    << (c.env ? c.env : "unset");
        EXPECT_EQ(after(args), c.kept);
        EXPECT_EQ(args.size(), c.kept.size() + 1);
    }
}

struct ActiveSession : corvane::NetplaySession {
    bool active() const override { return true; }
};

TEST_F(LauncherEntry, AnActiveNetplaySessionRunsDirectly) {
    options.netplay_session = std::make_shared<ActiveSession>();
    // An empty argument list shows the window in the table above, so the session alone keeps it
    // away here.
    Args args;
    EXPECT_EQ(start(args), 0);
    EXPECT_EQ(g_window.calls, 0);
}

TEST_F(LauncherEntry, SkipLauncherStillHandsOverTheSettings) {
    put(path("config.ini"), "[Launcher]\nskip_launcher = 1\nscale = 5\nfullscreen = 1\nscreen = frontlit\n");
    Args args;
    EXPECT_EQ(start(args), 0);
    EXPECT_EQ(g_window.calls, 0);
    // The file names neither volume nor linear filter, so their defaults, 100 and 0, are passed.
    // --fullscreen is the one option here that carries its value after an equals sign.
    EXPECT_EQ(after(args), (Args{"--scale", "5", "--volume", "100", "--linear-filter", "0", "--screen",
                                 "frontlit", "--fullscreen=1"}));
    // The argument beats skip_launcher; otherwise a player who had set it could get the window
    // back only by editing the file.
    Args forced{"--launcher"};
    start(forced);
    EXPECT_EQ(g_window.calls, 1);
}

TEST_F(LauncherEntry, TheWindowSeesTheGameAndItsRememberedFiles) {
    put(path("game.gba"), "cart");
    put(path("bios.bin"), "bios");
    // The trailing space and carriage return must be dropped as well, or the path would name no
    // file.
    put(path("rom.cfg"), "game.gba \r\n");  // relative to the file's folder
    put(path("bios.cfg"), path("bios.bin") + "\n");
    // The multiplier of 40 is not taken as it stands: the window sees 4.
    put(path("config.ini"), "[Launcher]\nscale = 4\nvolume = 70\nassist_fast_forward_multiplier = 40\n"
                            "assist_fast_key = 9\n");
    const fs::path cwd = fs::current_path();
    // From here a lookup in the current folder would not find game.gba, so the path has to come
    // from the folder of rom.cfg. The current folder belongs to the whole process and is put back
    // right after the start.
    fs::current_path("/");
    Args args;
    start(args);
    fs::current_path(cwd);
    const Window& w = g_window;
    EXPECT_EQ(w.caption, "Quillmarch \u2014 Launcher");
    EXPECT_EQ(w.rom_path, path("game.gba"));
    EXPECT_STREQ(w.seen.bios_path, path("bios.bin").c_str());
    EXPECT_EQ(w.seen.window_scale, 4);
    EXPECT_EQ(w.seen.volume, 70);
    // output_method, audio_freq, player_source, assist_tools and assist_pad are named in no file
    // here, so these are the defaults.
    EXPECT_EQ(w.seen.output_method, 2);
    EXPECT_EQ(w.seen.audio_freq, 32768);
    EXPECT_EQ(w.seen.player_source[0], 1);
    EXPECT_EQ(w.seen.assist_tools, 1);
    EXPECT_EQ(w.seen.assist_ff_multiplier, 4);
    EXPECT_EQ(w.seen.assist_key[1], 9);
    EXPECT_EQ(w.seen.assist_pad[0], 109);
    EXPECT_STREQ(w.profile.console_name, "GAME BOY ADVANCE");
    EXPECT_STREQ(w.profile.platform_code, "gba");
    EXPECT_EQ(w.profile.bios_supported, 1);
    EXPECT_EQ(w.profile.screen_kind_offered, 1);
    EXPECT_EQ(w.profile.player_count, 1);
    EXPECT_EQ(w.profile.assist_count, 0);
    EXPECT_NE(w.profile.bios_verify, nullptr);
    // The expected hash is the one from the run options; it is not worked out from game.gba.
    EXPECT_EQ(w.sha1, options.rom_sha1);
    EXPECT_EQ(w.config_path, path("config.ini"));
    EXPECT_EQ(w.keybinds_path, path("keybinds.ini"));
    EXPECT_EQ(w.save_path, "saves/hevo_usa.sav");
    // The assist page names the keys the game reads; it offers no rebinding.
    EXPECT_NE(w.assist_help.find("Hold 1 to rewind and F to fast-forward."), std::string::npos) << w.assist_help;
    EXPECT_EQ(w.profile.assist_switch, 0);
    EXPECT_EQ(launcher_program_folder(), dir.string());
}

// A program started as "sub/../corvane" names its side files plainly.
TEST_F(LauncherEntry, SideFilesNameTheProgramFolderPlainly) {
    fs::create_directories(dir / "sub");
    program = path("sub/../corvane");
    Args args;
    start(args);
    // Resolves links in the scratch folder's own path too, so the comparison also holds where the
    // temporary folder is reached through a link.
    const fs::path plain = fs::weakly_canonical(dir);
    EXPECT_EQ(g_window.config_path, (plain / "config.ini").string());
    EXPECT_EQ(g_window.keybinds_path, (plain / "keybinds.ini").string());
    EXPECT_EQ(launcher_program_folder(), plain.string());
}

TEST_F(LauncherEntry, StaleOrMissingMemoriesFallBackToTheConfiguration) {
    put(path("rom.cfg"), path("deleted.gba") + "\n");
    // The path resolves against the folder of this file, and carts/../carts shrinks to carts. No
    // g.gba is created, yet its path is used: a remembered ROM must exist, a configured one need
    // not.
    put(path("game.toml"), "[rom]\npath = \"carts/../carts/g.gba\"\n[bios]\npath = \"/abs/bios.bin\"\n");
    const fs::path cwd = fs::current_path();
    fs::current_path("/");
    Args args;
    start(args);
    fs::current_path(cwd);
    EXPECT_EQ(g_window.rom_path, path("carts/g.gba"));
    EXPECT_STREQ(g_window.seen.bios_path, "/abs/bios.bin");

    // A huge or corrupt remembered file is no path at all.
    fs::remove(path("game.toml"));
    // With game.toml gone there is nothing to fall back on, so the empty path below shows that
    // these 10000 characters were turned down.
    put(path("rom.cfg"), std::string(10000, 'x'));
    Args again;
    start(again);
    EXPECT_EQ(g_window.rom_path, "");
}

TEST_F(LauncherEntry, PlayAppendsTheChoicesAndRemembersThem) {
    put(path("config.ini"), "[KeyMap]\nPause = P\n\n[Launcher]\nscale = 2\n\n[Touch]\npad_visible = 1\n");
    g_window.answer = 0;
    g_window.result = path("game.gba");
    g_window.play = [](LauncherSettings* s) {
        s->window_scale = 6;
        s->fullscreen = 2;
        s->screen_kind = 4;
        // Neither 0 nor 1 on purpose: the game still gets --linear-filter 1.
        s->linear_filter = 7;
        s->skip_launcher = 1;
        std::snprintf(s->bios_path, sizeof s->bios_path, "/bios/gba.bin");
    };
    // Not the same word as --frames, so it does not suppress the window. It is passed on
    // untouched, ahead of the appended options.
    Args args{"--frames2"};
    EXPECT_EQ(start(args), 0);
    EXPECT_EQ(after(args), (Args{"--frames2", "--rom", path("game.gba"), "--bios", "/bios/gba.bin", "--scale", "6",
                                 "--volume", "100", "--linear-filter", "1", "--screen", "classic", "--fullscreen=2"}));
    EXPECT_EQ(read(path("rom.cfg")), path("game.gba") + "\n");
    EXPECT_EQ(read(path("bios.cfg")), "/bios/gba.bin\n");
    const std::string config = read(path("config.ini"));
    // Saving takes the [Launcher] section out and writes it anew at the end: [Touch], which stood
    // after it, now comes before it with its text unchanged.
    EXPECT_EQ(config.rfind("[KeyMap]\nPause = P\n\n[Touch]\npad_visible = 1\n\n[Launcher]\nscale = 6\n", 0), 0u)
        << config;
    EXPECT_NE(config.find("skip_launcher = 1\n"), std::string::npos);
    EXPECT_NE(config.find("screen = classic\n"), std::string::npos);
}

TEST_F(LauncherEntry, QuitLeavesEveryFileAsItWas) {
    // [Launcher] stands before another section, so even a save that changed no value would show,
    // because saving moves it to the end.
    const std::string config = "[Launcher]\nscale = 2\n[Solar]\nzip = 1\n";
    put(path("config.ini"), config);
    g_window.answer = 1;
    Args args{"--launcher"};
    EXPECT_EQ(start(args), 1);
    EXPECT_EQ(read(path("config.ini")), config);
    EXPECT_FALSE(fs::exists(path("rom.cfg")));
    EXPECT_EQ(after(args), Args{});

    // A window that cannot open (or a relaunch) goes on with the arguments given.
    for (const int answer : {2, 3}) {
        g_window.answer = answer;
        Args more{"--volume", "3"};
        // The result is 0 as after play, but no options are appended and nothing is saved.
        EXPECT_EQ(start(more), 0);
        EXPECT_EQ(after(more), (Args{"--volume", "3"}));
    }
    EXPECT_EQ(read(path("config.ini")), config);
    // Without a runner there is no window to show, and the start goes on to the game with nothing
    // added.
    launcher_set_window_runner(nullptr);
    Args none;
    EXPECT_EQ(start(none), 0);
    EXPECT_EQ(after(none), Args{});
}

// Atomic because the job may set it on another thread than the one that reads it.
std::atomic<bool> g_job_done{false};

int slow_job(const char*, char* output, int size, char*, int, LauncherJobProgress, void*) {
    // Long enough for the window to return first. If start did not wait for the job, the flag
    // would still be false when the test looks at it.
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    std::snprintf(output, size, "built");
    g_job_done = true;
    return 1;
}

int window_with_a_job(const char*, LauncherSettings*, const LauncherProfile*, const char*, const char*, char*, int) {
    // Static because the job is still running when this function returns; a local model would be
    // destroyed under it.
    static LauncherModel model;
    LauncherProfile p{};
    p.setup_wizard_offered = 1;
    p.rebuild = slow_job;
    launcher_model_init(&model, nullptr, &p, "x");
    launcher_model_start_rebuild(&model);
    return 1;  // the player quits while the job runs
}

TEST_F(LauncherEntry, NoJobOutlivesTheWindow) {
    g_job_done = false;
    launcher_set_window_runner(window_with_a_job);
    const fs::path cwd = fs::current_path();
    fs::current_path(dir);
    Args args;
    EXPECT_EQ(start(args), 1);
    fs::current_path(cwd);
    EXPECT_TRUE(g_job_done);
}

}  // namespace
