/*
 * Decides at program start whether the launcher window is shown and turns the outcome into
 * command-line arguments. The preboot function removes the launcher's own switches, loads the
 * stored configuration, and then either appends the stored settings at once or fills a settings
 * and a profile structure and runs the installed window. After Play it merges the settings back
 * into the configuration, saves it, and appends the cartridge, BIOS and setting arguments. The
 * profile holds raw pointers into strings local to the preboot call, so they must stay unchanged
 * until the window returns. The window runner is a global that has to be installed beforehand.
 */
#include "launcher/launcher_entry.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/asset_resolver.h"
#include "common/env_switch.h"
#include "launcher/bios_check.h"
#include "launcher/fixed_text.h"
#include "launcher/model_jobs.h"
#include "launcher/seam_config.h"
#include "launcher/setting_args.h"
#include "launcher/settings_io.h"

namespace fs = std::filesystem;

namespace {

// Index 0 is rewind and index 1 fast-forward in these three arrays, as in the key and pad arrays
// of the settings.
const char* const kAssistBindings[2] = {"Rewind", "Fast-forward"};
const int32_t kAssistDefaultKeys[2] = {30, 31};
const int32_t kAssistDefaultPads[2] = {109, 111};
constexpr const char* kAssistHelp =
    "Rewind returns to a recent point kept in memory. Fast-forward runs without the normal frame "
    "limiter.";

// The page text with the keys the game reads for the two tools (the page
// offers no rebinding, so it names them instead).
std::string assist_help(int32_t rewind_key, int32_t fast_key) {
    // Gives empty text for a code out of SDL's range or without a name, which drops that tool from
    // the sentence. With neither named, the base text stands alone.
    auto name = [](int32_t code) -> std::string {
        const char* n = code > 0 && code < SDL_NUM_SCANCODES ? SDL_GetScancodeName(static_cast<SDL_Scancode>(code)) : "";
        return n ? n : "";
    };
    std::string help = kAssistHelp;
    const std::string rewind = name(rewind_key), fast = name(fast_key);
    if (!rewind.empty() && !fast.empty())
        help += " Hold " + rewind + " to rewind and " + fast + " to fast-forward.";
    else if (!rewind.empty())
        help += " Hold " + rewind + " to rewind.";
    else if (!fast.empty())
        help += " Hold " + fast + " to fast-forward.";
    return help;
}

LauncherWindowRunner g_window_runner = nullptr;

// Arguments that ask for a run without the launcher, whatever else is given.
constexpr const char* kDirectRunArguments[] = {"--tcp",    "--steps",     "--frames",
                                               "--dump-bmp", "--dump-png", "--no-window",
                                               "--load-state", "--rom",   "--help",
                                               "-h"};

// When marks conflict, direct beats both others and requested beats refused.
struct Marks {
    bool direct = false;
    bool requested = false;
    bool refused = false;
};

// Takes the two launcher switches out of the list so that the later parser does not meet them.
// Direct-run arguments are only noted and stay in place, since the run loop still needs them.
Marks scan_arguments(std::vector<std::string>& args) {
    Marks marks;
    std::vector<std::string> kept;
    kept.reserve(args.size());
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // The first entry is the program's name and is not taken for a switch.
        if (i > 0) {
            if (a == "--launcher") {
                marks.requested = true;
                continue;
            }
            if (a == "--no-launcher") {
                marks.refused = true;
                continue;
            }
            // Whole arguments are compared, so "--rom" matches but "--rom=x" does not. A value
            // that happens to equal a listed switch counts too.
            for (const char* direct : kDirectRunArguments)
                if (a == direct) marks.direct = true;
        }
        kept.push_back(a);
    }
    args.swap(kept);
    return marks;
}

// A remembered path that still names something, in canonical form.
std::string existing_remembered(const fs::path& file) {
    // The size check comes before the read, so a file that fails it is ignored unread.
    if (!settings_file_size_ok(file.string())) return {};
    const std::string line = corvane::read_remembered_path(file);
    if (line.empty() || !path_exists(line)) return {};
    std::error_code ec;
    const fs::path canonical = fs::weakly_canonical(line, ec);
    // If the canonical form cannot be found, the path is tidied as text alone rather than dropped.
    return ec ? fs::path(line).lexically_normal().string() : canonical.string();
}

std::string config_file_value(const fs::path& toml, const char* section) {
    const std::string value = corvane_seam::toml_path_value(toml.string(), section, "path");
    if (value.empty()) return {};
    const fs::path p(value);
    // A relative path is taken from the folder of the TOML file, not from the working directory:
    // "roms/a.gba" in "/g/game.toml" gives "/g/roms/a.gba".
    return (p.is_absolute() ? p : toml.parent_path() / p).lexically_normal().string();
}

// Everything the profile points to lives here until the window returns.
struct ProfileTexts {
    // The profile keeps c_str() pointers into these strings; assigning to one after its pointer is
    // taken may leave that pointer dangling.
    std::string title, config_path, keybinds_path, cache_dir, save_path, digest, assist_help;
    const char* sha1_list[1] = {nullptr};
};

// Merges the window's settings into the loaded configuration, bringing several values into range
// on the way. Fields not assigned here keep what was loaded, so the same object must be passed
// that was read from the file.
void read_back(const LauncherSettings& s, const corvane::RunOptions& o, corvane_seam::SeamConfig* c) {
    // A scale of zero or less keeps the loaded one.
    if (s.window_scale > 0) c->scale = s.window_scale;
    // An out-of-range mode falls back to 0, not to the nearest valid mode; the screen kind below
    // does the same.
    c->fullscreen = s.fullscreen >= 0 && s.fullscreen <= 2 ? s.fullscreen : 0;
    c->screen = s.screen_kind >= 0 && s.screen_kind <= 4 ? s.screen_kind : 0;
    c->volume = s.volume;
    c->linear_filter = s.linear_filter ? 1 : 0;
    c->sharp_filter = s.sharp_filter ? 1 : 0;
    c->affine_filter = s.affine_filter ? 1 : 0;
    c->skip_launcher = s.skip_launcher ? 1 : 0;
    c->widescreen = s.widescreen ? 1 : 0;
    c->adaptive_view = s.adaptive_view ? 1 : 0;
    c->assist_tools = s.assist_tools ? 1 : 0;
    c->rom_patch_enabled = s.rom_patch_enabled ? 1 : 0;
    // The index is valid only within the game's aspect list, so a game without a list gets 0.
    c->aspect_index = o.aspect_count > 0 && s.aspect_index >= 0 && s.aspect_index < o.aspect_count ? s.aspect_index : 0;
    // The negated comparison also catches NaN, which fails every ordered comparison and so becomes
    // 0.25. A value of 9 becomes 4.
    c->gyro_sensitivity = !(s.gyro_sensitivity >= 0.25f) ? 0.25f : std::min(s.gyro_sensitivity, 4.0f);
    c->assist_fast_forward_multiplier = std::clamp(s.assist_ff_multiplier, 2, 10);
    c->assist_rewind_key = s.assist_key[0];
    c->assist_fast_key = s.assist_key[1];
    c->assist_rewind_pad = s.assist_pad[0];
    c->assist_fast_pad = s.assist_pad[1];
    c->rom_patch_path = s.rom_patch_path;
}

}  // namespace

void launcher_set_window_runner(LauncherWindowRunner runner) { g_window_runner = runner; }

// Sets only the console's own fields and leaves the others as they are, so the caller must clear
// the profile first.
void launcher_profile_apply(LauncherProfile* p) {
    if (!p) return;
    p->media_noun = "ROM";
    p->platform_code = "gba";
    p->console_name = "GAME BOY ADVANCE";
    p->player_count = 1;
    p->screen_kind_offered = 1;
    p->bios_supported = 1;
}

int corvane_launcher_preboot(std::vector<std::string>& args, const corvane::RunOptions& o) {
    const Marks marks = scan_arguments(args);
    // The environment switch counts the same as "--no-launcher", so "--launcher" overrides it as
    // well.
    const bool refused = marks.refused || corvane::env::on_when_nonempty_not_leading_zero("CORVANE_NO_LAUNCHER");
    const bool netplay_active = o.netplay_session && o.netplay_session->active();
    // "--launcher --no-launcher" goes on to the window logic, while "--launcher --rom x" runs
    // directly. An active netplay session also skips the launcher. This return comes before the
    // configuration is loaded, so no stored setting is added to the arguments.
    if (marks.direct || (refused && !marks.requested) || netplay_active) return 0;

    const std::string program = args.empty() ? std::string() : args[0];
    const fs::path folder = corvane::program_folder(program);
    // Set before the window runs, because the default place of the key bindings file is built from
    // this folder.
    launcher_set_program_folder(folder.string());
    const fs::path config_file = corvane::side_file_path(program, o.config_ini_name, "config.ini");
    const fs::path keybinds_file = corvane::side_file_path(program, o.keybinds_ini_name, "keybinds.ini");
    const fs::path rom_file = corvane::side_file_path(program, o.rom_cfg_name, "rom.cfg");
    const fs::path bios_file = corvane::side_file_path(program, o.bios_cfg_name, "bios.cfg");

    corvane_seam::SeamConfig config;
    corvane_seam::seam_config_load(config_file.string(), &config);
    // A negative value stands for no stored choice and takes the game's default; a stored 0 is
    // kept as a choice of off.
    if (config.sharp_filter < 0) config.sharp_filter = o.sharp_filter_default;
    if (config.affine_filter < 0) config.affine_filter = o.affine_filter_default;
    if (config.assist_tools < 0) config.assist_tools = o.assist_tools_default;
    // A stored multiplier out of range gives way to the game's default, not to the nearest limit:
    // stored 50 with a default of 4 gives 4. The default is itself clamped to 2 to 10.
    if (config.assist_fast_forward_multiplier < 2 || config.assist_fast_forward_multiplier > 10)
        config.assist_fast_forward_multiplier = std::clamp<int>(o.fast_forward_default, 2, 10);
    corvane_seam::SeamSolar solar;
    if (o.solar_sensor) corvane_seam::seam_solar_load(config_file.string(), &solar);

    // An enabled patch forces the window even when skipping is on, since the code below takes the
    // image to run and its digests from the window's results.
    const bool show = config.skip_launcher == 0 || marks.requested || (o.rom_patching && config.rom_patch_enabled);
    if (!show) {
        corvane_seam::seam_append_setting_args(args, config, o);
        return 0;
    }

    std::string rom_path = existing_remembered(rom_file);
    std::string bios_path = existing_remembered(bios_file);
    // Remembered paths have priority; the game's configuration file fills only the one that is
    // missing.
    if ((rom_path.empty() || bios_path.empty()) && o.config_file && *o.config_file) {
        const fs::path name(o.config_file);
        // The name is tried as given, then in the program's folder, then in that folder's parent.
        // The first file that exists ends the search, even if it lacks a value.
        for (const fs::path& candidate : {name, folder / name, folder.parent_path() / name}) {
            if (!path_exists(candidate.string())) continue;
            if (rom_path.empty()) rom_path = config_file_value(candidate, "rom");
            if (bios_path.empty()) bios_path = config_file_value(candidate, "bios");
            break;
        }
    }

    LauncherSettings settings{};
    settings.output_method = 2;
    settings.window_scale = config.scale;
    settings.fullscreen = config.fullscreen;
    settings.linear_filter = config.linear_filter;
    settings.widescreen = config.widescreen;
    settings.volume = config.volume;
    settings.skip_launcher = config.skip_launcher;
    settings.adaptive_view = config.adaptive_view;
    settings.aspect_index = config.aspect_index;
    settings.gyro_sensitivity = config.gyro_sensitivity;
    settings.assist_tools = config.assist_tools;
    settings.assist_ff_multiplier = config.assist_fast_forward_multiplier;
    settings.screen_kind = config.screen;
    settings.sharp_filter = config.sharp_filter ? 1 : 0;
    settings.affine_filter = config.affine_filter ? 1 : 0;
    settings.audio_enabled = 1;
    settings.audio_freq = 32768;
    settings.player_source[0] = 1;
    settings.assist_key[0] = config.assist_rewind_key;
    settings.assist_key[1] = config.assist_fast_key;
    settings.assist_pad[0] = config.assist_rewind_pad;
    settings.assist_pad[1] = config.assist_fast_pad;
    settings.rom_patch_enabled = config.rom_patch_enabled;
    launcher_text::copy(settings.rom_patch_path, config.rom_patch_path);
    launcher_text::copy(settings.bios_path, bios_path);
    if (o.solar_sensor) {
        launcher_text::copy(settings.solar_zip, solar.zip);
        launcher_text::copy(settings.solar_country, solar.country);
        settings.solar_source = solar.source;
        settings.solar_manual_step = solar.manual_step;
        settings.solar_full_sun = solar.full_sun;
    }

    ProfileTexts texts;
    if (o.rom_patching) {
        const fs::path cache = folder / "mods" / "rom-patches";
        std::error_code ec;
        fs::create_directories(cache, ec);
        // A folder that already exists is no error. On failure the cache path stays empty, which
        // withdraws the patch offer further down while the launcher still opens.
        if (ec)
            std::fprintf(stderr, "[corvane:launcher] patch cache unavailable: %s\n", ec.message().c_str());
        else
            texts.cache_dir = cache.string();
    }

    LauncherProfile profile{};
    launcher_profile_apply(&profile);
    // The caption is built from this title, so it must not be null; an empty title gets the
    // generic name too.
    profile.title = o.title && *o.title ? o.title : "GBA cartridge";
    profile.subtitle = o.region;
    // The launcher's own digest goes before the run's. If it is set but empty, there is no
    // fallback and the expected list stays empty.
    texts.digest = o.launcher_rom_sha1 ? o.launcher_rom_sha1 : (o.rom_sha1 ? o.rom_sha1 : "");
    if (!texts.digest.empty()) {
        texts.sha1_list[0] = texts.digest.c_str();
        profile.expected_sha1_list = texts.sha1_list;
        profile.expected_sha1_count = 1;
    }
    // 240 is the native width of the Game Boy Advance screen, so a view no wider than that has
    // nothing to offer.
    profile.widescreen_offered = o.launcher_widescreen && o.launcher_max_view_width > 240 ? 1 : 0;
    profile.solar_offered = o.solar_sensor ? 1 : 0;
    profile.adaptive_view_offered =
        o.launcher_resize_view && o.resize_view_capable && o.max_resize_width > 240 ? 1 : 0;
    texts.config_path = config_file.string();
    texts.keybinds_path = keybinds_file.string();
    profile.config_path = texts.config_path.c_str();
    profile.keybinds_path = texts.keybinds_path.c_str();
    profile.assist_offered = o.assist_gated ? 1 : 0;
    texts.assist_help = assist_help(config.assist_rewind_key, config.assist_fast_key);
    profile.assist_help = texts.assist_help.c_str();
    profile.assist_names = kAssistBindings;
    profile.assist_count = profile.assist_offered ? 2 : 0;
    profile.assist_default_keys = kAssistDefaultKeys;
    profile.assist_default_pads = kAssistDefaultPads;
    profile.assist_ff_min = 2;
    profile.assist_ff_max = 10;
    profile.backend_hint = o.launcher_profile_data;
    profile.bios_verify = corvane_seam::verify_retail_gba_bios;
    profile.rom_patch_offered = o.rom_patching && !texts.cache_dir.empty() ? 1 : 0;
    profile.rom_patch_host = o.launcher_patch_data;
    profile.rom_patch_host_b = static_cast<const char*>(o.launcher_patch_extra);
    profile.rom_patch_cache_dir = texts.cache_dir.c_str();
    profile.gyro_offered = o.gyro_supported ? 1 : 0;
    profile.sharp_filter_offered = o.sharp_filter_offered ? 1 : 0;
    profile.affine_filter_offered = o.affine_filter_offered ? 1 : 0;
    if (o.launcher_widescreen && o.aspect_names && o.aspect_count > 0) {
        profile.aspect_list = o.aspect_names;
        profile.aspect_count = o.aspect_count;
        profile.aspect_offered = 1;
        // The aspect list takes the place of the plain widescreen switch. This must come after the
        // assignment above, or both would be offered.
        profile.widescreen_offered = 0;
    }
    // A configured save path wins. Otherwise it comes from the cartridge path known before the
    // window opens: "/r/game.gba" gives "/r/game.sav".
    if (o.default_save_path && *o.default_save_path)
        texts.save_path = o.default_save_path;
    else if (!rom_path.empty())
        texts.save_path = fs::path(rom_path).replace_extension(".sav").string();
    if (!texts.save_path.empty()) profile.save_path = texts.save_path.c_str();

    const std::string caption = std::string(profile.title) + " \u2014 Launcher";
    char result[1024] = {};
    const int outcome = g_window_runner
                            ? g_window_runner(caption.c_str(), &settings, &profile, folder.string().c_str(),
                                              rom_path.c_str(), result, sizeof result)
                            : 2;
    // No job worker of the launcher outlives its window.
    launcher_jobs_shutdown();
    if (outcome == 1) return 1;
    // Only Play goes further. Any other outcome leaves the configuration file and the arguments as
    // they are, so changes made in the window's settings are not stored here.
    if (outcome != 0) return 0;

    // The merge has to come first, because both the save and the setting arguments at the end use
    // the configuration.
    read_back(settings, o, &config);
    corvane_seam::seam_config_save(config_file.string(), config);
    if (o.solar_sensor) {
        solar.zip = settings.solar_zip;
        // An empty country is stored as "us", and below a full-sun value of zero or less as 900.
        solar.country = settings.solar_country[0] ? settings.solar_country : "us";
        solar.source = settings.solar_source ? 1 : 0;
        solar.manual_step = settings.solar_manual_step;
        solar.full_sun = settings.solar_full_sun > 0 ? settings.solar_full_sun : 900;
        corvane_seam::seam_solar_save(config_file.string(), solar);
    }
    // The runner fills a fixed buffer, so its last byte is cleared before the text is used as a
    // string.
    result[sizeof result - 1] = '\0';
    if (result[0]) {
        args.push_back("--rom");
        args.push_back(result);
        // The digests describe a patched image: they go with one only.
        if (config.rom_patch_enabled && settings.rom_patch_sha1[0]) {
            args.push_back("--rom-sha1");
            args.push_back(settings.rom_patch_sha1);
        }
        if (config.rom_patch_enabled && settings.rom_patch_crc32[0]) {
            args.push_back("--rom-crc32");
            args.push_back(settings.rom_patch_crc32);
        }
        // When a source path is set, it is remembered in place of the image that is run, so the
        // next start begins from that source.
        const std::string remembered = settings.rom_patch_source_path[0] ? settings.rom_patch_source_path : result;
        if (!remembered.empty()) write_settings_file(rom_file.string(), remembered + "\n");
    }
    // An empty BIOS path adds no argument and leaves the remembered file untouched.
    if (settings.bios_path[0]) {
        args.push_back("--bios");
        args.push_back(settings.bios_path);
        write_settings_file(bios_file.string(), std::string(settings.bios_path) + "\n");
    }
    // The same call serves the start without a window, so both ways turn the configuration into
    // arguments alike.
    corvane_seam::seam_append_setting_args(args, config, o);
    return 0;
}
