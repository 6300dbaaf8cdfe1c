// Reading and replacing the small text files the launcher shares with the
// game and with other programs ("config.ini", "keybinds.ini", the
// remembered-path files). Reads refuse files too large to be settings, so a
// stray huge file cannot exhaust memory; writes go through a temporary file
// and a rename, so a failed write never loses what the file held. Every
// failure prints one "[corvane:launcher] " line on standard error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Largest settings file the launcher reads.
constexpr std::uint64_t kMaxSettingsFileBytes = 4u << 20;

// The whole file; a missing file reads as empty. False (with the line
// printed) when the file exists but cannot be read or is too large.
bool read_settings_file(const std::string& path, std::string* contents);

// False (with the line printed) when the file is too large to be a settings
// file; a missing file is fine.
bool settings_file_size_ok(const std::string& path);

// Replaces the file; false (with the line printed) when that fails.
bool write_settings_file(const std::string& path, std::string_view contents);

// Deletes the file; a missing file is no failure.
bool remove_settings_file(const std::string& path);

// True when `path` names something that exists (of any type).
bool path_exists(const std::string& path);

// The program folder the launcher's files are named against: the one the
// launcher entry sets (the folder of the program path the process was
// started with, as the game's window uses), else the running program's.
std::string launcher_program_folder();
void launcher_set_program_folder(const std::string& folder);
