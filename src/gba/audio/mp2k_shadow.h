// Floating-point shadow of the MP2K engine's software mixer: once per video
// frame it reads the engine's channel table from guest RAM, and for every
// output sample it mixes the same voices with interpolation and volume ramps.
// It also imitates the engine's own output for the verifier, which decides
// whether the shadow may replace the game's FIFO output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gba/audio/mp2k_detect.h"
#include "gba/audio/shadow_verifier.h"

namespace gba {

// Read-only host view of the cartridge image, EWRAM and IWRAM.
struct MemView {
    const uint8_t* rom = nullptr;
    std::size_t rom_size = 0;
    const uint8_t* ewram = nullptr;
    std::size_t ewram_size = 0;
    const uint8_t* iwram = nullptr;
    std::size_t iwram_size = 0;

    // Host pointer to n bytes at guest address a, or nullptr when they do not
    // all lie inside one mapped array.
    const uint8_t* slice(uint32_t a, std::size_t n) const;
    bool u8(uint32_t a, uint8_t& out) const;
    bool u32(uint32_t a, uint32_t& out) const;
};

class Mp2kShadow {
public:
    static constexpr int kVoices = 12;
    static constexpr uint32_t kDefaultFrame = 1097;
    // Reverb history covers 16 frames at the highest output rate.
    static constexpr uint32_t kReverbCapacity = 16 * 4390;

    struct Voice {
        uint8_t active = 0;
        uint32_t data = 0;
        uint32_t size = 0;
        uint32_t loop_start = 0;
        uint8_t loop = 0;
        uint8_t compressed = 0;
        double pos = 0;
        double step = 0;
        float right_now = 0, left_now = 0, right_next = 0, left_next = 0;
        int32_t block = -1;
        int8_t block_samples[64] = {};
        float held = 0;
        double hold_timer = 0;
    };

    Mp2kShadow();

    void init(const std::vector<Mp2kSig>& sigs);
    // Output rate and samples per video frame; the engine's rates are
    // converted to this rate so pitch and timing hold whatever SOUNDBIAS says.
    void set_output_rate(uint32_t rate, uint32_t frame_samples);
    bool note_on(Voice& voice, const MemView& view, uint8_t type, uint32_t count, uint32_t wave);
    void frame_hook(const MemView& view, uint64_t now, uint32_t addr);
    float fetch(Voice& voice, const MemView& view, uint32_t index);
    float sample_voice(Voice& voice, const MemView& view);
    void render(const MemView& view, int8_t fifo_a_byte, int8_t fifo_b_byte, float& left, float& right,
                std::string& message);

    uint32_t hook_addrs[4] = {0, 0, 0, 0};
    uint8_t hook_count = 0;
    uint8_t ready = 1;
    uint8_t engine_seen = 0;
    Voice voices[kVoices];
    uint32_t ramp_pos = 0;
    uint32_t ramp_len = kDefaultFrame;
    uint64_t last_hook_at = 0;
    uint8_t reverb = 0;
    uint8_t reverb_delay = 7;
    std::unique_ptr<float[]> reverb_ring;  // pairs (right, left)
    uint32_t reverb_len = 16 * kDefaultFrame;
    uint64_t reverb_pos = 0;
    ShadowVerifier verifier;
    uint8_t start_mode = 0;
    uint32_t suspect_count = 0;
    double hold_ratio = 65536.0 / 13379.0;
    uint32_t output_rate = 65536;
    uint32_t frame_samples = kDefaultFrame;
};

}  // namespace gba
