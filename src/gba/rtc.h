// The cartridge real-time clock: a serial BCD clock chip on the GPIO port that
// tells host wall-clock time plus whatever offset the game's own clock writes
// introduce. Its state travels as a trailing part of the bus section.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "gba/gpio.h"
#include "gba/snapshot.h"

namespace gba {

struct CartridgeScan;

// Where the clock's time comes from, injectable so tests are deterministic.
class RtcHostClock {
  public:
    virtual ~RtcHostClock() = default;
    // Local wall-clock time counted as if it were seconds since 1970-01-01.
    virtual std::int64_t local_seconds() const = 0;
    // Any monotonic clock, in whole seconds.
    virtual std::int64_t monotonic_seconds() const = 0;
};

// The process's real clocks.
const RtcHostClock& system_rtc_host_clock();

class GbaRtc : public GpioDevice {
  public:
    struct Civil {
        std::int32_t year = 1970;
        std::uint8_t month = 1;
        std::uint8_t day = 1;
        std::uint8_t weekday = 4;
        std::uint8_t hour = 0;
        std::uint8_t minute = 0;
        std::uint8_t second = 0;
    };

    enum State : std::uint32_t { kIdle = 0, kCommand = 1, kRead = 2, kWrite = 3 };
    static constexpr std::uint64_t kBufferSize = 7;

    // Data bytes that a command on the register transfers.
    static constexpr std::uint64_t register_length(std::uint8_t reg) {
        switch (reg) {
            case 1:
                return 1;
            case 2:
                return 7;
            case 3:
                return 3;
            default:
                return 0;
        }
    }

    // The clock's part of BUS0, decoded and checked but not yet applied, so
    // that the bus can refuse its whole section without touching the clock.
    struct SnapshotPart {
        bool active = false;
        bool prev_sck = false;
        bool prev_cs = false;
        bool sio_out = false;
        std::uint8_t state = kIdle;
        std::uint8_t command = 0;
        std::uint8_t bit_count = 0;
        std::uint64_t byte_index = 0;
        std::uint64_t length = 0;
        std::array<std::uint8_t, kBufferSize> buffer{};
        std::uint8_t reg = 0;
        bool command_msb_first = false;
        std::uint8_t control = 0;
        std::int64_t seconds = 0;
        bool seeded = false;
    };
    static constexpr std::size_t kSnapshotPartSize = 42;

    // Reads QUARL_RTC_EPOCH and QUARL_TRACE_RTC once, here.
    GbaRtc();

    void set_host_clock(const RtcHostClock* clock) {
        host_ = clock ? clock : &system_rtc_host_clock();
    }

    // Present when the image carries the clock library's signature; `scan`,
    // when given and it searched for it, stands in for a search of its own.
    void configure(const std::uint8_t* image, std::uint64_t length,
                   const CartridgeScan* scan = nullptr);
    void seed_boot_time();

    bool gpio_active() const override { return active; }
    void gpio_write(std::uint8_t pins) override;
    int gpio_drive(std::uint8_t pin) const override { return pin == 1 ? sio_out : -1; }

    std::int64_t current_seconds() const;
    Civil now() const;
    Civil host_now() const;
    std::int64_t linear_seconds(const Civil& c) const;
    Civil civil_from_seconds(std::int64_t seconds) const;
    void set_offset_from(const Civil& target);
    void reset_clock();

    void set_emulated_clock(std::int64_t base, std::uint64_t cycles);
    void advance_emulated_clock(std::uint32_t cycles);

    void clock_bit(bool sio);
    void decode_command();
    void load_datetime();
    void load_time();
    void commit_write();
    void advance_byte(bool commit);
    std::uint8_t bit_pos() const {
        return command_msb_first ? bit_count : static_cast<std::uint8_t>(7 - bit_count);
    }

    void serialize(corvane::debug::SnapshotWriter& w) const;
    // False, with the reader refused, for a part cut short or holding a
    // transfer the chip cannot be in.
    static bool read_part(corvane::debug::SnapshotReader& r, SnapshotPart& part);
    // The saved time becomes the clock's time from now on.
    void apply_part(const SnapshotPart& part);
    // Both steps, for a part read on its own.
    void deserialize(corvane::debug::SnapshotReader& r);

    bool emulated = false;
    std::uint64_t emulated_cycles = 0;
    bool active = false;
    bool prev_sck = false;
    bool prev_cs = false;
    std::uint8_t sio_out = 0;
    std::uint32_t state = kIdle;
    std::uint8_t command = 0;
    std::uint8_t bit_count = 0;
    std::uint64_t byte_index = 0;
    std::uint64_t length = 0;
    std::array<std::uint8_t, kBufferSize> buffer{};
    std::uint8_t reg = 0;
    bool command_msb_first = false;
    std::uint8_t control = 0;
    std::int64_t offset = 0;
    bool seeded = false;
    std::int64_t base_seconds = 0;
    std::int64_t steady_base = 0;
    bool epoch_set = false;
    std::int64_t epoch = 0;
    bool trace = false;

  private:
    std::int64_t source_seconds() const;
    std::uint8_t hour_byte(std::uint8_t hour) const;
    std::uint8_t hour_from_byte(std::uint8_t b) const;
    void put_time(const Civil& c, std::uint8_t* out) const;
    void take_time(const std::uint8_t* in, Civil& c) const;

    const RtcHostClock* host_;
};

}  // namespace gba
