// The abstract guest memory bus of the reference interpreter. Whatever
// implements it decides what an address means, its wait states and what an
// unmapped access returns; the interpreter only borrows it for one step.
#pragma once

#include <cstdint>

namespace armv4t {

class Bus {
public:
    virtual ~Bus() = default;

    // Halfword addresses arrive with bit 0 clear and word addresses with bits
    // 0-1 clear: the interpreter applies the unaligned-load rules itself.
    virtual uint8_t read8(uint32_t addr) = 0;
    virtual uint16_t read16(uint32_t addr) = 0;
    virtual uint32_t read32(uint32_t addr) = 0;
    virtual void write8(uint32_t addr, uint8_t value) = 0;
    virtual void write16(uint32_t addr, uint16_t value) = 0;
    virtual void write32(uint32_t addr, uint32_t value) = 0;

    // Whole cost of one access, the access cycle included (1 = no wait
    // state). `width` is in bytes: 1, 2 or 4.
    virtual uint32_t access_cycles(uint32_t addr, uint8_t width, bool sequential) const {
        (void)addr;
        (void)width;
        (void)sequential;
        return 1;
    }
};

}  // namespace armv4t
