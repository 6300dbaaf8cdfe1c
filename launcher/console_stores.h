// The sibling consoles' binding stores and memory-card formatter as the
// launcher's binding dispatch and media options call them. The stores live in
// the sibling-console library (launcher/consoles), which builds on this one,
// so they reach the dispatch through this table of entry points: the library
// (or a test) installs its table once before the launcher window opens. A
// missing entry means the store is not there: the dispatch then changes
// nothing and shows nothing for that console.
#pragma once

#include <cstdint>

struct LauncherConsoleStores {
    // Shared path helper: the folder of `path` followed by `file`.
    void (*pad_binds_sibling_path)(const char* path, const char* file, char* out, int out_size);

    // PlayStation keyboard store (players 0..4, buttons 0..23, slots 0..1).
    void (*psx_binds_init)(const char* path);
    int32_t (*psx_binds_get_slot)(const char* path, int player, int button, int slot);
    void (*psx_binds_set_slot)(const char* path, int player, int button, int slot, int32_t code);
    void (*psx_binds_reset)(const char* path, int player);
    void (*psx_binds_save)(const char* path);

    // PlayStation per-gamepad store ("input.ini"), keyed by GUID text.
    void (*psx_pad_binds_init)(const char* path);
    void (*psx_pad_binds_label)(const char* path, const char* guid, int button, char* out,
                                int out_size);
    void (*psx_pad_binds_set)(const char* path, const char* guid, int button, int kind, int code,
                              int value);
    void (*psx_pad_binds_remember)(const char* path, const char* guid, const char* name,
                                   int deadzone);
    void (*psx_pad_binds_reset)(const char* path, const char* guid);
    void (*psx_pad_binds_name)(const char* path, const char* guid, char* out, int out_size);
    int (*psx_pad_binds_name_is_custom)(const char* path, const char* guid);
    int (*psx_pad_binds_deadzone)(const char* path, const char* guid);
    void (*psx_pad_binds_save_profile)(const char* path, const char* guid, const char* name,
                                       int custom, int deadzone);
    void (*psx_pad_binds_rename)(const char* path, const char* guid, const char* name);
    void (*psx_pad_binds_delete)(const char* path, const char* guid);
    int (*psx_pad_binds_known_count)(const char* path);
    int (*psx_pad_binds_known_at)(const char* path, int index, char* guid, int guid_size,
                                  char* name, int name_size);

    // N64 store ("input.cfg": devices 0 keyboard, 1 gamepad; inputs 0..17).
    void (*n64_binds_init)(const char* path);
    void (*n64_binds_get)(const char* path, int device, int input, int slot, int* kind, int* code);
    void (*n64_binds_set)(const char* path, int device, int input, int slot, int kind, int code);
    void (*n64_binds_label)(int kind, int code, char* out, int out_size);
    void (*n64_binds_reset_device)(const char* path, int device);
    void (*n64_pad_binds_path)(const char* path, char* out, int out_size);

    // N64 per-gamepad store.
    void (*n64_pad_binds_init)(const char* path);
    void (*n64_pad_binds_source)(const char* path, const char* guid, int input, char* out,
                                 int out_size);
    void (*n64_pad_binds_set)(const char* path, const char* guid, int input, int kind, int code,
                              int value);
    void (*n64_pad_binds_remember)(const char* path, const char* guid, const char* name,
                                   int deadzone);
    void (*n64_pad_binds_reset)(const char* path, const char* guid);
    int (*n64_pad_binds_name_is_custom)(const char* path, const char* guid);
    void (*n64_pad_binds_save_profile)(const char* path, const char* guid, const char* name,
                                       int custom, int deadzone);
    void (*n64_pad_binds_rename)(const char* path, const char* guid, const char* name);
    void (*n64_pad_binds_delete)(const char* path, const char* guid);

    // NES store (players 0..3, buttons 0..7, 12 camera keys, light gun).
    void (*nes_binds_init)(const char* path);
    int32_t (*nes_binds_get)(const char* path, int player, int button);
    void (*nes_binds_set)(const char* path, int player, int button, int32_t code);
    void (*nes_binds_reset)(const char* path, int player);
    int32_t (*nes_camera_bind_get)(const char* path, int index);
    void (*nes_camera_bind_set)(const char* path, int index, int32_t code);
    void (*nes_camera_bind_reset)(const char* path);
    void (*nes_zapper_get)(const char* path, int* mouse, int* crosshair);
    void (*nes_zapper_set)(const char* path, int mouse, int crosshair);

    // Genesis store (players 0..1, buttons 0..11, keys and pads).
    void (*genesis_binds_init)(const char* path);
    int32_t (*genesis_binds_get_key)(const char* path, int player, int button);
    void (*genesis_binds_get_pad)(const char* path, int player, int button, int* kind, int* code,
                                  int* value);
    void (*genesis_binds_set_key)(const char* path, int player, int button, int32_t code);
    void (*genesis_binds_set_pad)(const char* path, int player, int button, int kind, int code,
                                  int value);
    void (*genesis_binds_reset)(const char* path, int player);

    // Game Boy store (actions 0..7, slots 0..1).
    void (*gb_binds_init)(const char* path);
    int32_t (*gb_binds_get_slot)(const char* path, int action, int slot);
    void (*gb_binds_set_slot)(const char* path, int action, int slot, int32_t code);
    void (*gb_binds_reset)(const char* path);

    // Writes a blank PlayStation memory card; 0 on success.
    int (*memcard_format_file)(const char* path);

    // The outcome of the binding-file writes since the last call: 0 none, 1
    // all saved, -1 one failed (its message then goes to `message`).
    int (*binds_take_write_status)(char* message, int message_size);
};

// Installs the stores (null removes them). The table is copied.
void launcher_console_stores_install(const LauncherConsoleStores* stores);
const LauncherConsoleStores& launcher_console_stores();

struct LauncherModel;

// The stores answer nothing, yet a change that could not be saved must not
// look saved: after an operation that may have written a binding file, a
// failed write is put on the model's error line, and the next successful
// write takes that line away again.
void launcher_console_stores_report_writes(LauncherModel* model);
// The same rule for one write the caller made itself: a failure puts
// `message` on the error line, a success clears a failure shown before.
void launcher_binding_write_outcome(LauncherModel* model, bool saved, const char* message);
// The model's error line holds a failed binding write that this layer
// put there (and no later operation replaced).
bool launcher_console_stores_write_failed(const LauncherModel* model);

// Reports when it goes out of scope, whichever way the operation ends.
class ConsoleStoreWriteReport {
  public:
    explicit ConsoleStoreWriteReport(LauncherModel* model) : model_(model) {}
    ~ConsoleStoreWriteReport() { launcher_console_stores_report_writes(model_); }
    ConsoleStoreWriteReport(const ConsoleStoreWriteReport&) = delete;
    ConsoleStoreWriteReport& operator=(const ConsoleStoreWriteReport&) = delete;

  private:
    LauncherModel* model_;
};
