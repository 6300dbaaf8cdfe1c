// The files the launcher's bindings live in: the config file and the key
// bindings file remembered when the bindings are loaded (each else a fallback
// name in the working folder), the PlayStation and N64 per-gamepad stores
// beside the bindings file, and which console's store a model's bindings go
// to. The binding display, the console-specific parts and the dispatch all
// take their paths from here.
#pragma once

#include <string>

#include "launcher/launcher_model.h"

// Remembers the two files (copied); null or empty means the fallback names.
void launcher_binds_remember_files(const char* config_path, const char* keybinds_path);

// The remembered path, else the fallback name.
std::string launcher_binds_config_path();
std::string launcher_binds_keybinds_path(const char* fallback_name);

// The two per-gamepad stores' files, from the remembered bindings path.
std::string psx_pad_store_path();
std::string n64_pad_store_path();

namespace launcher_binds {

enum class Platform { Generic, Gba, Snes, Psx, N64, Nes, Genesis, Gb };

// The console whose store the model's bindings use (Generic without one).
Platform platform_of(const LauncherModel* m);

// The store file of a console: the remembered bindings file, else the name
// that console's runner gives it.
std::string store_path(Platform p);

}  // namespace launcher_binds
