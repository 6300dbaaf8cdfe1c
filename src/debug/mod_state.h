// The registry of mods that keep state of their own, and its MODS section in
// every save state: one entry per provider, in registration order, each with
// its identifier, schema and payload. A load refuses a catalog that does not
// match the registered providers exactly, and every provider checks its own
// payload before any part of the machine is restored. Registration closes at
// the first snapshot that involves the registry, so the catalog cannot change
// between a save and a later load.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gba/snapshot.h"

namespace corvane::debug {

inline constexpr std::size_t kMaxModProviders = 32;
inline constexpr std::size_t kMaxModIdLength = 64;
inline constexpr std::uint32_t kMaxModPayload = 4u << 20;

// Supplied by a mod. `validate` checks a payload without applying it and
// `load` applies one that `validate` accepted; both must consume the whole
// payload. The error text pointers may be null.
struct ModStateProvider {
    const char* id = nullptr;
    std::uint32_t schema = 0;
    void* user = nullptr;
    bool (*save)(void* user, std::vector<std::uint8_t>& out, std::string* error) = nullptr;
    bool (*validate)(void* user, SnapshotReader& payload, std::string* error) = nullptr;
    void (*load)(void* user, SnapshotReader& payload) = nullptr;
};

class ModStateRegistry {
  public:
    struct Entry {
        ModStateProvider provider;
        std::string id_text;
    };

    bool register_provider(const ModStateProvider& provider, std::string* error);
    // Closes registration, then appends the MODS payload.
    bool serialize(SnapshotWriter& out, std::string* error);
    // Closes registration, then checks the payload and every provider's part
    // of it; applies nothing.
    bool preflight(SnapshotReader& payload, std::string* error);
    // Applies a payload that preflight accepted. A provider whose load does
    // not consume exactly its payload ends the process.
    bool restore(SnapshotReader& payload, std::string* error);

    bool active() const { return !entries.empty(); }

    std::vector<Entry> entries;
    bool closed = false;
};

// The shared reader of the MODS payload: check mode validates every
// provider's part, apply mode loads it.
bool parse_catalog(const ModStateRegistry& registry, SnapshotReader& payload, bool check,
                   bool apply, std::string* error);

// The process-wide registry, created empty on first use.
ModStateRegistry& global_mod_state_registry();
// The entry point for mods: registers with the process-wide registry.
bool register_mod_state_provider(const ModStateProvider& provider, std::string* error);

}  // namespace corvane::debug
