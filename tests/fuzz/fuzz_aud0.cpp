// AUD0 on its own. Selector bit 0 set: the input leaves out the output
// ring's 32 KiB of samples, which the target puts back as zeros, so that the
// mutations land on the fields around it.
#include <algorithm>

#include "gba/audio/gba_audio.h"
#include "harness.h"

namespace corvane::fuzz {

namespace {

// Offset of the ring's samples in a saved body. without_ring and fuzz_one both cut there, so it
// must follow the layout that GbaAudio writes.
constexpr std::size_t kRingAt = 214;
constexpr std::size_t kRingBytes = 2 * gba::GbaAudio::kRingSize;

void make_busy(gba::GbaAudio& a) {
    // Bit 7 of 0x84 is the master enable. GBA hardware ignores writes to the tone channels'
    // registers while it is clear, so it comes first.
    a.write_io8(0x84, 0x80);
    a.write_io16(0x80, 0xFF77);
    a.write_io16(0x82, 0x330E);
    a.write_io8(0x60, 0x2B);
    a.write_io16(0x62, 0xF3A5);
    a.write_io16(0x64, 0x8600);
    a.write_io16(0x68, 0xA781);
    a.write_io16(0x6C, 0x8123);
    // Bit 6 selects wave bank 1, and on the GBA the CPU then writes the other one, bank 0. The
    // 0xA0 further down starts playback from the bank just filled.
    a.write_io8(0x70, 0x40);
    for (int i = 0; i < 16; ++i) a.write_io8(0x90 + i, static_cast<std::uint8_t>(i * 37 + 5));
    a.write_io8(0x70, 0xA0);
    a.write_io8(0x73, 0x20);
    a.write_io16(0x74, 0x8700);
    a.write_io16(0x78, 0xF200);
    a.write_io16(0x7C, 0x8031);
    for (std::uint32_t i = 0; i < 6; ++i) {
        a.write_io32(0xA0, 0x80FF017F + i);
        a.write_io32(0xA4, 0x10203040 * (i + 1));
    }
    // 0x330E left both timer select bits at 0, so timer 0 drives both FIFOs.
    for (int i = 0; i < 3; ++i) a.timer_overflow(0);
    for (int i = 0; i < 40; ++i) a.tick(a.cycles_until_next_sample());
    a.tick(700);
}

Bytes without_ring(const Bytes& body) {
    Bytes out(body.begin(), body.begin() + kRingAt);
    out.insert(out.end(), body.begin() + kRingAt + kRingBytes, body.end());
    return out;
}

}  // namespace

std::vector<Bytes> fuzz_seeds() {
    gba::GbaAudio fresh, busy, fast;
    make_busy(busy);
    fast.write_io16(0x88, 0xC200);  // the highest sample rate
    std::vector<Bytes> seeds;
    for (const gba::GbaAudio* a : {&fresh, &busy, &fast}) {
        const Bytes body = body_of(*a);
        const Bytes base(body.begin(), body.end() - 80);  // a body from before channels 3 and 4
        for (const Bytes& b : {body, base}) {
            seeds.push_back(with_selector(0, b));
            seeds.push_back(with_selector(1, without_ring(b)));
        }
    }
    return seeds;
}

void fuzz_one(const std::uint8_t* data, std::size_t size) {
    static gba::GbaAudio unit, twin;
    static const Bytes baseline = [] {
        gba::GbaAudio a;
        make_busy(a);
        return body_of(a);
    }();
    // The unit is static, so it is put back to the same state before each input; otherwise a
    // result could depend on the inputs that ran earlier.
    require(load(unit, baseline.data(), baseline.size()), "baseline refused");

    Bytes body;
    if (take_selector(data, size) & 1) {
        // With 300 bytes left the body becomes 214 + 32768 + 86 bytes. Fewer than 214 get no ring
        // and stay a cut-off body.
        const std::size_t head = std::min(size, kRingAt);
        body.assign(data, data + head);
        if (size >= kRingAt) {
            body.resize(kRingAt + kRingBytes, 0);
            body.insert(body.end(), data + kRingAt, data + size);
        }
    } else {
        body.assign(data, data + size);
    }
    if (!check_section(unit, twin, body.data(), body.size())) return;
    // Alternating between timers 0 and 1 steps a FIFO whichever of the two it is set to.
    for (int i = 0; i < 4; ++i) {
        unit.timer_overflow(i & 1);
        unit.tick(unit.cycles_until_next_sample());
        unit.tick(1024);
    }
    std::int16_t out[512];
    while (unit.drain_samples(out, 512) != 0) {
    }
}

}  // namespace corvane::fuzz
