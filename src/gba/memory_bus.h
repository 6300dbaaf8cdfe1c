// The machine-bus interface: the interpreter's guest bus plus the one hook
// through which every access that no region answers is reported, so a tool
// can derive from the machine bus and see those accesses instead.
#pragma once

#include <cstdint>

#include "armv4t/bus.h"

namespace gba {

class MemoryBus : public armv4t::Bus {
  public:
    virtual void log_unmapped(std::uint32_t addr, std::uint32_t value, bool is_write,
                              std::uint8_t width) = 0;
};

}  // namespace gba
