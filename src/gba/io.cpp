/*
 * Keeps the I/O register block and applies the rules of each register to 8, 16 and 32-bit
 * accesses. An attached serial device and the audio unit get their ranges before the plain array
 * `regs` answers, and 16-bit writes to timer and DMA control registers hand over to the code that
 * runs those units. A 32-bit access outside the sound range is carried out as two 16-bit ones, low
 * half first. The same state is also hashed and dumped for comparison, and saved and loaded as a
 * snapshot, so a new field has to be considered in each of those places.
 */
#include "gba/io.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

#include "common/env_switch.h"
#include "gba/audio/gba_audio.h"
#include "gba/dma.h"
#include "gba/io_capture.h"
#include "gba/ppu/ppu.h"
#include "gba/snapshot.h"
#include "gba/stamp_source.h"
#include "gba/timers.h"

namespace gba {

namespace {

// These are offsets into the I/O window, whose base 0x04000000 is added back only in the warning
// text.
constexpr std::uint32_t kDispstat = 0x004;
constexpr std::uint32_t kVcount = 0x006;
constexpr std::uint32_t kSoundcntH = 0x082;
constexpr std::uint32_t kSoundbias = 0x088;
constexpr std::uint32_t kSiocnt = 0x128;
constexpr std::uint32_t kKeyinput = 0x130;
constexpr std::uint32_t kIf = 0x202;
constexpr std::uint32_t kPostflg = 0x300;
constexpr std::uint32_t kHaltcnt = 0x301;
// Just outside the window; some boot code pokes it, so it is dropped quietly.
constexpr std::uint32_t kQuietOffset = 0x410;

// The range ends right below the first DMA register at 0x0B0.
bool is_sound_offset(std::uint32_t offset) {
    return offset >= 0x060 && offset <= 0x0AF;
}

bool verbose_io_warnings() {
    static const bool on =
        corvane::env::on_when_nonempty_not_leading_zero("CORVANE_VERBOSE_IO_WARNINGS");
    return on;
}

// One log serves the whole process, so several GbaIo objects share its list of accesses already
// reported.
UnhandledIoLog& unhandled_log() {
    static UnhandledIoLog log;
    return log;
}

}  // namespace

// Prints an access once per offset, width and direction. Value and program counter are not part of
// the key, so a loop polling one register gives a single line. A 16-bit read at 0x400 has the key
// 0x04000200, the write 0x04000201.
void UnhandledIoLog::report(std::uint32_t offset, std::uint32_t value, bool is_write,
                            std::uint8_t width, std::uint32_t pc, std::uint64_t cycles,
                            std::FILE* out) {
    const std::uint64_t key =
        (std::uint64_t{offset} << 16) | (std::uint64_t{width} << 8) | (is_write ? 1u : 0u);
    for (int i = 0; i < count_; ++i)
        if (keys_[i] == key) return;
    // Tested after the search, so repeating a known access in a full table does not set off the
    // notice.
    if (count_ == kMaxKeys) {
        if (!suppressed_) {
            suppressed_ = true;
            std::fprintf(out,
                         "[gba:io] further unhandled-I/O warnings suppressed; the aggregate "
                         "io_unhandled counter remains available\n");
        }
        return;
    }
    keys_[count_++] = key;
    std::fprintf(out, "[gba:io] unhandled %s%u @ 0x%08x = 0x%x pc=0x%08x cycles=%llu\n",
                 is_write ? "W" : "R", static_cast<unsigned>(width), 0x04000000u + offset, value,
                 pc, static_cast<unsigned long long>(cycles));
}

GbaIo::GbaIo() {
    // Key bits are active low: ten set bits mean that nothing is pressed.
    host_keys = 0x3FF;
    synth_keys = 0x3FF;
    set_reg16(kKeyinput, 0x03FF);
    set_reg16(kSoundbias, 0x0200);
}

GbaIo::~GbaIo() {
    set_serial_device(nullptr);
}

void GbaIo::warn_unhandled(std::uint32_t offset, std::uint32_t value, bool is_write,
                           std::uint8_t width) {
    // Counts every call, also when the warnings are switched off.
    ++io_unhandled;
    if (!verbose_io_warnings()) return;
    unhandled_log().report(offset, value, is_write, width, stamp_pc(), stamp_cycles(), stderr);
}

// Requires a PPU; callers check the pointer. The three status bits come from the PPU's position,
// the rest from the register. With 0xA008 stored and line and vcount both 160 at dot 10, the
// result is 0xA00D: bit 0 for the line, bit 2 for the match with the upper byte.
std::uint16_t GbaIo::computed_dispstat() const {
    const std::uint16_t stored = reg16(kDispstat);
    std::uint16_t v = stored & ~7u;
    if (ppu->line > 159) v |= 1;
    if (ppu->dot > 251) v |= 2;
    if ((stored >> 8) == ppu->vcount) v |= 4;
    return v;
}

// Tells the PPU that a reference point was written, as background number and whether it is the Y
// half. Offset 0x02E gives (2, true), 0x03A gives (3, false). Other offsets fall through, so
// callers may pass more than the two ranges.
void GbaIo::note_affine_write(std::uint32_t offset) {
    if (!ppu) return;
    if (offset >= 0x028 && offset <= 0x02F)
        ppu->note_affine_reference_write(2, offset > 0x02B);
    else if (offset >= 0x038 && offset <= 0x03F)
        ppu->note_affine_reference_write(3, offset > 0x03B);
}

std::uint8_t GbaIo::read8(std::uint32_t offset) {
    // Devices speak in halfwords, so a byte read at 0x129 fetches 0x128 and takes its upper byte.
    if (serial_device && is_serial_device_offset(offset))
        return static_cast<std::uint8_t>(serial_device->read16(offset & ~1u) >> (8 * (offset & 1)));
    if (offset > 0x3FF) {
        warn_unhandled(offset, 0, false, 1);
        return 0;
    }
    if (offset == kPostflg) return regs[kPostflg] & 1;
    // The audio unit also receives the stored halfword, which is why the write paths keep regs up
    // to date for sound registers too.
    if (audio && is_sound_offset(offset))
        return static_cast<std::uint8_t>(audio->read_io16(offset & ~1u, reg16(offset & ~1u)) >>
                                         (8 * (offset & 1)));
    if (ppu) {
        if (offset == kVcount) return static_cast<std::uint8_t>(ppu->vcount);
        // Only the low byte holds computed status bits. The upper one, at 0x005, is the stored
        // compare line and comes from the array below.
        if (offset == kDispstat) return static_cast<std::uint8_t>(computed_dispstat());
    }
    return regs[offset];
}

// The 16-bit rules without the bounds check; 32-bit reads reuse them per half.
std::uint16_t GbaIo::read16_rules(std::uint32_t offset) {
    if (serial_device && is_serial_device_offset(offset)) return serial_device->read16(offset);
    if (audio && is_sound_offset(offset)) return audio->read_io16(offset, reg16(offset));
    switch (offset) {
        case kDispstat:
            return ppu ? computed_dispstat() : reg16(kDispstat);
        case kVcount:
            return ppu ? ppu->vcount : 0;
        case 0x100:
            // The running counts are kept outside regs, so a halfword read has to fetch them from
            // here.
            return timer_counter[0];
        case 0x104:
            return timer_counter[1];
        case 0x108:
            return timer_counter[2];
        case 0x10C:
            return timer_counter[3];
        default:
            return reg16(offset);
    }
}

std::uint16_t GbaIo::read16(std::uint32_t offset) {
    // 0x3FE is the last offset whose two bytes both lie within the 1 KiB window.
    if (offset > 0x3FE) {
        warn_unhandled(offset, 0, false, 2);
        return 0;
    }
    return read16_rules(offset);
}

std::uint32_t GbaIo::read32(std::uint32_t offset) {
    if (offset > 0x3FC) {
        warn_unhandled(offset, 0, false, 4);
        return 0;
    }
    // Each half follows its own rule: a read at 0x100 returns the live count of timer 0 below and
    // its control register above.
    return read16_rules(offset) | (static_cast<std::uint32_t>(read16_rules(offset + 2)) << 16);
}

void GbaIo::write8(std::uint32_t offset, std::uint8_t value) {
    if (serial_device && is_serial_device_offset(offset)) {
        // The byte is moved to its place in the halfword and the mask names the bits that count:
        // 0x12 written to 0x129 arrives as 0x1200 with mask 0xFF00.
        const unsigned shift = 8 * (offset & 1);
        serial_device->write16(offset & ~1u, static_cast<std::uint16_t>(value << shift),
                               static_cast<std::uint16_t>(0xFFu << shift));
        return;
    }
    if (offset == kQuietOffset) {
        // The write is still captured, but it does not raise the unhandled counter.
        if (gba_mmio_cap_enabled()) mmio_cap_record(1, offset, value);
        return;
    }
    if (offset > 0x3FF) {
        warn_unhandled(offset, value, true, 1);
        return;
    }
    if (gba_mmio_cap_enabled()) mmio_cap_record(1, offset, value);

    if (is_sound_offset(offset) && audio) {
        audio->write_io8(offset, value);
        regs[offset] = value;
        return;
    }
    switch (offset) {
        case kPostflg:
            regs[offset] = value & 1;
            return;
        case kHaltcnt:
            halted = true;
            regs[offset] = value;
            return;
        case kKeyinput:
        case kKeyinput + 1:
            return;
        case kIf:
        case kIf + 1:
            // Writing a 1 acknowledges that interrupt: 0x05 pending and 0x01 written leaves 0x04.
            // Storing the value instead would raise interrupts.
            regs[offset] &= static_cast<std::uint8_t>(~value);
            return;
        default:
            break;
    }
    regs[offset] = value;
    if (offset <= 0x12F) note_affine_write(offset);
}

void GbaIo::write16(std::uint32_t offset, std::uint16_t value) {
    // Consumed here so that writes nested inside this one (a DMA it starts)
    // are captured as writes of their own.
    const bool half_of_32 = std::exchange(g_mmio_split, false);
    if (serial_device && is_serial_device_offset(offset)) {
        serial_device->write16(offset, value, 0xFFFF);
        return;
    }
    if (offset > 0x3FE) {
        warn_unhandled(offset, value, true, 2);
        return;
    }
    // write32 has already captured the full word, so its halves are not recorded a second time.
    if (!half_of_32 && gba_mmio_cap_enabled()) mmio_cap_record(2, offset, value);

    if (is_sound_offset(offset) && audio) {
        audio->write_io16(offset, value);
        // Bits 11 and 15 of this register are FIFO reset strobes. The audio unit sees them in the
        // call above, but they are not kept, so they do not read back as set.
        set_reg16(offset, offset == kSoundcntH ? value & 0x77FF : value);
        return;
    }
    switch (offset) {
        case kSiocnt:
            write_siocnt(value);
            return;
        case kKeyinput:
        case kVcount:
            return;
        case kIf:
            set_reg16(kIf, reg16(kIf) & ~value);
            return;
        case kDispstat:
            // The low three bits are read-only status, so the stored ones survive whatever the
            // game writes.
            set_reg16(kDispstat, (value & ~7u) | (reg16(kDispstat) & 7u));
            return;
        case kSoundcntH:
            set_reg16(kSoundcntH, value & 0x77FF);
            return;
        default:
            break;
    }
    if (is_timer_offset(offset) && offset <= 0x10E) {
        write_timer16(offset, value);
        return;
    }
    // start_dma stores the value itself, because it has to compare it with the old one to find the
    // start. Storing it here first would hide that edge.
    if (const int ch = dma_channel_of_cnt_h(offset); ch >= 0) {
        start_dma(ch, value);
        return;
    }
    set_reg16(offset, value);
    if ((offset >= 0x028 && offset <= 0x02E) || (offset >= 0x038 && offset <= 0x03E))
        note_affine_write(offset);
}

void GbaIo::write32(std::uint32_t offset, std::uint32_t value) {
    if (offset > 0x3FC) {
        warn_unhandled(offset, value, true, 4);
        return;
    }
    if (gba_mmio_cap_enabled()) mmio_cap_record(4, offset, value);
    // The audio unit takes the word in one call rather than as two halves. The register image is
    // then updated by hand, since write16 is bypassed.
    if (audio && is_sound_offset(offset)) {
        audio->write_io32(offset, value);
        set_reg16(offset, static_cast<std::uint16_t>(value));
        std::uint16_t hi = static_cast<std::uint16_t>(value >> 16);
        // At 0x080 the upper half is the register at 0x082, which needs the same mask as in
        // write16.
        if (offset == 0x080) hi &= 0x77FF;
        set_reg16(offset + 2, hi);
        return;
    }
    // Low half first, so a DMA CNT_L is in place before its CNT_H starts it.
    g_mmio_split = true;
    write16(offset, static_cast<std::uint16_t>(value));
    // The first write16 took the flag down on entry. Without raising it again the upper half would
    // be captured as a separate write.
    g_mmio_split = true;
    write16(offset + 2, static_cast<std::uint16_t>(value >> 16));
    g_mmio_split = false;
}

// Host and synthesized keys are stored apart and joined with AND. As a pressed key is 0, either
// side can press it: 0x3FE and 0x3FD give 0x3FC, two keys down. Releasing a key on one side does
// not lift it on the other.
void GbaIo::set_keyinput(std::uint16_t state) {
    host_keys = state & 0x3FF;
    set_reg16(kKeyinput, host_keys & synth_keys);
}

void GbaIo::set_synthesized_keyinput(std::uint16_t state) {
    synth_keys = state & 0x3FF;
    set_reg16(kKeyinput, synth_keys & host_keys);
}

namespace {

struct Fnv1a {
    std::uint64_t h = 0x14650FB0739D0383ull;
    void byte(std::uint8_t b) { h = (h ^ b) * 0x100000001B3ull; }
    // Feeds the low byte of each value first by shifting, so the hash does not depend on the
    // host's byte order.
    template <typename T>
    void le(const T* v, int n) {
        for (int i = 0; i < n; ++i)
            for (unsigned k = 0; k < sizeof(T); ++k)
                byte(static_cast<std::uint8_t>(v[i] >> (8 * k)));
    }
};

}  // namespace

// The order of the fields is part of the result, so both sides of a comparison must use the same
// one. The DMA tallies, the unhandled counter and the built-in serial transfer are left out, so a
// difference there does not show.
std::uint64_t GbaIo::cosim_hash() const {
    Fnv1a f;
    for (std::uint8_t b : regs) f.byte(b);
    f.byte(halted ? 1 : 0);
    f.le(timer_reload, 4);
    f.le(timer_counter, 4);
    f.le(timer_control, 4);
    f.le(timer_acc, 4);
    f.le(dma_src, 4);
    f.le(dma_dst, 4);
    return f.h;
}

// A result of size or more means the text was cut. It is then not the full length needed, because
// the loops stop once the space is used up.
int GbaIo::cosim_dump(char* buf, int size) const {
    // Each piece goes into the space left; a cut piece still counts in full.
    int len = 0;
    auto put = [&](const char* fmt, auto... args) {
        char* dst = nullptr;
        std::size_t room = 0;
        // With no space left, snprintf gets a null buffer of size 0, which writes nothing but
        // still returns the length of the piece.
        if (buf && size > 0 && len < size) {
            dst = buf + len;
            room = static_cast<std::size_t>(size - len);
        }
        const int n = std::snprintf(dst, room, fmt, args...);
        if (n > 0) len += n;
    };
    put("ie %04x if %04x ime %d dispstat %04x waitcnt %04x halted %d", unsigned{ie()},
        unsigned{if_reg()}, int{ime()}, unsigned{dispstat()}, unsigned{reg16(0x204)},
        halted ? 1 : 0);
    for (int t = 0; t < 4 && len < size; ++t)
        put(" t%d_cnt %04x t%d_rld %04x t%d_ctl %04x t%d_acc %08x", t, unsigned{timer_counter[t]},
            t, unsigned{timer_reload[t]}, t, unsigned{timer_control[t]}, t, timer_acc[t]);
    for (int c = 0; c < 4 && len < size; ++c)
        put(" d%d_src %08x d%d_dst %08x", c, dma_src[c], c, dma_dst[c]);
    if (len < size) put("\n");
    return len;
}

// The order and widths here are the format. deserialize reads the same sequence, so a field
// inserted in the middle would shift everything behind it.
void GbaIo::serialize(corvane::debug::SnapshotWriter& w) const {
    w.bytes(regs, sizeof regs);
    w.boolean(halted);
    w.u64(io_unhandled);
    for (auto v : dma_runs) w.u64(v);
    for (auto v : dma_units) w.u64(v);
    for (auto v : timer_reload) w.u16(v);
    for (auto v : timer_counter) w.u16(v);
    for (auto v : timer_control) w.u16(v);
    for (auto v : timer_acc) w.u32(v);
    for (auto v : dma_src) w.u32(v);
    for (auto v : dma_dst) w.u32(v);
    // Trailing part: the built-in serial transfer, so a transfer running at
    // save time still completes (and clears SIOCNT busy) after a load.
    w.boolean(sio_active);
    w.u32(sio_remaining);
}

namespace {

// IO_0 decoded but not yet applied.
struct IoSnapshot {
    std::uint8_t regs[GbaIo::kRegsSize];
    bool halted;
    std::uint64_t io_unhandled;
    std::uint64_t dma_runs[4], dma_units[4];
    std::uint16_t timer_reload[4], timer_counter[4], timer_control[4];
    std::uint32_t timer_acc[4];
    std::uint32_t dma_src[4], dma_dst[4];
    // Tells a body that ends after the base part from one that also carries the serial transfer.
    bool has_serial_part;
    bool sio_active;
    std::uint32_t sio_remaining;
};

// The timers keep only the cycles short of their next tick, so the
// accumulator stays below the longest prescaler period even when the game
// slows a running timer's prescaler down. A larger one would make the first
// catch-up after a load run billions of ticks.
constexpr std::uint32_t kLongestPrescale = kPrescale[3];
constexpr std::uint32_t kLongestSioTransfer = kSioCycles[2];
// One byte for the flag and four for the remaining cycles.
constexpr std::size_t kSerialPartSize = 5;

}  // namespace

// Decodes and checks everything in a local copy before touching the object, so a refused body
// leaves the running state as it was.
void GbaIo::deserialize(corvane::debug::SnapshotReader& r) {
    IoSnapshot s;
    r.bytes(s.regs, sizeof s.regs);
    s.halted = r.boolean();
    s.io_unhandled = r.u64();
    for (auto& v : s.dma_runs) v = r.u64();
    for (auto& v : s.dma_units) v = r.u64();
    for (auto& v : s.timer_reload) v = r.u16();
    for (auto& v : s.timer_counter) v = r.u16();
    for (auto& v : s.timer_control) v = r.u16();
    for (auto& v : s.timer_acc) v = r.u32();
    for (auto& v : s.dma_src) v = r.u32();
    for (auto& v : s.dma_dst) v = r.u32();
    // One test covers all the reads above, and it has to come before remaining() is used to decide
    // whether a serial part follows.
    if (!r.ok) {
        r.refuse("IO_0: body ends before its %zu bytes", kSnapshotBaseSize);
        return;
    }
    s.has_serial_part = r.remaining() != 0;
    s.sio_active = s.has_serial_part && r.boolean();
    s.sio_remaining = s.has_serial_part ? r.u32() : 0;
    if (!r.ok) {
        r.refuse("IO_0: serial part cut short (%zu bytes)", kSerialPartSize);
        return;
    }

    for (int n = 0; n < 4; ++n) {
        // The period itself is refused too: an accumulator that reached it would already have
        // produced a tick.
        if (s.timer_acc[n] >= kLongestPrescale) {
            r.refuse("IO_0: timer %d holds %u cycles towards its next tick, past any prescaler",
                     n, s.timer_acc[n]);
            return;
        }
    }
    // A transfer in flight always has cycles left, and never more than the
    // slowest transfer takes; an idle port has none.
    if (s.sio_active ? (s.sio_remaining == 0 || s.sio_remaining > kLongestSioTransfer)
                     : s.sio_remaining != 0) {
        r.refuse("IO_0: serial transfer %s with %u cycles left",
                 s.sio_active ? "running" : "idle", s.sio_remaining);
        return;
    }

    // From here on nothing is refused, so the checked values can be copied over one by one.
    std::memcpy(regs, s.regs, sizeof regs);
    halted = s.halted;
    io_unhandled = s.io_unhandled;
    std::copy(std::begin(s.dma_runs), std::end(s.dma_runs), dma_runs);
    std::copy(std::begin(s.dma_units), std::end(s.dma_units), dma_units);
    std::copy(std::begin(s.timer_reload), std::end(s.timer_reload), timer_reload);
    std::copy(std::begin(s.timer_counter), std::end(s.timer_counter), timer_counter);
    std::copy(std::begin(s.timer_control), std::end(s.timer_control), timer_control);
    std::copy(std::begin(s.timer_acc), std::end(s.timer_acc), timer_acc);
    std::copy(std::begin(s.dma_src), std::end(s.dma_src), dma_src);
    std::copy(std::begin(s.dma_dst), std::end(s.dma_dst), dma_dst);
    if (serial_device) return;  // an attached device owns the port's state

    const std::uint16_t siocnt = reg16(kSiocnt);
    if (s.has_serial_part) {
        // The game can clear busy or change the rate while a transfer runs;
        // the loaded port follows what the register image shows.
        sio_active = s.sio_active && (siocnt & 0x80);
        // The cap covers a rate raised in mid-transfer: the remaining cycles never exceed one full
        // transfer at the rate now in the register.
        sio_remaining = sio_active ? std::min(s.sio_remaining, sio_transfer_cycles(siocnt)) : 0;
    } else {
        // A body without the serial part: restart a transfer the image shows
        // as busy, instead of leaving the busy bit set for good.
        const bool busy_internal = (siocnt & 0x81) == 0x81;
        sio_active = busy_internal;
        sio_remaining = busy_internal ? sio_transfer_cycles(siocnt) : 0;
    }
}

}  // namespace gba
