// The I/O block's four DMA channels: start on a CNT_H write, immediate,
// VBlank/HBlank and sound-FIFO transfers, and their cost in bus cycles.
#include "gba/dma.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "armv4t/bus.h"
#include "common/env_switch.h"
#include "gba/bus.h"
#include "gba/io.h"

namespace gba {

// Parsing with base 0 lets the text choose its own radix, and the cast keeps the low 32 bits of a
// longer number.
std::optional<std::uint32_t> dma_watch_addr_from_env() {
    const char* v = corvane::env::value("CORVANE_DMA_WATCH_ADDR");
    if (!v) return std::nullopt;
    char* end = nullptr;
    const unsigned long long x = std::strtoull(v, &end, 0);
    // strtoull leaves end at the start when it finds no digits, which tells text such as "off"
    // from a real watch on address 0. Text after a number is ignored.
    if (end == v) return std::nullopt;
    return static_cast<std::uint32_t>(x);
}

namespace {

// Immediate and timed transfers each decide on their first use.
const std::optional<std::uint32_t>& immediate_watch() {
    static const std::optional<std::uint32_t> w = dma_watch_addr_from_env();
    return w;
}
const std::optional<std::uint32_t>& timed_watch() {
    static const std::optional<std::uint32_t> w = dma_watch_addr_from_env();
    return w;
}

// Source steps: immediate transfers treat the reserved control 3 as
// increment, timed ones as fixed.
constexpr std::int32_t kImmediateSrcStep[4] = {1, -1, 0, 1};
// Differs from the immediate table in its last entry only, so a timed transfer with source control
// 3 reads the same address for each unit outside cartridge space.
constexpr std::int32_t kTimedSrcStep[4] = {1, -1, 0, 0};
// Control 3 steps forward like control 0. What sets it apart is the reload at the end of a
// repeating timed transfer, in run_timed_dma.
constexpr std::int32_t kDestStep[4] = {1, -1, 0, 1};

// Reads the destination again through the bus, so the report shows what the address now answers,
// which for a register can differ from the value written. Halfwords come back zero-extended.
inline std::uint32_t read_back(armv4t::Bus& bus, std::uint32_t dst, bool words) {
    return words ? bus.read32(dst) : bus.read16(dst);
}

// The unit loop without the watch: on the machine bus its final transfers
// bind statically, so RAM and ROM units take the inline paths.
template <typename BusT>
void copy_units(BusT& bus, std::uint32_t src, std::uint32_t dst, std::uint32_t src_step,
                std::uint32_t dst_step, std::uint32_t count, bool words) {
    // A backward step is a wrapped unsigned number, for example 0xFFFFFFFC for -4, so one addition
    // serves each direction. Every unit is written before the next is read, so with overlapping
    // ranges later units can pick up earlier results.
    if (words) {
        for (std::uint32_t i = 0; i < count; ++i, src += src_step, dst += dst_step)
            bus.write32(dst, bus.read32(src));
    } else {
        for (std::uint32_t i = 0; i < count; ++i, src += src_step, dst += dst_step)
            bus.write16(dst, bus.read16(src));
    }
}

void copy_units_any(armv4t::Bus& bus, std::uint32_t src, std::uint32_t dst, std::uint32_t src_step,
                    std::uint32_t dst_step, std::uint32_t count, bool words) {
    // The type is tested once per transfer rather than once per unit. A bus of another type takes
    // the same loop through virtual calls.
    if (auto* machine = dynamic_cast<GbaBus*>(&bus))
        copy_units(*machine, src, dst, src_step, dst_step, count, words);
    else
        copy_units(bus, src, dst, src_step, dst_step, count, words);
}

// Moves count units and leaves src and dst just past them. With a watch set,
// each unit that lands on the watched address is reported, once written, as
// report(unit index, its source, its destination, the value now there).
template <typename Report>
void transfer(armv4t::Bus& bus, std::uint32_t& src, std::uint32_t& dst, std::uint32_t src_step,
              std::uint32_t dst_step, std::uint32_t count, bool words,
              const std::optional<std::uint32_t>& watch, Report report) {
    // copy_units_any gets the addresses by value, so they are moved here in one step. The product
    // wraps like the repeated additions would: three units at -4 add 0xFFFFFFF4, which is -12.
    if (!watch) {
        copy_units_any(bus, src, dst, src_step, dst_step, count, words);
        src += src_step * count;
        dst += dst_step * count;
        return;
    }
    for (std::uint32_t i = 0; i < count; ++i, src += src_step, dst += dst_step) {
        // Steps of 0 and a count of 1 move a single unit, since the loop header does the stepping.
        copy_units(bus, src, dst, 0, 0, 1, words);
        // Only the unit's own start address is compared. A word written to 0x03000000 does not
        // report a watch on 0x03000002.
        if (dst == *watch) report(i, src, dst, read_back(bus, dst, words));
    }
}

}  // namespace

// A channel starts only when bit 15 goes from 0 to 1. Writing the control word again while it is
// set changes the stored settings but neither reloads the latches nor runs an immediate transfer.
void GbaIo::start_dma(int channel, std::uint16_t value) {
    const std::uint32_t base = kDmaBase[channel];
    const std::uint16_t old = reg16(base + 10);
    // Stored before anything runs, because run_immediate_dma takes its settings from the register
    // and may clear the enable bit there.
    set_reg16(base + 10, value);
    if (!(value & 0x8000) || (old & 0x8000)) return;
    // The latches separate a waiting channel from its address registers: later writes to those do
    // not move the source of a timed transfer already armed.
    dma_src[channel] = reg32(base) & kDmaAddrMask;
    dma_dst[channel] = reg32(base + 4) & kDmaAddrMask;
    if (dma_timing(value) == kDmaTimingImmediate) run_immediate_dma(channel);
}

// The first unit pays non-sequential access for its read and write, the others sequential, plus 2
// cycles overall. Four units at 1 cycle per access cost 2 + 2 + 3 * 2 = 10. The start addresses
// set the rate for the whole transfer, even if it crosses into another region.
std::uint32_t GbaIo::dma_transfer_cost(std::uint32_t src, std::uint32_t dst, bool words,
                                       std::uint32_t count) const {
    // A count of 0 must leave here, since count - 1 below would wrap.
    if (!dma_bus || count == 0) return 0;
    // A bus without wait states answers 1 everywhere, which makes this
    // 2 * count + 2.
    const std::uint8_t w = words ? 4 : 2;
    const std::uint32_t n =
        dma_bus->access_cycles(src, w, false) + dma_bus->access_cycles(dst, w, false);
    const std::uint32_t s =
        dma_bus->access_cycles(src, w, true) + dma_bus->access_cycles(dst, w, true);
    return n + 2 + (count - 1) * s;
}

// Runs the whole transfer inside the register write that enabled it. It works from the address
// registers and does not advance the latches start_dma filled.
void GbaIo::run_immediate_dma(int channel) {
    if (!dma_bus || channel < 0 || channel > 3) return;
    armv4t::Bus& bus = *dma_bus;
    const std::uint32_t base = kDmaBase[channel];
    const std::uint16_t cnt_h = reg16(base + 10);
    const bool words = dma_words(cnt_h);
    const std::uint32_t size = words ? 4 : 2;
    const std::uint32_t count = dma_unit_count(channel, reg16(base + 8));
    // Clears the address bits below the unit size: 0x03000007 becomes 0x03000004 for words and
    // 0x03000006 for halfwords.
    const std::uint32_t start_src = (reg32(base) & kDmaAddrMask) & ~(size - 1);
    const std::uint32_t start_dst = (reg32(base + 4) & kDmaAddrMask) & ~(size - 1);
    ++dma_runs[channel];
    dma_units[channel] += count;

    const std::uint32_t src_step =
        static_cast<std::uint32_t>(dma_source_step(kImmediateSrcStep, cnt_h, start_src)) * size;
    const std::uint32_t dst_step =
        static_cast<std::uint32_t>(kDestStep[dma_dest_control(cnt_h)]) * size;
    std::uint32_t src = start_src;
    std::uint32_t dst = start_dst;
    transfer(
        bus, src, dst, src_step, dst_step, count, words, immediate_watch(),
        [&](std::uint32_t i, std::uint32_t unit_src, std::uint32_t unit_dst, std::uint32_t value) {
            std::fprintf(stderr,
                         "[dma-watch] ch=%d dad=0x%08X (hit 0x%08X) src=0x%08X val=0x%08X "
                         "size=%u word=%u/%u cnt_h=0x%04X\n",
                         channel, start_dst, unit_dst, unit_src, value, size, i, count,
                         unsigned{cnt_h});
        });
    // Uses the saved start addresses, because transfer has already moved src and dst past the end.
    dma_stall_cycles += dma_transfer_cost(start_src, start_dst, words, count);
    // Bit 9 (repeat) keeps the channel enabled. The register is read afresh since the copied units
    // may themselves have written to it.
    if (!(cnt_h & 0x0200)) set_reg16(base + 10, reg16(base + 10) & 0x7FFF);
    // Channels 0 to 3 request interrupt bits 8 to 11, so channel 2 raises 0x0400.
    if (cnt_h & 0x4000) request_irq(static_cast<std::uint16_t>(0x0100u << channel));
}

// Runs each enabled channel whose timing field equals mode, in ascending order, so channel 0
// finishes before channel 1 begins.
void GbaIo::run_timed_dma(int mode) {
    for (int channel = 0; channel < 4; ++channel) {
        const std::uint32_t base = kDmaBase[channel];
        const std::uint16_t cnt_h = reg16(base + 10);
        if (!(cnt_h & 0x8000) || dma_timing(cnt_h) != static_cast<std::uint32_t>(mode)) continue;
        if (!dma_bus) return;
        armv4t::Bus& bus = *dma_bus;
        const bool words = dma_words(cnt_h);
        const std::uint32_t size = words ? 4 : 2;
        const std::uint32_t count = dma_unit_count(channel, reg16(base + 8));
        // Starts from the latches, where the previous run may have left off; the unit count above
        // comes from the register on each run.
        std::uint32_t src = dma_src[channel] & ~(size - 1);
        std::uint32_t dst = dma_dst[channel] & ~(size - 1);
        // Charged before the copy, while src and dst still hold the start addresses.
        dma_stall_cycles += dma_transfer_cost(src, dst, words, count);

        const std::uint32_t src_step =
            static_cast<std::uint32_t>(dma_source_step(kTimedSrcStep, cnt_h, src)) * size;
        const std::uint32_t dst_step =
            static_cast<std::uint32_t>(kDestStep[dma_dest_control(cnt_h)]) * size;
        transfer(bus, src, dst, src_step, dst_step, count, words, timed_watch(),
                 [&](std::uint32_t i, std::uint32_t unit_src, std::uint32_t unit_dst,
                     std::uint32_t value) {
                     std::fprintf(stderr,
                                  "[dma-watch:timed] mode=%d ch=%d dad=0x%08X src=0x%08X "
                                  "val=0x%08X size=%u word=%u/%u cnt_h=0x%04X\n",
                                  mode, channel, unit_dst, unit_src, value, size, i, count,
                                  unsigned{cnt_h});
                 });
        ++dma_runs[channel];
        dma_units[channel] += count;
        // The source carries on from here in the next run and is not reloaded from its register.
        dma_src[channel] = src;
        // Only destination control 3 starts over. After four halfwords to 0x05000000, the next run
        // writes there again with control 3, but continues at 0x05000008 with control 0.
        if (cnt_h & 0x0200) {
            dma_dst[channel] =
                dma_dest_control(cnt_h) == 3 ? (reg32(base + 4) & kDmaAddrMask) : dst;
        } else {
            dma_dst[channel] = dst;
            // Without repeat the channel is disarmed, and setting bit 15 again goes through
            // start_dma and takes fresh latches.
            set_reg16(base + 10, reg16(base + 10) & 0x7FFF);
        }
        if (cnt_h & 0x4000) request_irq(static_cast<std::uint16_t>(0x0100u << channel));
    }
}

// Moves four words, 16 bytes, per request to one fixed address, whatever the count register and
// destination control say.
void GbaIo::run_sound_fifo_dma(int channel) {
    if (channel != 1 && channel != 2) return;
    if (!dma_bus) return;
    const std::uint32_t base = kDmaBase[channel];
    const std::uint16_t cnt_h = reg16(base + 10);
    if ((cnt_h & 0xB400) != 0xB400) return;  // enabled, special timing, words
    // A latch of 0 counts as not filled, and the address register stands in for it.
    std::uint32_t src = dma_src[channel] ? dma_src[channel] : (reg32(base) & kDmaAddrMask);
    const std::uint32_t dst =
        (dma_dst[channel] ? dma_dst[channel] : (reg32(base + 4) & kDmaAddrMask)) & ~3u;
    ++dma_runs[channel];
    dma_units[channel] += 4;
    src &= ~3u;
    dma_stall_cycles += dma_transfer_cost(src, dst, true, 4);
    const std::uint32_t step =
        static_cast<std::uint32_t>(dma_source_step(kImmediateSrcStep, cnt_h, src)) * 4;
    // The destination step is 0, so all four words go to the same address. This path does not
    // consult the watch address.
    copy_units_any(*dma_bus, src, dst, step, 0, 4, true);
    // The next request continues behind these four words: with an incrementing source, 16 bytes
    // further on.
    dma_src[channel] = src + 4 * step;
    dma_dst[channel] = dst;
    if (cnt_h & 0x4000) request_irq(static_cast<std::uint16_t>(0x0100u << channel));
}

}  // namespace gba
