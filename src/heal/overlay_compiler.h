// Overlay compilation and cache: one compile request becomes a loaded native
// function. The overlay's C text is emitted for the missed function, named
// after its address and the CRC-32 of its bytes, looked up in the on-disk
// cache, and, when it is not there and compiling is allowed, compiled by an
// external C compiler into a shared library that is moved into the cache
// with a SHA-256 digest beside it. A library is loaded only from a private
// cache folder, only when its digest matches, and only when it exports the
// overlay interface of this runtime.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/runtime_arm.h"

namespace corvane {

enum class HealBackend : int { Gcc = 0, Tcc = 1 };

// One compile request.
struct OverlayWorkItem {
    uint32_t address = 0;
    bool thumb = false;
    const uint8_t* image = nullptr;  // the code image that holds the function; null for RAM
    uint64_t size = 0;
    uint32_t base = 0;               // guest address of the image's first byte
    // A private copy of a RAM region; when not empty it is the image.
    std::vector<uint8_t> ram_copy;
};

using OverlayEntry = void (*)(void);

struct OverlayCompiled {
    uint32_t address = 0;
    bool thumb = false;
    uint32_t crc = 0;   // CRC-32 of the function's bytes
    uint32_t end = 0;   // past the function's last instruction
    void* library = nullptr;
    OverlayEntry entry = nullptr;
};

// "tcc" for the tcc back end, "gcc" for every other value; also the back
// end's cache folder name.
const char* heal_backend_name(HealBackend backend);

// Whether a tcc ships in the toolchain folder beside the executable.
bool overlay_bundled_tcc_available();

// The overlay's file stem: address, CRC-32 and 't' or 'a', e.g.
// "08001234_89ABCDEF_t".
std::string overlay_name(uint32_t address, uint32_t crc, bool thumb);

// How long one compiler run may take before it is killed:
// CORVANE_HEAL_COMPILE_TIMEOUT in whole seconds, 60 when unset or not a
// positive number.
uint32_t overlay_compile_timeout_ms();

// Compiles (when allowed and not cached) and loads the overlay for `item`.
// True when the library is loaded and resolved; then `out` holds the result.
// On false `error` (when not null) says why and `out` is untouched. Every
// failure leaves the files as they were found or deletes what cannot be
// trusted; nothing is printed.
bool overlay_compile_one(const OverlayWorkItem& item, const std::string& cache_dir,
                         const GbaOverlayCallbacks* callbacks, bool allow_compile,
                         HealBackend backend, OverlayCompiled* out, std::string* error);

}  // namespace corvane
