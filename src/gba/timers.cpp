// The I/O block's four timers: reload/control writes, lazy catch-up and the
// cycles left until the next overflow.
#include "gba/timers.h"

#include "gba/audio/gba_audio.h"
#include "gba/io.h"

namespace gba {

namespace {
// Prescalers are powers of two; shifting keeps the catch-up division-free.
constexpr unsigned kPrescaleShift[4] = {0, 6, 8, 10};
}  // namespace

void GbaIo::write_timer16(std::uint32_t offset, std::uint16_t value) {
    // Each timer owns four bytes: offset 0x106 gives n = 1 and base 0x104, which makes it that
    // timer's control half.
    const int n = static_cast<int>((offset - 0x100) >> 2);
    const std::uint32_t base = 0x100 + 4u * n;
    if (offset == base) {
        // The running count is left alone, so a new reload value takes effect at the next overflow
        // or the next enable.
        timer_reload[n] = value;
        set_reg16(offset, value);
        return;
    }
    if (offset != base + 2) {
        set_reg16(offset, value);
        return;
    }
    const std::uint16_t old = timer_control[n];
    timer_control[n] = value;
    set_reg16(offset, value);
    // Only the change from disabled to enabled restarts the count. Rewriting control on a running
    // timer keeps its count and its prescaler remainder.
    if (!(old & kTimerEnable) && (value & kTimerEnable)) {
        timer_counter[n] = timer_reload[n];
        timer_acc[n] = 0;
        set_reg16(base, timer_reload[n]);
    }
}

void GbaIo::timer_fifo_step(int timer) {
    const std::uint16_t soundcnt_h = reg16(0x082);
    const int a_timer = (soundcnt_h >> 10) & 1;
    const int b_timer = (soundcnt_h >> 14) & 1;
    // Both refill decisions are taken before timer_overflow runs, so they rest on the FIFO levels
    // from before this overflow.
    const bool need_a = a_timer == timer && audio->fifo_needs_dma(0);
    const bool need_b = b_timer == timer && audio->fifo_needs_dma(1);
    audio->timer_overflow(timer);
    if (need_a) run_sound_fifo_dma(1);
    if (need_b) run_sound_fifo_dma(2);
}

// Timers run in ascending order because a count-up timer takes as its ticks the overflows its
// lower neighbour produced in this same call.
void GbaIo::tick_timers(std::uint32_t cycles) {
    std::uint64_t prev_overflows = 0;
    for (int n = 0; n < 4; ++n) {
        const std::uint16_t ctl = timer_control[n];
        std::uint64_t overflows = 0;
        if (!(ctl & kTimerEnable)) {
            prev_overflows = 0;
            continue;
        }
        std::uint64_t ticks;
        if (n > 0 && (ctl & kTimerCountUp)) {
            ticks = prev_overflows;
        } else {
            const std::uint64_t total = std::uint64_t{timer_acc[n]} + cycles;
            const unsigned shift = kPrescaleShift[ctl & 3];
            // The remainder is carried to the next call: with prescaler 64, a stored 60 plus 10
            // cycles gives one tick and leaves 6.
            timer_acc[n] = static_cast<std::uint32_t>(total & ((1u << shift) - 1));
            ticks = total >> shift;
        }
        if (ticks != 0) {
            const std::uint64_t room = 0x10000u - timer_counter[n];
            if (ticks < room) {
                timer_counter[n] = static_cast<std::uint16_t>(timer_counter[n] + ticks);
            } else {
                const std::uint16_t soundcnt_h = reg16(0x082);
                const bool feeds_fifo = n < 2 && audio &&
                                        (((soundcnt_h >> 10) & 1) == unsigned(n) ||
                                         ((soundcnt_h >> 14) & 1) == unsigned(n));
                // The reload value is at most 0xFFFF, so the period is at least 1 and the division
                // below cannot be by zero.
                const std::uint64_t period = 0x10000u - timer_reload[n];
                if (feeds_fifo) {
                    // Each overflow moves a FIFO sample and may pull a refill,
                    // so a FIFO timer takes its overflows one at a time.
                    std::uint64_t left = ticks;
                    std::uint64_t r = room;
                    while (left >= r) {
                        timer_counter[n] = timer_reload[n];
                        ++overflows;
                        if (ctl & kTimerIrq) request_irq(static_cast<std::uint16_t>(0x0008u << n));
                        timer_fifo_step(n);
                        left -= r;
                        r = period;
                    }
                    // What is left is smaller than one period, so adding it to the reloaded
                    // counter cannot wrap.
                    timer_counter[n] = static_cast<std::uint16_t>(timer_counter[n] + left);
                } else {
                    // With counter 0xFFFE, reload 0xFFF0 and 20 ticks, room is 2 and 18 ticks
                    // remain: two overflows in all, ending at 0xFFF2. The interrupt is requested
                    // once for the whole batch.
                    const std::uint64_t after_first = ticks - room;
                    overflows = 1 + after_first / period;
                    timer_counter[n] =
                        static_cast<std::uint16_t>(timer_reload[n] + after_first % period);
                    if (ctl & kTimerIrq) request_irq(static_cast<std::uint16_t>(0x0008u << n));
                }
            }
            set_reg16(0x100 + 4u * n, timer_counter[n]);
        }
        prev_overflows = overflows;
    }
}

std::uint32_t GbaIo::cycles_until_next_timer_event() const {
    std::uint64_t best = 0xFFFFFFFFu;
    for (int n = 0; n < 4; ++n) {
        const std::uint16_t ctl = timer_control[n];
        if (!(ctl & kTimerEnable)) continue;
        // A count-up timer has no deadline of its own, since it can only overflow when the timer
        // below it does.
        if (n > 0 && (ctl & kTimerCountUp)) continue;
        const std::uint64_t need =
            (0x10000u - std::uint64_t{timer_counter[n]}) * kPrescale[ctl & 3];
        // Switching to a smaller prescaler can leave a remainder larger than the need; answering 1
        // avoids an unsigned wrap. Normally, counter 0xFFFF with prescaler 64 and remainder 60
        // gives 4 cycles.
        const std::uint64_t left = timer_acc[n] >= need ? 1 : need - timer_acc[n];
        if (left < best) best = left;
    }
    return static_cast<std::uint32_t>(best);
}

}  // namespace gba
