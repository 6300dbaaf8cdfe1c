/*
 * Adds extra sound to a buffer of mono 16-bit samples: up to eight voices playing registered
 * clips, plus one stream fed by a callback, over the incoming samples scaled by a gain. All calls
 * share one static state object. A clip is registered, enabled and then played by its id. A stream
 * is registered between the begin and end of an activation, and its later control calls must
 * present the capability that registration returned. The mix moves the voices on, frees those that
 * finish and stops a stream that runs dry.
 */
#include "gba/audio/mod_audio.h"

#include <algorithm>
#include <random>
#include <vector>

namespace {

constexpr uint32_t kClipSlots = 64;
constexpr uint32_t kVoiceCount = 8;
constexpr uint32_t kBlock = 1024;
// The mix moves a clip on by one sample per output sample, without resampling, so registration
// takes this rate alone.
constexpr uint32_t kClipRate = 65536;
constexpr uint32_t kRetired = 64;

// Empty samples mark a free slot. Nothing here empties a used one, so an id stays bound to its
// clip.
struct ModClip {
    std::vector<int16_t> samples;
    uint8_t enabled = 0;
};

struct ModVoice {
    uint32_t clip = 0;  // 1-based id, 0 = free
    uint32_t position = 0;
    uint32_t volume = 100;
    uint8_t loop = 0;
};

struct ModAudioState {
    ModClip clips[kClipSlots];
    ModVoice voices[kVoiceCount];
    uint32_t next_steal = 0;
    uint64_t capability = 0;
    GbaModAudioStreamCallback stream_callback = nullptr;
    void* stream_user = nullptr;
    uint32_t stream_generation = 0;
    uint32_t stream_volume = 100;
    uint8_t stream_enabled = 0;
    uint8_t stream_playing = 0;
    uint32_t activation_depth = 0;
    uint32_t activation_generation = 0;
    uint64_t retired[kRetired] = {};
    uint32_t retired_next = 0;
    uint32_t native_gain = 100;
};

ModAudioState& state() {
    static ModAudioState s;
    return s;
}

uint32_t clamp_volume(int32_t v) { return static_cast<uint32_t>(std::clamp<int32_t>(v, 0, 200)); }

bool is_retired(const ModAudioState& s, uint64_t v) {
    return std::find(std::begin(s.retired), std::end(s.retired), v) != std::end(s.retired);
}

// Capabilities are unguessable, never small, and never handed out twice.
uint64_t make_capability(const ModAudioState& s) {
    // Each try joins two 32-bit draws and passes over small values, the current capability and the
    // last 64 retired ones. After 32 failed tries, or when the random device throws, the result is
    // 0, which registration hands on as failure.
    try {
        std::random_device rd("default");
        for (int attempt = 0; attempt < 32; ++attempt) {
            const uint64_t hi = static_cast<uint32_t>(rd());
            const uint64_t lo = static_cast<uint32_t>(rd());
            const uint64_t v = (hi << 32) | lo;
            if (v > 0xFFFF && v != s.capability && !is_retired(s, v)) return v;
        }
    } catch (...) {
        // No random source: no capability.
    }
    return 0;
}

// Skips 0, the generation a cleared stream holds.
void next_activation_generation(ModAudioState& s) {
    if (++s.activation_generation == 0) s.activation_generation = 1;
}

void retire(ModAudioState& s, uint64_t cap) {
    s.retired[s.retired_next] = cap;
    s.retired_next = (s.retired_next + 1) % kRetired;
}

// Neither retires the capability nor resets native_gain. A caller that wants the capability
// retired must do so first, because the value is lost here.
void clear_stream(ModAudioState& s) {
    s.capability = 0;
    s.stream_callback = nullptr;
    s.stream_user = nullptr;
    s.stream_generation = 0;
    s.stream_volume = 100;
    s.stream_enabled = 0;
    s.stream_playing = 0;
}

// The test for 0 matters while no stream is registered: s.capability is 0 then, and a caller's 0
// would match it.
bool stream_cap_ok(const ModAudioState& s, uint64_t cap) {
    return cap != 0 && cap == s.capability && s.stream_callback != nullptr;
}

const ModClip* clip_of(const ModAudioState& s, uint32_t id) {
    if (id < 1 || id > kClipSlots) return nullptr;
    const ModClip& c = s.clips[id - 1];
    return c.samples.empty() ? nullptr : &c;
}

}  // namespace

namespace corvane::mod_audio_engine_private {

// Only the outermost call starts a new generation: at depth 0 generation 5 becomes 6, and a nested
// call raises the depth to 2 but still returns 6.
uint32_t begin_stream_activation() {
    ModAudioState& s = state();
    if (s.activation_depth++ == 0) next_activation_generation(s);
    return s.activation_generation;
}

uint32_t end_stream_activation() {
    ModAudioState& s = state();
    if (s.activation_depth > 0) --s.activation_depth;
    return s.activation_depth;
}

}  // namespace corvane::mod_audio_engine_private

extern "C" {

// Copies the samples, so the caller's buffer may go afterwards. The clip starts disabled and its
// id is the slot index plus one; 0 means bad arguments or no free slot.
uint32_t gba_mod_audio_register_pcm_s16_mono(const int16_t* samples, uint32_t count, uint32_t rate) {
    if (!samples || count == 0 || rate != kClipRate) return 0;
    ModAudioState& s = state();
    for (uint32_t i = 0; i < kClipSlots; ++i) {
        ModClip& c = s.clips[i];
        if (!c.samples.empty()) continue;
        c.samples.assign(samples, samples + count);
        c.enabled = 0;
        return i + 1;
    }
    return 0;
}

int gba_mod_audio_set_enabled(uint32_t id, int enabled) {
    ModAudioState& s = state();
    if (!clip_of(s, id)) return 0;
    s.clips[id - 1].enabled = enabled != 0;
    // Enabling the clip again does not bring these voices back; it has to be played anew.
    if (!enabled) gba_mod_audio_stop(id);
    return 1;
}

int gba_mod_audio_play(uint32_t id, int32_t volume, int loop) {
    ModAudioState& s = state();
    const ModClip* c = clip_of(s, id);
    if (!c || !c->enabled) return 0;
    ModVoice* v = nullptr;
    for (ModVoice& cand : s.voices) {
        if (cand.clip == 0) {
            v = &cand;
            break;
        }
    }
    if (!v) {
        // All eight voices are busy, so they are taken over in turn by index, whatever their age
        // or clip.
        v = &s.voices[s.next_steal];
        s.next_steal = (s.next_steal + 1) % kVoiceCount;
    }
    v->clip = id;
    v->position = 0;
    v->volume = clamp_volume(volume);
    v->loop = loop != 0;
    return 1;
}

void gba_mod_audio_stop(uint32_t id) {
    for (ModVoice& v : state().voices) {
        if (v.clip == id) v = ModVoice{};
    }
}

void gba_mod_audio_stop_all(void) {
    ModAudioState& s = state();
    for (ModVoice& v : s.voices) v = ModVoice{};
    s.stream_playing = 0;
    s.next_steal = 0;
}

void gba_mod_audio_on_savestate_load(void) {
    gba_mod_audio_stop_all();
    state().native_gain = 100;
}

void gba_mod_audio_reset(void) {
    ModAudioState& s = state();
    gba_mod_audio_stop_all();
    // The samples stay registered and the ids remain usable, but each clip must be enabled again
    // before it can play.
    for (ModClip& c : s.clips) c.enabled = 0;
    if (s.capability != 0) retire(s, s.capability);
    clear_stream(s);
    s.native_gain = 100;
    s.activation_depth = 0;
    next_activation_generation(s);
}

uint64_t gba_mod_audio_stream_register_s16_mono(GbaModAudioStreamCallback callback, void* user) {
    ModAudioState& s = state();
    if (!callback || s.activation_depth == 0) return 0;
    if (s.capability != 0) {
        // Registering again within the same activation swaps the callback and keeps the
        // capability, with the stream disabled and at default volume. In a later activation the
        // existing stream blocks the call.
        if (s.stream_generation != s.activation_generation) return 0;
        s.stream_callback = callback;
        s.stream_user = user;
        s.stream_enabled = 0;
        s.stream_playing = 0;
        s.stream_volume = 100;
        return s.capability;
    }
    clear_stream(s);
    s.native_gain = 100;
    const uint64_t cap = make_capability(s);
    if (cap == 0) return 0;
    s.capability = cap;
    s.stream_generation = s.activation_generation;
    s.stream_callback = callback;
    s.stream_user = user;
    return cap;
}

int gba_mod_audio_stream_set_enabled(uint64_t cap, int enabled) {
    ModAudioState& s = state();
    if (!stream_cap_ok(s, cap)) return 0;
    s.stream_enabled = enabled != 0;
    if (!s.stream_enabled) s.stream_playing = 0;
    return 1;
}

int gba_mod_audio_stream_play(uint64_t cap, int32_t volume) {
    ModAudioState& s = state();
    if (!stream_cap_ok(s, cap) || !s.stream_enabled) return 0;
    s.stream_volume = clamp_volume(volume);
    s.stream_playing = 1;
    return 1;
}

int gba_mod_audio_stream_stop(uint64_t cap) {
    ModAudioState& s = state();
    if (!stream_cap_ok(s, cap)) return 0;
    s.stream_playing = 0;
    return 1;
}

int gba_mod_audio_stream_set_native_gain_percent(uint64_t cap, uint32_t percent) {
    ModAudioState& s = state();
    if (!stream_cap_ok(s, cap) || percent > 100) return 0;
    s.native_gain = percent;
    return 1;
}

// Works in place on blocks of up to 1024 samples: 2500 become 1024, 1024 and 452, with one stream
// callback for each block while the stream plays.
void gba_mod_audio_mix(int16_t* samples, uint32_t n) {
    if (!samples || n == 0) return;
    ModAudioState& s = state();
    int16_t stream[kBlock];
    int32_t acc[kBlock];
    for (uint32_t done = 0; done < n;) {
        const uint32_t m = std::min(kBlock, n - done);
        int16_t* out = samples + done;

        uint32_t d = 0;
        if (s.stream_playing && s.stream_enabled && s.stream_callback) {
            std::fill(stream, stream + kBlock, int16_t{0});
            const int got = s.stream_callback(s.stream_user, stream, static_cast<int>(m));
            // A negative or too large count leaves d at 0, so none of that block's stream is
            // mixed. A short count, such as 300 of 1024, still mixes those 300. Either way the
            // stream stops until it is played again.
            if (got < 0 || static_cast<uint32_t>(got) > m) {
                s.stream_playing = 0;  // over-reported: ignored for this block
            } else {
                d = static_cast<uint32_t>(got);
                if (d < m) s.stream_playing = 0;  // ran dry
            }
        }

        for (uint32_t k = 0; k < m; ++k) acc[k] = static_cast<int32_t>(s.native_gain) * out[k] / 100;

        for (ModVoice& v : s.voices) {
            if (v.clip == 0) continue;
            const ModClip* c = clip_of(s, v.clip);
            if (!c || !c->enabled || v.position >= c->samples.size()) {
                v = ModVoice{};
                continue;
            }
            const int16_t* pcm = c->samples.data();
            const uint32_t len = static_cast<uint32_t>(c->samples.size());
            const int32_t vol = static_cast<int32_t>(v.volume);
            for (uint32_t k = 0; k < m; ++k) {
                acc[k] += vol * pcm[v.position] / 100;
                if (++v.position >= len) {
                    if (v.loop) {
                        v.position = 0;
                    } else {
                        // The break has to follow, because the cleared voice would otherwise go on
                        // reading pcm from position 0.
                        v = ModVoice{};
                        break;
                    }
                }
            }
        }

        for (uint32_t k = 0; k < d; ++k) acc[k] += static_cast<int32_t>(s.stream_volume) * stream[k] / 100;
        // Clamping waits until everything is summed, so peaks that cancel survive: 30000 + 30000 -
        // 40000 gives 20000, where clamping after each step would give -7233.
        for (uint32_t k = 0; k < m; ++k) out[k] = static_cast<int16_t>(std::clamp<int32_t>(acc[k], -32768, 32767));
        done += m;
    }
}

}  // extern "C"
