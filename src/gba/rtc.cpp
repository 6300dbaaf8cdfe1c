/*
 * Emulates a serial clock chip on three pins. gpio_write finds the edges and passes bits to
 * clock_bit, which first gathers a command and then moves the register's bytes through a shared
 * buffer; a write takes effect once its last byte is complete. Time is a source count of seconds
 * plus an offset, and setting the clock changes the offset alone. The source is emulated cycles, a
 * fixed epoch or the host clock, with the boot time seeded once. Snapshots store the resulting
 * time as one number.
 */
#include "gba/rtc.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/env_switch.h"
#include "gba/cartridge_scan.h"

namespace gba {

namespace {

class SystemHostClock final : public RtcHostClock {
  public:
    std::int64_t local_seconds() const override {
        const std::time_t t = std::time(nullptr);
        std::tm lt{};
        localtime_r(&t, &lt);
        // Adding the zone's distance from UTC yields local wall time as a plain count, so the
        // civil conversion needs no zone.
        return static_cast<std::int64_t>(t) + lt.tm_gmtoff;
    }
    std::int64_t monotonic_seconds() const override {
        // This clock does not jump when the host's date is set, so the guest's elapsed time stays
        // steady.
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return ts.tv_sec;
    }
};

// Years 0000 to 9999: keeps loaded times far from overflow and inside what a
// civil date can show.
constexpr std::int64_t kMinSeconds = -62167219200;
constexpr std::int64_t kMaxSeconds = 253402300799;

// Plain division rounds toward zero; this rounds down, so second -1 falls on day -1 and not on day
// 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Days since 1970-01-01 of a proleptic Gregorian date; days past the month's
// end carry into the next month.
std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) {
    // Years count from March here, which puts the leap day last; January and February belong to
    // the year before.
    y -= m <= 2;
    const std::int64_t era = floor_div(y, 400);
    const std::int64_t yoe = y - era * 400;
    // The fraction gives the days before a month counted from March: April is 1, and (153 + 2) / 5
    // = 31.
    const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 146097 days make 400 years, and 719468 days lie between 0000-03-01 and 1970-01-01.
    return era * 146097 + doe - 719468;
}

std::uint8_t to_bcd(unsigned v) {
    return static_cast<std::uint8_t>(((v / 10) % 10) << 4 | (v % 10));
}
// Digits above 9 count with their plain value, as the chip does.
unsigned from_bcd(std::uint8_t b) {
    // 0x59 gives 59, and 0x1F gives 10 + 15 = 25, so callers must limit the result themselves.
    return (b >> 4) * 10u + (b & 0xFu);
}

std::uint8_t reverse_bits(std::uint8_t b) {
    std::uint8_t r = 0;
    for (int i = 0; i < 8; ++i) r = static_cast<std::uint8_t>(r | (((b >> i) & 1) << (7 - i)));
    return r;
}

}  // namespace

const RtcHostClock& system_rtc_host_clock() {
    static const SystemHostClock clock;
    return clock;
}

GbaRtc::GbaRtc() : host_(&system_rtc_host_clock()) {
    if (const char* e = corvane::env::value("QUARL_RTC_EPOCH")) {
        char* end = nullptr;
        const long long v = std::strtoll(e, &end, 10);
        // Text without a leading number leaves the epoch unset; anything after the digits is
        // ignored.
        if (end != e) {
            epoch_set = true;
            epoch = std::clamp<std::int64_t>(v, kMinSeconds, kMaxSeconds);
        }
    }
    trace = corvane::env::on_when_set("QUARL_TRACE_RTC");
}

// Each call starts from inactive, so a null image, the off switch or an image without the clock
// signature leaves the chip disabled.
void GbaRtc::configure(const std::uint8_t* image, std::uint64_t len, const CartridgeScan* scan) {
    active = false;
    if (corvane::env::on_when_set("QUARL_RTC_OFF") || !image) return;
    const bool tagged = scan && (scan->searched & kSearchClockSignature)
                            ? scan->clock_signature
                            : scan_cartridge(image, len, kSearchClockSignature).clock_signature;
    if (!tagged) return;
    active = true;
    seed_boot_time();
}

void GbaRtc::seed_boot_time() {
    // A time already set by an earlier seeding, the emulated clock or a snapshot must survive a
    // later configure.
    if (seeded) return;
    base_seconds = epoch_set ? epoch : host_->local_seconds();
    steady_base = host_->monotonic_seconds();
    offset = 0;
    // Clears bit 7 and keeps the other control bits, among them the 24-hour bit 0x40.
    control &= 0x7F;
    seeded = true;
}

std::int64_t GbaRtc::source_seconds() const {
    // The shift divides by 16777216, the console's cycles per second: 33554432 cycles add 2
    // seconds.
    if (emulated) return static_cast<std::int64_t>(emulated_cycles >> 24) + base_seconds;
    // With a fixed epoch the seeded clock stands still at its base; otherwise the monotonic time
    // since seeding is added.
    if (seeded) return base_seconds + (epoch_set ? 0 : host_->monotonic_seconds() - steady_base);
    return epoch_set ? epoch : host_->local_seconds();
}

std::int64_t GbaRtc::current_seconds() const {
    return source_seconds() + offset;
}

GbaRtc::Civil GbaRtc::now() const {
    return civil_from_seconds(current_seconds());
}

GbaRtc::Civil GbaRtc::host_now() const {
    return civil_from_seconds(epoch_set ? epoch : host_->local_seconds());
}

std::int64_t GbaRtc::linear_seconds(const Civil& c) const {
    // The month formula needs 1 to 12. The day is not limited, so February 31 carries into March.
    const unsigned month = std::clamp<unsigned>(c.month, 1, 12);
    return days_from_civil(c.year, month, c.day) * 86400 + c.hour * 3600 + c.minute * 60 + c.second;
}

GbaRtc::Civil GbaRtc::civil_from_seconds(std::int64_t seconds) const {
    // The limit keeps the year within 0000 to 9999 even when an offset pushes the time beyond it.
    seconds = std::clamp(seconds, kMinSeconds, kMaxSeconds);
    const std::int64_t days = floor_div(seconds, 86400);
    const std::int64_t secs = seconds - days * 86400;
    const std::int64_t z = days + 719468;
    const std::int64_t era = floor_div(z, 146097);
    const std::int64_t doe = z - era * 146097;
    // Takes out the leap days before dividing, so a leap day stays in its own year: day 1460 gives
    // 1459 / 365 = 3, where a plain division would give 4.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const unsigned d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    // Month 0 is March, so 10 and 11 become January and February, for which the year below gains
    // 1.
    const unsigned m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    Civil c;
    c.year = static_cast<std::int32_t>(yoe + era * 400 + (m <= 2));
    c.month = static_cast<std::uint8_t>(m);
    c.day = static_cast<std::uint8_t>(d);
    // Day 0 was a Thursday, 4 when Sunday is 0. The added 7 handles days before 1970: day -5 gives
    // -1, then 6, a Saturday.
    c.weekday = static_cast<std::uint8_t>(((days + 4) % 7 + 7) % 7);
    c.hour = static_cast<std::uint8_t>(secs / 3600);
    c.minute = static_cast<std::uint8_t>(secs / 60 % 60);
    c.second = static_cast<std::uint8_t>(secs % 60);
    return c;
}

void GbaRtc::set_offset_from(const Civil& target) {
    // Measured from the source and not from the current time, so the old offset does not count
    // twice: source 1000 and target 4600 give 3600.
    offset = linear_seconds(target) - source_seconds();
    if (trace)
        std::fprintf(stderr, "rtc: clock set to %04d-%02u-%02u %02u:%02u:%02u (offset %lld s)\n",
                     target.year, unsigned{target.month}, unsigned{target.day},
                     unsigned{target.hour}, unsigned{target.minute}, unsigned{target.second},
                     static_cast<long long>(offset));
}

// Control 0 also selects 12-hour mode, and without the offset the clock shows its source time
// again.
void GbaRtc::reset_clock() {
    control = 0;
    offset = 0;
}

// The base is the time at cycle 0, not at the given count. Marking the clock seeded keeps
// seed_boot_time from replacing that base.
void GbaRtc::set_emulated_clock(std::int64_t base, std::uint64_t cycles) {
    emulated = true;
    emulated_cycles = cycles;
    base_seconds = base;
    seeded = true;
    offset = 0;
}

void GbaRtc::advance_emulated_clock(std::uint32_t cycles) {
    if (emulated) emulated_cycles += cycles;
}

void GbaRtc::gpio_write(std::uint8_t pins) {
    const bool sck = pins & 1;
    const bool sio = (pins >> 1) & 1;
    const bool cs = (pins >> 2) & 1;
    // Dropping the select pin ends a transfer at once and discards an unfinished write; raising it
    // starts a new command.
    if (prev_cs && !cs) {
        state = kIdle;
    } else if (!prev_cs && cs) {
        state = kCommand;
        command = 0;
        bit_count = 0;
    }
    // A bit counts on the clock pin's rising edge while selected, so writing the same pins twice
    // does not clock it twice. The previous levels are therefore updated last.
    if (cs && !prev_sck && sck) clock_bit(sio);
    prev_sck = sck;
    prev_cs = cs;
}

void GbaRtc::clock_bit(bool sio) {
    switch (state) {
        case kCommand:
            // The first bit received ends up in bit 7, whichever order the sender used;
            // decode_command sorts that out.
            command = static_cast<std::uint8_t>((command << 1) | sio);
            if (++bit_count >= 8) decode_command();
            break;
        case kRead:
            // Clocks past the register's end change nothing, and the output pin keeps its last
            // bit.
            if (byte_index < length) {
                sio_out = (buffer[byte_index] >> bit_pos()) & 1;
                advance_byte(false);
            }
            break;
        case kWrite:
            if (byte_index < length) {
                const auto mask = static_cast<std::uint8_t>(1u << bit_pos());
                buffer[byte_index] = static_cast<std::uint8_t>(sio ? (buffer[byte_index] | mask)
                                                                   : (buffer[byte_index] & ~mask));
                advance_byte(true);
            }
            break;
        default:
            break;
    }
}

void GbaRtc::advance_byte(bool commit) {
    if (++bit_count < 8) return;
    bit_count = 0;
    ++byte_index;
    // Here byte_index has just reached length, which happens once per transfer, so a register is
    // never set from part of its bytes.
    if (commit && byte_index == length) commit_write();
}

void GbaRtc::decode_command() {
    // Registers without a case that loads them read as zeros instead of leftovers from the last
    // transfer.
    buffer.fill(0);
    bit_count = 0;
    byte_index = 0;
    // An upper nibble of 6 marks a command sent high bit first; others are reversed. 0x65 is
    // register 2, read; the same command sent low bit first arrives as 0xA6 and reverses to 0x65.
    command_msb_first = (command >> 4) == 0x6;
    const std::uint8_t cmd = command_msb_first ? command : reverse_bits(command);
    reg = (cmd >> 1) & 7;
    const bool read = cmd & 1;
    length = register_length(reg);
    switch (reg) {
        // The reset happens on the command itself, for reads and writes alike, without waiting for
        // data.
        case 0:
            reset_clock();
            break;
        case 1:
            if (read) buffer[0] = control;
            break;
        // The time is copied once here, so a second that passes during the transfer cannot mix old
        // and new digits.
        case 2:
            if (read) load_datetime();
            break;
        case 3:
            if (read) load_time();
            break;
        default:
            break;
    }
    state = read ? kRead : kWrite;
    if (trace)
        std::fprintf(stderr, "rtc: cmd reg=%u %s len=%zu %s\n", unsigned{reg},
                     read ? "read" : "write", static_cast<std::size_t>(length),
                     command_msb_first ? "msb" : "lsb");
}

// In 12-hour mode bit 7 marks the afternoon and hour 0 shows as 12: 0 gives 0x12, 12 gives 0x92
// and 15 gives 0x83.
std::uint8_t GbaRtc::hour_byte(std::uint8_t hour) const {
    if (control & 0x40) return to_bcd(hour);
    const unsigned h = hour % 12;
    const std::uint8_t b = h == 0 ? 0x12 : to_bcd(h);
    return static_cast<std::uint8_t>(hour >= 12 ? (b | 0x80) : b);
}

std::uint8_t GbaRtc::hour_from_byte(std::uint8_t b) const {
    // Two tens bits are kept, so the afternoon flag stays out of the number. 0x92 gives 12, then
    // 12 % 12 + 12 = 12; 0x83 gives 3 + 12 = 15.
    const unsigned v = std::min(((b >> 4) & 3u) * 10u + (b & 0xFu), 23u);
    if (control & 0x40) return static_cast<std::uint8_t>(v);
    return static_cast<std::uint8_t>(v % 12 + ((b & 0x80) ? 12 : 0));
}

// The date-time transfer ends with the three bytes of a time transfer.
void GbaRtc::put_time(const Civil& c, std::uint8_t* out) const {
    out[0] = hour_byte(c.hour);
    out[1] = to_bcd(c.minute);
    out[2] = to_bcd(c.second);
}

void GbaRtc::take_time(const std::uint8_t* in, Civil& c) const {
    c.hour = hour_from_byte(in[0]);
    // Invalid digits can decode to more than 59, which would otherwise carry into the next hour or
    // minute.
    c.minute = static_cast<std::uint8_t>(std::min(from_bcd(in[1]), 59u));
    c.second = static_cast<std::uint8_t>(std::min(from_bcd(in[2]), 59u));
}

void GbaRtc::load_datetime() {
    const Civil c = now();
    buffer[0] = to_bcd(static_cast<unsigned>(((c.year % 100) + 100) % 100));
    buffer[1] = to_bcd(c.month);
    buffer[2] = to_bcd(c.day);
    buffer[3] = c.weekday;
    put_time(c, &buffer[4]);
}

void GbaRtc::load_time() {
    put_time(now(), &buffer[0]);
}

void GbaRtc::commit_write() {
    switch (reg) {
        case 1:
            control = buffer[0];
            break;
        case 2: {
            Civil c;
            // The chip holds two year digits, taken as 2000 onward: 0x24 becomes 2024. The weekday
            // in buffer[3] is ignored, since now derives it from the date.
            c.year = 2000 + static_cast<std::int32_t>(from_bcd(buffer[0]));
            c.month = static_cast<std::uint8_t>(std::clamp(from_bcd(buffer[1]), 1u, 12u));
            c.day = static_cast<std::uint8_t>(std::clamp(from_bcd(buffer[2]), 1u, 31u));
            take_time(&buffer[4], c);
            set_offset_from(c);
            break;
        }
        case 3: {
            // A time write keeps the current date and replaces the hour, minute and second.
            Civil c = now();
            take_time(&buffer[0], c);
            set_offset_from(c);
            break;
        }
        default:
            break;
    }
}

// The order and widths must match read_part field for field.
void GbaRtc::serialize(corvane::debug::SnapshotWriter& w) const {
    w.boolean(active);
    w.boolean(prev_sck);
    w.boolean(prev_cs);
    w.boolean(sio_out != 0);
    w.u8(static_cast<std::uint8_t>(state));
    w.u8(command);
    w.u8(bit_count);
    w.u64(byte_index);
    w.u64(length);
    w.bytes(buffer.data(), buffer.size());
    w.u8(reg);
    w.boolean(command_msb_first);
    w.u8(control);
    // The absolute time already includes the offset, so neither base nor offset is stored.
    w.u64(static_cast<std::uint64_t>(current_seconds()));
    w.boolean(seeded);
}

// Fills the separate part and checks it without touching the live clock, so a refusal has no
// effect on it.
bool GbaRtc::read_part(corvane::debug::SnapshotReader& r, SnapshotPart& part) {
    part.active = r.boolean();
    part.prev_sck = r.boolean();
    part.prev_cs = r.boolean();
    part.sio_out = r.boolean();
    part.state = r.u8();
    part.command = r.u8();
    part.bit_count = r.u8();
    part.byte_index = r.u64();
    part.length = r.u64();
    r.bytes(part.buffer.data(), part.buffer.size());
    part.reg = r.u8();
    part.command_msb_first = r.boolean();
    part.control = r.u8();
    part.seconds = static_cast<std::int64_t>(r.u64());
    part.seeded = r.boolean();
    if (!r.ok) return r.refuse("BUS0: clock part cut short (%zu bytes)", kSnapshotPartSize);

    // The bit counter picks a bit by shifting and the byte index a buffer
    // byte; every command sets the length of its register.
    if (part.state > kWrite) return r.refuse("BUS0: clock transfer state %u unknown", unsigned{part.state});
    if (part.bit_count > 7) return r.refuse("BUS0: clock bit count %u past 7", unsigned{part.bit_count});
    if (part.reg > 7) return r.refuse("BUS0: clock register %u past 7", unsigned{part.reg});
    if (part.length != register_length(part.reg))
        return r.refuse("BUS0: clock transfer length %llu is not register %u's %llu",
                        static_cast<unsigned long long>(part.length), unsigned{part.reg},
                        static_cast<unsigned long long>(register_length(part.reg)));
    // An index equal to the length is valid: a finished transfer rests there until the select pin
    // drops.
    if (part.byte_index > part.length)
        return r.refuse("BUS0: clock byte index %llu past the transfer length %llu",
                        static_cast<unsigned long long>(part.byte_index),
                        static_cast<unsigned long long>(part.length));
    return true;
}

void GbaRtc::apply_part(const SnapshotPart& part) {
    active = part.active;
    prev_sck = part.prev_sck;
    prev_cs = part.prev_cs;
    sio_out = part.sio_out ? 1 : 0;
    state = part.state;
    command = part.command;
    bit_count = part.bit_count;
    byte_index = part.byte_index;
    length = part.length;
    buffer = part.buffer;
    reg = part.reg;
    command_msb_first = part.command_msb_first;
    control = part.control;
    // The saved time becomes the new base, and the steady base restarts now, so a clock running on
    // host time does not count the time between saving and loading.
    base_seconds = std::clamp(part.seconds, kMinSeconds, kMaxSeconds);
    offset = 0;
    steady_base = host_->monotonic_seconds();
    seeded = part.seeded;
}

void GbaRtc::deserialize(corvane::debug::SnapshotReader& r) {
    SnapshotPart part;
    if (read_part(r, part)) apply_part(part);
}

}  // namespace gba
