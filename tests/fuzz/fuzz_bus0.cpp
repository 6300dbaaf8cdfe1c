// BUS0 on its own, with its clock and page-mapper parts. Selector bit 0 set:
// the input leaves out the 386 KiB of memory blocks, which the target puts
// back as zeros, so that the mutations land on the bus fields and the parts.
#include <memory>

#include "gba/bus.h"
#include "harness.h"

namespace corvane::fuzz {

namespace {

constexpr std::size_t kBlocks = gba::GbaBus::kSnapshotMemorySize - 13;

std::unique_ptr<gba::GbaBus> make_bus() {
    auto bus = std::make_unique<gba::GbaBus>();
    bus->rtc.set_host_clock(&kFrozenHostClock);
    return bus;
}

// A bus with patterned memory and a clock in the middle of a transfer.
Bytes bus_body(std::uint32_t seed, int clock_bits) {
    auto bus = make_bus();
    std::uint32_t x = seed;
    for (std::uint8_t& b : bus->ewram) b = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    bus->vram[5] = 7;
    bus->bios_last_read = 0xE3A00000 + seed;
    bus->unmapped_count = seed;
    bus->rtc.seed_boot_time();
    bus->rtc.gpio_write(0b000);
    bus->rtc.gpio_write(0b100);
    for (int i = 0; i < clock_bits; ++i) {
        const int bit = (0x65 >> (7 - i % 8)) & 1;  // read date and time
        bus->rtc.gpio_write(static_cast<std::uint8_t>(0b100 | bit << 1));
        bus->rtc.gpio_write(static_cast<std::uint8_t>(0b101 | bit << 1));
    }
    return body_of(*bus);
}

Bytes without_blocks(const Bytes& body) {
    return Bytes(body.begin() + kBlocks, body.end());
}

}  // namespace

std::vector<Bytes> fuzz_seeds() {
    std::vector<Bytes> seeds;
    for (const Bytes& b : {bus_body(1, 0), bus_body(2, 5), bus_body(3, 8 + 13)}) {
        const Bytes memory_only(b.begin(), b.begin() + gba::GbaBus::kSnapshotMemorySize);
        const Bytes no_mapper(b.begin(), b.end() - gba::GbaMatrixMemory::kSnapshotPartSize);
        for (const Bytes& v : {b, memory_only, no_mapper}) {
            seeds.push_back(with_selector(1, without_blocks(v)));
        }
        seeds.push_back(with_selector(0, b));
    }
    return seeds;
}

void fuzz_one(const std::uint8_t* data, std::size_t size) {
    static const auto unit = make_bus();
    static const auto twin = make_bus();
    static const Bytes baseline = bus_body(9, 11);
    require(load(*unit, baseline.data(), baseline.size()), "baseline refused");

    Bytes body;
    if (take_selector(data, size) & 1) {
        body.assign(kBlocks, 0);
        body.insert(body.end(), data, data + size);
    } else {
        body.assign(data, data + size);
    }
    if (!check_section(*unit, *twin, body.data(), body.size())) return;
    gba::GbaRtc& rtc = unit->rtc;
    require(rtc.byte_index <= rtc.length && rtc.length <= gba::GbaRtc::kBufferSize,
            "the clock's transfer runs past its buffer");
    for (int i = 0; i < 80; ++i) {
        rtc.gpio_write(static_cast<std::uint8_t>(0b100 | (i & 2)));
        rtc.gpio_write(static_cast<std::uint8_t>(0b101 | (i & 2)));
    }
    rtc.now();
    std::uint64_t at = 0;
    for (std::uint64_t off = 0; off < 0x2000; off += 0x1FE) unit->matrix.translate(off, 4, &at);
}

}  // namespace corvane::fuzz
