// Wiring a test's machine to the guest CPU runtime, as a run does: the I/O
// block reaches the picture unit and the bus for DMA, the runtime starts
// afresh over the bus, and both become the active machine. The caller then
// installs the dispatch tables it wants.
#pragma once

#include "gba/bus.h"
#include "gba/ppu/ppu.h"
#include "runtime/runtime.h"

namespace test_support {

inline void attach_to_runtime(gba::GbaBus& bus, gba::GbaPpu& ppu) {
    bus.io.ppu = &ppu;
    bus.io.dma_bus = &bus;
    runtime_init(&bus);
    corvane::runtime_reset_state();
    corvane::set_active_bus(&bus);
    corvane::set_active_ppu(&ppu);
}

}  // namespace test_support
