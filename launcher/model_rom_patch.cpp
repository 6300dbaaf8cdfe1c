/*
 * Keeps the player's patch choice in step with the image prepared from it. Choosing, switching or
 * clearing a patch blanks the effective path and digest, so an earlier result does not outlive the
 * choice behind it. At Play, the prepare step passes the cartridge, patch and expected digest to
 * rom_patch_prepare and stores the outcome in both the model and the settings.
 */
#include "launcher/model_rom_patch.h"

#include "launcher/fixed_text.h"
#include "launcher/model_cartridge.h"
#include "launcher/rom_patch_cache.h"

namespace {

void drop_prepared(LauncherModel* m) {
    m->effective_rom_path[0] = '\0';
    m->effective_rom_sha1[0] = '\0';
}

}  // namespace

void launcher_model_set_rom_patch(LauncherModel* m, const char* path) {
    if (!m || !m->rom_patch_offered) return;
    launcher_text::copy(m->settings.rom_patch_path, path);
    drop_prepared(m);
    m->rom_patch_status[0] = '\0';
    // Read back after the copy, so choosing an empty path also switches patching off.
    m->settings.rom_patch_enabled = m->settings.rom_patch_path[0] ? 1 : 0;
}

void launcher_model_clear_rom_patch(LauncherModel* m) {
    if (!m) return;
    LauncherSettings& s = m->settings;
    s.rom_patch_enabled = 0;
    s.rom_patch_path[0] = s.rom_patch_source_path[0] = s.rom_patch_sha1[0] = s.rom_patch_crc32[0] = '\0';
    drop_prepared(m);
    m->rom_patch_status[0] = '\0';
}

void launcher_model_toggle_rom_patch(LauncherModel* m) {
    if (!m || !m->rom_patch_offered) return;
    if (m->settings.rom_patch_path[0]) {
        drop_prepared(m);
        m->settings.rom_patch_enabled = m->settings.rom_patch_enabled ? 0 : 1;
    } else {
        m->settings.rom_patch_enabled = 0;
        launcher_text::copy(m->rom_patch_status, "Select a patch file first.");
    }
}

bool launcher_model_prepare_rom_patch(LauncherModel* m) {
    if (!m) return true;
    LauncherSettings& s = m->settings;
    if (!m->rom_patch_offered || !s.rom_patch_enabled) {
        // With no patch in use the source path still records the cartridge, while the digests are
        // blanked so that none from an earlier patch remains beside it.
        drop_prepared(m);
        launcher_text::copy(s.rom_patch_source_path, m->rom_path);
        s.rom_patch_sha1[0] = s.rom_patch_crc32[0] = '\0';
        return true;
    }
    corvane::launcher::RomPatchRequest request;
    request.rom_verified = launcher_model_rom_verified(m) != 0;
    request.rom_path = m->rom_path;
    request.rom_sha1_hex = m->rom_sha1_hex;
    request.patch_path = s.rom_patch_path;
    request.cache_dir = launcher_text::or_empty(m->rom_patch_cache_dir);
    request.expected_patched_sha1 = launcher_text::or_empty(m->rom_patch_host_b);
    const corvane::launcher::RomPatchPrepared prepared = corvane::launcher::rom_patch_prepare(request);
    // The status and any patched CRC-32 are stored before the result is tested, so a failed
    // attempt still shows its reason and the checksum it reached.
    launcher_text::copy(m->rom_patch_status, prepared.status);
    if (!prepared.patched_crc32.empty()) launcher_text::copy(s.rom_patch_crc32, prepared.patched_crc32);
    if (!prepared.ok) return false;
    launcher_text::copy(m->effective_rom_path, prepared.effective_rom_path);
    launcher_text::copy(m->effective_rom_sha1, prepared.patched_sha1);
    launcher_text::copy(s.rom_patch_source_path, m->rom_path);
    launcher_text::copy(s.rom_patch_sha1, prepared.patched_sha1);
    return true;
}
