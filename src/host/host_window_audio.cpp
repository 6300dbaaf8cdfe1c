// Audio output of the host window: the device opened at 65,536 Hz mono, fed
// either through the resampling bridge (SDL's audio thread pulls) or, with
// CORVANE_AUDIO_DIRECT, through SDL's own queue. The game's samples come at
// the sound unit's rate, which SOUNDBIAS sets and may change mid-game; both
// paths follow it.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/env_switch.h"
#include "host/host_window.h"
#include "host/host_window_backend.h"

namespace corvane {

// Game-thread compile time of runtime overlays; provided by self-heal when it
// is linked in.
uint64_t overlay_game_thread_compile_ns() __attribute__((weak));

using host_detail::Backend;

namespace {

// Only a request: both paths go on with the rate SDL reports back in have.freq, so code after the
// open must not assume 65,536.
constexpr int kDeviceRate = 65536;
// The sound unit's rate at power-on, until the first push says otherwise.
constexpr double kPowerOnGameRate = 32768;
constexpr uint64_t kProbeEvery = 120;
// Compared with ">" against the queue size, so playback starts at 16,384 bytes at the earliest.
// That is 8,192 mono samples, or 125 ms at 65,536 Hz.
constexpr uint32_t kDirectStartBytes = 16383;

// -1 means the environment has not been read yet. Each output path keeps its own cached answer to
// the same switch.
int s_probe = -1, s_direct_probe = -1;
uint64_t s_pushes = 0, s_prev_cc_ns = 0;
double s_seconds = 0;
// Shared by the conversion and queueing failures of the direct path, so whichever comes first is
// the only one printed in a run.
bool s_reported_queue_failure = false;

bool probe_on(int& cached) {
    if (cached < 0) cached = env::on_when_nonempty_not_leading_zero("CORVANE_AUDIO_PROBE") ? 1 : 0;
    return cached == 1;
}

// The run goes on silent; the player is told why.
void report_no_audio() {
    std::fprintf(stderr, "host_window: audio device unavailable (%s); running without sound\n",
                 SDL_GetError());
    std::fflush(stderr);
}

// The weak symbol has a null address when no definition is linked in, so the address must be
// tested before the call. Without it the probe reports 0.
uint64_t compile_ns() { return overlay_game_thread_compile_ns ? overlay_game_thread_compile_ns() : 0; }

// Runs on SDL's audio thread. `len` is in bytes, so half of it is the number of 16-bit samples to
// pull. With no usable bridge the buffer is still filled, with silence, because SDL plays whatever
// is left in it.
void gba_audio_callback(void* userdata, Uint8* stream, int len) {
    auto* b = static_cast<Backend*>(userdata);
    if (!b || !b->bridge_ready) {
        SDL_memset(stream, 0, static_cast<size_t>(len));
        return;
    }
    std::lock_guard lock(b->audio_mutex);
    rab_pull(&b->bridge, reinterpret_cast<int16_t*>(stream), len / 2);
}

// Counts every push, but prints only on every 120th. The time shown is the length of the audio
// pushed, not wall-clock time: 32,768 samples at 32,768 Hz add one second.
void bridge_probe(Backend& b, uint64_t count, uint32_t rate) {
    ++s_pushes;
    s_seconds += static_cast<double>(count) / rate;
    if (s_pushes % kProbeEvery != 0) return;
    rab_stats st{};
    double fill = 0, out_rate = 0;
    {
        // The figures are copied out under the lock and printed after it is released, so a slow
        // standard error cannot hold up the audio thread's pull.
        std::lock_guard lock(b.audio_mutex);
        rab_get_stats(&b.bridge, &st);
        fill = rab_fill_ms(&b.bridge);
        out_rate = b.bridge.config.out_rate;
    }
    const double seconds = s_seconds;
    const uint64_t cc = compile_ns();
    std::fprintf(stderr,
                 "[gba-audio-probe] pushes=%llu audio=%.1fs bridge_underrun=%llu(%.2f/s) "
                 "stretch=%.0fms(ev=%llu) overflow_drops=%llu fill_ms=%.1f corr=%+.3f%% "
                 "gt_compile=%.1fms(+%.1fms)\n",
                 static_cast<unsigned long long>(s_pushes), seconds,
                 static_cast<unsigned long long>(st.underrun_frames),
                 seconds > 0 ? static_cast<double>(st.underrun_frames) / seconds : 0.0,
                 out_rate > 0 ? static_cast<double>(st.stretch_frames) * 1000.0 / out_rate : 0.0,
                 static_cast<unsigned long long>(st.stretch_events),
                 static_cast<unsigned long long>(st.overflow_drops), fill, 100 * st.correction,
                 static_cast<double>(cc) / 1e6, static_cast<double>(cc - s_prev_cc_ns) / 1e6);
    std::fflush(stderr);
    s_prev_cc_ns = cc;
}

// Gathers level figures over a window of pushes, then prints and restarts the window. Zero samples
// are skipped in the sums but still count in window_samples, so the RMS covers silence too.
void direct_probe(Backend& b, const int16_t* samples, uint64_t count, uint32_t queued) {
    // The samples here are already at the device's rate.
    for (uint64_t i = 0; i < count; ++i) {
        const int32_t s = samples[i];
        if (s == 0) continue;
        ++b.window_nonzero;
        b.window_sum_squares += static_cast<long double>(s) * s;
        b.window_peak = std::max(b.window_peak, std::abs(s));
    }
    b.window_samples += count;
    if (b.direct_pushes % kProbeEvery != 0) return;
    // Two bytes per mono sample: at 65,536 Hz this is 131.072 bytes per millisecond, which turns
    // queue sizes into times.
    const double bytes_per_ms = b.direct_rate * 2 / 1000.0;
    const double rms = b.window_samples
                           ? static_cast<double>(std::sqrt(b.window_sum_squares /
                                                           static_cast<long double>(b.window_samples)))
                           : 0.0;
    std::fprintf(stderr,
                 "[gba-audio-probe] direct pushes=%llu audio=%.1fs queue=%.1fms min=%.1fms "
                 "max=%.1fms underrun=%llu block_nonzero=%zu/%zu rms=%.1f peak=%d\n",
                 static_cast<unsigned long long>(b.direct_pushes),
                 b.direct_seconds, queued / bytes_per_ms,
                 b.smallest_queued / bytes_per_ms, b.largest_queued / bytes_per_ms,
                 static_cast<unsigned long long>(b.direct_underruns),
                 static_cast<size_t>(b.window_nonzero), static_cast<size_t>(b.window_samples), rms,
                 b.window_peak);
    std::fflush(stderr);
    b.window_samples = b.window_nonzero = 0;
    b.window_sum_squares = 0;
    b.window_peak = 0;
    // The extremes restart from the current queue size rather than from zero, which would pin the
    // minimum at 0 for every later window.
    b.smallest_queued = b.largest_queued = queued;
}

}  // namespace

namespace host_detail {

// Chooses the output path for this opening. Failure leaves audio_device at 0, which
// push_audio_samples takes as a reason to do nothing, so the window still works without sound.
void open_audio(Backend& b) {
    b.direct_audio = env::on_when_nonempty_not_leading_zero("CORVANE_AUDIO_DIRECT");
    const char* device = env::value("CORVANE_AUDIO_DEVICE");
    // An empty variable counts as no choice, since a null name asks SDL for its default device.
    if (device && !*device) device = nullptr;

    SDL_AudioSpec want{};
    want.freq = kDeviceRate;
    want.format = AUDIO_S16LSB;
    want.channels = 1;
    want.samples = 1024;
    SDL_AudioSpec have{};
    if (b.direct_audio) {
        // No callback is set, which puts the device in SDL's queue mode. It stays paused here;
        // push_audio_samples starts it once enough is queued.
        b.audio_device = SDL_OpenAudioDevice(device, 0, &want, &have, 0);
        if (!b.audio_device) {
            report_no_audio();
            return;
        }
        b.direct_rate = have.freq;
        const char* driver = SDL_GetCurrentAudioDriver();
        std::fprintf(stderr,
                     "host_window: audio=direct-queue driver=%s device=%s format=%dHz mono S16 "
                     "quantum=%u\n",
                     driver ? driver : "(unknown)", device ? device : "(default)", have.freq,
                     static_cast<unsigned>(have.samples));
        if (probe_on(s_direct_probe)) {
            const int n = SDL_GetNumAudioDevices(0);
            for (int i = 0; i < n; ++i) {
                const char* name = SDL_GetAudioDeviceName(i, 0);
                std::fprintf(stderr, "host_window: audio_device[%d]=%s\n", i, name ? name : "");
            }
        }
        std::fflush(stderr);
        return;
    }
    want.callback = gba_audio_callback;
    want.userdata = &b;
    // Only the frequency may differ from the request. Sample format and channel count stay as
    // asked, which the callback's cast to int16_t relies on.
    b.audio_device = SDL_OpenAudioDevice(device, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (!b.audio_device) {
        report_no_audio();
        return;
    }
    rab_config config;
    rab_config_host_window(&config, kPowerOnGameRate, have.freq);
    // SDL opens a device paused, so the callback cannot run before the bridge is set up; unpausing
    // has to stay last. If the set-up fails, the device runs on silence and pushes are dropped.
    b.bridge_ready = rab_init(&b.bridge, &config) == 0;
    SDL_PauseAudioDevice(b.audio_device, 0);
}

void scale_volume(const int16_t* in, int16_t* out, uint64_t count, int32_t volume) {
    // The product is formed in 32 bits and, for volumes 0 to 100, the result fits 16 bits again.
    // At volume 50 a sample of -3 gives -150 / 100 = -1.
    for (uint64_t i = 0; i < count; ++i) out[i] = static_cast<int16_t>(volume * in[i] / 100);
}

void close_audio(Backend& b) {
    // The device goes first: closing it ends the callback, which would otherwise still be pulling
    // from the bridge freed below.
    if (b.audio_device) SDL_CloseAudioDevice(b.audio_device);
    b.audio_device = 0;
    if (b.direct_stream) SDL_FreeAudioStream(b.direct_stream);
    b.direct_stream = nullptr;
    b.direct_stream_rate = 0;
    if (b.bridge_ready) rab_free(&b.bridge);
    b.bridge_ready = false;
}

}  // namespace host_detail

namespace {

// Converts the pushed samples to the device's rate. A new rate finishes the
// old stream (its tail is queued first) and opens one for the new rate.
// Returns the converted samples, or null when nothing came out (or SDL failed,
// reported once).
const int16_t* direct_convert(Backend& b, const int16_t* samples, uint64_t count, uint32_t rate,
                              uint64_t& out_count) {
    out_count = 0;
    // Takes what the stream has ready, at most `limit` samples.
    auto take = [&b](uint64_t limit) {
        // The limit is in samples and SDL counts bytes, hence the doubling. The buffer is grown
        // for the expected bytes, then trimmed to what SDL delivered; a negative result adds
        // nothing.
        const int bytes = static_cast<int>(
            std::min<uint64_t>(static_cast<uint64_t>(std::max(SDL_AudioStreamAvailable(b.direct_stream), 0)),
                               2 * limit));
        if (bytes <= 0) return;
        const size_t at = b.direct_converted.size();
        b.direct_converted.resize(at + static_cast<size_t>(bytes) / 2);
        const int got = SDL_AudioStreamGet(b.direct_stream, b.direct_converted.data() + at, bytes);
        b.direct_converted.resize(at + static_cast<size_t>(std::max(got, 0)) / 2);
        b.direct_stream_out += static_cast<uint64_t>(std::max(got, 0)) / 2;
    };
    b.direct_converted.clear();
    if (b.direct_stream && b.direct_stream_rate != rate) {
        // The converter keeps a filter's length of samples back, and flushing
        // does not give them up: silence pushes them out, and exactly the
        // samples the old rate's input makes are taken.
        const uint64_t owed = b.direct_stream_in * static_cast<uint64_t>(b.direct_rate) / b.direct_stream_rate;
        static const int16_t kSilence[256] = {};
        // The cap of 64 rounds ends the loop even if the stream yields nothing.
        for (int i = 0; i < 64 && b.direct_stream_out < owed; ++i) {
            SDL_AudioStreamPut(b.direct_stream, kSilence, sizeof kSilence);
            take(owed - b.direct_stream_out);
        }
        SDL_FreeAudioStream(b.direct_stream);
        b.direct_stream = nullptr;
    }
    if (!b.direct_stream) {
        b.direct_stream = SDL_NewAudioStream(AUDIO_S16SYS, 1, static_cast<int>(rate), AUDIO_S16SYS, 1,
                                             b.direct_rate);
        b.direct_stream_rate = rate;
        // Both totals belong to one stream, so they restart with it; otherwise the next rate
        // change would compute a wrong tail.
        b.direct_stream_in = b.direct_stream_out = 0;
        if (!b.direct_stream) {
            if (!s_reported_queue_failure) {
                s_reported_queue_failure = true;
                std::fprintf(stderr, "host_window: audio conversion from %u Hz failed: %s\n", rate,
                             SDL_GetError());
                std::fflush(stderr);
            }
            b.direct_stream_rate = 0;
            return nullptr;
        }
    }
    if (SDL_AudioStreamPut(b.direct_stream, samples, static_cast<int>(count * 2)) == 0) {
        b.direct_stream_in += count;
        // In effect no limit, yet small enough that doubling it inside take does not overflow 64
        // bits.
        take(UINT64_MAX / 2);
    }
    out_count = b.direct_converted.size();
    return out_count ? b.direct_converted.data() : nullptr;
}

}  // namespace

void HostWindow::push_audio_samples(const int16_t* samples, uint64_t count, uint32_t rate) {
    if (!open_ || !backend_ || !samples || count == 0 || rate == 0 || !backend_->audio_device) return;
    Backend& b = *backend_;
    // Volume is applied before either path, into a scratch buffer because the caller's samples are
    // const. Full volume skips the copy.
    if (b.volume != 100) {
        if (b.audio_scratch.size() < count) b.audio_scratch.resize(count);
        host_detail::scale_volume(samples, b.audio_scratch.data(), count, b.volume);
        samples = b.audio_scratch.data();
    }

    if (b.direct_audio) {
        b.direct_seconds += static_cast<double>(count) / rate;
        uint64_t converted = 0;
        // The result points into direct_converted, which the next conversion overwrites. From here
        // `count` is in device-rate samples.
        samples = direct_convert(b, samples, count, rate, converted);
        if (!samples) return;
        count = converted;
        const uint32_t q = SDL_GetQueuedAudioSize(b.audio_device);
        // Checked before queueing, because afterwards the queue no longer looks empty. An empty
        // queue counts as an underrun only while playing; the device is then paused until the
        // start threshold is passed again, instead of stuttering on single blocks.
        if (b.direct_playing && q == 0) {
            b.direct_playing = false;
            ++b.direct_underruns;
            SDL_PauseAudioDevice(b.audio_device, 1);
        }
        b.smallest_queued = std::min(b.smallest_queued, q);
        if (SDL_QueueAudio(b.audio_device, samples, static_cast<Uint32>(count * 2)) != 0) {
            if (!s_reported_queue_failure) {
                s_reported_queue_failure = true;
                std::fprintf(stderr, "host_window: SDL_QueueAudio failed: %s\n", SDL_GetError());
                std::fflush(stderr);
            }
            return;
        }
        const uint32_t q2 = SDL_GetQueuedAudioSize(b.audio_device);
        b.largest_queued = std::max(b.largest_queued, q2);
        ++b.direct_pushes;
        if (!b.direct_playing && q2 > kDirectStartBytes) {
            b.direct_playing = true;
            SDL_PauseAudioDevice(b.audio_device, 0);
        }
        if (probe_on(s_direct_probe)) direct_probe(b, samples, count, q2);
        return;
    }

    if (!b.bridge_ready) return;
    {
        // One lock covers the rate change and all the pieces, so the audio thread never pulls
        // between them.
        std::lock_guard lock(b.audio_mutex);
        // The bridge was sized for every rate the sound unit has.
        rab_set_in_rate(&b.bridge, rate);
        // The bridge takes int counts; the present path pushes at most a few
        // thousand samples, but a long block is fed in pieces rather than cut.
        for (uint64_t done = 0; done < count;) {
            // A block of 1,500,000 samples goes in as 1,048,576 and then 451,424.
            const int n = static_cast<int>(std::min<uint64_t>(count - done, 1u << 20));
            rab_push(&b.bridge, samples + done, n);
            done += static_cast<uint64_t>(n);
        }
    }
    // Must stay outside the locked block: bridge_probe takes the same mutex, which is not
    // recursive.
    if (probe_on(s_probe)) bridge_probe(b, count, rate);
}

}  // namespace corvane
