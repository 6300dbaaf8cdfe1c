/*
 * Checks how the MP2K sound engine is found in a ROM image, dumped as JSON from live memory, and
 * re-rendered by a shadow mixer. Detection turns ROM bytes into signatures; these arm the shadow,
 * whose frame hook reads the engine's channel table into voices that are then sampled. The tests
 * work on a small synthetic machine and change single bytes or words of it to reach one case at a
 * time. Expected values are worked out by hand from those bytes, so a change to the fixture's
 * tables must be carried over here.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "audio_test_util.h"
#include "gba/audio/mp2k_detect.h"
#include "mp2k_fixture.h"
#include "support/env_guard.h"

using gba::GbaAudio;
using gba::Mp2kShadow;
using gba::Mp2kSig;
using mp2k_fixture::put32;
using mp2k_fixture::put_pool;
using test_support::EnvGuard;

namespace {

// Builds entry i of the reflected CRC-32 table by running eight single-bit steps. For i = 0x80,
// seven shifts bring the bit down to position 0 and the eighth yields the polynomial itself,
// 0xEDB88320.
uint32_t crc_table(int i) {
    uint32_t c = static_cast<uint32_t>(i);
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    return c;
}

// Sets the last 4 bytes of a 48-byte window so that its CRC register
// (before the final inversion) becomes `target`.
void forge_window(uint8_t* w, uint32_t target) {
    uint32_t t[256];
    uint8_t inv[256];
    for (int i = 0; i < 256; ++i) t[i] = crc_table(i);
    // The 256 entries all differ in their top byte, so that byte alone identifies the entry. This
    // is what makes the CRC reversible here.
    for (int i = 0; i < 256; ++i) inv[t[i] >> 24] = static_cast<uint8_t>(i);
    // Runs the CRC forward over the 44 bytes that stay as they are.
    uint32_t r = 0xFFFFFFFFu;
    for (int i = 0; i < 44; ++i) r = t[(r ^ w[i]) & 0xFF] ^ (r >> 8);
    uint8_t idx[4];
    uint32_t x = target;
    // Works backwards from target. A step computes t[index] ^ (r >> 8), and r >> 8 has a zero top
    // byte, so the top byte of the result tells which entry was used. Removing that entry and
    // shifting left gives the previous register except its low byte, which is not needed: four
    // steps back use only the four bytes that are known.
    for (int k = 3; k >= 0; --k) {
        idx[k] = inv[x >> 24];
        x = (x ^ t[idx[k]]) << 8;
    }
    // Going forward again, each byte is chosen so that, combined with the register's low byte, it
    // selects the entry found above. After the fourth byte nothing of the old register is left and
    // r equals target.
    for (int k = 0; k < 4; ++k) {
        w[44 + k] = static_cast<uint8_t>(idx[k] ^ (r & 0xFF));
        r = t[idx[k]] ^ (r >> 8);
    }
}

}  // namespace

TEST(Mp2kDetect, FindsTheLiteralPool) {
    mp2k_fixture::Machine m;
    const auto sigs = gba::mp2k_detect(m.rom.data(), m.rom.size());
    ASSERT_EQ(sigs.size(), 1u);
    EXPECT_EQ(sigs[0].sound_main_off, mp2k_fixture::kPoolOffset);
    EXPECT_EQ(sigs[0].sound_main_ram, mp2k_fixture::kMainRam);
}

TEST(Mp2kDetect, DuplicatesLimitsAndRejectedRoutineWords) {
    std::vector<uint8_t> rom(0x400, 0);
    put_pool(&rom[0x00], 0x03001000);
    put_pool(&rom[0x40], 0x03001000);
    EXPECT_EQ(gba::mp2k_detect(rom.data(), rom.size()).size(), 1u);

    // Five more distinct routine addresses make six with 0x03001000, but the list stops at four.
    // They come in ROM order: 0x03001000, then 0x02000001, 0x02000005 and 0x02000009 at index 3.
    for (uint32_t i = 0; i < 5; ++i) put_pool(&rom[0x80 + 0x20 * i], 0x02000001 + 4 * i);
    const auto five = gba::mp2k_detect(rom.data(), rom.size());
    ASSERT_EQ(five.size(), 4u);
    EXPECT_EQ(five[3].sound_main_ram, 0x02000009u);

    std::vector<uint8_t> odd(0x40, 0);
    put_pool(odd.data(), 0x03001002);  // neither Thumb nor word aligned
    EXPECT_TRUE(gba::mp2k_detect(odd.data(), odd.size()).empty());
    put_pool(odd.data(), 0x05001000);  // not RAM
    EXPECT_TRUE(gba::mp2k_detect(odd.data(), odd.size()).empty());

    std::vector<uint8_t> tiny(51, 0);
    EXPECT_TRUE(gba::mp2k_detect(tiny.data(), tiny.size()).empty());
    EXPECT_TRUE(gba::mp2k_detect(nullptr, 100).empty());
}

TEST(Mp2kDetect, FallbackFindsTheRoutineByItsCode) {
    // The filler contains no literal pool, so only the CRC match can succeed. The window starts at
    // 10 and the routine's RAM address is read 116 bytes after that start, at 126.
    std::vector<uint8_t> rom(0x200, 0x5A);
    forge_window(&rom[10], 0xD8158030);
    put32(&rom[10 + 116], 0x02000101);
    const auto sigs = gba::mp2k_detect(rom.data(), rom.size());
    ASSERT_EQ(sigs.size(), 1u);
    EXPECT_EQ(sigs[0].sound_main_off, 10u);
    EXPECT_EQ(sigs[0].sound_main_ram, 0x02000101u);
}

TEST(Mp2kDetect, FallbackMatchNearTheEndReadsNothingPastTheImage) {
    // The image ends exactly at an inaccessible page: any read past its end
    // faults.
    const long page = sysconf(_SC_PAGESIZE);
    void* mem = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mem, MAP_FAILED);
    uint8_t* base = static_cast<uint8_t*>(mem);
    ASSERT_EQ(mprotect(base + page, page, PROT_NONE), 0);
    const std::size_t size = 100;
    // Placing the image against the page boundary makes even a one-byte overrun fault; at the
    // start of the page, an overrun would go unnoticed.
    uint8_t* rom = base + page - size;
    std::memset(rom, 0x33, size);
    forge_window(rom + 40, 0xD8158030);  // examined (40 + 52 <= 100); word at 156 is outside
    EXPECT_TRUE(gba::mp2k_detect(rom, size).empty());
    munmap(mem, 2 * page);
}

TEST(Mp2kDump, DescribesTheLiveEngineInKeyOrder) {
    mp2k_fixture::Machine m;
    mp2k_fixture::Bus bus(m);
    // The text already in out must survive, which shows that the dump appends.
    std::string out = "prefix:";
    gba::mp2k_dump_live(bus, out);

    std::string want =
        "prefix:{\"ok\":true,\"sound_info\":50331904,\"ident\":1752395092,\"live\":true,\"master_vol\":15,"
        "\"reverb\":5,\"max_chans\":4,\"pcm_freq\":13379,\"spv\":224,\"channels\":["
        "{\"ch\":0,\"active\":true,\"status\":128,\"type\":0,\"vol_r\":255,\"vol_l\":128,\"env\":119,\"count\":10,"
        "\"freq\":131072,\"wav\":134218752,\"wav_region_ok\":true,\"wav_hdr_ok\":true,\"wav_size\":64,"
        "\"wav_loop\":0,\"loop\":true,\"corrupt\":false},"
        "{\"ch\":1,\"active\":true,\"status\":3,\"type\":0,\"vol_r\":0,\"vol_l\":0,\"env\":0,\"count\":0,"
        "\"freq\":0,\"wav\":83886080,\"wav_region_ok\":false,\"wav_hdr_ok\":false,\"wav_size\":0,"
        "\"wav_loop\":0,\"loop\":false,\"corrupt\":true}";
    // All 12 table entries are listed although max_chans is 4; the unused ones read as zeros and
    // do not count as corrupt.
    for (int i = 2; i < 12; ++i) {
        want += ",{\"ch\":" + std::to_string(i) +
                ",\"active\":false,\"status\":0,\"type\":0,\"vol_r\":0,\"vol_l\":0,\"env\":0,\"count\":0,"
                "\"freq\":0,\"wav\":0,\"wav_region_ok\":false,\"wav_hdr_ok\":false,\"wav_size\":0,"
                "\"wav_loop\":0,\"loop\":false,\"corrupt\":false}";
    }
    want += "],\"any_corrupt\":true}";
    EXPECT_EQ(out, want);
    EXPECT_EQ(bus.foreign_reads, 0);
}

TEST(Mp2kDump, PointerOutsideRamAndTablesRunningIntoIo) {
    mp2k_fixture::Machine m;
    mp2k_fixture::Bus bus(m);
    // This IWRAM word holds the pointer to the SoundInfo. 0x06000000 is video memory, so the dump
    // must report it as not live instead of following it.
    put32(&m.iwram[0x7FF0], 0x06000000);
    std::string out;
    gba::mp2k_dump_live(bus, out);
    EXPECT_EQ(out,
              "{\"ok\":true,\"live\":false,\"reason\":\"SoundInfo ptr 0x06000000 out of RAM\","
              "\"sound_info\":100663296}");

    // A SoundInfo at the very top of IWRAM: its channel table would lie in
    // the I/O page, which must not be read.
    put32(&m.iwram[0x7FF0], 0x03FFFF00);
    out.clear();
    gba::mp2k_dump_live(bus, out);
    EXPECT_EQ(bus.foreign_reads, 0);
    EXPECT_NE(out.find("\"any_corrupt\":false}"), std::string::npos);
}

TEST(Mp2kShadow, ArmingFollowsTheSwitchThenTheSetting) {
    mp2k_fixture::Machine m;
    const auto sigs = gba::mp2k_detect(m.rom.data(), m.rom.size());
    // Any set value except "0" seen here arms the shadow, even an empty one, and overrides enable.
    // With the variable unset, enable decides. Without a signature nothing arms it.
    const struct {
        const char* env;
        bool enable;
        bool with_sig;
        bool armed;
    } cases[] = {
        {"0", true, true, false}, {"1", false, true, true},  {"", false, true, true},
        {nullptr, true, true, true}, {nullptr, false, true, false}, {"1", true, false, false},
    };
    for (const auto& c : cases) {
        EnvGuard env("CORVANE_AUDIO_SHADOW", c.env);
        GbaAudio a;
        a.configure_shadow(c.with_sig ? sigs : std::vector<Mp2kSig>{}, m.rom.data(), m.rom.size(), m.ewram.data(),
                           m.ewram.size(), m.iwram.data(), m.iwram.size(), c.enable);
        EXPECT_EQ(a.shadow_armed, c.armed) << (c.env ? c.env : "(unset)") << " enable " << c.enable;
    }
}

TEST(Mp2kShadow, FrameLengthAndPitchFollowTheOutputRate) {
    mp2k_fixture::Machine m;
    EnvGuard env("CORVANE_AUDIO_SHADOW", "1");
    GbaAudio a;
    a.configure_shadow(gba::mp2k_detect(m.rom.data(), m.rom.size()), m.rom.data(), m.rom.size(), m.ewram.data(),
                       m.ewram.size(), m.iwram.data(), m.iwram.size(), true);
    EXPECT_EQ(a.samples_per_frame, 548u);  // 32,768 / 59.7275
    a.write_io8(0x89, 0x42);               // 65,536 Hz
    EXPECT_EQ(a.samples_per_frame, 1097u);

    // The note's sample data must advance at the same speed in real time
    // whatever the output rate.
    for (uint16_t bias : {0x0200, 0x4200, 0xC200}) {
        a.write_io16(0x88, bias);
        // The hook is called by hand after each rate change, since the step is worked out when the
        // channel table is read. The expected steps are 4 at 32,768 Hz, 2 at 65,536 Hz and 0.5 at
        // 262,144 Hz.
        a.shadow.frame_hook(a.shadow_view, 100000, a.shadow.hook_addrs[0]);
        const Mp2kShadow::Voice& v = a.shadow.voices[0];
        ASSERT_EQ(v.active, 1);
        EXPECT_DOUBLE_EQ(v.step * a.sample_rate(), 131072.0) << "SOUNDBIAS " << bias;
        EXPECT_DOUBLE_EQ(a.shadow.hold_ratio, a.sample_rate() / 13379.0);
    }
}

TEST(Mp2kShadow, FrameHookReadsTheChannelTable) {
    mp2k_fixture::Machine m;
    Mp2kShadow s;
    s.init(gba::mp2k_detect(m.rom.data(), m.rom.size()));
    s.frame_hook(m.view(), 1000, s.hook_addrs[0]);
    EXPECT_EQ(s.engine_seen, 1);
    EXPECT_EQ(s.reverb, 5);
    EXPECT_EQ(s.reverb_delay, 1);
    EXPECT_EQ(s.ramp_len, 1000u);
    const Mp2kShadow::Voice& v = s.voices[0];
    ASSERT_EQ(v.active, 1);
    EXPECT_EQ(v.data, mp2k_fixture::kWave + 16);
    EXPECT_EQ(v.size, mp2k_fixture::kWaveSize);
    EXPECT_EQ(v.loop, 1);
    EXPECT_FLOAT_EQ(v.right_now, 254.0f / 256);  // ((255 x 16) >> 4) x 255 >> 8
    // The left volume is 128 where the right is 255: 255 x 128 >> 8 = 127.
    EXPECT_FLOAT_EQ(v.left_now, 127.0f / 256);
    for (int i = 4; i < 12; ++i) EXPECT_EQ(s.voices[i].active, 0);

    m.iwram[(mp2k_fixture::kSoundInfo & 0x7FFF) + 80] = 0xC0;  // note start and stop together
    s.frame_hook(m.view(), 2000, s.hook_addrs[0]);
    EXPECT_EQ(s.voices[0].active, 0);
}

TEST(Mp2kShadow, LoopWrapAndCompressedBlocks) {
    mp2k_fixture::Machine m;
    Mp2kShadow s;
    Mp2kShadow::Voice v;
    v.size = 100;
    v.loop_start = 40;
    v.loop = 1;
    // The loop runs from 40 to 100, so it is 60 long, and a position of 130 folds back to 130 - 60
    // = 70, not to the loop start.
    v.pos = 130;
    v.data = mp2k_fixture::kWave + 16;
    s.sample_voice(v, m.view());
    EXPECT_DOUBLE_EQ(v.pos, 70.0);

    uint8_t* block = &m.rom[0x600];
    // The first byte is sample 0 itself, here 16. Each later sample adds a delta picked by a 4-bit
    // code, high half first, except that byte 1 uses only its low half. So 16 + 1 = 17, 17 - 64 =
    // -47, -47 - 1 = -48, and the zero codes after that hold the level.
    block[0] = 0x10;
    block[1] = 0x01;  // sample 1: + 1
    block[2] = 0x8F;  // sample 2: - 64, sample 3: - 1
    Mp2kShadow::Voice c;
    c.compressed = 1;
    c.data = 0x08000600;
    c.size = 64;
    const float want[5] = {16, 17, -47, -48, -48};
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(s.fetch(c, m.view(), i), want[i]) << i;
    EXPECT_EQ(s.fetch(c, m.view(), 63), -48);
}

TEST(Mp2kShadow, TrustedShadowReplacesTheFifoPart) {
    mp2k_fixture::Machine m;
    // Reverb would add earlier output to the voice and spoil the exact value expected at the end.
    m.iwram[(mp2k_fixture::kSoundInfo & 0x7FFF) + 5] = 0;  // no reverb
    EnvGuard env("CORVANE_AUDIO_SHADOW", nullptr);
    GbaAudio a;
    audio_test::formula_output(a);
    a.configure_shadow(gba::mp2k_detect(m.rom.data(), m.rom.size()), m.rom.data(), m.rom.size(), m.ewram.data(),
                       m.ewram.size(), m.iwram.data(), m.iwram.size(), true);
    ASSERT_TRUE(a.shadow_armed);
    a.write_io8(0x84, 0x80);
    a.write_io16(0x82, 0x0304);
    a.write_io32(0xA0, 0x64646464);
    a.timer_overflow(0);
    auto s = audio_test::render(a, 600);  // the first frame hook comes at 548
    EXPECT_EQ(s.back(), 19200);           // untrusted: the FIFO is heard
    EXPECT_EQ(a.shadow.engine_seen, 1);
    // Set by hand, because earning trust would take a full verdict span of rendered sound.
    a.shadow.verifier.trusted = 1;
    s = audio_test::render(a, 2);
    // Voice value 0.5, gains 254/256 and 127/256, quarter level, 24,000 scale.
    EXPECT_EQ(s[0], 2232);
}
