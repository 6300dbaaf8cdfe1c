// The complete C source of one self-heal overlay library: the function that
// starts at a missed guest address, found by the function finder and wrapped
// with the exports the overlay loader binds (overlay_abi, overlay_init and
// func_%08X). Text only; compiling it is the overlay compiler's job.
#pragma once

#include <cstdint>
#include <string>

namespace corvane {

// Empty when no function starts at `address` in the requested instruction
// set; then `end` is left alone. Otherwise `end` (when not null) receives the
// address just past the function's last instruction.
std::string emit_overlay_c(uint32_t address, bool thumb, const uint8_t* image, uint64_t image_size,
                           uint32_t image_base, uint32_t* end);

}  // namespace corvane
