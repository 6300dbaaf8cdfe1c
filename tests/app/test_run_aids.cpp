// Assist script parsing, the memory-change trace and the frame-phase ring.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/assist_script.h"
#include "app/frame_phase.h"
#include "app/memory_trace.h"
#include "gba/bus.h"
#include "temp_dir.h"

namespace {

using app_test::read_text;
using app_test::TempDir;
using corvane::AssistScriptEvent;

TEST(AssistScript, ValidScripts) {
    struct Case {
        const char* text;
        std::vector<std::pair<uint64_t, std::string>> events;  // pump, action
    };
    // A closing semicolon adds no event, and an empty script is valid with zero events.
    const Case cases[] = {
        {"1:save3;120:load3;", {{1, "save3"}, {120, "load3"}}},
        {"120:fast_on;600:fast_off;", {{120, "fast_on"}, {600, "fast_off"}}},
        {"5:rewind;5:load10", {{5, "rewind"}, {5, "load10"}}},  // equal pumps allowed
        {"", {}},
    };
    for (const Case& c : cases) {
        std::vector<AssistScriptEvent> ev;
        std::string bad;
        ASSERT_TRUE(corvane::parse_assist_script(c.text, &ev, &bad)) << c.text << " bad=" << bad;
        ASSERT_EQ(ev.size(), c.events.size()) << c.text;
        for (size_t i = 0; i < ev.size(); ++i) {
            EXPECT_EQ(ev[i].pump, c.events[i].first) << c.text;
            EXPECT_EQ(ev[i].action, c.events[i].second) << c.text;
        }
    }
    std::vector<AssistScriptEvent> ev;
    std::string bad;
    // The slot number is cut from the action's name: "save3" gives kind kSave with slot 3, and
    // "load10" shows that two digits are read.
    ASSERT_TRUE(corvane::parse_assist_script("1:save3;2:load10;3:rewind;4:fast_on;5:fast_off", &ev, &bad));
    const int32_t kinds[] = {AssistScriptEvent::kSave, AssistScriptEvent::kLoad, AssistScriptEvent::kRewind,
                             AssistScriptEvent::kFastOn, AssistScriptEvent::kFastOff};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(ev[i].kind, kinds[i]);
    EXPECT_EQ(ev[0].slot, 3);
    EXPECT_EQ(ev[1].slot, 10);
}

TEST(AssistScript, InvalidPiecesAreNamed) {
    struct Case {
        const char* text;
        const char* bad;
    };
    // The bad piece is handed back word for word. Slots run from 1 to 10, so 0 and 11 fail; pumps
    // start at 1 and may not fall, so "5:rewind;2:rewind" blames its second piece. The twenty
    // nines exceed the 64-bit maximum 18446744073709551615 and must be refused, not wrapped.
    const Case cases[] = {
        {"1:save11", "1:save11"},        {"0:rewind", "0:rewind"},
        {"5:rewind;2:rewind", "2:rewind"}, {"1:save0", "1:save0"},
        {"1:save", "1:save"},            {"1:save3x", "1:save3x"},
        {"1:jump", "1:jump"},            {"1:rewind;;2:rewind", ""},
        {"rewind", "rewind"},            {"x:rewind", "x:rewind"},
        {"-1:rewind", "-1:rewind"},      {"99999999999999999999:rewind", "99999999999999999999:rewind"},
    };
    for (const Case& c : cases) {
        std::vector<AssistScriptEvent> ev;
        // Starts as "unset" because one case expects an empty string, which an untouched variable
        // would otherwise match.
        std::string bad = "unset";
        EXPECT_FALSE(corvane::parse_assist_script(c.text, &ev, &bad)) << c.text;
        EXPECT_EQ(bad, c.bad) << c.text;
        // Holds even when an earlier piece was valid, as in "1:rewind;;2:rewind": a refused script
        // yields no events.
        EXPECT_TRUE(ev.empty());
    }
}

// Splits at newlines without adding an empty last entry: "a\nb\n" gives "a" and "b". When the last
// line has no newline, nl - pos is a huge count, which substr cuts to the end of the text.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t nl = text.find('\n', pos);
        out.push_back(text.substr(pos, nl - pos));
        pos = nl == std::string::npos ? text.size() : nl + 1;
    }
    return out;
}

TEST(MemoryTrace, RegionsFollowTheBounds) {
    TempDir dir;
    auto bus = std::make_unique<gba::GbaBus>();
    corvane::MemoryChangeTrace trace;
    struct Case {
        uint32_t lo, hi;
        std::vector<uint32_t> bases;
    };
    // Both bounds are inclusive. 0x0203FFFF is the last byte of the 256 KiB block at 0x02000000,
    // and 0x03000000 is the first of the next region. 0x04000400 lies just past the 1 KiB of I/O
    // registers, so that range selects nothing, yet the open still succeeds.
    const Case cases[] = {
        {0, 0xFFFFFFFFu, {0x02000000, 0x03000000, 0x04000000, 0x05000000, 0x06000000, 0x07000000}},
        {0x03000000, 0x03007FFF, {0x03000000}},
        {0x0203FFFF, 0x03000000, {0x02000000, 0x03000000}},  // one byte into each
        {0x04000400, 0x04FFFFFF, {}},
    };
    for (const Case& c : cases) {
        // The same trace is reopened for each case, so an open has to replace the earlier region
        // list, not add to it.
        ASSERT_TRUE(trace.open(dir / "t.jsonl", c.lo, c.hi, *bus));
        std::vector<uint32_t> bases;
        for (const auto& r : trace.regions()) bases.push_back(r.base);
        EXPECT_EQ(bases, c.bases) << std::hex << c.lo << "-" << c.hi;
    }
    // A failed open leaves the trace closed, although the loop before had opened it.
    EXPECT_FALSE(trace.open(dir / "missing/t.jsonl", 0, 0xFFFFFFFFu, *bus));
    EXPECT_FALSE(trace.is_open());
}

TEST(MemoryTrace, FirstStepPrimesThenChangesInsideTheBoundsAreWritten) {
    TempDir dir;
    auto bus = std::make_unique<gba::GbaBus>();
    std::memset(bus->iwram, 0, sizeof bus->iwram);
    std::memset(bus->ewram, 0, sizeof bus->ewram);
    bus->iwram[0x10] = 0x55;  // present before the first step: never reported
    corvane::MemoryChangeTrace trace;
    ASSERT_TRUE(trace.open(dir / "t.jsonl", 0x03000000, 0x03000020, *bus));
    // The first step takes the snapshot that later steps compare with, and it counts as frame 0.
    trace.step();
    EXPECT_EQ(read_text(dir / "t.jsonl"), "");
    bus->iwram[0x10] = 0x56;
    bus->iwram[0x21] = 0x01;  // outside the upper bound
    bus->ewram[0] = 0x77;     // region not traced
    trace.step();
    trace.step();  // nothing changed
    bus->iwram[0x21] = 0x00;
    bus->iwram[0x00] = 0xA0;
    trace.step();
    // Frames count steps, including silent ones: priming is 0, the first change 1, the idle step 2
    // and the last change 3. Offset 0x21 changes twice but lies one past the inclusive bound
    // 0x03000020.
    EXPECT_EQ(lines(read_text(dir / "t.jsonl")),
              (std::vector<std::string>{
                  R"({"f":1,"adr":"0x03000010","old":"0x55","val":"0x56"})",
                  R"({"f":3,"adr":"0x03000000","old":"0x00","val":"0xa0"})",
              }));
}

TEST(FramePhase, TimesBecomeDurationsAndTheRingKeepsTheNewest) {
    TempDir dir;
    corvane::FramePhaseRing ring;
    ring.record(1, 0, 1, 2, 3, 4, 5);  // off: nothing kept
    EXPECT_EQ(ring.count(), 0u);
    ring.enable(dir / "phase.csv");
    // After the frame number come six times in nanoseconds, in rising order: render start, then
    // the ends of render, present, audio, pump and pacer. Each stage is the difference of two
    // neighbours in microseconds, so render is (3,000,000 - 1,000,000) / 1000 = 2000.
    ring.record(7, 1'000'000, 3'000'000, 3'500'000, 3'600'000, 4'600'000, 20'000'000);
    // Guest time is this render start minus the last time of the previous record: 26,000,000 -
    // 20,000,000 gives 6000 us. The render end lies before its start on purpose, where an unsigned
    // subtraction would wrap to a huge value.
    ring.record(8, 26'000'000, 25'000'000, 27'000'000, 27'000'000, 28'000'000, 30'000'000);
    auto rows = ring.records_oldest_first();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].guest_us, 0u);  // no previous present
    EXPECT_EQ(rows[0].render_us, 2000u);
    EXPECT_EQ(rows[0].present_us, 500u);
    EXPECT_EQ(rows[0].audio_us, 100u);
    EXPECT_EQ(rows[0].pump_us, 1000u);
    EXPECT_EQ(rows[0].pacer_us, 15400u);
    EXPECT_EQ(rows[1].guest_us, 6000u);
    EXPECT_EQ(rows[1].render_us, 0u);  // end before start counts as nothing
    EXPECT_EQ(rows[1].audio_us, 0u);
    ring.dump();
    EXPECT_EQ(lines(read_text(dir / "phase.csv")),
              (std::vector<std::string>{
                  "frame,guest_us,render_us,present_us,audio_us,pump_us,pacer_us,compile_us",
                  "7,0,2000,500,100,1000,15400,0", "8,6000,0,2000,0,1000,2000,0"}));

    ring.enable(dir / "phase.csv");
    // More records than the ring holds, so the oldest are overwritten. A ring of 4 fed frames 0 to
    // 9 would keep 6 to 9, which is the 20000 - kCapacity rule checked below.
    for (uint64_t f = 0; f < 20000; ++f) ring.record(f, f * 10, f * 10, f * 10, f * 10, f * 10, f * 10);
    rows = ring.records_oldest_first();
    ASSERT_EQ(rows.size(), corvane::FramePhaseRing::kCapacity);
    EXPECT_EQ(rows.front().frame, 20000u - corvane::FramePhaseRing::kCapacity);
    EXPECT_EQ(rows.back().frame, 19999u);
}

}  // namespace
