// The "GBAS" container over a machine running the demo cartridge: what a
// state restores, that a run resumed from a state (on either back end)
// makes the same machine as the run that never stopped, and that every
// image a loader must refuse leaves the machine exactly as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "app/temp_dir.h"
#include "debug/mod_state.h"
#include "debug/save_state.h"
#include "debug_machine.h"
#include "state_image.h"

namespace {

using corvane::debug::load_state;
using corvane::debug::load_state_bytes;
using corvane::debug::save_state;
using corvane::debug::save_state_bytes;
using corvane::debug::SnapshotContext;
using debug_test::Backend;
using debug_test::DebugMachine;
using debug_test::join_image;
using debug_test::machine_bytes;
using debug_test::split_image;
using debug_test::StateImage;

// Saves through the in-memory path and hands back the image. A failed save is recorded as a test
// failure but does not stop the caller, because gtest's ASSERT macros work only in functions that
// return void; the caller then goes on with whatever was written.
std::vector<uint8_t> save(const SnapshotContext& ctx) {
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(save_state_bytes(&image, ctx, &error)) << error;
    return image;
}

// Loads an image that must be refused and returns the message. If the load succeeds, the
// expectation here fails and the caller's comparison of the text usually fails as well.
std::string load_error(const std::vector<uint8_t>& image, const SnapshotContext& ctx) {
    std::string error;
    EXPECT_FALSE(load_state_bytes(image.data(), image.size(), ctx, &error));
    return error;
}

// The call-return stack belongs to the runtime and not to a DebugMachine, so it is read through
// global functions. The copy keeps an observation fixed while the machine runs on.
std::vector<uint32_t> call_stack() {
    const uint32_t* p = runtime_call_stack_data();
    return std::vector<uint32_t>(p, p + runtime_call_stack_depth());
}

// Everything a load may change: the devices, the CPU, the call-return stack
// and the three counters.
struct Observed {
    std::vector<uint8_t> machine;
    std::vector<uint32_t> stack;
    // Filled by position from slices, halted_cycles and frame_mark. All three have the same type,
    // so swapping two of them in observe() would still compile.
    uint64_t steps, cycles, frames;
    // Compares member by member; C++20 also derives from it the != that the tests use.
    bool operator==(const Observed&) const = default;
};

Observed observe(DebugMachine& m) {
    return {machine_bytes(*m.bus, *m.ppu), call_stack(), m.counters.slices,
            m.counters.halted_cycles, m.frame_mark};
}

TEST(SaveState, LoadRestoresTheWholeMachineAndSavesTheSameImageAgain) {
    DebugMachine m;
    m.run_frames(40);
    // The context refers to the live machine instead of copying it, so one context serves for the
    // save, for the runs in between and for the load.
    const SnapshotContext ctx = m.snapshot();
    const std::vector<uint8_t> image = save(ctx);
    const Observed saved = observe(m);
    EXPECT_EQ(std::string(image.begin(), image.begin() + 4), "GBAS");
    EXPECT_EQ(split_image(image).digest, CORVANE_DEMO_SHA1);

    m.run_frames(25);
    // Changes the cartridge's save memory by hand, so that the load has something to undo there
    // whatever the 25 frames touched.
    m.bus->save.sram_write(0x10, 0x5A);
    // Without a difference at this point, a load that did nothing would pass the comparison below.
    ASSERT_NE(observe(m), saved);
    std::string error;
    ASSERT_TRUE(load_state_bytes(image.data(), image.size(), ctx, &error)) << error;
    EXPECT_EQ(observe(m), saved);
    // Saving right after the load must give the same bytes, so an image may hold nothing that
    // varies from one save to the next.
    EXPECT_EQ(save(ctx), image);
}

// A state taken in the middle of a run, resumed on either back end, gives
// the machine the run that never stopped reaches.
TEST(SaveState, ARunResumedFromAStateMatchesTheRunThatNeverStopped) {
    for (const auto& [saver, loader] : {std::pair{Backend::Translated, Backend::Interpreted},
                                        std::pair{Backend::Interpreted, Backend::Translated},
                                        std::pair{Backend::Translated, Backend::Translated}}) {
        SCOPED_TRACE(saver == Backend::Translated ? "saved translated" : "saved interpreted");
        std::vector<uint8_t> image;
        std::vector<uint8_t> expected;
        {
            // The CPU and the call-return stack are global, so the inner scope ends this machine
            // before the second one is built.
            DebugMachine a(saver);
            a.run_frames(150);
            image = save(a.snapshot());
            a.run_frames(30);
            // The reference: 150 frames before the save and 30 after it, without a load in
            // between.
            expected = debug_test::guest_bytes(*a.bus, *a.ppu);
        }
        DebugMachine b(loader);
        b.run_frames(3);  // a machine elsewhere in its run
        std::string error;
        ASSERT_TRUE(load_state_bytes(image.data(), image.size(), b.snapshot(), &error)) << error;
        // The load puts this machine at frame 150 of the other run, so 30 more frames reach the
        // same point, 180. The three frames it ran by itself must leave no trace.
        b.run_frames(30);
        EXPECT_TRUE(debug_test::guest_bytes(*b.bus, *b.ppu) == expected);
    }
}

// Each image passes the checks before the one it is meant to fail, so the messages pin down the
// order: magic, version, digest, complete header, section count, then the walk over the sections.
TEST(SaveState, HeaderChecksAnswerInTheirOrder) {
    DebugMachine m;
    const SnapshotContext with_digest = m.snapshot();
    SnapshotContext without_digest = with_digest;
    // With a null digest the loader skips the comparison, which lets an image cut inside the
    // digest get as far as the truncation check.
    without_digest.rom_sha1 = nullptr;
    // Builds a header with a section count of the caller's choice, followed by zero bytes in place
    // of sections. Eight zero bytes read as one complete section header: a tag of four zeros and a
    // length of 0.
    auto header = [](uint32_t version, const std::string& digest, uint32_t count, size_t extra) {
        StateImage img;
        img.version = version;
        img.digest = digest;
        std::vector<uint8_t> out = join_image(img, count);
        out.resize(out.size() + extra, 0);
        return out;
    };
    const std::vector<uint8_t> gbas = {'G', 'B', 'A', 'S'};
    std::vector<uint8_t> cut_in_digest = header(2, CORVANE_DEMO_SHA1, 0, 0);
    // Thirty bytes hold the magic, the version and 22 of the 40 digest characters. The loader
    // calls this a mismatch when it has a digest to compare, and a truncated header otherwise.
    cut_in_digest.resize(30);
    struct Case {
        const char* what;
        std::vector<uint8_t> image;
        bool digest;
        const char* error;
    };
    // A section takes at least 8 bytes, so count 1 with 7 bytes is impossible, while 8 bytes make
    // one unknown, empty section and only the required ones are missing. Sixteen bytes give the
    // same zero tag twice, and a ninth byte is left over. The 800 bytes would hold 100 headers, so
    // that refusal comes from a limit on the count itself.
    const Case cases[] = {
        {"empty", {}, true, "snapshot: empty/unreadable memory state"},
        {"three bytes", {'G', 'B', 'A'}, true, "snapshot: bad magic (not a GBAS file)"},
        {"other magic",
         {'G', 'B', 'A', 'X', 2, 0, 0, 0},
         true,
         "snapshot: bad magic (not a GBAS file)"},
        {"magic alone", gbas, true, "snapshot: version mismatch (file v0, runtime v2)"},
        {"version 3", header(3, CORVANE_DEMO_SHA1, 7, 0), true,
         "snapshot: version mismatch (file v3, runtime v2)"},
        {"cut in the digest, with a digest", cut_in_digest, true,
         "snapshot: ROM SHA-1 mismatch (state was saved against a different ROM)"},
        {"cut in the digest, without", cut_in_digest, false, "snapshot: truncated header"},
        {"another cartridge", header(2, std::string(40, 'a'), 0, 0), true,
         "snapshot: ROM SHA-1 mismatch (state was saved against a different ROM)"},
        {"no sections", header(2, CORVANE_DEMO_SHA1, 0, 0), true,
         "snapshot: missing required section"},
        {"count 1, 7 bytes", header(2, CORVANE_DEMO_SHA1, 1, 7), true,
         "snapshot: impossible section count"},
        {"count 1, 8 bytes", header(2, CORVANE_DEMO_SHA1, 1, 8), true,
         "snapshot: missing required section"},
        {"count 2, 16 bytes", header(2, CORVANE_DEMO_SHA1, 2, 16), true,
         "snapshot: duplicate section"},
        {"count 1, 9 bytes", header(2, CORVANE_DEMO_SHA1, 1, 9), true,
         "snapshot: trailing container data"},
        {"count 100", header(2, CORVANE_DEMO_SHA1, 100, 800), true, "snapshot: too many sections"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(load_error(c.image, c.digest ? with_digest : without_digest), c.error);
    }
}

TEST(SaveState, SectionWalkRefusesHeadersAndPayloadsThatRunPastTheEnd) {
    DebugMachine m;
    const SnapshotContext ctx = m.snapshot();
    StateImage img = split_image(save(ctx));
    std::vector<uint8_t> bytes = join_image(img);
    // One more section counted than there are.
    std::vector<uint8_t> overcounted =
        join_image(img, static_cast<int64_t>(img.sections.size()) + 1);
    // Four bytes are half of a section header, enough for a tag but not for its length.
    overcounted.resize(overcounted.size() + 4, 0);
    EXPECT_EQ(load_error(overcounted, ctx), "snapshot: truncated section header");
    // The last payload claims one byte more than the image holds.
    std::vector<uint8_t> overrun = bytes;
    // The 4-byte length stands directly before the payload, so stepping back over the last body
    // and four more bytes lands on its low byte. The last section is META with 24 bytes, so the
    // claim becomes 25 and the addition carries nothing into the next byte.
    const size_t last_len = overrun.size() - img.sections.back().body.size() - 4;
    overrun[last_len] += 1;
    EXPECT_EQ(load_error(overrun, ctx), "snapshot: section overruns file");
}

TEST(SaveState, RequiredSectionsUnknownTagsAndTheLegacyCatalog) {
    DebugMachine m;
    m.run_frames(5);
    const SnapshotContext ctx = m.snapshot();
    const StateImage full = split_image(save(ctx));
    // Checked with ASSERT because the cases below depend on this catalog: six device and CPU
    // sections that must be present, and META.
    ASSERT_EQ(full.sections.size(), 7u);
    std::string error;

    // META is not in this list because a version 2 image loads without it.
    for (const char* tag : {"CPU0", "BUS0", "IO_0", "AUD0", "SAV0", "PPU0"}) {
        SCOPED_TRACE(tag);
        StateImage img = full;
        std::erase_if(img.sections, [&](const debug_test::Section& s) { return s.tag == tag; });
        EXPECT_EQ(load_error(join_image(img), ctx), "snapshot: missing required section");
    }

    StateImage extra = full;
    // Version 2 skips a tag it does not know, even one with a payload.
    extra.sections.push_back({"XTRA", {1, 2, 3}});
    std::vector<uint8_t> bytes = join_image(extra);
    EXPECT_TRUE(load_state_bytes(bytes.data(), bytes.size(), ctx, &error)) << error;

    // Version 1 is held to a fixed catalog: the same seven sections load, but one more or one
    // fewer is refused. Both the extra tag and the absent META would be accepted in version 2.
    StateImage v1 = full;
    v1.version = 1;
    bytes = join_image(v1);
    EXPECT_TRUE(load_state_bytes(bytes.data(), bytes.size(), ctx, &error)) << error;
    v1.sections.push_back({"XTRA", {}});
    EXPECT_EQ(load_error(join_image(v1), ctx), "snapshot: unsupported legacy v1 section catalog");
    v1.sections.pop_back();
    std::erase_if(v1.sections, [](const debug_test::Section& s) { return s.tag == "META"; });
    EXPECT_EQ(load_error(join_image(v1), ctx), "snapshot: unsupported legacy v1 section catalog");
}

TEST(SaveState, MetaCarriesTheCountersWhenBothSidesHaveThem) {
    DebugMachine m;
    m.counters.slices = 11;
    // A value above 32 bits shows that the whole 64-bit counter is stored. In little-endian order
    // its low word gives the bytes 2, 0, 0, 0 and its high word 1, 0, 0, 0.
    m.counters.halted_cycles = 0x1'0000'0002ull;
    m.frame_mark = 33;
    SnapshotContext ctx = m.snapshot();
    const StateImage img = split_image(save(ctx));
    const std::vector<uint8_t> meta = img.sections[6].body;
    ASSERT_EQ(img.sections[6].tag, "META");
    const std::vector<uint8_t> expected = {11, 0, 0, 0, 0,  0, 0, 0, 2, 0, 0, 0,
                                           1,  0, 0, 0, 33, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(meta, expected);

    SnapshotContext nulls = ctx;
    // Counters that the caller does not supply are saved as zeros, so META keeps its 24 bytes
    // either way.
    nulls.steps = nulls.cycles = nulls.sync_frames = nullptr;
    EXPECT_EQ(split_image(save(nulls)).sections[6].body, std::vector<uint8_t>(24, 0));

    std::string error;
    const std::vector<uint8_t> bytes = join_image(img);
    // Sevens differ from the saved 11 and 33, so the load with null pointers below can be seen to
    // leave the counters alone, and the one with the full context to set them.
    m.counters.slices = m.counters.halted_cycles = m.frame_mark = 7;
    ASSERT_TRUE(load_state_bytes(bytes.data(), bytes.size(), nulls, &error)) << error;
    EXPECT_EQ(m.counters.slices, 7u);
    EXPECT_EQ(m.frame_mark, 7u);
    ASSERT_TRUE(load_state_bytes(bytes.data(), bytes.size(), ctx, &error)) << error;
    EXPECT_EQ(m.counters.slices, 11u);
    EXPECT_EQ(m.counters.halted_cycles, 0x1'0000'0002ull);
    EXPECT_EQ(m.frame_mark, 33u);

    StateImage without = img;
    // Removes META, the seventh section. The load must then succeed and keep the counters as they
    // are, not reset them to zero.
    without.sections.erase(without.sections.begin() + 6);
    const std::vector<uint8_t> no_meta = join_image(without);
    m.counters.slices = 5;
    ASSERT_TRUE(load_state_bytes(no_meta.data(), no_meta.size(), ctx, &error)) << error;
    EXPECT_EQ(m.counters.slices, 5u);
}

TEST(SaveState, TheCpuSectionCarriesTheCallReturnStack) {
    DebugMachine m;
    const SnapshotContext ctx = m.snapshot();
    StateImage img = split_image(save(ctx));
    debug_test::Section& cpu = img.sections[0];
    ASSERT_EQ(cpu.tag, "CPU0");
    // Cuts the section back to the fixed CPU record of 180 bytes. A 4-byte depth and then one
    // 4-byte word per entry follow it.
    cpu.body.resize(180);
    debug_test::put32(cpu.body, 2000);
    for (uint32_t i = 0; i < 2000; ++i) debug_test::put32(cpu.body, 0x08000000 + 4 * i);
    const std::vector<uint8_t> bytes = join_image(img);
    std::string error;
    ASSERT_TRUE(load_state_bytes(bytes.data(), bytes.size(), ctx, &error)) << error;
    const std::vector<uint32_t> stack = call_stack();
    // The runtime keeps 1024 entries. A deeper stack is not refused: the first 1024 stay and the
    // rest are dropped, so the last one kept is 0x08000000 + 4 * 1023 = 0x08000FFC.
    ASSERT_EQ(stack.size(), 1024u);
    EXPECT_EQ(stack.front(), 0x08000000u);
    EXPECT_EQ(stack.back(), 0x08000000u + 4 * 1023);
    // Saved again, the stack is what the runtime kept.
    EXPECT_EQ(split_image(save(ctx)).sections[0].body.size(), 184u + 4 * 1024);
}

// Every image that fails a check of the container or of a device leaves the
// machine as it was; the message says which section.
TEST(SaveState, ARefusedImageChangesNothing) {
    DebugMachine m;
    m.run_frames(60);
    const SnapshotContext ctx = m.snapshot();
    const StateImage good = split_image(save(ctx));
    // Moves the machine away from the saved state, so that even a partly applied load would show
    // as a difference from the observation below.
    m.run_frames(20);
    m.counters.slices = 99;
    const Observed before = observe(m);

    struct Case {
        std::string what;
        std::vector<uint8_t> image;
        std::string error_start;
    };
    std::vector<Case> cases;
    const std::vector<uint8_t> whole = join_image(good);
    // The fixed cuts fall inside the digest, one byte before the end of the 52-byte header, and in
    // the middle of the first section header. The others depend on the image's size, so only the
    // common start of the message is checked.
    for (size_t cut :
         {size_t{10}, size_t{51}, size_t{56}, whole.size() / 3, whole.size() / 2, whole.size() - 1})
        cases.push_back(
            {"cut at " + std::to_string(cut),
             std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)),
             "snapshot: "});
    // The images are joined again after the change, so the container is sound and the refusal has
    // to come from the check of that section's own size.
    for (size_t i = 0; i < good.sections.size(); ++i) {
        const std::string tag = good.sections[i].tag;
        StateImage shorter = good;
        shorter.sections[i].body.pop_back();
        cases.push_back({tag + " one byte short", join_image(shorter), "snapshot: " + tag});
        StateImage longer = good;
        longer.sections[i].body.push_back(0);
        cases.push_back({tag + " one byte long", join_image(longer), "snapshot: " + tag});
    }
    StateImage empty_meta = good;
    empty_meta.sections[6].body.clear();
    cases.push_back({"META empty", join_image(empty_meta), "snapshot: META"});
    // The last device refuses after the others were restored.
    StateImage bad_ppu = good;
    bad_ppu.sections[5].body.resize(8);
    cases.push_back({"PPU0 cut to 8 bytes", join_image(bad_ppu), "snapshot: PPU0 section refused"});
    StateImage bad_sav = good;
    bad_sav.sections[4].body.clear();
    cases.push_back({"SAV0 empty", join_image(bad_sav), "snapshot: SAV0 section refused"});
    // The CPSR's mode bits must name a mode; no processor holds another value.
    for (const uint32_t cpsr : {0x00000000u, 0x00000015u, 0x6000009Eu, 0xFFFFFFE0u}) {
        StateImage no_mode = good;
        // The CPSR follows the sixteen 4-byte registers, at offset 64. The low five bits of the
        // four values are 0x00, 0x15, 0x1E and 0x00, none of which is an ARM7 mode; the last value
        // has every higher bit set and is still refused.
        std::memcpy(no_mode.sections[0].body.data() + 64, &cpsr, 4);
        cases.push_back({"CPSR " + std::to_string(cpsr), join_image(no_mode),
                         "snapshot: CPU0 CPSR"});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string error = load_error(c.image, ctx);
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(error.rfind(c.error_start, 0), 0u) << error;
        // Compared after each image, so the trace names the case that changed something, and the
        // next case starts from the same machine.
        EXPECT_TRUE(observe(m) == before);
    }
}

// Any other CPU record is one the processor could hold, and a guest started
// from it may go astray but the host may not: code run as the wrong
// instruction set, a program counter past the end of the address space or in
// the I/O registers, every CPSR bit set, an interrupt stack where no memory
// is (every interrupt then returns to garbage). Each loads (the CPSR as the
// processor keeps it) and the machine runs on, on both back ends.
TEST(SaveState, ACpuRecordTheProcessorCouldHoldLoadsAndTheMachineRunsOn) {
    struct Case {
        const char* what;
        std::size_t offset;  // in the CPU record
        uint32_t value;
        bool flip;  // exclusive-or instead of store
        // The CPSR bits that survive the load; used only by the cases that write offset 64. With
        // every bit set, the four flags and the low control byte remain, 0xF00000FF.
        uint32_t cpsr_loaded_mask;
    };
    const Case cases[] = {
        {"Thumb bit flipped", 64, 0x20, true, 0xFFFFFFFF},
        {"every CPSR bit set", 64, 0xFFFFFFFF, false, 0xF00000FF},
        {"pc at the top of the address space", 60, 0xFFFFFFFC, false, 0xFFFFFFFF},
        {"pc in the I/O registers", 60, 0x04000000, false, 0xFFFFFFFF},
        {"IRQ-mode stack outside memory", 76, 0x13007FA0, false, 0xFFFFFFFF},
    };
    // Holds back whatever the runtime prints while the guest goes astray; the text is dropped at
    // the end of the test.
    testing::internal::CaptureStderr();
    for (const Backend backend : {Backend::Translated, Backend::Interpreted}) {
        std::vector<uint8_t> image;
        {
            DebugMachine a(backend);
            a.run_frames(30);
            image = save(a.snapshot());
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) +
                         (backend == Backend::Translated ? ", translated" : ", interpreted"));
            // Splits the saved image afresh for each case, so that one case's change does not
            // carry over into the next.
            StateImage img = split_image(image);
            uint8_t* field = img.sections[0].body.data() + c.offset;
            uint32_t value = c.value;
            // Flipping the bit in the saved CPSR gives the other instruction set whichever one the
            // guest was in when it was saved.
            if (c.flip) value ^= debug_test::get32(field);
            std::memcpy(field, &value, 4);
            const std::vector<uint8_t> bytes = join_image(img);
            DebugMachine m(backend);
            std::string error;
            ASSERT_TRUE(load_state_bytes(bytes.data(), bytes.size(), m.snapshot(), &error)) << error;
            if (c.offset == 64) {
                EXPECT_EQ(g_cpu.cpsr, value & c.cpsr_loaded_mask);
            }
            // Read after the load, because the load replaces the frame counter with the saved one.
            const uint64_t frames = m.ppu->frame_count;
            m.run_frames(20);
            EXPECT_GE(m.ppu->frame_count, frames + 20);
        }
    }
    testing::internal::GetCapturedStderr();
}

TEST(SaveState, AFailedSaveLeavesTheOutputAlone) {
    DebugMachine m;
    SnapshotContext ctx = m.snapshot();
    std::string error;
    EXPECT_FALSE(save_state_bytes(nullptr, ctx, &error));
    EXPECT_EQ(error, "snapshot: output buffer not provided");
    std::vector<uint8_t> out = {1, 2, 3};
    ctx.ppu = nullptr;
    EXPECT_FALSE(save_state_bytes(&out, ctx, &error));
    EXPECT_EQ(error, "snapshot: bus/ppu not wired");
    // The earlier contents must survive a refused save, so a caller can go on using its last good
    // image.
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3}));
    // These three bytes are no state either, yet the message is about the wiring: the context is
    // checked before the image is looked at.
    EXPECT_FALSE(load_state_bytes(out.data(), out.size(), ctx, &error));
    EXPECT_EQ(error, "snapshot: bus/ppu not wired");
}

TEST(SaveState, TheDigestIsItsFirstFortyCharacters) {
    DebugMachine m;
    SnapshotContext ctx = m.snapshot();
    const std::string longer = std::string(CORVANE_DEMO_SHA1) + "tail";
    // The context holds only the pointer, so the string must outlive each use of it.
    ctx.rom_sha1 = longer.c_str();
    const std::vector<uint8_t> image = save(ctx);
    EXPECT_EQ(split_image(image).digest, CORVANE_DEMO_SHA1);
    std::string error;
    EXPECT_TRUE(load_state_bytes(image.data(), image.size(), m.snapshot(), &error)) << error;
    SnapshotContext none = ctx;
    none.rom_sha1 = "";
    EXPECT_TRUE(load_state_bytes(image.data(), image.size(), none, &error)) << error;
    const std::vector<uint8_t> unbound = save(none);
    // The digest field fills bytes 8 to 47, behind the magic and the version.
    EXPECT_EQ(std::vector<uint8_t>(unbound.begin() + 8, unbound.begin() + 48),
              std::vector<uint8_t>(40, 0));
}

TEST(SaveStateFile, ReplacesTheFileWholeAndReadsItBack) {
    app_test::TempDir dir;
    DebugMachine m;
    m.run_frames(10);
    const SnapshotContext ctx = m.snapshot();
    const std::string path = dir / "slot.state";
    // An older file under the same name makes the save replace something instead of creating it.
    dir.write("slot.state", std::string("old contents"));
    std::string error;
    ASSERT_TRUE(save_state(path.c_str(), ctx, &error)) << error;
    // No file with the temporary suffix may remain beside the state after a successful save.
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    const Observed saved = observe(m);
    m.run_frames(10);
    ASSERT_TRUE(load_state(path.c_str(), ctx, &error)) << error;
    EXPECT_TRUE(observe(m) == saved);
}

TEST(SaveStateFile, FilesThatCannotBeStatesAreRefusedUnread) {
    app_test::TempDir dir;
    DebugMachine m;
    const SnapshotContext ctx = m.snapshot();
    const std::string empty = dir.write("empty.state", std::string());
    const std::string huge = dir / "huge.state";
    {
        // The temporary stream closes at the end of this statement, so the four bytes are on disk
        // before the file is extended. With the right magic in place, only the size can get the
        // file refused.
        std::ofstream(huge, std::ios::binary) << "GBAS";
        std::filesystem::resize_file(huge, corvane::debug::kMaxStateFileSize + 1);
    }
    const std::string text = dir.write("text.state", std::string("not a state at all"));
    struct Case {
        std::string path;
        std::string error;
    };
    // A plain open of a FIFO for reading waits until a writer appears, so that case would hang if
    // the loader did not find out the file's type first. The text file passes the file checks and
    // is refused by the container.
    const Case cases[] = {
        {dir / "missing.state", "snapshot: cannot open for read: " + dir / "missing.state"},
        {dir.path().string(), "snapshot: cannot open for read: " + dir.path().string() + " (a folder)"},
        {dir.fifo("fifo.state"), "snapshot: cannot open for read: " + dir / "fifo.state" + " (a FIFO)"},
        {empty, "snapshot: empty/unreadable: " + empty},
        {huge, "snapshot: too large to be a state: " + huge},
        {text, "snapshot: bad magic (not a GBAS file)"},
    };
    const Observed before = observe(m);
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(load_state(c.path.c_str(), ctx, &error));
        EXPECT_EQ(error, c.error);
    }
    EXPECT_TRUE(observe(m) == before);

    std::string error;
    const std::string nowhere = dir / "no/such/folder/x.state";
    // The save does not create missing folders. Only the start of the message is compared, so it
    // may add the system's reason after the path.
    EXPECT_FALSE(save_state(nowhere.c_str(), ctx, &error));
    EXPECT_EQ(error.rfind("snapshot: cannot open for write: " + nowhere, 0), 0u) << error;
}

}  // namespace
