// The launcher window for real, on a virtual X server with Mesa's software OpenGL,
// driven by the scripted test driver: screenshots of every view this build
// reaches at UI scale 1 and 2, compared with the reference pictures in
// tests/launcher_ui/reference/ (a small tolerance absorbs the rasteriser's
// rounding), and the flows that write files. CTest runs these under
// tests/xvfb_session.py (tests/CMakeLists.txt), which sets CORVANE_LAUNCHER_XVFB; anywhere
// else they are skipped. scripts/update_launcher_references.sh rewrites the
// references; a mismatch leaves the picture and a diff picture in
// build/launcher_screens/.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/run_options.h"
#include "gba/digest.h"
#include "launcher/launcher_entry.h"
#include "launcher/launcher_image.h"
#include "launcher/ui/launcher_widgets.h"
#include "launcher/ui/launcher_window.h"
#include "launcher/bios_check.h"
#include "launcher/launcher_profile.h"
#include "launcher/launcher_settings.h"
#include "launcher/settings_io.h"
#include "support/env_guard.h"

namespace {

namespace fs = std::filesystem;
using test_support::EnvGuard;

// A fixed folder, so paths shown on screen are the same on every run.
const fs::path kDir = fs::temp_directory_path() / "corvane-launcher-screens";
const fs::path kReference = fs::path(CORVANE_SOURCE_DIR) / "tests/launcher_ui/reference";
const fs::path kOutput = fs::path(CORVANE_BINARY_DIR) / "launcher_screens";

void put(const fs::path& file, const std::string& bytes) {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr) << file;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::string read(const fs::path& file) {
    std::string out;
    if (std::FILE* f = std::fopen(file.c_str(), "rb")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        std::fclose(f);
    }
    return out;
}

struct Picture {
    int w = 0, h = 0;
    std::vector<std::uint8_t> rgba;
};

Picture load(const fs::path& file) {
    Picture p;
    std::uint8_t* px = corvane::launcher::launcher_image_load_png_rgba(file.c_str(), &p.w, &p.h);
    if (!px) return p;
    p.rgba.assign(px, px + static_cast<std::size_t>(p.w) * p.h * 4);
    corvane::launcher::launcher_image_free(px);
    return p;
}

// Pixels whose channels differ by more than 32 count as changed; up to 0.3%
// of the picture may change. A mismatch writes a diff picture: changed
// pixels red over a darkened copy of the new picture.
void expect_matches_reference(const std::string& name) {
    const fs::path actual = kDir / (name + ".png");
    const fs::path reference = kReference / (name + ".png");
    const Picture a = load(actual);
    ASSERT_FALSE(a.rgba.empty()) << "no screenshot " << actual;
    if (std::getenv("CORVANE_UPDATE_LAUNCHER_REFERENCES")) {
        fs::create_directories(kReference);
        fs::copy_file(actual, reference, fs::copy_options::overwrite_existing);
        return;
    }
    const Picture r = load(reference);
    ASSERT_FALSE(r.rgba.empty()) << "no reference " << reference << " (scripts/update_launcher_references.sh)";
    ASSERT_EQ(a.w, r.w) << name;
    ASSERT_EQ(a.h, r.h) << name;
    std::size_t changed = 0;
    std::vector<std::uint8_t> diff(static_cast<std::size_t>(a.w) * a.h * 3);
    for (std::size_t i = 0, n = static_cast<std::size_t>(a.w) * a.h; i < n; ++i) {
        bool differs = false;
        for (int c = 0; c < 3; ++c) differs |= std::abs(int(a.rgba[i * 4 + c]) - int(r.rgba[i * 4 + c])) > 32;
        changed += differs;
        for (int c = 0; c < 3; ++c) diff[i * 3 + c] = differs ? (c == 0 ? 255 : 0) : a.rgba[i * 4 + c] / 3;
    }
    const std::size_t allowed = static_cast<std::size_t>(a.w) * a.h * 3 / 1000;
    if (changed > allowed) {
        fs::create_directories(kOutput);
        fs::copy_file(actual, kOutput / (name + ".png"), fs::copy_options::overwrite_existing);
        corvane::launcher::launcher_write_png_rgb((kOutput / (name + ".diff.png")).c_str(), diff.data(), a.w, a.h);
    }
    EXPECT_LE(changed, allowed) << name << ": " << changed << " pixels changed; see " << (kOutput / (name + ".diff.png"));
}

class LauncherScreensXvfb : public ::testing::Test {
  public:
    // The pictures show the scratch folder's path, so every checkout on the
    // machine uses the same folder; runs from several build trees take turns
    // (the lock goes with the process).
    static void SetUpTestSuite() {
        if (!std::getenv("CORVANE_LAUNCHER_XVFB")) return;
        static const int lock = ::open((kDir.string() + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
        if (lock >= 0) ::flock(lock, LOCK_EX);
    }
    void SetUp() override {
        if (!std::getenv("CORVANE_LAUNCHER_XVFB")) GTEST_SKIP() << "needs a virtual X server (tests/xvfb_session.py)";
        fs::remove_all(kDir);
        fs::create_directories(kDir / "roms");
        put(kDir / "game.gba", std::string(4096, 'G'));
        put(kDir / "roms/other.gba", "x");
        fs::copy_file(CORVANE_TEST_BIOS, kDir / "bios.bin");
        cwd_ = fs::current_path();
        fs::current_path(kDir);
    }
    void TearDown() override {
        if (!cwd_.empty()) fs::current_path(cwd_);
        launcher_set_window_runner(nullptr);
        launcher_set_program_folder("");
        qui::set_asset_folder_for_tests(nullptr);
    }

    // The program's own start: the entry decides, the window runs the script.
    // The remembered cartridge and BIOS are `rom` and `bios` (none when empty).
    int start_program(const std::string& script, std::vector<std::string>* args_out = nullptr,
                      const fs::path& rom = kDir / "game.gba", const fs::path& bios = kDir / "bios.bin") {
        EnvGuard s("KRT_SCRIPT", script.c_str()), hidden("KRT_TEST_HIDDEN", ""), path("PATH", kDir.c_str());
        EnvGuard no("CORVANE_NO_LAUNCHER", nullptr);
        corvane::RunOptions options = corvane::make_run_options();
        const std::string game = std::string(4096, 'G');
        static std::string digest;
        digest = gba::sha1(game.data(), game.size()).hex();
        options.rom_sha1 = digest.c_str();
        put(kDir / "rom.cfg", rom.string() + "\n");
        if (!bios.empty()) put(kDir / "bios.cfg", bios.string() + "\n");
        launcher_set_window_runner(quarl_launcher_run_window);
        std::vector<std::string> args{(kDir / "corvane").string()};
        const int r = corvane_launcher_preboot(args, options);
        if (args_out) *args_out = args;
        return r;
    }

    fs::path cwd_;
};

std::string shot(const char* name, int scale) {
    return "shot:" + (kDir / (std::string(name) + "@" + std::to_string(scale) + "x.png")).string();
}

// A modal's backdrop fades in over its first frames; pictures of modals wait
// until it has settled (the scripted window counts frames, not seconds).

// Places of the items the scripts click, in UI units.
constexpr float SKIP_X = 551, SKIP_Y = 501, COMBO_X = 190, COMBO_Y = 332;
constexpr float SKIP_CANCEL_X = 405;

std::string click(float x, float y, int scale) {
    return "click:" + std::to_string(static_cast<int>(x * scale)) + "," + std::to_string(static_cast<int>(y * scale));
}

void views_at_scale(LauncherScreensXvfb* t, int scale) {
    EnvGuard force("KRT_FORCE_SCALE", scale == 1 ? nullptr : "2");
    const std::string script = "wait:5;" + shot("dashboard", scale) + ";view:settings;wait:4;" + shot("settings", scale) +
                               ";view:controller;wait:4;" + shot("controller", scale) + ";view:dashboard;wait:3;" +
                               click(224, 643, scale) + ";wait:12;" + shot("browser", scale) + ";quit";
    EXPECT_EQ(t->start_program(script), 1);
    for (const char* name : {"dashboard", "settings", "controller", "browser"})
        expect_matches_reference(std::string(name) + "@" + std::to_string(scale) + "x");
}

TEST_F(LauncherScreensXvfb, ViewsAtScale1) { views_at_scale(this, 1); }
TEST_F(LauncherScreensXvfb, ViewsAtScale2) { views_at_scale(this, 2); }

TEST_F(LauncherScreensXvfb, SkipLauncherIsSavedWhenPlayStarts) {
    std::vector<std::string> args;
    EXPECT_EQ(start_program("wait:4;" + click(40, 818, 1) + ";wait:12;" + shot("skip_confirm", 1) + ";" +
                                click(SKIP_X, SKIP_Y, 1) + ";wait:3;" + click(970, 818, 1) + ";wait:3",
                            &args),
              0);
    expect_matches_reference("skip_confirm@1x");
    EXPECT_NE(read(kDir / "config.ini").find("skip_launcher = 1"), std::string::npos) << read(kDir / "config.ini");
    ASSERT_GE(args.size(), 3u);
    EXPECT_EQ(args[1], "--rom");
    EXPECT_EQ(args[2], (kDir / "game.gba").string());
}

// The skip confirmation at scale 2; answering Cancel writes nothing.
TEST_F(LauncherScreensXvfb, SkipConfirmationCancelledChangesNothing) {
    EnvGuard force("KRT_FORCE_SCALE", "2");
    EXPECT_EQ(start_program("wait:4;" + click(40, 818, 2) + ";wait:12;" + shot("skip_confirm", 2) + ";" +
                            click(SKIP_CANCEL_X, SKIP_Y, 2) + ";wait:3;quit"),
              1);
    expect_matches_reference("skip_confirm@2x");
    EXPECT_EQ(read(kDir / "config.ini").find("skip_launcher = 1"), std::string::npos) << read(kDir / "config.ini");
}

// A cartridge that is not the game, no BIOS and a battery save: the card
// says why the cartridge is refused, PLAY looks disabled and says what to do
// first, the save's name shows whole, and the system card says what the
// BIOS check wants.
TEST_F(LauncherScreensXvfb, RefusalsOnScreen) {
    put(kDir / "wrong.gba", std::string(4096, 'W'));
    fs::create_directories(kDir / "saves");
    put(kDir / "saves/hevo_usa.sav", std::string(8192, 'S'));
    EXPECT_EQ(start_program("wait:5;" + click(970, 818, 1) + ";wait:4;" + shot("refusals", 1) +
                                ";view:settings;wait:4;" + shot("settings_no_bios", 1) + ";quit",
                            nullptr, kDir / "wrong.gba", ""),
              1);
    expect_matches_reference("refusals@1x");
    expect_matches_reference("settings_no_bios@1x");
}

// Without its pictures and fonts, or with broken ones, the window still
// opens, draws with plain boxes and the GUI's own font, and closes cleanly.
TEST_F(LauncherScreensXvfb, MissingOrBrokenAssetsStillDraw) {
    const fs::path assets = kDir / "bare";
    fs::create_directories(assets / "assets/img");
    fs::create_directories(assets / "assets/fonts");
    put(assets / "assets/img/pad.tga", std::string(18, '\xff') + "short");
    put(assets / "assets/img/brand_mark.tga", "not a picture");
    for (const char* font : {"LatoLatin-Regular.ttf", "DejaVuSans.ttf", "NotoSansJP-Subset.ttf"})
        put(assets / "assets/fonts" / font, std::string(2048, 'x'));
    for (const fs::path& folder : {kDir / "nothing-here", assets}) {
        SCOPED_TRACE(folder.string());
        qui::set_asset_folder_for_tests(folder.c_str());
        EXPECT_EQ(start_program("wait:3;view:settings;wait:3;view:controller;wait:3;quit"), 1);
    }
}

// A profile that also offers the assist tools and shader presets, with two
// presets in the program's shader folder.
TEST_F(LauncherScreensXvfb, AssistToolsAndShaderPresets) {
    const fs::path shaders = fs::path(CORVANE_BINARY_DIR) / "tests/assets/shaders";
    fs::remove_all(shaders);
    fs::create_directories(shaders / "lcd");
    put(shaders / "crt-soft.glsl", "x");
    put(shaders / "lcd/grid_basic.glslp", "x");
    LauncherProfile profile{};
    launcher_profile_apply(&profile);
    const std::string rom = std::string(4096, 'G');
    const std::string digest = gba::sha1(rom.data(), rom.size()).hex();
    const char* sha1[1] = {digest.c_str()};
    const std::string config = (kDir / "config.ini").string(), keybinds = (kDir / "keybinds.ini").string();
    const char* const shortcuts[2] = {"Rewind", "Fast-forward"};
    profile.title = "Quillmarch";
    profile.subtitle = "USA";
    profile.expected_sha1_list = sha1;
    profile.expected_sha1_count = 1;
    profile.config_path = config.c_str();
    profile.keybinds_path = keybinds.c_str();
    profile.bios_verify = corvane_seam::verify_retail_gba_bios;
    profile.shader_offered = 1;
    profile.assist_offered = 1;
    profile.assist_help = "Rewind and fast-forward for this game.";
    profile.assist_names = shortcuts;
    profile.assist_count = 2;
    profile.assist_ff_min = 2;
    profile.assist_ff_max = 10;
    LauncherSettings settings{};
    settings.window_scale = 3;
    settings.volume = 100;
    settings.audio_freq = 32768;
    std::snprintf(settings.bios_path, sizeof settings.bios_path, "%s", (kDir / "bios.bin").c_str());
    for (int scale : {1, 2}) {
        EnvGuard force("KRT_FORCE_SCALE", scale == 1 ? nullptr : "2");
        const std::string script = "wait:4;view:settings;wait:4;" + click(COMBO_X, COMBO_Y, scale) + ";wait:4;" +
                                   shot("shader_presets", scale) + ";key:escape;wait:2;view:assist_tools;wait:4;" +
                                   shot("assist_tools", scale) + ";quit";
        EnvGuard s("KRT_SCRIPT", script.c_str()), hidden("KRT_TEST_HIDDEN", ""), path("PATH", kDir.c_str());
        char out[1024] = {};
        EXPECT_EQ(quarl_launcher_run_window("Quillmarch", &settings, &profile, nullptr,
                                            (kDir / "game.gba").c_str(), out, sizeof out),
                  1);
        expect_matches_reference("shader_presets@" + std::to_string(scale) + "x");
        expect_matches_reference("assist_tools@" + std::to_string(scale) + "x");
    }
    fs::remove_all(shaders);
}

TEST_F(LauncherScreensXvfb, SmokeFramesCloseTheWindow) {
    EnvGuard smoke("KRT_SMOKE_FRAMES", "3"), hidden("KRT_SCRIPT", ""), path("PATH", kDir.c_str());
    LauncherProfile profile{};
    launcher_profile_apply(&profile);
    char out[1024] = {};
    EXPECT_EQ(quarl_launcher_run_window("t", nullptr, &profile, nullptr, nullptr, out, sizeof out), 1);
    profile.in_game = 1;  // opened from a running game: closing resumes it
    const std::string rom = (kDir / "game.gba").string();
    EXPECT_EQ(quarl_launcher_run_window("t", nullptr, &profile, nullptr, rom.c_str(), out, sizeof out), 0);
    EXPECT_EQ(std::string(out), rom);
}

TEST_F(LauncherScreensXvfb, KeyCaptureWritesKeybinds) {
    EXPECT_EQ(start_program("wait:3;player:0;capbtn:4;wait:2;key:k;wait:2;quit"), 1);
    EXPECT_NE(read(kDir / "keybinds.ini").find("= K\n"), std::string::npos) << read(kDir / "keybinds.ini");
}

TEST_F(LauncherScreensXvfb, HotkeyCaptureWritesTheKeyMap) {
    EXPECT_EQ(start_program("wait:3;view:settings;wait:2;caphk:0;wait:2;key:F5;wait:2;quit"), 1);
    EXPECT_NE(read(kDir / "config.ini").find("Fullscreen = F5"), std::string::npos) << read(kDir / "config.ini");
}

}  // namespace
