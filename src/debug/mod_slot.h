// Slot files that a mod keeps beside save states: one small file per slot
// key in a folder the mod chooses, holding an identity text (checked on
// every read, so a slot written for one context is not taken for another)
// and a payload under a CRC-32. A write puts the new file on disk before it
// takes the old one's place and keeps the previous copy as a backup, which
// a read falls back to when the slot file is missing or damaged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corvane::debug {

inline constexpr std::size_t kMaxSlotKeyLength = 48;
inline constexpr std::size_t kMaxSlotIdentity = 256;
inline constexpr std::size_t kMaxSlotPayload = 16u << 20;
inline constexpr std::size_t kSlotHeaderSize = 24;

// The key lowered; only a-z, 0-9, '-' and '_', starting with a letter or a
// digit, 1 to 48 characters.
bool canonical_mod_slot_key(const std::string& key, std::string* out, std::string* error);

// Writes <folder>/<key>.mods through <key>.tmp, the old file becoming
// <key>.bak. The folder is created when missing.
bool write_mod_state_slot(const std::string& folder, const std::string& key,
                          const std::string& identity, const std::vector<std::uint8_t>& payload,
                          std::string* error);

// The slot's payload, from the slot file or, when that is missing or
// damaged, from the backup. `out` is replaced only on success.
bool read_mod_state_slot(const std::string& folder, const std::string& key,
                         const std::string& identity, std::vector<std::uint8_t>* out,
                         std::string* error);

}  // namespace corvane::debug
