// The game file the player picks in the launcher: a cartridge image (checked
// against the digests the host expects) or the discs of a disc console, and
// the one-line side files "rom.cfg", "disc.cfg" and "bios.cfg" through which
// the launcher remembers the chosen paths between runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"

// Sets the cartridge or disc path and checks it again; returns the new
// MSU-1 offer. A ".sbi" file attaches subchannel data to the current disc.
uint8_t launcher_model_set_rom(LauncherModel* model, const char* path);
const char* launcher_model_rom_path(const LauncherModel* model);
// The prepared patched image when there is one, else the cartridge.
const char* launcher_model_effective_rom_path(const LauncherModel* model);
// A cartridge is set, at least one check is configured and all passed.
int32_t launcher_model_rom_verified(const LauncherModel* model);
// Every configured check passed (true when none is configured).
bool lm_configured_checks_pass(const LauncherModel* model);

int32_t launcher_model_disc_count(const LauncherModel* model);
int32_t launcher_model_disc_selected(const LauncherModel* model);
int32_t launcher_model_disc_number(const LauncherModel* model, int32_t i);
const char* launcher_model_disc_label(LauncherModel* model, int32_t i);
const char* launcher_model_disc_path(const LauncherModel* model, int32_t i);
const char* launcher_model_disc_suggested_name(const LauncherModel* model, int32_t i);
int32_t launcher_model_disc_ready(const LauncherModel* model, int32_t i);
int32_t launcher_model_discs_ready_count(const LauncherModel* model);
void launcher_model_select_disc(LauncherModel* model, int32_t i);
void launcher_model_set_disc_path(LauncherModel* model, int32_t i, const char* path);
int32_t launcher_model_autofill_sibling_discs(LauncherModel* model);

// Side files, written in the working folder and in the launcher's program
// folder (launcher_program_folder). "disc.cfg" belongs to disc games only.
bool lm_keeps_disc_sidecar(const LauncherModel* model);
void lm_persist_setup_sidecars(LauncherModel* model);
void lm_persist_cart_rom(const LauncherModel* model);
// The first line of a remembered-path file when it names a readable file.
bool lm_try_cached_rom_name(const char* file_name, std::string* path);
void lm_write_sidecar_in_dir(const char* folder, const char* name, const std::string& text);
int lm_cache_candidate_path(const char* folder, const char* name, char* out, int out_size);

// Text and file helpers.
int lps_streq_ci(const char* a, const char* b);
int lm_same_cache_name(const char* a, const char* b);
int lm_path_stem(const char* path, char out[128]);
// Reads the whole file into `out` (at most `limit` bytes); false when it does
// not open, is larger, or cannot be read in full.
bool lm_read_whole_file(const char* path, std::vector<uint8_t>* out, uint64_t limit);
