// IO_0 on its own, with a sound unit behind the I/O block so that a loaded
// timer that feeds a FIFO runs as it does in the machine.
#include "gba/audio/gba_audio.h"
#include "gba/io.h"
#include "harness.h"

namespace corvane::fuzz {

namespace {

struct Rig {
    gba::GbaAudio audio;
    gba::GbaIo io;
    Rig() { io.audio = &audio; }
};

Bytes busy_io_body() {
    Rig rig;
    gba::GbaIo& io = rig.io;
    io.write16(0x082, 0x0B0E);  // FIFO A on timer 0, FIFO B on timer 1
    io.write16(0x100, 0xFF80);
    io.write16(0x102, 0x0080);
    io.write16(0x104, 0xFFF0);
    io.write16(0x106, 0x00C2);
    io.write16(0x10A, 0x0084);  // timer 2 counts timer 1's overflows
    io.write16(0x10E, 0x0083);
    io.write16(0x200, 0x3FFF);
    io.write16(0x208, 1);
    io.write16(0x128, 0x5083);  // a serial transfer in flight
    io.tick_timers(777);
    io.tick_sio(100);
    io.write16(0x102, 0x0080);
    return body_of(io);
}

}  // namespace

std::vector<Bytes> fuzz_seeds() {
    Rig fresh;
    Bytes busy = busy_io_body();
    Bytes base_only(busy.begin(), busy.begin() + gba::GbaIo::kSnapshotBaseSize);
    return {body_of(fresh.io), busy, base_only};
}

void fuzz_one(const std::uint8_t* data, std::size_t size) {
    static Rig rig;
    static gba::GbaIo twin;
    static const Bytes baseline = busy_io_body();
    static const Bytes sound = body_of(Rig{}.audio);
    require(load(rig.io, baseline.data(), baseline.size()), "baseline refused");
    require(load(rig.audio, sound.data(), sound.size()), "sound baseline refused");

    if (!check_section(rig.io, twin, data, size)) return;
    // A frame's worth of catch-up in steps, as the runtime does it.
    for (int i = 0; i < 8; ++i) {
        const std::uint32_t step = rig.io.cycles_until_next_timer_event();
        require(step >= 1, "a timer event in no time");
        rig.io.tick_timers(step < 4096 ? step : 4096);
        rig.io.tick_sio(4096);
    }
}

}  // namespace corvane::fuzz
