// Whether the link register is dead at a guest address: every path from it
// overwrites LR before anything can read it. A BL to such a target never
// returns through LR and is lowered as a jump. Conservative: anything the walk
// cannot see (RAM code, indirect transfers, budget exhausted) answers live.
#pragma once

#include <cstdint>

namespace corvane {

bool link_register_dead_at(const uint8_t* image, uint64_t image_size, uint32_t image_base,
                           uint32_t address, bool thumb);

}  // namespace corvane
