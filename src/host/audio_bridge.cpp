/*
 * Stores pushed frames in a ring and produces output frames by filtering around a fractional read
 * position. write_pos and read_pos are absolute input positions that are reduced to ring slots
 * only on access, so their difference is the buffered audio. Each pull first adjusts the
 * conversion step from the fill level, then makes each frame from the ring, from a repeated
 * period, or by holding the last frame while it fades. A change of the pushed rate is queued as a
 * mark and takes effect on the filter when reading reaches it. rab_init must succeed before frames
 * are pushed or pulled.
 */
#include "host/audio_bridge.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace corvane {
namespace {

constexpr double kPi = 3.14159265358979323846;
// The ratio control assumes one pull per 12 ms, a typical device period.
constexpr double kNominalPullMs = 12.0;

int64_t ring_index(const rab_bridge* b, int64_t frame) {
    const int64_t m = frame % b->ring_frames;
    return m < 0 ? m + b->ring_frames : m;
}

// Picks the table row by truncation: with 512 phases a fraction of 0.5 gives row 256. The clamp
// keeps the row inside the table whatever the fraction.
int phase_of(const rab_bridge* b, double fraction) {
    const int phase = static_cast<int>(fraction * b->config.phases);
    return std::clamp(phase, 0, b->config.phases - 1);
}

// Interpolated frame at any input position; reads before the first frame
// clamp to frame 0.
void sample_at(const rab_bridge* b, double x, float out[2]) {
    // The filter spans frames ip - half_taps + 1 to ip + half_taps, so 32 taps cover 15 frames
    // before ip and 16 after it. Mono leaves the second output at 0.
    const double ipd = std::floor(x);
    const auto ip = static_cast<int64_t>(ipd);
    const float* row = b->table + static_cast<size_t>(phase_of(b, x - ipd)) * b->config.taps;
    const int ch = b->config.channels;
    float l = 0, r = 0;
    for (int k = 0; k < b->config.taps; ++k) {
        const int64_t frame = std::max<int64_t>(0, ip - b->half_taps + 1 + k);
        const float* s = b->ring + ring_index(b, frame) * ch;
        l += row[k] * s[0];
        if (ch == 2) r += row[k] * s[1];
    }
    out[0] = l;
    out[1] = r;
}

float first_channel(const rab_bridge* b, int64_t frame) {
    return b->ring[ring_index(b, frame) * b->config.channels];
}

// Chooses the period to repeat by comparing the newest audio with itself p frames earlier, for
// each p from pmin to pmax, on the first channel only. At 48000 Hz the default limits of 5 and 25
// ms give 240 to 1200 frames. If the ring holds too little history for even the shortest
// comparison, pmin is used without a search.
void start_stretch(rab_bridge* b) {
    const auto w = static_cast<int64_t>(b->write_pos);
    const int64_t half = b->half_taps;
    // A filter centred here reaches frame newest + half, which is w - 1, the last one pushed.
    int64_t newest = w - half - 1;
    if (newest <= half + 1) newest = half + 2;
    // Lower bound for the comparison: older frames may already be overwritten in the ring, or
    // would put the filter before frame 0.
    const int64_t lo = std::max(half, w - b->ring_frames + half + 2);
    const double in_rate = b->config.in_rate;
    const int64_t pmin =
        std::max<int64_t>(1, static_cast<int64_t>(b->config.min_period_ms * in_rate / 1000));
    int64_t pmax =
        std::max(pmin, static_cast<int64_t>(b->config.max_period_ms * in_rate / 1000));
    while (pmax > pmin && newest - pmin - pmax < lo) --pmax;

    int64_t period = pmin;
    if (newest - pmin - pmax >= lo) {
        double best = -1e30;
        for (int64_t p = pmin; p <= pmax; ++p) {
            double ab = 0, aa = 0, bb = 0;
            for (int64_t t = newest; t > newest - pmin; --t) {
                const double a = first_channel(b, t);
                const double c = first_channel(b, t - p);
                ab += a * c;
                aa += a * a;
                bb += c * c;
            }
            // Dividing by both energies makes the score depend on shape and not loudness. The
            // small constant avoids dividing by zero on silence, where every score is 0 and the
            // strict comparison below keeps the shortest period.
            const double score = ab / (std::sqrt(aa * bb) + 1e-9);
            if (score > best) {
                best = score;
                period = p;
            }
        }
    }
    b->loop_period = static_cast<double>(period);
    b->loop_start = static_cast<double>(std::max(half, newest - period));
    b->loop_pos = b->loop_start;
    b->stretching = 1;
    b->stats.stretch_events += 1;
}

// Plays one frame of the loop and moves on. Near the loop's end it blends towards the audio one
// period earlier, which leads into loop_start, so the jump back continues the same waveform. With
// a period of 480 and a crossfade of 192 frames, blending starts 288 frames in and is half done at
// 384. A period no longer than the crossfade is repeated without blending.
void stretch_frame(rab_bridge* b, double crossfade, float value[2]) {
    const double start = b->loop_start;
    const double period = b->loop_period;
    sample_at(b, b->loop_pos, value);
    if (b->loop_pos > start + period - crossfade && period > crossfade) {
        const double w = std::min(1.0, (b->loop_pos - (start + period - crossfade)) / crossfade);
        float earlier[2];
        sample_at(b, b->loop_pos - period, earlier);
        for (int c = 0; c < 2; ++c)
            value[c] = static_cast<float>(value[c] * (1 - w) + earlier[c] * w);
    }
    b->loop_pos += b->step;
    // Subtracting the period, rather than resetting to loop_start, keeps the fractional position.
    if (b->loop_pos >= start + period) b->loop_pos -= period;
    b->stats.stretch_frames += 1;
    b->stretch_run += 1;
}

// The interpolation filter for the current input rate: its cutoff sits below
// the output's band when the input is the faster one, near the input's own
// band otherwise. Each row sums to 1.
void build_table(rab_bridge* b) {
    const rab_config& c = b->config;
    const double fc = c.in_rate > c.out_rate ? 0.92 * c.out_rate / c.in_rate : 0.92;
    for (int j = 0; j < c.phases; ++j) {
        float* row = b->table + static_cast<size_t>(j) * c.taps;
        double sum = 0;
        for (int k = 0; k < c.taps; ++k) {
            // Distance in input frames from this tap to the point being interpolated, which lies j
            // / phases past the centre frame.
            const double x = (k + 1 - b->half_taps) - static_cast<double>(j) / c.phases;
            const double u = x / b->half_taps;
            // Blackman window, zero at and beyond the filter's edges.
            const double w = (u <= -1 || u >= 1) ? 0.0
                                                 : 0.42 - 0.5 * std::cos(kPi * (u + 1)) +
                                                       0.08 * std::cos(2 * kPi * (u + 1));
            // Near zero the sinc would divide zero by zero, so its limit fc is used.
            const double s =
                std::fabs(x * fc) < 1e-9 ? fc : std::sin(kPi * x * fc) / (kPi * x * fc) * fc;
            row[k] = static_cast<float>(w * s);
            sum += static_cast<double>(row[k]);
        }
        if (sum > 1e-12) {
            // Without equal row sums the loudness would vary with the fractional position.
            const auto scale = static_cast<float>(1.0 / sum);
            for (int k = 0; k < c.taps; ++k) row[k] *= scale;
        }
    }
}

// The read position reached frames pushed at another rate.
void apply_rate_mark(rab_bridge* b) {
    // The new rate must be in place before build_table and the step calculation, because both read
    // it. Later marks move down so that marks[0] stays the next change to reach.
    b->config.in_rate = b->marks[0].rate;
    std::copy(b->marks + 1, b->marks + b->mark_count, b->marks);
    --b->mark_count;
    build_table(b);
    b->step = b->config.in_rate / b->config.out_rate * (1 + b->correction);
}

// How many frames of the pushed rate the ring may hold: the same span of
// time whatever the rate, within the storage sized for the fastest one.
double capacity_frames(const rab_bridge* b) {
    // The default 150 ms at 48000 Hz with 32 taps gives 7200 + 32 + 2 = 7234 frames.
    const double frames =
        std::trunc(b->capacity_ms * b->push_rate / 1000) + b->config.taps + 2;
    return std::min(frames, static_cast<double>(b->ring_frames));
}

// The rate of the frame at the read position.
double rate_at_read(const rab_bridge* b) {
    // rab_push can move the read position past marks without applying them, so config.in_rate
    // alone may be out of date here.
    double rate = b->config.in_rate;
    for (int32_t i = 0; i < b->mark_count && b->read_pos >= static_cast<double>(b->marks[i].frame); ++i)
        rate = b->marks[i].rate;
    return rate;
}

int16_t to_sample(float value, double gain) {
    // Full scale 1.0 becomes 32768, one more than a 16-bit sample can hold, hence the clamp.
    const double v = std::nearbyint(static_cast<double>(value) * gain * 32768.0);
    return static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
}

}  // namespace

void rab_config_defaults(rab_config* c) {
    *c = rab_config{};
    c->channels = 2;
    c->in_rate = 48000.0;
    c->out_rate = 48000.0;
    c->taps = 32;
    c->phases = 512;
    c->target_ms = 50.0;
    c->max_ms = 150.0;
    c->rate_gain = 0.02;
    c->max_correction = 0.005;
    c->smooth_ms = 75.0;
    c->slew_pct_per_s = 0.75;
    c->deadband_ms = 1.0;
    c->reserved_a = 12.0;
    c->reserved_b = 105.0;
    c->start_ms = 0.0;
    c->stretch_enabled = 1;
    c->min_period_ms = 5.0;
    c->max_period_ms = 25.0;
    c->crossfade_ms = 4.0;
    c->max_stretch_ms = 80.0;
    c->max_in_rate = 0.0;
}

void rab_config_host_window(rab_config* c, double game_rate, double device_rate) {
    rab_config_defaults(c);
    c->channels = 1;
    c->in_rate = game_rate;
    c->max_in_rate = 262144.0;  // the sound unit's fastest rate
    c->out_rate = device_rate;
    c->target_ms = 60.0;
    // rab_init adds 40 ms to this, so the ring spans 290 ms. The ratio correction is at most
    // 0.005, which drains about 5 ms per second, so falling from 250 to 60 ms takes at least 38
    // seconds when both sides keep their nominal rates.
    c->start_ms = 250.0;
}

int rab_init(rab_bridge* b, const rab_config* c) {
    if (!b || !c) return 1;
    if (c->channels != 1 && c->channels != 2) return 2;
    if (c->taps < 4 || c->taps % 2 != 0) return 3;
    if (c->phases < 16) return 4;
    // Written as negated comparisons so that NaN is refused too.
    if (!(c->in_rate > 0) || !(c->out_rate > 0)) return 5;

    // Clears the pointers without freeing them, so a bridge already in use must go through
    // rab_free first. The checks above run earlier, and a refused configuration leaves the bridge
    // untouched.
    std::memset(static_cast<void*>(b), 0, sizeof *b);
    b->config = *c;
    b->config.max_in_rate = std::max(c->in_rate, c->max_in_rate);
    b->half_taps = c->taps / 2;

    const size_t table_size = static_cast<size_t>(c->phases) * static_cast<size_t>(c->taps);
    b->table = static_cast<float*>(std::calloc(table_size, sizeof(float)));
    if (!b->table) return 6;
    build_table(b);

    const double ring_ms = std::max({c->target_ms + 40, c->max_ms, c->start_ms + 40});
    b->capacity_ms = ring_ms;
    b->push_rate = c->in_rate;
    // Storage is sized for the fastest rate allowed, so rab_set_in_rate never has to reallocate.
    b->ring_frames =
        static_cast<int64_t>(ring_ms * b->config.max_in_rate / 1000) + c->taps + 2;
    b->ring = static_cast<float*>(
        std::calloc(static_cast<size_t>(b->ring_frames) * static_cast<size_t>(c->channels),
                    sizeof(float)));
    if (!b->ring) {
        std::free(b->table);
        b->table = nullptr;
        return 7;
    }
    b->start_threshold_ms = std::max(c->start_ms, c->target_ms);
    // The first position whose filter window starts at frame 0; with 32 taps that is 15.
    b->read_pos = b->half_taps - 1;
    b->step = c->in_rate / c->out_rate;
    return 0;
}

void rab_free(rab_bridge* b) {
    if (!b) return;
    std::free(b->table);
    std::free(b->ring);
    b->table = nullptr;
    b->ring = nullptr;
}

namespace {

// Buffered time in ms, negative while the read position is still ahead of
// the frames pushed.
double buffered_ms(const rab_bridge* b) {
    // Each stretch of buffered frames counts at the rate it was pushed at.
    double pos = b->read_pos;
    // Example: 48 frames left at 48000 Hz before a mark and 96 after it at 96000 Hz make 1 + 1 = 2
    // ms. A mark already passed adds no time but still sets the rate for what follows.
    double rate = b->config.in_rate;
    double ms = 0;
    for (int32_t i = 0; i < b->mark_count; ++i) {
        const auto end = static_cast<double>(b->marks[i].frame);
        if (end > pos) {
            ms += (end - pos) * 1000 / rate;
            pos = end;
        }
        rate = b->marks[i].rate;
    }
    return ms + (static_cast<double>(b->write_pos) - pos) * 1000 / rate;
}

}  // namespace

double rab_fill_ms(const rab_bridge* b) { return std::max(0.0, buffered_ms(b)); }

int rab_set_in_rate(rab_bridge* b, double rate) {
    if (!(rate > 0) || rate > b->config.max_in_rate) return 5;
    if (rate == b->push_rate) return 0;
    b->push_rate = rate;
    if (b->write_pos == 0 && b->mark_count == 0) {
        // Nothing buffered yet: the bridge simply starts at the new rate.
        b->config.in_rate = rate;
        build_table(b);
        b->step = rate / b->config.out_rate * (1 + b->correction);
        return 0;
    }
    constexpr int32_t kMarks = static_cast<int32_t>(sizeof b->marks / sizeof b->marks[0]);
    // With no marks this only names slot 0; the test below checks mark_count before using it.
    rab_rate_mark& last = b->marks[b->mark_count > 0 ? b->mark_count - 1 : 0];
    // A change with no frame since the previous one replaces it; with every
    // mark taken, the newest frames are counted at the latest rate.
    if (b->mark_count > 0 && (last.frame == b->write_pos || b->mark_count == kMarks)) {
        last.rate = rate;
        return 0;
    }
    b->marks[b->mark_count++] = {b->write_pos, rate};
    return 0;
}

void rab_push(rab_bridge* b, const int16_t* frames, int count) {
    if (count < 1) return;
    const int ch = b->config.channels;
    // What is held, in frames of the pushed rate (frames pushed earlier at
    // another rate count for the time they last).
    const double capacity = capacity_frames(b);
    double held = buffered_ms(b) * b->push_rate / 1000;
    for (int i = 0; i < count; ++i) {
        const uint64_t w = b->write_pos + static_cast<uint64_t>(i);
        // Two limits apply: the time the bridge may hold, and the slots the ring has. The second
        // protects unread frames from being overwritten even when the time estimate allows more.
        if (held + 1e-6 >= capacity - 1 ||
            static_cast<double>(w) - b->read_pos >= static_cast<double>(b->ring_frames - 1)) {
            // A dropped frame frees the time it lasted, counted in pushed frames: one 48000 Hz
            // frame makes room for two at 96000 Hz. Its rate must be looked up before read_pos
            // moves.
            held -= b->push_rate / rate_at_read(b);
            b->read_pos += 1.0;
            b->stats.overflow_drops += 1;
        }
        held += 1;
        float* row = b->ring + ring_index(b, static_cast<int64_t>(w)) * ch;
        for (int c = 0; c < ch; ++c) row[c] = static_cast<float>(frames[i * ch + c]) * (1.0f / 32768.0f);
    }
    b->write_pos += static_cast<uint64_t>(count);
    b->stats.pushed_frames += static_cast<uint64_t>(count);
}

int rab_pull(rab_bridge* b, int16_t* out, int count) {
    const rab_config& c = b->config;
    const double fill = rab_fill_ms(b);
    b->stats.fill_ms = fill;
    if (!b->started && fill >= b->start_threshold_ms) b->started = 1;

    const bool in_band = c.target_ms - c.deadband_ms < fill && fill < c.target_ms + c.deadband_ms;
    const double error = in_band ? 0.0 : (fill - c.target_ms) / c.target_ms;
    // One-pole low-pass filter; with the default 75 ms each pull moves 12 / 87, about 14 percent,
    // of the way to the new error.
    b->error_filtered += kNominalPullMs / (c.smooth_ms + kNominalPullMs) * (error - b->error_filtered);
    const double desired =
        std::clamp(c.rate_gain * b->error_filtered, -c.max_correction, c.max_correction);
    // The default slew allows 0.00009 per pull, so reaching the full correction of 0.005 takes 56
    // pulls. A fuller buffer gives a positive correction and a larger step, which consumes input
    // faster.
    const double slew = c.slew_pct_per_s / 100 * (kNominalPullMs / 1000);
    b->correction += std::clamp(desired - b->correction, -slew, slew);
    b->stats.correction = b->correction;
    b->step = c.in_rate / c.out_rate * (1 + b->correction);
    // The ratio control above has already run, so even a pull of no frames advances it.
    if (count < 1) return count;

    // Gain change per output frame for a 3 ms fade, 1 / 144 at 48000 Hz.
    const double fade = 1 / (0.003 * c.out_rate);
    const double crossfade = std::max(1.0, c.crossfade_ms * c.in_rate / 1000);
    const bool limited = c.max_stretch_ms > 0;
    const auto limit = static_cast<uint64_t>(limited ? c.max_stretch_ms * c.out_rate / 1000 : 0);
    const int ch = c.channels;
    const auto written = static_cast<int64_t>(b->write_pos);

    for (int i = 0; i < count; ++i) {
        // Holding the last frame when nothing new can be made lets the gain fade it out instead of
        // cutting to zero with a click.
        float value[2] = {b->last_left, b->last_right};
        bool audible = false;
        if (b->started) {
            while (b->mark_count > 0 && b->read_pos >= static_cast<double>(b->marks[0].frame))
                apply_rate_mark(b);
            const double ipd = std::floor(b->read_pos);
            const auto ip = static_cast<int64_t>(ipd);
            // The whole filter window must be available: its last frame already pushed, its first
            // not before frame 0.
            if (written > ip + b->half_taps && ip - b->half_taps >= -1) {
                b->stretching = 0;
                // Real audio ends the starvation, so the next one gets the full stretch allowance
                // again.
                b->stretch_run = 0;
                const float* row =
                    b->table + static_cast<size_t>(phase_of(b, b->read_pos - ipd)) * c.taps;
                float l = 0, r = 0;
                const int64_t first = ip - b->half_taps + 1;
                for (int k = 0; k < c.taps; ++k) {
                    const float* s = b->ring + ring_index(b, first + k) * ch;
                    l += row[k] * s[0];
                    if (ch == 2) r += row[k] * s[1];
                }
                value[0] = l;
                value[1] = r;
                b->read_pos += b->step;
                audible = true;
            } else if (c.stretch_enabled && (!limited || b->stretch_run < limit) &&
                       written > c.taps + 4) {
                // Stretching moves loop_pos but not read_pos, so normal reading later resumes
                // exactly where it stopped.
                if (!b->stretching) start_stretch(b);
                stretch_frame(b, crossfade, value);
                audible = true;
            } else if (written <= ip + b->half_taps) {
                b->stats.underrun_frames += 1;
            }
        }
        b->last_left = value[0];
        b->last_right = value[1];
        out[i * ch] = to_sample(value[0], b->gain);
        if (ch == 2) out[i * ch + 1] = to_sample(value[1], b->gain);
        // Updated after the samples are written, so the change takes effect from the next frame.
        // The gain starts at 0, which makes the first audio fade in.
        b->gain = audible ? std::min(1.0, b->gain + fade) : std::max(0.0, b->gain - fade);
    }
    b->stats.pulled_frames += static_cast<uint64_t>(count);
    return count;
}

void rab_get_stats(const rab_bridge* b, rab_stats* stats) { *stats = b->stats; }

}  // namespace corvane
