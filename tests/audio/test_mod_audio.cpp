// The mod audio engine keeps one process-wide state and never frees a clip
// slot, so every test resets it first and the slot-exhaustion test comes last.
#include <gtest/gtest.h>

#include <vector>

#include "gba/audio/mod_audio.h"

namespace {

namespace priv = corvane::mod_audio_engine_private;

// The reset after a test also retires any stream whose callback data is a Feed on that test's
// stack, so no later mix can reach it.
class ModAudio : public ::testing::Test {
protected:
    void SetUp() override { gba_mod_audio_reset(); }
    void TearDown() override { gba_mod_audio_reset(); }

    // Enables the clip as well, because a new one starts disabled and refuses to play. pcm is
    // destroyed on return, before any test mixes, so the tests count on the engine not needing the
    // caller's buffer after registration.
    static uint32_t clip(std::vector<int16_t> pcm) {
        const uint32_t id = gba_mod_audio_register_pcm_s16_mono(pcm.data(), static_cast<uint32_t>(pcm.size()), 65536);
        EXPECT_NE(id, 0u);
        EXPECT_EQ(gba_mod_audio_set_enabled(id, 1), 1);
        return id;
    }
};

// Separates what the callback does from what it claims: fill writes exactly the n samples asked
// for, then returns reply. A test can thus report too few or too many samples without writing
// outside the buffer.
struct Feed {
    int reply;  // what the callback claims to have written
    int calls = 0;
    static int fill(void* user, int16_t* buf, int n) {
        auto* f = static_cast<Feed*>(user);
        ++f->calls;
        for (int i = 0; i < n; ++i) buf[i] = 1000;
        return f->reply;
    }
};

// Registration is accepted only between the begin and end calls; outside them it returns 0. The
// address of feed becomes the callback's user pointer, so feed must outlive every mix that plays
// the stream.
uint64_t open_stream(Feed& feed) {
    priv::begin_stream_activation();
    const uint64_t cap = gba_mod_audio_stream_register_s16_mono(&Feed::fill, &feed);
    priv::end_stream_activation();
    return cap;
}

}  // namespace

TEST_F(ModAudio, ClipsMixOverTheGameAndClamp) {
    const uint32_t id = clip(std::vector<int16_t>(10, 10000));
    // Volume is a percentage: 10,000 at 50 adds 5,000 to each game sample, so the 100 in buf[0]
    // becomes 5,100.
    ASSERT_EQ(gba_mod_audio_play(id, 50, 0), 1);
    std::vector<int16_t> buf(16, 30000);
    buf[0] = 100;
    gba_mod_audio_mix(buf.data(), 16);
    EXPECT_EQ(buf[0], 5100);
    EXPECT_EQ(buf[9], 32767);   // 30,000 + 5,000 clamps
    EXPECT_EQ(buf[10], 30000);  // the clip ended after 10 samples
    std::vector<int16_t> again(4, 0);
    gba_mod_audio_mix(again.data(), 4);
    EXPECT_EQ(again[0], 0);  // its voice was freed
}

TEST_F(ModAudio, LoopingClipWrapsAcrossBlocks) {
    const uint32_t id = clip({100, 200, 300});
    ASSERT_EQ(gba_mod_audio_play(id, 100, 1), 1);
    // 2,050 is 683 loops of three samples plus one, so the buffer ends inside a loop and a wrap
    // that lost or repeated a sample would shift the pattern.
    std::vector<int16_t> buf(2050, 0);
    gba_mod_audio_mix(buf.data(), static_cast<uint32_t>(buf.size()));
    for (std::size_t i = 0; i < buf.size(); ++i) ASSERT_EQ(buf[i], 100 * static_cast<int>(i % 3 + 1)) << i;
}

TEST_F(ModAudio, ClipArgumentsAndEnabling) {
    int16_t pcm[4] = {1, 2, 3, 4};
    // One bad argument per call: a rate other than 65,536, a length of zero, a null buffer. Each
    // yields id 0, which no clip ever gets.
    EXPECT_EQ(gba_mod_audio_register_pcm_s16_mono(pcm, 4, 44100), 0u);
    EXPECT_EQ(gba_mod_audio_register_pcm_s16_mono(pcm, 0, 65536), 0u);
    EXPECT_EQ(gba_mod_audio_register_pcm_s16_mono(nullptr, 4, 65536), 0u);
    const uint32_t id = gba_mod_audio_register_pcm_s16_mono(pcm, 4, 65536);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(gba_mod_audio_play(id, 100, 0), 0);  // new clips start disabled
    EXPECT_EQ(gba_mod_audio_set_enabled(id, 7), 1);
    EXPECT_EQ(gba_mod_audio_play(id, 100, 1), 1);
    EXPECT_EQ(gba_mod_audio_set_enabled(id, 0), 1);  // also stops its voices
    int16_t buf[4] = {0, 0, 0, 0};
    gba_mod_audio_mix(buf, 4);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(gba_mod_audio_set_enabled(0, 1), 0);
    EXPECT_EQ(gba_mod_audio_set_enabled(65, 1), 0);
}

TEST_F(ModAudio, NinthPlayStealsVoicesInTurn) {
    // Each play uses a clip of its own so the voice taken is visible.
    std::vector<uint32_t> ids;
    // Clip i is a single sample of value 1 << i, so each sum of voices names exactly the clips in
    // it. Looping keeps these one-sample clips alive until the mix.
    for (int i = 0; i < 10; ++i) ids.push_back(clip({static_cast<int16_t>(1 << i)}));
    for (int i = 0; i < 10; ++i) ASSERT_EQ(gba_mod_audio_play(ids[i], 100, 1), 1);
    // Voices 0 and 1 now hold clips 8 and 9; clips 0 and 1 are gone.
    int16_t buf[1] = {0};
    gba_mod_audio_mix(buf, 1);
    // Clips 2 to 9 remain: 4 + 8 + ... + 512 = 1,020.
    int expected = 0;
    for (int i = 2; i < 10; ++i) expected += 1 << i;
    EXPECT_EQ(buf[0], expected);
}

TEST_F(ModAudio, StreamMixesAndStopsWhenItRunsDryOrOverReports) {
    // The stream's 1000 at 50 percent adds 500 to the 10 already there. A short reply is mixed as
    // far as it claims and then ends the stream; a reply above the 1,024 requested is dropped
    // whole and ends it too.
    const struct {
        int reply;
        int heard;  // samples that carry the stream
        bool still_playing;
    } cases[] = {{1024, 1024, true}, {500, 500, false}, {2000, 0, false}};
    for (const auto& c : cases) {
        gba_mod_audio_reset();
        Feed feed{c.reply};
        const uint64_t cap = open_stream(feed);
        ASSERT_NE(cap, 0u);
        ASSERT_EQ(gba_mod_audio_stream_set_enabled(cap, 1), 1);
        ASSERT_EQ(gba_mod_audio_stream_play(cap, 50), 1);
        std::vector<int16_t> buf(1024, 10);
        gba_mod_audio_mix(buf.data(), 1024);
        for (int i = 0; i < 1024; ++i) ASSERT_EQ(buf[i], i < c.heard ? 510 : 10) << "reply " << c.reply;
        std::vector<int16_t> next(8, 0);
        // Only the call count matters here: a stopped stream must not be asked for samples again.
        gba_mod_audio_mix(next.data(), 8);
        EXPECT_EQ(feed.calls, c.still_playing ? 2 : 1) << "reply " << c.reply;
    }
}

TEST_F(ModAudio, StreamCapabilitiesAndNativeGain) {
    Feed feed{1024};
    EXPECT_EQ(gba_mod_audio_stream_register_s16_mono(&Feed::fill, &feed), 0u);  // no activation window
    priv::begin_stream_activation();
    const uint64_t cap = gba_mod_audio_stream_register_s16_mono(&Feed::fill, &feed);
    EXPECT_GT(cap, 0xFFFFu);
    EXPECT_EQ(gba_mod_audio_stream_register_s16_mono(&Feed::fill, &feed), cap);  // same window
    priv::end_stream_activation();
    priv::begin_stream_activation();
    EXPECT_EQ(gba_mod_audio_stream_register_s16_mono(&Feed::fill, &feed), 0u);  // later window
    priv::end_stream_activation();

    EXPECT_EQ(gba_mod_audio_stream_play(cap, 100), 0);  // not enabled
    EXPECT_EQ(gba_mod_audio_stream_set_enabled(cap + 1, 1), 0);
    EXPECT_EQ(gba_mod_audio_stream_set_native_gain_percent(cap, 150), 0);
    // Native gain scales the game's own sound, even with no stream playing: -1001 x 40 / 100 =
    // -400.4, stored as -400. Loading a savestate puts it back to 100 percent, so the same input
    // then passes unchanged.
    EXPECT_EQ(gba_mod_audio_stream_set_native_gain_percent(cap, 40), 1);
    std::vector<int16_t> buf(4, -1001);
    gba_mod_audio_mix(buf.data(), 4);
    EXPECT_EQ(buf[0], -400);  // truncated toward zero
    gba_mod_audio_on_savestate_load();
    buf.assign(4, -1001);
    gba_mod_audio_mix(buf.data(), 4);
    EXPECT_EQ(buf[0], -1001);

    // A reset retires the capability: it no longer works and is not reissued.
    gba_mod_audio_reset();
    EXPECT_EQ(gba_mod_audio_stream_stop(cap), 0);
    const uint64_t fresh = open_stream(feed);
    EXPECT_NE(fresh, 0u);
    EXPECT_NE(fresh, cap);
}

TEST_F(ModAudio, ZzSixtyFifthClipIsRefused) {
    int16_t pcm[1] = {1};
    // Earlier tests may have used up slots, so the number of passes varies and only the last id,
    // 64, is fixed. This leaves no slot for a test run after it in the same process.
    uint32_t last = 0, id;
    while ((id = gba_mod_audio_register_pcm_s16_mono(pcm, 1, 65536)) != 0) last = id;
    EXPECT_EQ(last, 64u);
}
