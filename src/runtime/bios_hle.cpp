/*
 * Carries out GBA BIOS software interrupts in native code, on the guest's registers in g_cpu and
 * its memory through the bus functions. bios_hle_set_mode installs bios_hle_dispatch as the hook;
 * it picks a routine by SWI number and returns 0 for a number it does not serve. Routines take
 * arguments from R0 to R3 and leave results there. Loops sized by the guest report to a Work
 * object, which may charge part of the time as they run. The dispatcher charges the rest, so a
 * routine's total must cover all it reported.
 */
#include "runtime/bios_hle.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <type_traits>

#include "runtime/cpu_state.h"
#include "runtime/runtime.h"
#include "runtime/runtime_arm.h"

// Float results must match the BIOS's single-precision arithmetic bit for bit:
// strict IEEE semantics, no fast-math, and no contraction into fused
// multiply-adds (the runtime library is built with -ffp-contract=off).

namespace gba {
namespace {

// Kept for bios_hle_mode() to report. What acts on a call is the hook pointer, so both are changed
// together in bios_hle_set_mode.
BiosHleMode g_mode = BiosHleMode::Lle;

// This is a reference into the live register file: an assignment overwrites the guest's argument
// at once, so inputs must be read first.
uint32_t& R(int i) {
    return g_cpu.R[i];
}

// Affine counts can ask for more than 2^32 cycles; tick in pieces rather than
// let the charge wrap to a small number. Interrupts are taken inside the
// call as the BIOS takes them; their handlers run as part of it.
void charge(uint64_t cycles) {
    const corvane::NativeGuestWork work;
    // For 2^32 + 5 cycles this ticks 0xFFFFFFFF once and leaves 6 for the call below.
    while (cycles > 0xFFFFFFFFu) {
        runtime_tick(0xFFFFFFFFu);
        cycles -= 0xFFFFFFFFu;
    }
    runtime_tick(static_cast<uint32_t>(cycles));
}

// The loops of the SWIs below run as long as the guest asks: ObjAffineSet
// takes any 32-bit count, BgAffineSet any positive one, the decompressors a
// 24-bit size, and a Huffman tree that never reaches a leaf never ends. The
// BIOS code they stand for can be interrupted (and, translated, is stopped
// by a quit like any guest code), so each loop reports its iterations here:
// every few thousand the cycles so far are charged once they make a frame
// (devices advance, due interrupts are taken, a stop signal is seen) and a
// stop the runtime asks for ends the call where it is. A call that would keep
// the guest busy longer than any real use does (16 seconds of guest time, or
// 2^25 iterations of a loop that charges nothing per step) ends there too,
// and the first such call is named: the run goes on, the guest with what it
// asked for half done.
class Work {
  public:
    explicit Work(uint32_t number) : number_(number) {}
    // A copy would carry the same owed cycles and charge them a second time.
    Work(const Work&) = delete;
    Work& operator=(const Work&) = delete;

    // One iteration that takes `cycles`; false when the call ends here.
    bool step(uint64_t cycles) {
        owed_ += cycles;
        spent_ += cycles;
        // The mask test works because kCheckEvery is a power of two; checkpoints fall on
        // iterations 4096, 8192 and so on.
        if ((++iterations_ & (kCheckEvery - 1)) != 0) return true;
        return checkpoint();
    }
    // Charged so far; the call's own total less this is still to charge.
    uint64_t charged() const { return spent_ - owed_; }

  private:
    static constexpr uint64_t kCheckEvery = 4096;
    static constexpr uint64_t kGiveUpCycles = uint64_t{1} << 28;
    static constexpr uint64_t kGiveUpIterations = uint64_t{1} << 25;

    bool checkpoint() {
        // Charging comes before the stop test, since the tick is what lets a stop signal be
        // noticed. Less than a frame stays owed and is left for a later checkpoint or for the
        // dispatcher.
        if (owed_ >= corvane::kFrameCycles) {
            charge(owed_);
            owed_ = 0;
        }
        if (corvane::runtime_guest_should_stop()) return false;
        if (spent_ < kGiveUpCycles && iterations_ < kGiveUpIterations) return true;
        static bool s_named = false;
        if (!s_named) {
            s_named = true;
            std::fprintf(stderr,
                         "bios_hle: SWI 0x%02X ended after %llu steps (%llu cycles) of what the "
                         "guest asked for (pc=0x%08X)\n",
                         number_, static_cast<unsigned long long>(iterations_),
                         static_cast<unsigned long long>(spent_), g_cpu.R[15]);
        }
        return false;
    }

    uint32_t number_;
    uint64_t iterations_ = 0;
    uint64_t spent_ = 0;
    // The part of spent_ not yet ticked, so it cannot exceed spent_ and charged() cannot go below
    // zero.
    uint64_t owed_ = 0;
};

// ---- Arithmetic ----------------------------------------------------------

uint32_t division_cycles(uint32_t n, uint32_t d) {
    if (n == 0) return 24;
    // k is how many more significant bits n has than d, at least 1. For 100 / 7 that is 7 - 3 = 4,
    // giving 13 * 4 + 11 = 63 cycles.
    int k = std::countl_zero(d) - std::countl_zero(n);
    if (k < 1) k = 1;
    return 13u * static_cast<uint32_t>(k) + 11u;
}

// Leaves the quotient in R0, the remainder in R1 and the quotient's magnitude in R3. Division
// truncates toward zero: -7 / 2 gives -3, -1 and 3.
uint64_t divide(uint32_t n_bits, uint32_t d_bits) {
    const int32_t n = static_cast<int32_t>(n_bits);
    const int32_t d = static_cast<int32_t>(d_bits);
    // A native division by zero would trap. The guest gets 1 or -1 by the sign of n, with n itself
    // as the remainder; zero counts as positive.
    if (d == 0) {
        R(0) = n < 0 ? 0xFFFFFFFFu : 1u;
        R(1) = n_bits;
        R(3) = 1;
        return n < 0 ? 427 : division_cycles(n_bits, 0);
    }
    // This quotient, 2^31, does not fit in 32 signed bits and the native division would be
    // undefined.
    if (d == -1 && n == INT32_MIN) {
        R(0) = 0x80000000u;
        R(1) = 0;
        R(3) = 0x80000000u;
        return 24;
    }
    const int32_t q = n / d;
    R(0) = static_cast<uint32_t>(q);
    R(1) = static_cast<uint32_t>(n % d);
    // Negating as unsigned also covers INT32_MIN / 1, whose magnitude 0x80000000 has no signed
    // form.
    R(3) = q < 0 ? 0u - static_cast<uint32_t>(q) : static_cast<uint32_t>(q);
    return division_cycles(n_bits, d_bits);
}

// Integer Newton iteration from above. For x = 100 the halving loop ends with y = 16; the steps
// then give 11 and 10, and the next 10 is no smaller, so 10 is the root rounded down. The cycle
// count follows the same steps, so changing the iteration changes the timing too.
uint64_t square_root(uint32_t x) {
    if (x == 0) {
        R(0) = 0;
        return 53;
    }
    uint64_t cycles = 15;
    uint32_t y = 1;
    if (x != 1) {
        uint32_t g = x;
        do {
            g >>= 1;
            y <<= 1;
            cycles += 6;
        } while (y < g);
    }
    for (;;) {
        cycles += 6;
        // The divisor is aligned by testing 2e against x: a doubling that
        // lands exactly on x ends the alignment without a further test.
        uint64_t e = y;
        uint32_t doublings = 0;
        for (;;) {
            cycles += 5;
            const uint64_t twice = e << 1;
            if (twice <= x) {
                e = twice;
                ++doublings;
            }
            if (twice >= x) break;
        }
        cycles += 8u * (doublings + 1);  // one shift-and-subtract step per bit from e down to y
        const uint32_t next = static_cast<uint32_t>((uint64_t{y} + x / y) >> 1);
        // y must strictly fall on each round; the first value that does not ends the loop, which
        // guarantees that it finishes.
        if (next >= y) break;
        y = next;
    }
    R(0) = y;
    return cycles;
}

// Cycles of a multiply by the BIOS's operand: fewer when the top bits are a
// sign run.
uint32_t multiply_timing(uint32_t v) {
    if ((v >> 8) == 0 || (v >> 8) == 0xFFFFFFu) return 1;
    if ((v >> 16) == 0 || (v >> 16) == 0xFFFFu) return 2;
    if ((v >> 24) == 0 || (v >> 24) == 0xFFu) return 3;
    return 4;
}

// Multiplying as unsigned keeps the low 32 bits, as the guest's multiply does; signed overflow
// would be undefined.
int32_t wrap_mul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

struct ArcTan {
    int32_t angle;  // sign-extended from 16 bits
    int32_t t;
    int32_t p;
    uint32_t cycles;
};

// Takes a tangent with 14 fraction bits (0x4000 is 1.0) and returns an angle in which 0x10000 is a
// full turn. The polynomial in t = -(a * a >> 14) is evaluated by Horner's rule, with p as the
// running value. For a = 0x4000, t is -0x4000, p ends at 0x8000 and the angle is 0x2000, an eighth
// of a turn.
ArcTan arctan(int32_t a) {
    static constexpr int32_t kCoefficients[] = {0x390,  0x91C,  0xFB6, 0x16AA,
                                                0x2081, 0x3651, 0xA2F9};
    const int32_t q = wrap_mul(a, a);
    ArcTan r{0, 0, 0xA9, 37};
    // A square below 256 leaves t at 0; one that wrapped to a negative number takes this branch as
    // well.
    if (q < 256) {
        r.cycles += 1;
    } else {
        r.cycles += multiply_timing(static_cast<uint32_t>(q));
        r.t = -(q >> 14);
    }
    for (int32_t c : kCoefficients) {
        const int32_t product = wrap_mul(r.t, r.p);
        r.cycles += multiply_timing(static_cast<uint32_t>(product));
        r.p = (product >> 14) + c;
    }
    // The cut to 16 bits and the sign extension are part of the result: a negative tangent gives a
    // negative angle.
    r.angle = static_cast<int16_t>(static_cast<uint32_t>(wrap_mul(a, r.p) >> 16));
    return r;
}

uint64_t arctan_swi() {
    const ArcTan r = arctan(static_cast<int32_t>(R(0)));
    // The last t and p go back to the guest too, in R1 and R3, along with the angle.
    R(0) = static_cast<uint32_t>(r.angle);
    R(1) = static_cast<uint32_t>(r.t);
    R(3) = static_cast<uint32_t>(r.p);
    return r.cycles;
}

// (v << 14) / w in signed 32 bits, truncated.
int32_t ratio(int32_t v, int32_t w) {
    // Shifting as unsigned lets large values wrap. ratio(1, 2) is 16384 / 2 = 0x2000, one half.
    // The caller must not pass w = 0; vector_angle deals with both axes beforehand.
    const int32_t scaled = static_cast<int32_t>(static_cast<uint32_t>(v) << 14);
    // Keeps INT32_MIN / -1 away from the native division, where it would overflow.
    if (w == -1) return static_cast<int32_t>(0u - static_cast<uint32_t>(scaled));
    return scaled / w;
}

// Turns the vector (R0, R1) into an angle from 0 to 0xFFFF. Each branch divides the component of
// smaller magnitude by the larger, so the tangent stays within 1.0, and then adds the base angle
// of its sector. For (-1, 1) ratio gives -0x4000, arctan -0x2000, and adding 0x8000 makes 0x6000,
// or 135 degrees.
uint64_t vector_angle() {
    const int32_t x = static_cast<int32_t>(R(0));
    const int32_t y = static_cast<int32_t>(R(1));
    R(3) = 0x170;
    // The axes are answered directly, which also spares ratio a zero divisor. (0, 0) gives 0, and
    // R1 keeps its input on these paths.
    if (y == 0) {
        R(0) = x >= 0 ? 0u : 0x8000u;
        return 11;
    }
    if (x == 0) {
        R(0) = y > 0 ? 0x4000u : 0xC000u;
        return 11;
    }
    // Widened so that negating the most negative input compares sensibly.
    const int64_t wx = x, wy = y;
    ArcTan r;
    int32_t angle;
    if (y > 0) {
        if (x > 0) {
            if (wx >= wy) {
                r = arctan(ratio(y, x));
                angle = r.angle;
            } else {
                r = arctan(ratio(x, y));
                angle = 0x4000 - r.angle;
            }
        } else if (-wx < wy) {
            r = arctan(ratio(x, y));
            angle = 0x4000 - r.angle;
        } else {
            r = arctan(ratio(y, x));
            angle = r.angle + 0x8000;
        }
    } else if (x < 0) {
        if (wx < wy) {
            r = arctan(ratio(y, x));
            angle = r.angle + 0x8000;
        } else {
            r = arctan(ratio(x, y));
            angle = 0xC000 - r.angle;
        }
    } else if (wx < -wy) {
        r = arctan(ratio(x, y));
        angle = 0xC000 - r.angle;
    } else {
        r = arctan(ratio(y, x));
        angle = r.angle;
    }
    // The mask folds negative angles into the circle: for (1, -1) the -0x2000 becomes 0xE000.
    R(0) = static_cast<uint32_t>(angle) & 0xFFFFu;
    R(1) = static_cast<uint32_t>(r.t);
    return r.cycles;
}

// ---- Memory set-up ---------------------------------------------------------

uint64_t copy_or_fill(Work& work, bool always_words) {
    const uint32_t control = R(2);
    const uint32_t count = control & 0x1FFFFFu;
    const bool words = always_words || (control & (1u << 26)) != 0;
    const bool fill = (control & (1u << 24)) != 0;
    const uint32_t unit = words ? 4 : 2;
    uint32_t src = R(0), dst = R(1);
    uint32_t done = 0;
    while (done < count) {
        if (words)
            bus_write_u32(dst, bus_read_u32(src));
        else
            bus_write_u16(dst, bus_read_u16(src));
        dst += unit;
        // In fill mode the source address stands still and is read again for each unit.
        if (!fill) src += unit;
        ++done;
        if (!work.step(2)) break;
    }
    // Counts the units really moved, so a call that ended early is not billed for the remainder.
    return 2ull * done + 10;
}

struct AffineMatrix {
    float pa, pb, pc, pd;
};

// Scales are signed with 8 fraction bits, so 0x100 is 1.0. Only the upper byte of the angle
// counts, 256 steps to the turn: 0x4000 gives 64 / 128 * pi, a quarter turn.
AffineMatrix rotation_scale(uint32_t scale_x, uint32_t scale_y, uint32_t angle) {
    const float theta =
        static_cast<float>((angle >> 8) & 0xFF) / 128.0f * std::numbers::pi_v<float>;
    const float sin_t = std::sin(theta);
    const float cos_t = std::cos(theta);
    const float sx = static_cast<float>(static_cast<int16_t>(scale_x)) / 256.0f;
    const float sy = static_cast<float>(static_cast<int16_t>(scale_y)) / 256.0f;
    return {sx * cos_t, -sx * sin_t, sy * sin_t, sy * cos_t};
}

// Truncation toward zero, wrapped to 32 bits as the fixed-point registers
// would; every value reaching here is finite and far inside 64 bits.
uint32_t truncate(float v) {
    return static_cast<uint32_t>(static_cast<int64_t>(v));
}

uint64_t background_affine(Work& work) {
    const int32_t count = static_cast<int32_t>(R(2));
    // The count is signed here, so a negative one does nothing, whereas sprite_affine takes its
    // count as unsigned.
    if (count <= 0) return 10;
    uint32_t src = R(0), dst = R(1);
    int32_t done = 0;
    for (; done < count; src += 20, dst += 16) {
        const int32_t centre_x = static_cast<int32_t>(bus_read_u32(src));
        const int32_t centre_y = static_cast<int32_t>(bus_read_u32(src + 4));
        const float display_x = static_cast<int16_t>(bus_read_u16(src + 8));
        const float display_y = static_cast<int16_t>(bus_read_u16(src + 10));
        const AffineMatrix m =
            rotation_scale(bus_read_u16(src + 12), bus_read_u16(src + 14), bus_read_u16(src + 16));
        bus_write_u16(dst, truncate(m.pa * 256.0f));
        bus_write_u16(dst + 2, truncate(m.pb * 256.0f));
        bus_write_u16(dst + 4, truncate(m.pc * 256.0f));
        bus_write_u16(dst + 6, truncate(m.pd * 256.0f));
        // The start point is the centre minus the matrix applied to the display position. With an
        // identity matrix, centre 0x8000 (128.0) and display 120 it is 8.0, stored as 0x800.
        // Regrouping the terms could change the float rounding.
        const float start_x =
            static_cast<float>(centre_x) / 256.0f - (display_x * m.pa + display_y * m.pb);
        const float start_y =
            static_cast<float>(centre_y) / 256.0f - (display_x * m.pc + display_y * m.pd);
        bus_write_u32(dst + 8, truncate(start_x * 256.0f));
        bus_write_u32(dst + 12, truncate(start_y * 256.0f));
        ++done;
        if (!work.step(60)) break;
    }
    return 60ull * static_cast<uint32_t>(done) + 10;
}

uint64_t sprite_affine(Work& work) {
    const uint32_t count = R(2), stride = R(3);
    uint32_t src = R(0), dst = R(1);
    uint32_t done = 0;
    // The stride is the distance in bytes between two matrix entries: 2 packs a matrix into 8
    // bytes, while 8 spreads it over 32, as the sprite attribute memory needs. Each input record
    // takes 8 bytes, of which the last two are not read.
    for (; done < count; src += 8, dst += 4 * stride) {
        const AffineMatrix m =
            rotation_scale(bus_read_u16(src), bus_read_u16(src + 2), bus_read_u16(src + 4));
        bus_write_u16(dst, truncate(m.pa * 256.0f));
        bus_write_u16(dst + stride, truncate(m.pb * 256.0f));
        bus_write_u16(dst + 2 * stride, truncate(m.pc * 256.0f));
        bus_write_u16(dst + 3 * stride, truncate(m.pd * 256.0f));
        ++done;
        if (!work.step(40)) break;
    }
    return 40ull * done + 10;
}

void unpack_bits(Work& work) {
    const uint32_t info = R(2);
    const uint32_t length = bus_read_u16(info);
    const uint32_t src_width = bus_read_u8(info + 2);
    const uint32_t dst_width = bus_read_u8(info + 3);
    const uint32_t offset = bus_read_u32(info + 4);
    // Widths must be powers of two so that source units divide a byte evenly and `bit` lands
    // exactly on 32. Other widths end the call with registers and memory untouched.
    const bool src_ok = src_width != 0 && src_width <= 8 && std::has_single_bit(src_width);
    const bool dst_ok = dst_width != 0 && dst_width <= 32 && std::has_single_bit(dst_width);
    if (!src_ok || !dst_ok) return;
    const uint32_t add = offset & 0x7FFFFFFFu;
    // Bit 31 of the offset says whether zero units get the offset as well; the lower 31 bits are
    // the value added.
    const bool offset_zero = (offset >> 31) != 0;
    const uint32_t mask = (1u << src_width) - 1;
    uint32_t src = R(0), dst = R(1);
    uint32_t word = 0, bit = 0;
    for (uint32_t i = 0; i < length && work.step(0); ++i) {
        const uint32_t byte = bus_read_u8(src++);
        // Units are taken from the low bits up. Expanding 1 bit to 4 with offset 1, byte 0x05
        // yields units 2, 0, 2 and five zeros, which is the word 0x00000202.
        for (uint32_t shift = 0; shift < 8; shift += src_width) {
            uint32_t unit = (byte >> shift) & mask;
            if (unit != 0 || offset_zero) unit += add;
            word |= unit << bit;  // not cut to the destination width
            bit += dst_width;
            // Memory is written in full words only, so units short of a word at the end of the
            // input are not stored.
            if (bit == 32) {
                bus_write_u32(dst, word);
                dst += 4;
                word = 0;
                bit = 0;
            }
        }
    }
    R(0) = src;
    R(1) = dst;
}

// ---- Decompression -----------------------------------------------------------

// Writes decompressed bytes one at a time.
struct ByteSink {
    uint32_t dst;
    void put(uint32_t byte) { bus_write_u8(dst++, byte); }
};

// Pairs decompressed bytes into halfwords for memory that ignores byte
// writes: each byte landing on an odd address completes a halfword write.
struct HalfwordSink {
    uint32_t dst;
    // The byte for the even address waits here; it is not in memory until its partner arrives.
    uint32_t low = 0;
    void put(uint32_t byte) {
        if (dst & 1)
            bus_write_u16(dst - 1, low | byte << 8);
        else
            low = byte;
        ++dst;
    }
};

uint64_t lz77_bytes(Work& work) {
    const uint32_t header = bus_read_u32(R(0));
    // The size sits above the low header byte. It is signed because the last back reference is
    // written at full length and may take the count below zero.
    int64_t remaining = header >> 8;
    uint32_t src = R(0) + 4;
    ByteSink out{R(1)};
    uint64_t cycles = 20;
    while (remaining > 0) {
        const uint32_t flags = bus_read_u8(src++);
        cycles += 14;
        for (uint32_t block = 0; block < 8 && remaining > 0; ++block) {
            // Flag bits are used from the top down: 1 is a back reference, 0 a literal byte.
            if (flags & (0x80u >> block)) {
                const uint32_t b0 = bus_read_u8(src++);
                const uint32_t b1 = bus_read_u8(src++);
                const uint32_t length = (b0 >> 4) + 3;
                const uint32_t back = (((b0 & 0xF) << 8) | b1) + 1;
                // The copy must go byte by byte because source and target may overlap. After "AB",
                // b0 = 0x30 and b1 = 0x01 mean length 6 at distance 2, which writes "ABABAB".
                for (uint32_t j = 0; j < length; ++j) out.put(bus_read_u8(out.dst - back));
                remaining -= length;
                cycles += 62 + 10 * (length - 3);
                // The same amount goes to `cycles` and to step. The costs of header and flag bytes
                // are only in `cycles`, so the total stays at or above what was charged.
                if (!work.step(62 + 10 * (length - 3))) remaining = 0;
            } else {
                out.put(bus_read_u8(src++));
                --remaining;
                cycles += 32;
                if (!work.step(32)) remaining = 0;
            }
        }
    }
    R(0) = src;
    R(1) = out.dst;
    R(3) = 0;
    return cycles;
}

uint64_t lz77_halfwords(Work& work) {
    const uint32_t header = bus_read_u32(R(0));
    uint32_t remaining = header >> 8;
    uint32_t src = R(0) + 4;
    HalfwordSink out{R(1)};
    // The first flag byte is read before the size is looked at, so even an empty stream advances
    // the source by five bytes. Its 14 cycles are already in the 34.
    uint32_t flags = bus_read_u8(src++);
    uint64_t cycles = 34;
    for (bool first = true; remaining > 0; first = false) {
        if (!first) {
            flags = bus_read_u8(src++);
            cycles += 14;
        }
        for (uint32_t block = 0; block < 8 && remaining > 0; ++block) {
            if (flags & (0x80u >> block)) {
                const uint32_t b0 = bus_read_u8(src++);
                const uint32_t b1 = bus_read_u8(src++);
                const uint32_t length = (b0 >> 4) + 3;
                const uint32_t back = (((b0 & 0xF) << 8) | b1) + 1;
                // A copy is cut off at the size here, so the unsigned count ends at exactly 0. At
                // distance 1 from an odd address the byte wanted is still held in `low`, so
                // streams for this call need a distance of at least 2.
                for (uint32_t j = 0; j < length && remaining > 0; ++j, --remaining)
                    out.put(bus_read_u8(out.dst - back));
                cycles += 74 + 14 * (length - 3);
                if (!work.step(74 + 14 * (length - 3))) remaining = 0;
            } else {
                out.put(bus_read_u8(src++));
                --remaining;
                cycles += 32;
                if (!work.step(32)) remaining = 0;
            }
        }
    }
    R(0) = src;
    R(1) = out.dst;
    R(3) = 0;
    return cycles;
}

void huffman(Work& work) {
    const uint32_t base = R(0) & ~3u;
    const uint32_t header = bus_read_u32(base);
    uint32_t width = header & 0xF;
    // A width field of 0 is taken as 8 bits; widths other than 2, 4 and 8 end the call with
    // nothing written.
    if (width == 0) width = 8;
    if (width != 2 && width != 4 && width != 8) return;
    int64_t remaining = header >> 8;
    const uint32_t root = base + 5;
    // The byte at base + 4 gives the tree's size as (n + 1) * 2 bytes, itself included. With n = 3
    // the tree ends at base + 11 and the stream starts at base + 12.
    uint32_t src = base + 6 + 2 * bus_read_u8(base + 4);
    uint32_t dst = R(1);
    const uint32_t mask = (1u << width) - 1;
    uint32_t node_at = root;
    uint32_t node = bus_read_u8(root);
    uint32_t word = 0, bit = 0;
    while (remaining > 0) {
        const uint32_t stream = bus_read_u32(src);
        src += 4;
        for (int i = 31; i >= 0 && remaining > 0; --i) {
            if (!work.step(0)) {
                // The break leaves only the inner loop; clearing the count ends the outer one as
                // well.
                remaining = 0;
                break;
            }
            const uint32_t right = (stream >> i) & 1;
            // A node's low six bits give the distance to its pair of children. From a node at
            // 0x105 with distance 0 they are at 0x106 and 0x107, chosen by the stream bit.
            const uint32_t child = (node_at & ~1u) + 2 * (node & 0x3F) + 2 + right;
            // Bit 7 marks the left child and bit 6 the right one as a data byte. After such a leaf
            // the walk starts over at the root.
            if (node & (right ? 0x40u : 0x80u)) {
                word |= (bus_read_u8(child) & mask) << bit;
                bit += width;
                if (bit == 32) {
                    bus_write_u32(dst, word);
                    dst += 4;
                    // The count falls by whole words, so a size of 6 goes to 2 and then -2, and
                    // two words are written.
                    remaining -= 4;
                    word = 0;
                    bit = 0;
                }
                node_at = root;
            } else {
                node_at = child;
            }
            node = bus_read_u8(node_at);
        }
    }
    R(0) = src;
    R(1) = dst;
}

template <typename Sink>
void run_length(Work& work) {
    const uint32_t size = bus_read_u32(R(0) & ~3u) >> 8;
    uint32_t src = R(0) + 4;
    Sink out{R(1)};
    uint32_t written = 0;
    while (written < size) {
        if (!work.step(0)) {
            // Ended early: the padding belongs to a stream that was finished.
            R(0) = src;
            R(1) = out.dst;
            return;
        }
        const uint32_t flag = bus_read_u8(src++);
        // The top bit selects a run: 0x82 repeats the next byte 2 + 3 = 5 times, while 0x02 copies
        // 2 + 1 = 3 literal bytes. Both are cut at `size`.
        if (flag & 0x80) {
            const uint32_t byte = bus_read_u8(src++);
            for (uint32_t j = (flag & 0x7F) + 3; j > 0 && written < size; --j, ++written)
                out.put(byte);
        } else {
            for (uint32_t j = (flag & 0x7F) + 1; j > 0 && written < size; --j, ++written)
                out.put(bus_read_u8(src++));
        }
    }
    // The output is padded with zeros to a multiple of four: 5 bytes end at offset 8.
    const uint32_t end = R(1) + ((size + 3) & ~3u);
    if constexpr (std::is_same_v<Sink, ByteSink>) {
        while (out.dst != end) out.put(0);
    } else {
        for (uint32_t at = (out.dst + 1) & ~1u; at < end; at += 2) bus_write_u16(at, 0);
    }
    R(0) = src;
    R(1) = end;
}

void unfilter_bytes(Work& work) {
    const uint32_t base = R(0) & ~3u;
    const uint32_t size = bus_read_u32(base) >> 8;
    const uint32_t src = base + 4, dst = R(1);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < size && work.step(0); ++i) {
        // Each input byte is a difference to the previous output: 10, 5, 255 become 10, 15, 14.
        // The sum may grow freely, as only its low eight bits are stored.
        sum += bus_read_u8(src + i);
        bus_write_u8(dst + i, sum & 0xFF);
    }
    R(0) = src + size;
    R(1) = dst + size;
}

void unfilter_byte_pairs(Work& work) {
    const uint32_t base = R(0) & ~3u;
    // The size is rounded up to whole pairs, so 5 bytes are handled as 3 pairs. Storing halfwords
    // serves memory that ignores byte writes.
    const uint32_t pairs = ((bus_read_u32(base) >> 8) + 1) / 2;
    const uint32_t src = base + 4, dst = R(1);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < pairs && work.step(0); ++i) {
        sum = (sum + bus_read_u8(src + 2 * i)) & 0xFF;
        const uint32_t low = sum;
        sum = (sum + bus_read_u8(src + 2 * i + 1)) & 0xFF;
        bus_write_u16(dst + 2 * i, low | sum << 8);
    }
    R(0) = src + 2 * pairs;
    R(1) = dst + 2 * pairs;
}

void unfilter_halfwords(Work& work) {
    const uint32_t base = R(0) & ~3u;
    const uint32_t halfwords = ((bus_read_u32(base) >> 8) + 1) / 2;
    const uint32_t src = base + 4, dst = R(1);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < halfwords && work.step(0); ++i) {
        // Differences are 16 bits wide here, so carries cross the byte border: 0x00FF plus 1 is
        // 0x0100.
        sum = (sum + bus_read_u16(src + 2 * i)) & 0xFFFF;
        bus_write_u16(dst + 2 * i, sum);
    }
    R(0) = src + 2 * halfwords;
    R(1) = dst + 2 * halfwords;
}

// ---- Sound -----------------------------------------------------------------

// Truncation to unsigned; a quotient past the range saturates rather than
// leaving the result to an undefined conversion.
uint32_t truncate_unsigned(float v) {
    // Written as a negated comparison so that NaN gives 0 too.
    if (!(v >= 0.0f)) return 0;
    if (v >= 4294967296.0f) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(v);
}

void midi_key_to_frequency() {
    const float wave_frequency = static_cast<float>(bus_read_u32(R(0) + 4));
    // Each 12 keys are an octave, with R2 adding 256ths of a key. Key 180 returns the wave's
    // frequency unchanged, 168 half of it, and 60 a 1024th.
    const float exponent =
        (180.0f - static_cast<float>(R(1)) - static_cast<float>(R(2)) / 256.0f) / 12.0f;
    R(0) = truncate_unsigned(wave_frequency / std::exp2(exponent));
}

}  // namespace

void bios_hle_set_mode(BiosHleMode mode) {
    g_mode = mode;
    g_bios_hle_hook = mode == BiosHleMode::Hle ? &bios_hle_dispatch : nullptr;
}

BiosHleMode bios_hle_mode() {
    return g_mode;
}

const char* bios_hle_mode_name(BiosHleMode mode) {
    switch (mode) {
        case BiosHleMode::Lle:
            return "LLE (recompiled BIOS)";
        case BiosHleMode::Hle:
            return "HLE (with LLE fallback)";
    }
    return "unknown";
}

void bios_hle_boot_skip(uint32_t entry) {
    for (int i = 0; i <= 12; ++i) g_cpu.R[i] = 0;
    // System mode uses the user stack, so R13 and bank 0 must agree. Banks 2 and 3 receive the
    // usual stack tops for interrupt and supervisor mode.
    g_cpu.R[13] = 0x03007F00u;
    g_cpu.R[14] = 0;
    g_cpu.R[15] = entry;
    // 0x1F is system mode in ARM state with interrupts enabled.
    g_cpu.cpsr = 0x1F;
    g_cpu.banked_sp[0] = 0x03007F00u;
    g_cpu.banked_sp[2] = 0x03007FA0u;
    g_cpu.banked_sp[3] = 0x03007FE0u;
    g_cpu.banked_lr[2] = 0;
    g_cpu.banked_lr[3] = 0;
    // The BIOS takes the address of the game's interrupt handler from this word; zero means none
    // is set yet.
    bus_write_u32(0x03007FFCu, 0);
}

int bios_hle_dispatch(uint32_t number, uint32_t /*comment_low*/) {
    // The flat cost for routines that return no cycle count of their own.
    uint64_t cycles = 45;
    Work work(number);
    switch (number) {
        case 6:
            cycles = divide(R(0), R(1));
            break;
        case 7:
            // The same division with its operands swapped: the denominator comes in R0.
            cycles = divide(R(1), R(0));
            break;
        case 8:
            cycles = square_root(R(0));
            break;
        case 9:
            cycles = arctan_swi();
            break;
        case 10:
            cycles = vector_angle();
            break;
        case 11:
            cycles = copy_or_fill(work, false);
            break;
        case 12:
            cycles = copy_or_fill(work, true);
            break;
        case 13:
            R(0) = 0xBAAE187Fu;
            R(1) = 1;
            R(3) = 0x4000;
            break;
        case 14:
            cycles = background_affine(work);
            break;
        case 15:
            cycles = sprite_affine(work);
            break;
        case 16:
            unpack_bits(work);
            break;
        case 17:
            cycles = lz77_bytes(work);
            break;
        case 18:
            cycles = lz77_halfwords(work);
            break;
        case 19:
            huffman(work);
            break;
        case 20:
            run_length<ByteSink>(work);
            break;
        case 21:
            run_length<HalfwordSink>(work);
            break;
        case 22:
            unfilter_bytes(work);
            break;
        case 23:
            unfilter_byte_pairs(work);
            break;
        case 24:
            unfilter_halfwords(work);
            break;
        case 25:
            bus_write_u16(0x04000088u, R(0) != 0 ? 0x200u : 0u);
            break;
        case 31:
            midi_key_to_frequency();
            break;
        default:
            // Nothing has been changed or charged at this point, so the caller can still handle
            // the call another way.
            return 0;
    }
    // Results are in the registers before this tick, which may run interrupt handlers. If a call
    // came to 1,000,000 cycles and checkpoints charged 900,000, only 100,000 are left to tick.
    charge(cycles - work.charged());
    return 1;
}

}  // namespace gba
