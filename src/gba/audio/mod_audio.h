// Mod audio engine: short clips played on up to eight voices and one stream
// that a mod's callback fills, mixed on top of the game's own samples. A flat
// interface of plain functions over one process-wide state, all called on
// the thread that runs guest code (the stream callback included).
#pragma once

#include <cstdint>

extern "C" {

typedef int (*GbaModAudioStreamCallback)(void* user, int16_t* buffer, int n);

uint32_t gba_mod_audio_register_pcm_s16_mono(const int16_t* samples, uint32_t count, uint32_t rate);
int gba_mod_audio_set_enabled(uint32_t id, int enabled);
int gba_mod_audio_play(uint32_t id, int32_t volume, int loop);
void gba_mod_audio_stop(uint32_t id);
void gba_mod_audio_stop_all(void);
void gba_mod_audio_on_savestate_load(void);
void gba_mod_audio_reset(void);

uint64_t gba_mod_audio_stream_register_s16_mono(GbaModAudioStreamCallback callback, void* user);
int gba_mod_audio_stream_set_enabled(uint64_t cap, int enabled);
int gba_mod_audio_stream_play(uint64_t cap, int32_t volume);
int gba_mod_audio_stream_stop(uint64_t cap);
int gba_mod_audio_stream_set_native_gain_percent(uint64_t cap, uint32_t percent);

// Adds the stream and the clip voices to the game's samples, in place.
void gba_mod_audio_mix(int16_t* samples, uint32_t n);

}  // extern "C"

namespace corvane::mod_audio_engine_private {

// A stream may only be registered inside an activation window; windows nest.
uint32_t begin_stream_activation();
uint32_t end_stream_activation();

}  // namespace corvane::mod_audio_engine_private
