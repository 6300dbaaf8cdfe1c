/*
 * Builds the launcher model from a host profile and the settings of the last run. Profile values
 * go in first because they decide which options are offered and within what limits; the settings
 * are then pulled into those limits, the starting cartridge or disc is chosen, and the opening
 * view and wizard step follow from the result. Later stages read what earlier ones stored, so the
 * order inside launcher_model_init matters. Commit hands the settings back, and a separate copy of
 * the host's defaults serves the restore dialog.
 */
#include "launcher/model_startup.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/fixed_text.h"
#include "launcher/model_bios.h"
#include "launcher/model_cartridge.h"
#include "launcher/model_display.h"
#include "launcher/model_media.h"

namespace {

// One hook for the whole process. It must be registered before launcher_model_init runs, because
// init calls it once while sanitising the settings; null means no call.
LauncherNetplayInitHook g_netplay_init_hook = nullptr;

// Folds a host switch to exactly 0 or 1. A plain cast to a byte would turn 256 into 0, whereas
// here 256, 7 and -1 all become 1.
uint8_t on(int32_t v) { return v != 0 ? 1 : 0; }

// A true result also promises that pad_types[0] exists, which the pad mode fallback in
// launcher_model_init relies on.
bool has_pad_types(const LauncherModel* m) {
    return m->system_profile && m->system_profile->pad_types && m->system_profile->pad_type_count > 0;
}

// Texts, tables and callbacks are kept as the profile's own pointers, so the host must keep what
// they point at alive for as long as the model is in use. Fields not assigned here keep the zero
// or null that launcher_model_init wrote first. Several counts are bounded on the way in because
// later stages use them as loop limits and clamp bounds.
void copy_profile(LauncherModel* m, const LauncherProfile& p) {
    m->title = launcher_text::empty(p.title) ? "Unknown Game" : p.title;
    m->subtitle = p.subtitle ? p.subtitle : "";
    m->console_name = p.console_name;
    m->rom_cfg_name = p.rom_cfg_name;
    m->widescreen_offered = on(p.widescreen_offered);
    m->msu1_offered = on(p.msu1_offered);
    m->host_data_a = p.host_data_a;
    m->msu1_patch_path = p.msu1_patch_path;
    m->has_save_path = on(!launcher_text::empty(p.save_path));
    m->save_path = p.save_path;
    m->solar_offered = on(p.solar_offered);
    m->host_loads_settings = on(p.host_loads_settings);
    m->launcher_hotkey_offered = on(p.hotkeys_panel_switch);
    m->integer_scale_offered = on(p.integer_scale_offered);
    m->hdpack_offered = on(p.hdpack_offered);
    m->password_text_path = p.password_text_path;
    m->password_caption = p.password_host_a;
    m->password_save_path = p.password_save_path;
    m->password_label = p.password_host_b;
    m->password_save_size = p.password_save_size;
    m->password_offset = p.password_offset;
    m->zapper_offered = on(p.zapper_offered);
    m->disc_identify = p.disc_identify;
    m->subchannel_attach = p.subchannel_attach;
    m->memcard_inspect = p.memcard_inspect;
    m->bios_verify = p.bios_verify;
    m->paths_changed = p.paths_changed;
    m->disc_paths_changed = p.disc_paths_changed;
    m->host_user_data = p.host_user_data;
    m->pgo_optimize = p.pgo_optimize;
    m->fmv_timing = p.fmv_timing;
    m->text_optimizing = p.text_optimizing;
    m->text_optimize_complete = p.text_optimize_complete;
    m->text_applying_timing = p.text_applying_timing;
    m->text_timing_applied = p.text_timing_applied;
    m->setup_wizard_offered = on(p.setup_wizard_offered);
    // When the wizard is not offered, its callbacks and texts stay null and its switches stay 0,
    // even if the host filled them in.
    if (m->setup_wizard_offered) {
        m->prepare_disc = p.prepare_disc;
        m->prepare_disc_progress = p.prepare_disc_progress;
        m->rebuild = p.rebuild;
        m->prepare_button_caption = p.job_text_1;
        m->prepare_step_title = p.job_text_2;
        m->prepare_step_hint = p.job_text_3;
        m->text_preparing_disc = p.text_preparing_disc;
        m->text_disc_ready = p.text_disc_ready;
        m->text_building = p.text_building;
        m->text_build_complete = p.text_build_complete;
        m->prepare_uses_selected_disc = on(p.wizard_switch);
        m->build_after_prepare = on(p.build_after_prepare);
        m->relaunch_after_build = on(p.relaunch_after_build);
        m->build_required = on(p.build_required);
        m->toolchain_step = on(p.toolchain_step);
        m->toolchain_present = p.toolchain_present;
        m->toolchain_install = p.toolchain_install;
        m->toolchain_versions = p.toolchain_versions;
        m->toolchain_version_query = p.toolchain_version_query;
    }
    m->backend_hint = p.backend_hint;
    m->tpak_ports = std::clamp(p.tpak_ports, 0, 4);
    m->tpak_inspect = p.tpak_inspect;
    m->audio_list = p.audio_list;
    m->audio_count = std::max(p.audio_count, 0);
    m->renderer_labels = p.renderer_labels;
    m->renderer_count = p.renderer_count;
    m->renderer_ids = p.renderer_ids;
    m->renderer_note = p.renderer_note;
    m->controller_page_switch = on(p.controller_page_switch);
    m->mouse_offered = on(p.mouse_offered);
    m->gyro_offered = on(p.gyro_offered);
    m->sharp_filter_offered = on(p.sharp_filter_offered);
    m->affine_filter_offered = on(p.affine_filter_offered);
    m->frame_blend_offered = on(p.frame_blend_offered);
    m->run_ahead_offered = on(p.run_ahead_offered);
    m->shader_offered = on(p.shader_offered);
    // The switch alone is not enough: a set netplay_enabled also means that netplay_callbacks is
    // not null.
    m->netplay_enabled = on(p.netplay_enabled && p.netplay_callbacks);
    m->netplay_callbacks = p.netplay_callbacks;
    m->netplay_view_list = p.netplay_view_list;
    m->netplay_view_count = std::clamp(p.netplay_view_count, 0, 16);
    m->open_netplay_at_start = on(p.open_netplay_at_start);
    m->lobby_host_text = p.lobby_host_text;
    m->rom_patch_offered = on(p.rom_patch_offered);
    m->rom_patch_host = p.rom_patch_host;
    m->rom_patch_cache_dir = p.rom_patch_cache_dir;
    m->rom_patch_host_b = p.rom_patch_host_b;
    m->rom_patch_note = p.rom_patch_note;
    m->aspect_list = p.aspect_list;
    m->aspect_count = std::max(p.aspect_count, 0);
    m->aspect_offered = on(p.aspect_offered);
    m->aspect_experimental = on(p.aspect_experimental);
    m->aspect_caption = p.aspect_host_text_a;
    m->aspect_tooltip = p.aspect_host_text_b;
    m->adaptive_view_offered = on(p.adaptive_view_offered);
    m->display_layout_list = p.display_layout_list;
    m->display_layout_count = std::max(p.display_layout_count, 0);
    m->assist_offered = on(p.assist_offered);
    m->assist_help = p.assist_help;
    m->stylus_offered = on(p.stylus_offered);
    m->assist_rebind_offered = on(p.assist_switch);
    m->assist_names = p.assist_names;
    m->assist_count = std::clamp(p.assist_count, 0, kLauncherMaxAssist);
    m->assist_host_text = p.assist_host_text;
    // The minimum falls back to 2 and the maximum is raised to meet it, because sanitise_settings
    // clamps the saved multiplier between them and std::clamp needs ordered bounds. A profile with
    // minimum 0 and maximum 1 ends up with 2 and 2.
    m->assist_ff_min = p.assist_ff_min > 0 ? p.assist_ff_min : 2;
    m->assist_ff_max = std::max(p.assist_ff_max, m->assist_ff_min);
    // Zero means that the host gave no count and yields two players. Other values are clamped, so
    // -3 becomes 1 and 12 becomes 8; launcher_model_init then narrows the count by console.
    m->player_count = p.player_count == 0 ? 2 : std::clamp(p.player_count, 1, 8);
    m->expected_crc32 = p.expected_crc32;
    m->expected_crc32_set = on(p.expected_crc32_set);
    m->sha256_list = p.expected_sha256_list;
    // A count without its list is stored as zero, so a loop bounded by it does not touch the null
    // pointer.
    m->sha256_count = p.expected_sha256_list ? p.expected_sha256_count : 0;
    m->sha1_list = p.expected_sha1_list;
    m->sha1_count = p.expected_sha1_list ? p.expected_sha1_count : 0;
    m->pad_mode_offered = on(p.pad_mode_offered);
    m->per_player_pad_mode = on(p.per_player_pad_mode);
    m->fixed_pad_mode = std::clamp(p.fixed_pad_mode, 0, 2);
    m->controller_panel_switch = on(p.controller_panel_switch);
    m->aspect_mask = p.aspect_mask;
    m->window_size_offered = on(p.window_size_offered);
    m->renderer_offered = on(p.renderer_offered);
    m->supersampling_offered = on(p.supersampling_offered);
    m->antialias_offered = on(p.antialias_offered);
    m->texture_filter_offered = on(p.texture_filter_offered);
    m->fmv_filter_offered = on(p.fmv_filter_offered);
    m->screen_kind_offered = on(p.screen_kind_offered);
    m->scanlines_offered = on(p.scanlines_offered);
    m->frame_interp_offered = on(p.frame_interp_offered);
    m->spu_hq_offered = on(p.audio_panel_switch);
    m->rewind_offered = on(p.rewind_offered);
    m->vsync_offered = on(p.vsync_offered);
    m->skip_fmv_offered = on(p.video_panel_switch_a);
    m->perspective_texturing_offered = on(p.video_panel_switch_b);
    m->video_panel_switch_c = on(p.video_panel_switch_c);
    m->bios_supported = on(p.bios_supported);
    m->deadzone_offered = on(p.deadzone_offered);
    m->identity_offered = on(p.identity_offered);
    m->identity_note = p.identity_note;
    m->media_noun = launcher_text::empty(p.media_noun) ? "ROM" : p.media_noun;
    m->language_list = p.language_list;
    m->language_count = std::max(p.language_count, 0);
    m->in_game = on(p.in_game);
    m->boxart_path = p.boxart_path;
    m->credits_text = p.credits_text;
    m->msu1_prompt = p.msu1_prompt;
    m->msu1_help = p.msu1_help;
    m->window_icon = p.window_icon;

    // The usable discs are the leading entries that have a default path, up to kLauncherMaxDiscs.
    // Counting stops at the first gap: with paths in entries 0 and 2 but not in 1, disc_count is
    // 1. If entry 0 has no path the table is ignored and disc_count stays 0.
    if (p.disc_table && p.disc_table_count > 0 && !launcher_text::empty(p.disc_table[0].default_path)) {
        int n = 0;
        while (n < std::min(p.disc_table_count, kLauncherMaxDiscs) &&
               !launcher_text::empty(p.disc_table[n].default_path))
            ++n;
        m->disc_table = p.disc_table;
        m->disc_count = n;
    }
}

// Needs the limits that copy_profile stored, so it must run after it. The netplay hook is called
// from here too, before the start file, the view and the wizard state are set, so a hook cannot
// depend on those.
void sanitise_settings(LauncherModel* m, const LauncherProfile* p) {
    LauncherSettings& s = m->settings;
    if (s.netplay_view < 0 || s.netplay_view >= m->netplay_view_count) s.netplay_view = 0;
    // The setting counts discs from 1 and the model from 0, with -1 for a game without a disc
    // table. With three discs, a saved 2 selects index 1, a saved 0 selects index 0 and a saved 9
    // selects index 2.
    m->disc_selected = m->disc_count > 0 ? std::clamp(s.disc_number - 1, 0, m->disc_count - 1) : -1;
    if (!launcher_rewind_depth_offered(s.rewind_depth)) s.rewind_depth = 50;
    if (!launcher_rewind_interval_offered(s.rewind_interval)) s.rewind_interval = 15;
    if (!m->rom_patch_offered) {
        s.rom_patch_enabled = 0;
        s.rom_patch_path[0] = s.rom_patch_source_path[0] = '\0';
        s.rom_patch_sha1[0] = s.rom_patch_crc32[0] = '\0';
    } else {
        // A saved switch counts only together with a patch path, the same rule the toggle in
        // model_rom_patch keeps.
        s.rom_patch_enabled = s.rom_patch_enabled && s.rom_patch_path[0] ? 1 : 0;
    }
    s.assist_ff_multiplier = std::clamp(s.assist_ff_multiplier, m->assist_ff_min, m->assist_ff_max);
    // Launch data kept in the settings from the last run must not carry over into this one.
    std::memset(s.netplay_launch, 0, sizeof s.netplay_launch);

    // These texts go in before the hook so that the hook can replace them. The lobby name is built
    // after it because the hook may supply the player's name: "Player" gives "Player's Lobby", and
    // an empty name leaves lobby_name as it is.
    launcher_text::copy(m->netplay_local_address, "Detecting...");
    launcher_text::copy(m->netplay_port_text, "7777");
    launcher_text::copy(m->netplay_direct_address, "127.0.0.1");
    if (m->netplay_enabled && g_netplay_init_hook) g_netplay_init_hook(m);
    if (s.netplay_name[0]) std::snprintf(m->lobby_name, sizeof m->lobby_name, "%s's Lobby", s.netplay_name);

    // Both host tables are needed for either to count. With them, a saved binding of 0 means unset
    // and takes the host's default, and slots from assist_count upward are left alone. Without
    // them, the bindings loaded from the settings themselves become the defaults.
    const bool default_tables = p && p->assist_default_keys && p->assist_default_pads;
    for (int i = 0; i < kLauncherMaxAssist; ++i) {
        if (default_tables) {
            if (i < m->assist_count) {
                m->assist_default_keys[i] = p->assist_default_keys[i];
                m->assist_default_pads[i] = p->assist_default_pads[i];
                if (s.assist_key[i] == 0) s.assist_key[i] = m->assist_default_keys[i];
                if (s.assist_pad[i] == 0) s.assist_pad[i] = m->assist_default_pads[i];
            }
        } else {
            m->assist_default_keys[i] = s.assist_key[i];
            m->assist_default_pads[i] = s.assist_pad[i];
        }
    }

    // The two filters exclude each other and linear wins: if both were saved as on, sharp is
    // turned off.
    if (m->sharp_filter_offered) {
        s.linear_filter = on(s.linear_filter);
        s.sharp_filter = s.linear_filter ? 0 : on(s.sharp_filter);
    }
    if (m->frame_blend_offered) s.frame_blend = on(s.frame_blend);
    if (m->run_ahead_offered) s.run_ahead = std::clamp(s.run_ahead, 0, 4);
}

// Settings guarded by an offered switch are left as saved when that switch is off, so they pass
// through to commit unchanged. The system profile must already be set, since the screen kind and
// cell limits come from it.
void sanitise_display(LauncherModel* m) {
    LauncherSettings& s = m->settings;
    if (m->aspect_list && m->aspect_count > 0) {
        s.aspect_index = std::clamp(s.aspect_index, 0, m->aspect_count - 1);
    } else if (m->aspect_mask != 0) {
        if (s.aspect_index <= 0) {
            s.aspect_index = 0;
        } else {
            const int32_t v = std::min(s.aspect_index, 2);
            if (!launcher_model_aspect_offered(m, v))
                s.aspect_index = v == 1 ? 0 : (launcher_model_aspect_offered(m, 1) ? 1 : 0);
            else
                s.aspect_index = v;
        }
    }
    // Only the upper end is bounded; a negative layout is deliberately let through as it was
    // saved.
    if (m->display_layout_list && m->display_layout_count > 0 && s.display_layout >= 0)
        s.display_layout = std::min(s.display_layout, m->display_layout_count - 1);
    if (m->window_size_offered && s.window_width != 960 && s.window_width != 1280 && s.window_width != 1600 &&
        s.window_width != 1920)
        s.window_width = 960;
    if (m->supersampling_offered) s.supersampling = std::clamp(s.supersampling, 1, 4);
    if (m->screen_kind_offered) {
        const LauncherSystemProfile* sp = m->system_profile;
        // Four kinds are assumed when the console's table does not list its own, so the highest
        // index is then 3.
        const int32_t n = sp && sp->screen_kinds && sp->screen_kind_count > 0 ? sp->screen_kind_count : 4;
        s.screen_kind = std::clamp(s.screen_kind, 0, n - 1);
    }
    if (m->texture_filter_offered) s.texture_filter = on(s.texture_filter);
    if (m->fmv_filter_offered && (s.fmv_filter < 1 || s.fmv_filter > 4)) s.fmv_filter = 4;
    launcher_model_apply_renderer_settings(m);
    if (m->frame_interp_offered &&
        std::find(std::begin(kInterpFpsTable), std::end(kInterpFpsTable), s.interp_fps) == std::end(kInterpFpsTable))
        s.interp_fps = 0;
    if (m->vsync_offered && (s.vsync < 1 || s.vsync > 3)) s.vsync = 1;
    if (m->language_list && m->language_count > 0) s.language = std::clamp(s.language, 0, m->language_count - 1);
    if (m->deadzone_offered) {
        // Integer division rounds down to a multiple of 5 before the clamp: 23 becomes 20, and 57
        // becomes 55 and then 50. The second value always follows the first.
        s.deadzone_pct[0] = std::clamp(s.deadzone_pct[0] / 5 * 5, 0, 50);
        s.deadzone_pct[1] = s.deadzone_pct[0];
    }
    if (m->mouse_offered) {
        // A zero, negative or NaN sensitivity marks a mouse that was never set up, as with zeroed
        // settings, and resets the whole group including the bindings. NaN is caught by being
        // unequal to itself. This test must come before the clamp below, which would lift 0 to
        // 0.01 and hide the mark.
        if (s.mouse_sensitivity <= 0.0f || s.mouse_sensitivity != s.mouse_sensitivity) {
            s.player_source[0] = 1;
            s.mouse_enabled = 1;
            s.mouse_sensitivity = 0.06f;
            s.mouse_invert_x = 0;
            s.mouse_invert_y = 1;
            s.mouse_bind[0] = 0;
            s.mouse_bind[1] = 2;
            s.mouse_bind[2] = -1;
        }
        s.mouse_sensitivity = std::clamp(s.mouse_sensitivity, 0.01f, 0.5f);
        s.mouse_enabled = on(s.mouse_enabled);
    }
    // Written as a negated comparison so that NaN, for which every ordering test is false, also
    // falls back to 1.0 instead of reaching the clamp.
    if (m->gyro_offered)
        s.gyro_sensitivity = !(s.gyro_sensitivity > 0.0f) ? 1.0f : std::clamp(s.gyro_sensitivity, 0.25f, 4.0f);
    // Zero means unset and gives 8, while other values are clamped: -2 becomes 1 and 40 becomes
    // 16.
    if (m->system_profile && m->system_profile->ws_cells_offered)
        s.ws_cells = s.ws_cells == 0 ? 8 : std::clamp(s.ws_cells, 1, 16);
}

// Gives the first two players a label for each button of the console, or for 12 buttons without a
// system profile. kP1Defaults is read for indexes 0 to 11 only, so on a 14-button pad the first
// player's buttons 12 and 13 start as "(unbound)".
void fill_binding_placeholders(LauncherModel* m) {
    const int n = m->system_profile ? std::clamp(m->system_profile->button_count, 0, kLauncherMaxButtons) : 12;
    for (int b = 0; b < n; ++b) {
        const bool named = b < 12;
        launcher_text::copy(m->key_label[0][b], named ? kP1Defaults[b] : "(unbound)");
        launcher_text::copy(m->key_label[1][b], "(unbound)");
        launcher_text::copy(m->pad_label[0][b], "(unbound)");
        launcher_text::copy(m->pad_label[1][b], "(unbound)");
    }
    for (int i = 0; i < kLauncherHotkeyCount; ++i) m->hotkey_label[i][0] = '\0';
}

// Picks the first source that works: the explicit path if it opens, then the file remembered under
// the host's own name, then the one in rom.cfg, then the one in disc.cfg when the model keeps a
// disc sidecar. In the condition below each part is true when its source gave nothing, and the
// name comparisons avoid trying the same remembered name twice.
void select_start_file(LauncherModel* m, const char* explicit_path) {
    const char* name = launcher_text::empty(m->rom_cfg_name) ? "rom.cfg" : m->rom_cfg_name;
    std::string chosen;
    std::FILE* f = launcher_text::empty(explicit_path) ? nullptr : std::fopen(explicit_path, "rb");
    if (f) {
        std::fclose(f);
        chosen = explicit_path;
    } else if (!lm_try_cached_rom_name(name, &chosen) &&
               (lps_streq_ci(name, "rom.cfg") || !lm_try_cached_rom_name("rom.cfg", &chosen)) &&
               (lps_streq_ci(name, "disc.cfg") || !lm_keeps_disc_sidecar(m) ||
                !lm_try_cached_rom_name("disc.cfg", &chosen))) {
        // Nothing was found, so the explicit path is used even though it did not open, or an empty
        // path when there was none.
        chosen = launcher_text::or_empty(explicit_path);
    }
    launcher_model_set_rom(m, chosen.c_str());
    launcher_model_password_reload(m);
}

}  // namespace

void launcher_model_set_netplay_init_hook(LauncherNetplayInitHook hook) { g_netplay_init_hook = hook; }

// Neither settings nor profile may point into the model being filled, because the model is wiped
// before they are read. A null profile gives a two-player game with no optional features offered.
void launcher_model_init(LauncherModel* m, const LauncherSettings* settings, const LauncherProfile* profile,
                         const char* explicit_path) {
    if (!m) return;
    // Later code relies on this wipe: skipped pointers read as null, skipped switches as off, and
    // null settings as all zeros. It also requires LauncherModel to stay plain data without
    // constructors.
    std::memset(m, 0, sizeof *m);
    if (profile) {
        copy_profile(m, *profile);
    } else {
        m->title = "Unknown Game";
        m->subtitle = "";
        m->media_noun = "ROM";
        m->player_count = 2;
    }
    if (settings) m->settings = *settings;
    m->system_profile = launcher_system_profile_for(profile);
    sanitise_settings(m, profile);
    // The defaults are stored as the host gave them; launcher_model_restore_defaults checks the
    // rewind and run-ahead values when it applies them.
    if (profile && profile->default_settings) {
        m->defaults = *profile->default_settings;
        m->has_defaults = 1;
    }
    m->settings.adaptive_view = m->adaptive_view_offered ? on(m->settings.adaptive_view) : 0;
    // On the way in only a negative value means off, so zeroed settings start with both cards
    // enabled.
    for (int slot = 0; slot < 2; ++slot)
        m->settings.memcard_enabled[slot] = m->settings.memcard_enabled[slot] >= 0 ? 1 : 0;

    const LauncherSystemProfile* sp = m->system_profile;
    // These handhelds are fixed at one player whatever the host asked for. Other consoles are
    // limited by their table, whose maximum is raised to at least 1 to keep the clamp bounds
    // ordered. player_seats stays at 2 or more, so a handheld has one player but two seats.
    if (launcher_platform_is(sp, "gba") || launcher_platform_is(sp, "gbc") || launcher_platform_is(sp, "gb") ||
        launcher_platform_is(sp, "nds"))
        m->player_count = 1;
    else
        m->player_count = std::clamp(m->player_count, 1, std::max(sp->max_players, 1));
    m->player_seats = std::max(m->player_count, 2);

    // There are three cases. A shared mode overwrites every player's saved one; a console with its
    // own pad types accepts only ids from its list and falls back to the first; otherwise an unset
    // 0 becomes 1, and a player whose source is 1 is forced to mode 2.
    if (m->pad_mode_offered) {
        for (int p = 0; p < kLauncherMaxPlayers; ++p) {
            int32_t& mode = m->settings.pad_mode[p];
            if (!m->per_player_pad_mode) {
                mode = m->fixed_pad_mode;
            } else if (has_pad_types(m)) {
                bool known = false;
                for (int t = 0; t < sp->pad_type_count; ++t) known = known || sp->pad_types[t].id == mode;
                if (!known) mode = sp->pad_types[0].id;
            } else {
                if (mode == 0) mode = 1;
                if (m->settings.player_source[p] == 1) mode = 2;
            }
        }
    }

    for (int port = 0; port < launcher_model_pak_ports(m); ++port) lm_inspect_tpak(m, port);
    sanitise_display(m);

    select_start_file(m, explicit_path);
    // Setting the saved path again runs it through the same route as a new choice, which is
    // worthwhile only when the host can inspect cards. The local buffer keeps the argument from
    // pointing into the model that is passed with it.
    for (int slot = 0; slot < 2; ++slot)
        if (m->settings.memcard_path[slot][0] && m->memcard_inspect) {
            char path[512];
            launcher_text::copy(path, m->settings.memcard_path[slot]);
            launcher_model_set_memcard_path(m, slot, path);
        }

    m->view = kViewDashboard;
    m->action = kActionNone;
    m->job_progress = -1.0f;
    // Without the toolchain step its callbacks are cleared, so a non-null pointer also tells later
    // code that the step is offered.
    if (!m->toolchain_step) {
        m->toolchain_present = nullptr;
        m->toolchain_install = nullptr;
        m->toolchain_versions = nullptr;
        m->toolchain_version_query = nullptr;
    }
    // Refreshed ahead of the wizard test below, which reads bios_ok and bios_needs_regen.
    launcher_model_refresh_bios_status(m);
    // Must follow the dashboard assignment above, which would otherwise replace this view.
    if (m->open_netplay_at_start && m->netplay_enabled) m->view = kViewNetplayList;

    if (m->setup_wizard_offered) {
        // The wizard opens when no readable cartridge or disc is selected, with "--" as the size
        // label standing for an unreadable one, when a supported BIOS is missing or needs
        // regenerating, or when the host always wants it. This is why the start file has to be
        // chosen first.
        const bool unreadable = !m->rom_set || !std::strcmp(m->rom_size_label, "--");
        const bool bios_missing = m->bios_supported && (!m->bios_ok || m->bios_needs_regen);
        m->setup_open = unreadable || bios_missing || (profile && profile->setup_wizard_always) ? 1 : 0;
        m->setup_step = 1;
        if (m->toolchain_step) {
            m->toolchain_installed = m->toolchain_present && m->toolchain_present() ? 1 : 0;
            if (m->toolchain_versions) m->toolchain_versions(m->toolchain_version, sizeof m->toolchain_version);
            // An update is any difference between the two version texts, not a newer number:
            // installed "2.1" against latest "2.0" counts as well. If the query fails, or no
            // toolchain or version text is present, no update is reported.
            if (m->toolchain_version_query &&
                m->toolchain_version_query(m->toolchain_latest, sizeof m->toolchain_latest))
                m->toolchain_update_available =
                    m->toolchain_installed && m->toolchain_version[0] &&
                    std::strcmp(m->toolchain_version, m->toolchain_latest) != 0;
            m->toolchain_version[sizeof m->toolchain_version - 1] = '\0';
            m->toolchain_latest[sizeof m->toolchain_latest - 1] = '\0';
            // Step 0 is the toolchain step; a present, current toolchain starts the wizard at step
            // 1.
            if (!m->toolchain_installed || m->toolchain_update_available) m->setup_step = 0;
        }
    }
    fill_binding_placeholders(m);
}

// The cartridge is remembered even when out is null, so a caller that does not want the settings
// still has to call this on closing.
void launcher_model_commit(LauncherModel* m, LauncherSettings* out) {
    if (!m) return;
    if (out) *out = m->settings;
    lm_persist_cart_rom(m);
}

int32_t launcher_model_can_restore_defaults(const LauncherModel* m) { return m && m->has_defaults ? 1 : 0; }

// Only opens the confirmation; nothing changes until launcher_model_restore_defaults is called,
// and both that and cancelling close it again.
void launcher_model_request_restore_defaults(LauncherModel* m) {
    if (m && m->has_defaults) m->restore_confirm_open = 1;
}

void launcher_model_cancel_restore_defaults(LauncherModel* m) {
    if (m) m->restore_confirm_open = 0;
}

// Replaces the settings as a whole, then applies the same rewind and run-ahead limits as at start.
void launcher_model_restore_defaults(LauncherModel* m) {
    if (!m || !m->has_defaults) return;
    m->settings = m->defaults;
    if (!launcher_rewind_depth_offered(m->settings.rewind_depth)) m->settings.rewind_depth = 50;
    if (!launcher_rewind_interval_offered(m->settings.rewind_interval)) m->settings.rewind_interval = 15;
    m->settings.run_ahead = std::clamp(m->settings.run_ahead, 0, 4);
    m->restore_confirm_open = 0;
}
