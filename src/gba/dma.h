// DMA channel layout and control-word decoding shared by the I/O block's
// DMA logic. The channel state lives in gba::GbaIo.
#pragma once

#include <cstdint>
#include <optional>

namespace gba {

inline constexpr std::uint32_t kDmaBase[4] = {0x0B0, 0x0BC, 0x0C8, 0x0D4};

// Both latches keep 28 bits: the address lines a channel can drive.
inline constexpr std::uint32_t kDmaAddrMask = 0x0FFFFFFF;

inline constexpr std::uint32_t kDmaTimingImmediate = 0;
inline constexpr std::uint32_t kDmaTimingVBlank = 1;
inline constexpr std::uint32_t kDmaTimingHBlank = 2;
inline constexpr std::uint32_t kDmaTimingSpecial = 3;

// Channel whose CNT_H sits at the offset, or -1.
inline constexpr int dma_channel_of_cnt_h(std::uint32_t offset) {
    switch (offset) {
        case 0x0BA:
            return 0;
        case 0x0C6:
            return 1;
        case 0x0D2:
            return 2;
        case 0x0DE:
            return 3;
        default:
            return -1;
    }
}

inline constexpr std::uint32_t dma_unit_count(int channel, std::uint16_t cnt_l) {
    if (cnt_l != 0) return cnt_l;
    return channel == 3 ? 0x10000u : 0x4000u;
}

// CORVANE_DMA_WATCH_ADDR read now: decimal, 0x hexadecimal or leading-0
// octal; unset or without a number means no watch.
std::optional<std::uint32_t> dma_watch_addr_from_env();

inline constexpr std::uint32_t dma_dest_control(std::uint16_t cnt_h) {
    return (cnt_h >> 5) & 3;
}
inline constexpr std::uint32_t dma_src_control(std::uint16_t cnt_h) {
    return (cnt_h >> 7) & 3;
}
inline constexpr std::uint32_t dma_timing(std::uint16_t cnt_h) {
    return (cnt_h >> 12) & 3;
}
inline constexpr bool dma_words(std::uint16_t cnt_h) {
    return (cnt_h & 0x0400) != 0;
}

// Source step in units for a source control value, from the table of the
// transfer's kind. The cartridge bus only reads forward (its address counter
// counts up by itself), so a source in cartridge space always increments,
// whatever the control asks for.
inline constexpr std::int32_t dma_source_step(const std::int32_t (&steps)[4], std::uint16_t cnt_h,
                                              std::uint32_t source) {
    const std::uint32_t a = source & kDmaAddrMask;
    if (a >= 0x08000000u && a < 0x0E000000u) return 1;
    return steps[dma_src_control(cnt_h)];
}

}  // namespace gba
