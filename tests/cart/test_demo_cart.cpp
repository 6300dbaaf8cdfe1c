// The demo cartridge played on the reference interpreter over the machine
// bus, booted from the open BIOS's reset vector and driven by the key
// pattern of the windowless demo-input driver: it must show its title,
// reach the playfield, move the player, make sound on the tone channels and
// the sample FIFO, and keep its high score in SRAM. The frames it shows are
// written as PNG files into the build folder for a look.
#include <gtest/gtest.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "gba/bus.h"
#include "gba/ppu/ppu.h"
#include "guest/demo_image.h"
#include "guest/open_bios_image.h"
#include "guest_image.h"
#include "machine_run.h"
#include "ppu/scene.h"

namespace {

using ppu_test::Rgb;
using ppu_test::rgb5;

constexpr uint32_t kSram = 0x0E000000;
constexpr uint32_t kTextMap = 0x0600E000;  // the demo's text layer
constexpr uint32_t kPlayerStartX = 112, kPlayerStartY = 80;

// The demo-input driver's default pattern: keys held in frame f (active high).
uint16_t demo_input_keys(uint64_t f) {
    static const uint16_t kButtons[12] = {8, 1, 1, 128, 1, 16, 2, 1, 32, 1, 64, 2};
    if ((f / 6) % 2 == 1) return 0;
    return kButtons[(f / 12) % 12];
}

struct SoundSeen {
    int16_t tone_peak = 0;  // largest tone-channel sample
    int16_t fifo_peak = 0;  // largest FIFO A sample
    int16_t out_peak = 0;   // largest mixed output sample
    uint64_t out_samples = 0;
};

// A machine that runs the demo one picture-unit frame at a time.
class DemoMachine {
  public:
    explicit DemoMachine(const std::vector<uint8_t>& sram = {}) {
        std::vector<uint8_t> rom, bios;
        std::string error;
        EXPECT_TRUE(corvane::load_cart_image(CORVANE_DEMO_PATH, rom, error)) << error;
        EXPECT_TRUE(corvane::load_bios_image(CORVANE_OPEN_BIOS_PATH, bios, error)) << error;
        EXPECT_TRUE(machine.load_cart(std::move(rom), 0, error)) << error;
        EXPECT_EQ(machine.save_type(), gba::SaveType::Sram);
        if (!sram.empty()) {
            EXPECT_TRUE(machine.bus().save.load_sram_bytes(sram.data(), sram.size()));
        }
        machine.load_bios(bios);
        machine.start_from_reset();
    }

    // Runs to the start of the next frame and writes that frame's keys, as
    // the run loop's demo-input driver does.
    bool next_frame(uint16_t keys) {
        const uint64_t frame = ppu().frame_count;
        for (int slice = 0; slice < 2000 && ppu().frame_count == frame; ++slice) {
            const corvane::RunResult res = machine.run(4000);
            if (res.end != corvane::RunEnd::InstructionLimit) {
                ADD_FAILURE() << "the demo stopped at 0x" << std::hex << res.pc << " ("
                              << corvane::run_end_name(res.end) << ")";
                return false;
            }
        }
        if (ppu().frame_count == frame) {
            ADD_FAILURE() << "no new frame after frame " << frame;
            return false;
        }
        machine.bus().io.set_keyinput(static_cast<uint16_t>(~keys & 0x3FF));
        collect_sound();
        return true;
    }

    void run_to_frame(uint64_t target) {
        while (ppu().frame_count < target)
            if (!next_frame(demo_input_keys(ppu().frame_count + 1))) return;
    }

    const gba::GbaPpu& ppu() { return machine.ppu(); }
    gba::GbaBus& bus() { return machine.bus(); }

    Rgb pixel(int x, int y) {
        const uint8_t* p = &ppu().presented_frame[(static_cast<size_t>(y) * 240 + x) * 3];
        return {p[0], p[1], p[2]};
    }

    int count_pixels(int x0, int y0, int x1, int y1, const std::vector<Rgb>& colours) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (std::find(colours.begin(), colours.end(), pixel(x, y)) != colours.end()) ++n;
        return n;
    }

    void write_png(const std::string& name) {
        const std::string path = std::string(CORVANE_BINARY_DIR) + "/" + name;
        EXPECT_NE(stbi_write_png(path.c_str(), 240, 160, 3, ppu().presented_frame.data(), 240 * 3), 0)
            << path;
    }

    // Sprite 0 is the player's rocket.
    std::pair<uint32_t, uint32_t> player_position() {
        return {bus().load16(0x07000002) & 0x1FF, bus().load16(0x07000000) & 0xFF};
    }

    bool sprite_shown(int index) {
        const uint16_t attr0 = bus().load16(0x07000000 + 8 * index);
        return (attr0 & 0x0300) == 0 && (attr0 & 0xFF) < 160;
    }

    // The six digits the title shows after "HI-SCORE".
    std::string title_high_score() {
        std::string digits;
        for (int col = 15; col < 21; ++col)
            digits += static_cast<char>((bus().load16(kTextMap + 2 * (14 * 32 + col)) & 0x3FF) + 31);
        return digits;
    }

    SoundSeen sound;

  private:
    void collect_sound() {
        gba::GbaAudio& audio = bus().audio;
        gba::GbaAudio::CapSample caps[4096];
        for (;;) {
            uint64_t first = 0;
            const uint64_t n = audio.query_capture(captured_, 4096, caps, first);
            if (n == 0) break;
            for (uint64_t i = 0; i < n; ++i) {
                const gba::GbaAudio::CapSample& c = caps[i];
                for (int16_t v : {c.ch1, c.ch2, c.ch3, c.ch4})
                    sound.tone_peak = std::max<int16_t>(sound.tone_peak, static_cast<int16_t>(std::abs(v)));
                sound.fifo_peak = std::max<int16_t>(sound.fifo_peak, static_cast<int16_t>(std::abs(c.fifo_a)));
            }
            captured_ = first + n;
        }
        int16_t out[4096];
        for (uint64_t n; (n = audio.drain_samples(out, 4096)) != 0;) {
            sound.out_samples += n;
            for (uint64_t i = 0; i < n; ++i)
                sound.out_peak = std::max<int16_t>(sound.out_peak, static_cast<int16_t>(std::abs(out[i])));
        }
    }

    corvane::MachineRun machine;
    uint64_t captured_ = 0;
};

// Colours of the demo's art that only one screen shows: the title letters'
// golden shades and the glowing stripe along the arena walls.
const std::vector<Rgb> kTitleGold = {rgb5(31, 29, 10), rgb5(31, 25, 4), rgb5(31, 20, 2)};
const std::vector<Rgb> kWallGlow = {rgb5(8, 26, 30)};

TEST(DemoCart, TitleThenPlayfieldWithSoundAndASavedHighScore) {
    DemoMachine demo;

    // The title is up before the pattern's second Start (frame 144); the
    // first one, during start-up, is not taken.
    demo.run_to_frame(120);
    demo.write_png("demo_title.png");
    EXPECT_GT(demo.count_pixels(40, 24, 200, 40, kTitleGold), 300);
    EXPECT_EQ(demo.count_pixels(0, 16, 240, 25, kWallGlow), 0);

    // Start leads to the playfield, fades and all, well before frame 200.
    demo.run_to_frame(200);
    EXPECT_GT(demo.count_pixels(0, 14, 240, 27, kWallGlow), 200);
    EXPECT_EQ(demo.count_pixels(40, 24, 200, 40, kTitleGold), 0);
    const auto at_200 = demo.player_position();

    // B (frame 216) raises the shield.
    demo.run_to_frame(230);
    EXPECT_TRUE(demo.sprite_shown(1));

    // The rocket keeps flying where the arrows send it.
    demo.run_to_frame(330);
    demo.write_png("demo_playfield.png");
    EXPECT_GT(demo.count_pixels(0, 14, 240, 27, kWallGlow), 200);
    const auto end = demo.player_position();
    EXPECT_TRUE(demo.sprite_shown(0));
    EXPECT_NE(end, at_200);
    EXPECT_NE(end, std::make_pair(kPlayerStartX, kPlayerStartY));

    // Tune and effects on the tone channels, drums and effects on FIFO A,
    // and the mix in the output ring.
    EXPECT_GT(demo.sound.tone_peak, 0);
    EXPECT_GT(demo.sound.fifo_peak, 0);
    EXPECT_GT(demo.sound.out_peak, 1000);
    EXPECT_GT(demo.sound.out_samples, 300u * 500u);

    // The first star lies in the rocket's path: the score is saved.
    const std::vector<uint8_t> sram = demo.bus().save.sram_bytes();
    ASSERT_GE(sram.size(), 9u);
    EXPECT_EQ(std::string(sram.begin(), sram.begin() + 4), "SDHS");
    const uint32_t saved = sram[4] | sram[5] << 8 | sram[6] << 16 | static_cast<uint32_t>(sram[7]) << 24;
    EXPECT_GE(saved, 10u);

    // After a restart the title shows the saved record.
    DemoMachine again(sram);
    again.run_to_frame(60);
    char want[8];
    std::snprintf(want, sizeof want, "%06u", saved);
    EXPECT_EQ(again.title_high_score(), want);
}

// What the title shows as the record for what the SRAM holds: anything but a
// complete record counts as none.
TEST(DemoCart, TitleHighScoreFromTheSaveChip) {
    struct Case {
        const char* what;
        std::vector<uint8_t> record;  // the first bytes of SRAM
        const char* shown;
    } cases[] = {
        {"a record", {'S', 'D', 'H', 'S', 0xD2, 0x04, 0, 0, 0x5A ^ 0xD2 ^ 0x04}, "001234"},
        {"a bad check byte", {'S', 'D', 'H', 'S', 0xD2, 0x04, 0, 0, 0x00}, "000000"},
        {"a write cut short", {0, 'D', 'H', 'S', 0xD2, 0x04, 0, 0, 0x5A ^ 0xD2 ^ 0x04}, "000000"},
        {"an erased chip", {}, "000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> sram(32768, 0xFF);
        std::copy(c.record.begin(), c.record.end(), sram.begin());
        DemoMachine demo(sram);
        demo.run_to_frame(40);
        EXPECT_EQ(demo.title_high_score(), c.shown);
    }
}

}  // namespace
