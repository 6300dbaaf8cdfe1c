/*
 * Fills the launcher's table of entry points with the functions of the sibling consoles' stores
 * and hands it over for installing. The table is built on first use and does not change
 * afterwards. Installing copies it, so the launcher works from its own copy.
 */
#include "launcher/consoles/console_store_table.h"

#include "launcher/consoles/binding_file.h"
#include "launcher/consoles/gb_bindings.h"
#include "launcher/consoles/genesis_bindings.h"
#include "launcher/consoles/memcard_format.h"
#include "launcher/consoles/n64_bindings.h"
#include "launcher/consoles/nes_bindings.h"
#include "launcher/consoles/pad_bind_store.h"
#include "launcher/consoles/psx_bindings.h"

const LauncherConsoleStores& sibling_console_stores() {
    // The lambda runs once, on the first call; the language guarantees a single initialization
    // even when several threads arrive together.
    static const LauncherConsoleStores table = [] {
        // The braces start every entry as null. An entry added to the struct but not assigned here
        // then reads as a store that is not there, instead of holding an indeterminate pointer.
        LauncherConsoleStores s{};
        s.pad_binds_sibling_path = qui_pad_binds_sibling_path;

        // Function pointer types do not convert to one another, so a store function whose
        // parameters no longer match its entry stops the build here rather than failing at run
        // time.
        s.psx_binds_init = qui_psx_binds_init;
        s.psx_binds_get_slot = qui_psx_binds_get_slot;
        s.psx_binds_set_slot = qui_psx_binds_set_slot;
        s.psx_binds_reset = qui_psx_binds_reset;
        s.psx_binds_save = qui_psx_binds_save;

        s.psx_pad_binds_init = qui_psx_pad_binds_init;
        s.psx_pad_binds_label = qui_psx_pad_binds_label;
        s.psx_pad_binds_set = qui_psx_pad_binds_set;
        s.psx_pad_binds_remember = qui_psx_pad_binds_remember;
        s.psx_pad_binds_reset = qui_psx_pad_binds_reset;
        s.psx_pad_binds_name = qui_psx_pad_binds_name;
        s.psx_pad_binds_name_is_custom = qui_psx_pad_binds_name_is_custom;
        s.psx_pad_binds_deadzone = qui_psx_pad_binds_deadzone;
        s.psx_pad_binds_save_profile = qui_psx_pad_binds_save_profile;
        s.psx_pad_binds_rename = qui_psx_pad_binds_rename;
        s.psx_pad_binds_delete = qui_psx_pad_binds_delete;
        s.psx_pad_binds_known_count = qui_psx_pad_binds_known_count;
        s.psx_pad_binds_known_at = qui_psx_pad_binds_known_at;

        s.n64_binds_init = qui_n64_binds_init;
        s.n64_binds_get = qui_n64_binds_get;
        s.n64_binds_set = qui_n64_binds_set;
        s.n64_binds_label = qui_n64_binds_label;
        s.n64_binds_reset_device = qui_n64_binds_reset_device;
        s.n64_pad_binds_path = qui_n64_pad_binds_path;

        s.n64_pad_binds_init = qui_n64_pad_binds_init;
        s.n64_pad_binds_source = qui_n64_pad_binds_source;
        s.n64_pad_binds_set = qui_n64_pad_binds_set;
        s.n64_pad_binds_remember = qui_n64_pad_binds_remember;
        s.n64_pad_binds_reset = qui_n64_pad_binds_reset;
        s.n64_pad_binds_name_is_custom = qui_n64_pad_binds_name_is_custom;
        s.n64_pad_binds_save_profile = qui_n64_pad_binds_save_profile;
        s.n64_pad_binds_rename = qui_n64_pad_binds_rename;
        s.n64_pad_binds_delete = qui_n64_pad_binds_delete;

        s.nes_binds_init = qui_nes_binds_init;
        s.nes_binds_get = qui_nes_binds_get;
        s.nes_binds_set = qui_nes_binds_set;
        s.nes_binds_reset = qui_nes_binds_reset;
        s.nes_camera_bind_get = qui_nes_camera_bind_get;
        s.nes_camera_bind_set = qui_nes_camera_bind_set;
        s.nes_camera_bind_reset = qui_nes_camera_bind_reset;
        s.nes_zapper_get = qui_nes_zapper_get;
        s.nes_zapper_set = qui_nes_zapper_set;

        s.genesis_binds_init = qui_genesis_binds_init;
        s.genesis_binds_get_key = qui_genesis_binds_get_key;
        s.genesis_binds_get_pad = qui_genesis_binds_get_pad;
        s.genesis_binds_set_key = qui_genesis_binds_set_key;
        s.genesis_binds_set_pad = qui_genesis_binds_set_pad;
        s.genesis_binds_reset = qui_genesis_binds_reset;

        // The table carries the slot forms only. The shorter qui_gb_binds_get and
        // qui_gb_binds_set, which stand for slot 0, are not reachable through it.
        s.gb_binds_init = qui_gb_binds_init;
        s.gb_binds_get_slot = qui_gb_binds_get_slot;
        s.gb_binds_set_slot = qui_gb_binds_set_slot;
        s.gb_binds_reset = qui_gb_binds_reset;

        s.memcard_format_file = quarlui_memcard_format_file;
        // Reads the status that write_binding_file and binding_write_refused keep. With this entry
        // null, launcher_console_stores_report_writes returns at once and a failed save would show
        // nothing.
        s.binds_take_write_status = quarlui_binds_take_write_status;
        return s;
    }();
    return table;
}

// Calling this again installs the same entries once more, replacing whatever table was installed
// in between.
void install_sibling_console_stores() { launcher_console_stores_install(&sibling_console_stores()); }
