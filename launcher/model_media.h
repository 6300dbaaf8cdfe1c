// Media options that belong to particular consoles: PlayStation memory cards
// and multitap, the virtual stylus, the N64 transfer pak, the battery-save
// tools, SNES MSU-1 music and password saves, the solar sensor of GBA solar
// cartridges, and the NES HD texture pack and light gun. Each is gated by a
// host switch or by the console's table; this game uses the battery-save
// tools and (for a solar cartridge) the solar options.
#pragma once

#include <cstdint>

#include "launcher/launcher_model.h"

// Memory cards (slots 0 and 1).
void launcher_model_set_memcard_path(LauncherModel* model, int32_t slot, const char* path);
void launcher_model_new_memcard(LauncherModel* model, int32_t slot, const char* path);
void launcher_model_toggle_memcard(LauncherModel* model, int32_t slot);
uint16_t launcher_model_memcard_blocks_used(const LauncherModel* model, int32_t slot);

// Players and multitap.
int32_t launcher_model_multitap_available(const LauncherModel* model);
int32_t launcher_model_multitap_enabled(const LauncherModel* model);
void launcher_model_toggle_multitap(LauncherModel* model);
int32_t launcher_model_multitap_analog_available(const LauncherModel* model);
int32_t launcher_model_multitap_analog_enabled(const LauncherModel* model);
void launcher_model_toggle_multitap_analog(LauncherModel* model);

// Virtual stylus.
int32_t launcher_model_virtual_stylus_available(const LauncherModel* model);
int32_t launcher_model_virtual_stylus_enabled(const LauncherModel* model);
void launcher_model_toggle_virtual_stylus(LauncherModel* model);

// Transfer pak (ports 0..3).
int32_t launcher_model_pak_ports(const LauncherModel* model);
void launcher_model_set_tpak_rom(LauncherModel* model, int32_t port, const char* path);
void launcher_model_set_tpak_save(LauncherModel* model, int32_t port, const char* path);
void launcher_model_clear_tpak(LauncherModel* model, int32_t port);
int32_t launcher_model_tpak_enabled(const LauncherModel* model, int32_t port);
void launcher_model_toggle_tpak(LauncherModel* model, int32_t port);
void lm_inspect_tpak(LauncherModel* model, int32_t port);

// Battery save. Every change first keeps the current save as a verified
// backup beside it ("<save>.bak", or "<save>.bakN" when that name is taken),
// and the outcome is told in the status line.
bool launcher_is_valid_save_size(uint64_t size);
void launcher_model_import_sram(LauncherModel* model, const char* path);
void launcher_model_clear_sram(LauncherModel* model);

// MSU-1 (SNES).
void launcher_model_toggle_msu1(LauncherModel* model);
void launcher_model_set_msu1_dir(LauncherModel* model, const char* path);
void launcher_model_apply_msu1_patch(LauncherModel* model);
void launcher_model_skip_msu1_patch(LauncherModel* model);

// Solar sensor.
void launcher_model_set_solar_zip(LauncherModel* model, const char* text);
void launcher_model_set_solar_country(LauncherModel* model, const char* text);
void launcher_model_set_solar_source(LauncherModel* model, int32_t source);
void launcher_model_set_solar_manual_step(LauncherModel* model, int32_t step);
void launcher_model_set_solar_full_sun(LauncherModel* model, int32_t value);

// NES.
void launcher_model_toggle_hdpack(LauncherModel* model);
void launcher_model_set_hdpack_dir(LauncherModel* model, const char* path);
void launcher_model_toggle_zapper_mouse(LauncherModel* model);
void launcher_model_toggle_zapper_crosshair(LauncherModel* model);

// Passwords (SNES sibling).
void launcher_model_password_reload(LauncherModel* model);
void launcher_model_password_commit(LauncherModel* model, const char* text);
