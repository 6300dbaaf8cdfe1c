// The inspection commands over a machine: memory and I/O reads, the picture
// unit's registers and picture, the sound unit, the diagnostic rings and
// the state hash.
#include <gtest/gtest.h>

#include "debug_machine.h"
#include "gba/io_capture.h"
#include "protocol_fixture.h"
#include "runtime/trace.h"

namespace {

using corvane::debug::TcpDebugServer;
using debug_test::error_of;
using debug_test::reply_json;
using debug_test::reply_text;

// Sends JSON command lines to the debug server's inspection commands and compares the replies with
// the state of a machine the fixture owns. Inspect points a server context at that machine's bus
// and picture unit and at the global CPU; a test then sets registers, memory or rings directly,
// sends a command and checks the exact text or single fields. Bytes travel as two lowercase hex
// digits each, in memory order, which hex() reproduces for the expected values. The cycle counter,
// interrupt log and instruction trace live outside the fixture, so tests compare against them or
// put them back.
std::string hex(const uint8_t* p, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

struct Inspect : ::testing::Test {
    debug_test::DebugMachine m;
    TcpDebugServer::Context ctx;

    Inspect() {
        ctx.bus = m.bus.get();
        ctx.ppu = m.ppu.get();
        ctx.cpu = &g_cpu;
        // Patterns that change from byte to byte, so a read from the wrong offset shows up in the
        // data: palette byte 3 is 0x15 and OAM byte 3 is 0x59.
        for (size_t i = 0; i < sizeof m.bus->palette; ++i)
            m.bus->palette[i] = static_cast<uint8_t>(i * 7);
        for (size_t i = 0; i < sizeof m.bus->oam; ++i)
            m.bus->oam[i] = static_cast<uint8_t>(i ^ 0x5A);
    }
};

TEST_F(Inspect, MemoryReadsTakeAddressesOrOffsets) {
    const std::string whole_pal = hex(m.bus->palette, 1024);
    struct Case {
        const char* line;
        std::string reply;
    };
    // An address may be absolute or an offset from the region's start, and base always replies
    // with the absolute one in decimal. The cases sit on the edges: an empty read one past the end
    // of OAM is accepted, IWRAM 0x7FFC plus 4 ends exactly at 0x8000, and 98305 is one byte more
    // than VRAM holds. The length 18446744073709551615 is 2^64 - 1; added to offset 0x17FFF it
    // would wrap round to 0x17FFE, so a plain sum of the two cannot serve as the range check.
    const Case cases[] = {
        {R"({"cmd":"read_pal","addr":"0x05000000","len":1024})",
         R"({"ok":true,"base":83886080,"len":1024,"data":")" + whole_pal + "\"}"},
        {R"({"cmd":"read_pal","addr":0,"len":1024})",
         R"({"ok":true,"base":83886080,"len":1024,"data":")" + whole_pal + "\"}"},
        {R"({"cmd":"read_pal","addr":"0x05000001","len":1024})",
         R"({"ok":false,"error":"out of range"})"},
        {R"({"cmd":"read_oam","addr":"0x07000400","len":0})",
         R"({"ok":true,"base":117441536,"len":0,"data":""})"},
        {R"({"cmd":"read_oam","addr":"0x07000003","len":2})",
         R"({"ok":true,"base":117440515,"len":2,"data":")" + hex(m.bus->oam + 3, 2) + "\"}"},
        {R"({"cmd":"read_iwram","addr":"0x03008000","len":4})",
         R"({"ok":false,"error":"out of range"})"},
        {R"({"cmd":"read_iwram","addr":"0x03007FFC","len":4})",
         R"({"ok":true,"base":50364412,"len":4,"data":")" + hex(m.bus->iwram + 0x7FFC, 4) + "\"}"},
        {R"({"cmd":"read_ewram","addr":"0x02000000"})",
         R"({"ok":false,"error":"missing addr/len"})"},
        {R"({"cmd":"read_vram","len":4})", R"({"ok":false,"error":"missing addr/len"})"},
        {R"({"cmd":"read_vram","addr":"0x06000000","len":98305})",
         R"({"ok":false,"error":"out of range"})"},
        {R"({"cmd":"read_vram","addr":"0x06017FFF","len":18446744073709551615})",
         R"({"ok":false,"error":"out of range"})"},
        {R"({"cmd":"read_io","addr":"0x05000000","len":1})",
         R"({"ok":false,"error":"out of range"})"},
    };
    for (const Case& c : cases) EXPECT_EQ(reply_text(ctx, c.line), c.reply) << c.line;
    // All 256 KiB of EWRAM fit in one reply: 262144 bytes make 524288 hex digits.
    EXPECT_EQ(reply_json(ctx, R"({"cmd":"read_ewram","addr":"0x02000000","len":262144})")
                  .str("data", "")
                  .size(),
              524288u);
}

TEST_F(Inspect, IoReadsShowWhatTheGuestWouldRead) {
    m.bus->io.write16(0x004, 0x1238);  // DISPSTAT: IRQ enables and LYC 0x12
    m.ppu->vcount = 0x12;
    m.ppu->line = 0x12;
    const corvane::json::Value status =
        reply_json(ctx, R"({"cmd":"read_io","addr":"0x04000004","len":2})");
    EXPECT_EQ(status.integer("base", 0), 0x04000004);
    const uint16_t dispstat = m.bus->io.read16(0x004);
    EXPECT_EQ(status.str("data", ""), hex(reinterpret_cast<const uint8_t*>(&dispstat), 2));
    // The reply is little-endian, so digits 2 and 3 are the high byte, the line to compare with.
    EXPECT_EQ(status.str("data", "").substr(2), "12");
    // The value written, 0x1238, has bit 2 clear; the bit reads as set because vcount equals the
    // 0x12 in the high byte.
    EXPECT_NE(dispstat & 4, 0);  // the VCount match flag is live, not stored
    // 0x2A5 goes out low byte first as a502. The offset 0x130 and the full address 0x04000130 must
    // give the same reply, base 67109168 included.
    m.bus->io.set_keyinput(0x2A5);
    EXPECT_EQ(reply_text(ctx, R"({"cmd":"read_io","addr":"0x130","len":2})"),
              R"({"ok":true,"base":67109168,"len":2,"data":"a502"})");
    EXPECT_EQ(reply_text(ctx, R"({"cmd":"read_io","addr":"0x04000130","len":2})"),
              R"({"ok":true,"base":67109168,"len":2,"data":"a502"})");
    EXPECT_EQ(reply_json(ctx, R"({"cmd":"read_io","addr":0,"len":1024})").str("data", "").size(),
              2048u);
}

TEST_F(Inspect, PictureUnitRegistersAndPicture) {
    m.bus->io.write16(0x000, 0x0403);  // mode 3, BG2
    m.bus->io.write16(0x028, 0x1234);
    m.bus->io.write16(0x02A, 0x0ABC);
    m.bus->io.write16(0x050, 0x3F41);
    m.ppu->frame_count = 9;
    const corvane::json::Value v = reply_json(ctx, R"({"cmd":"ppu_state"})");
    EXPECT_EQ(v.integer("frame", -1), 9);
    EXPECT_EQ(v.integer("dispcnt", -1), 0x0403);
    // The two 16-bit halves are joined, 0x02A on top of 0x028: 0x0ABC and 0x1234 give 0x0ABC1234.
    EXPECT_EQ(v.integer("bg2x", -1), 0x0ABC1234);
    EXPECT_EQ(v.integer("bldcnt", -1), 0x3F41);
    // The count includes the ok member, so adding or dropping a register in the reply means
    // changing this number.
    EXPECT_EQ(v.members.size(), 39u);
    const std::string text = reply_text(ctx, R"({"cmd":"ppu_state"})");
    // rfind with position 0 can match only at the start, which makes this a prefix check that also
    // fixes the order of the first members.
    EXPECT_EQ(text.rfind(R"({"ok":true,"frame":9,"dispcnt":1027,"dispstat":)", 0), 0u) << text;

    // Mode 3, unscaled: the first pixel of VRAM is pure red (BGR555 0x001F).
    for (uint32_t reg : {0x028u, 0x02Au, 0x02Cu, 0x02Eu}) m.bus->io.write16(reg, 0);
    // 0x100 is 1.0 in the 8.8 fixed-point scale registers. With the reference points zeroed as
    // well, screen pixel 0 shows VRAM pixel 0.
    m.bus->io.write16(0x020, 0x100);
    m.bus->io.write16(0x026, 0x100);
    m.bus->vram[0] = 0x1F;
    m.bus->vram[1] = 0x00;
    // With no latched frame the screenshot has to be drawn from the registers and VRAM set above,
    // not taken from presented_frame.
    m.ppu->frame_latched = false;
    corvane::json::Value shot = reply_json(ctx, R"({"cmd":"screenshot"})");
    EXPECT_EQ(shot.integer("w", 0), 240);
    EXPECT_EQ(shot.integer("h", 0), 160);
    std::string data = shot.str("data", "");
    // Three colour bytes a pixel, two hex digits a byte. An ASSERT, because the substr calls below
    // rely on the length.
    ASSERT_EQ(data.size(), 240u * 160 * 6);
    // Full five-bit red, 31, is widened to 255, and red comes first in each pixel.
    EXPECT_EQ(data.substr(0, 2), "ff");
    EXPECT_EQ(data.substr(2, 4), "0000");
    // A latched frame is sent as it was presented.
    std::fill(m.ppu->presented_frame.begin(), m.ppu->presented_frame.end(), 0x11);
    m.ppu->frame_latched = true;
    data = reply_json(ctx, R"({"cmd":"screenshot"})").str("data", "");
    EXPECT_EQ(data, std::string(240 * 160 * 6, '1'));
    // Eight extra columns on each side widen the picture from 240 to 256; the height stays at 160.
    m.ppu->set_view_margins(8, 8, 0, 0);
    shot = reply_json(ctx, R"({"cmd":"screenshot"})");
    EXPECT_EQ(shot.integer("w", 0), 256);
    EXPECT_EQ(shot.str("data", "").size(), 256u * 160 * 6);
}

TEST_F(Inspect, StateHashCoversTheFiveMemoriesAndTheCycleCount) {
    // Recomputes the server's digest: xor in the byte, then multiply, in that order. The starting
    // value is not the usual FNV-1a offset basis, so a stock FNV-1a routine would give other
    // digests.
    const auto fnv = [](const uint8_t* p, size_t n) {
        uint64_t h = 0x14650FB0739D0383ull;
        for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
        return h;
    };
    const corvane::json::Value v = reply_json(ctx, R"({"cmd":"state_hash"})");
    // Sixteen hex digits and the terminator; %016llx keeps leading zeros, so the text always has
    // the same length.
    char expected[17];
    std::snprintf(expected, sizeof expected, "%016llx",
                  static_cast<unsigned long long>(fnv(m.bus->palette, 1024)));
    EXPECT_EQ(v.str("pal", ""), expected);
    std::snprintf(expected, sizeof expected, "%016llx",
                  static_cast<unsigned long long>(fnv(m.bus->ewram, 262144)));
    EXPECT_EQ(v.str("ewram", ""), expected);
    EXPECT_EQ(v.integer("cycles", -1), static_cast<int64_t>(g_runtime_cycles));
    const std::string first = v.str("hash", "");
    EXPECT_EQ(first.size(), 16u);
    EXPECT_EQ(reply_json(ctx, R"({"cmd":"state_hash"})").str("hash", ""), first);
    m.bus->vram[77] ^= 1;
    EXPECT_NE(reply_json(ctx, R"({"cmd":"state_hash"})").str("hash", ""), first);
    // Each change is undone before the next one, so every comparison with first tests a single
    // cause. Undoing the cycle count also matters beyond this test, since that counter is global.
    m.bus->vram[77] ^= 1;
    g_runtime_cycles += 1;
    EXPECT_NE(reply_json(ctx, R"({"cmd":"state_hash"})").str("hash", ""), first);
    g_runtime_cycles -= 1;
    m.bus->io.write16(0x000, 0x0403);  // registers are not covered
    EXPECT_EQ(reply_json(ctx, R"({"cmd":"state_hash"})").str("hash", ""), first);
}

TEST_F(Inspect, PageMapperAndSoundEngine) {
    m.bus->matrix.enabled = true;
    m.bus->matrix.command = 0x11;
    m.bus->matrix.source = 0x2000;
    m.bus->matrix.destination = 0x200;
    m.bus->matrix.size = 0x400;
    m.bus->matrix.remap_count = 3;
    m.bus->matrix.pages[15] = 0x1234;
    EXPECT_EQ(
        reply_text(ctx, R"({"cmd":"matrix_state"})"),
        R"({"ok":true,"active":true,"command":17,"physical":8192,"virtual":512,"size":1024,"commands":3,"mappings":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,4660]})");
    m.bus->matrix.enabled = false;
    const corvane::json::Value sigs = reply_json(ctx, R"({"cmd":"m4a_detect"})");
    ASSERT_NE(sigs.get("sigs"), nullptr);
    EXPECT_EQ(sigs.get("sigs")->kind, corvane::json::Value::kArray);
    // The reply is not checked; the command only has to return without bringing the process down.
    reply_text(ctx, R"({"cmd":"m4a_dump"})");
}

TEST_F(Inspect, AudioSamplesAreTakenOutOfTheRing) {
    // Pushes -2 to 27. ring_push leaves samples_generated alone, which is why the replies below
    // still report 0.
    for (int i = 0; i < 30; ++i) m.bus->audio.ring_push(static_cast<int16_t>(i - 2));
    EXPECT_EQ(reply_text(ctx, R"({"cmd":"audio_samples","max":0})"),
              R"({"ok":true,"rate":32768,"count":0,"samples_generated":0,"data":""})");
    // max wins over count here. The three samples -2, -1 and 0 come out as little-endian feff,
    // ffff and 0000.
    EXPECT_EQ(reply_text(ctx, R"({"cmd":"audio_samples","max":3,"count":20})"),
              R"({"ok":true,"rate":32768,"count":3,"samples_generated":0,"data":"feffffff0000"})");
    corvane::json::Value v = reply_json(ctx, R"({"cmd":"audio_samples","samples":100000})");
    // Three of the 30 samples are already gone, so 27 are left, starting with 1 and 2; the request
    // for 100000 is cut to what is there.
    EXPECT_EQ(v.integer("count", -1), 27);
    EXPECT_EQ(v.str("data", "").substr(0, 8), "01000200");
    EXPECT_EQ(reply_json(ctx, R"({"cmd":"audio_samples"})").integer("count", -1), 0);
    // After more pushes than the ring can hold, one drain yields at most 16383 samples.
    for (int i = 0; i < 20000; ++i) m.bus->audio.ring_push(1);
    EXPECT_EQ(reply_json(ctx, R"({"cmd":"audio_samples","count":100000})").integer("count", -1),
              16383);

    // Where the run drains the ring itself, the server asks it to.
    uint64_t asked = 0;
    ctx.audio_drain = [&](int16_t* out, uint64_t max, uint64_t& count, std::string&) {
        asked = max;
        out[0] = 0x1234;
        count = 1;
        return true;
    };
    EXPECT_EQ(reply_text(ctx, R"({"cmd":"audio_samples","max":5})"),
              R"({"ok":true,"rate":32768,"count":1,"samples_generated":0,"data":"3412"})");
    EXPECT_EQ(asked, 5u);
    // A drain that returns false turns its error text into the command's error reply.
    ctx.audio_drain = [](int16_t*, uint64_t, uint64_t&, std::string& error) {
        error = "core not parked";
        return false;
    };
    EXPECT_EQ(error_of(ctx, R"({"cmd":"audio_samples"})"), "core not parked");
}

TEST_F(Inspect, AudioStateTraceAndCapture) {
    corvane::json::Value v = reply_json(ctx, R"({"cmd":"audio_state"})");
    EXPECT_EQ(v.integer("rate", -1), 32768);
    EXPECT_EQ(v.integer("cycles_per_sample", -1), 512);
    EXPECT_EQ(v.integer("samples_per_event", -1), 2);
    // Two samples an event at 512 cycles each make 1024 cycles to the first event.
    EXPECT_EQ(v.integer("cycles_until_event", -1), 1024);
    ASSERT_NE(v.get("fifo_b"), nullptr);
    EXPECT_EQ(v.get("fifo_b")->get("samples")->items.size(), 16u);
    EXPECT_NE(v.get("dma2"), nullptr);

    EXPECT_EQ(reply_text(ctx, R"({"cmd":"audio_trace","max":5000})"),
              R"({"ok":true,"enabled":false,"entries":[]})");

    EXPECT_EQ(
        reply_text(ctx, R"({"cmd":"audio_cap"})"),
        R"({"ok":true,"rate":32768,"count":0,"first":0,"head":0,"oldest":0,"mixed":"","ch1":"","ch2":"","ch3":"","ch4":"","direct_a":"","direct_b":""})");
    for (int i = 0; i < 10; ++i) {
        gba::GbaAudio::CapSample s;
        s.out = static_cast<int16_t>(i);
        s.fifo_b = -1;
        m.bus->audio.cap_push(s);
        // The reply takes its head from samples_generated, so the test raises it by hand with each
        // pushed sample.
        ++m.bus->audio.samples_generated;
    }
    v = reply_json(ctx, R"({"cmd":"audio_cap"})");
    EXPECT_EQ(v.integer("first", -1), 0);
    EXPECT_EQ(v.integer("count", -1), 10);
    EXPECT_EQ(v.str("mixed", "").substr(0, 12), "000001000200");
    // Ten samples of -1 are ffff each, 40 digits in all.
    EXPECT_EQ(v.str("direct_b", ""), std::string(40, 'f'));
    // Only samples 8 and 9 exist below the head at 10, so five requested become two. A start equal
    // to the head is valid and gives an empty window.
    v = reply_json(ctx, R"({"cmd":"audio_cap","start":8,"count":5})");
    EXPECT_EQ(v.integer("first", -1), 8);
    EXPECT_EQ(v.integer("count", -1), 2);
    v = reply_json(ctx, R"({"cmd":"audio_cap","start":10})");
    EXPECT_EQ(v.integer("first", -1), 10);
    EXPECT_EQ(v.integer("count", -1), 0);
    // The history reaches back 262144 samples: 300000 - 262144 = 37856, and an older start is
    // moved up to that index.
    m.bus->audio.samples_generated = 300000;
    v = reply_json(ctx, R"({"cmd":"audio_cap","start":0,"count":1})");
    EXPECT_EQ(v.integer("first", -1), 37856);
    EXPECT_EQ(v.integer("oldest", -1), 37856);
    EXPECT_EQ(v.integer("head", -1), 300000);
}

TEST_F(Inspect, DiagnosticRings) {
    // The interrupt log keeps what earlier runs in this process logged.
    corvane::json::Value v = reply_json(ctx, R"({"cmd":"irq_cap","count":0,"max":9})");
    EXPECT_EQ(v.integer("count", -1), 0);
    EXPECT_EQ(v.integer("total", -1), runtime_irq_log_count());
    m.run_frames(20);
    // In irq_cap count wins over max, the reverse of audio_samples and runtime_trace.
    v = reply_json(ctx, R"({"cmd":"irq_cap","count":5,"max":9})");
    ASSERT_GE(runtime_irq_log_count(), 5u);
    EXPECT_EQ(v.integer("count", -1), 5);
    EXPECT_EQ(v.get("entries")->items.size(), 5u);
    const std::vector<corvane::json::Value>& entries = v.get("entries")->items;
    // Entries run from oldest to newest, so their cycle stamps never fall.
    EXPECT_LE(entries[0].num("cycle", 0), entries[4].num("cycle", 0));
    EXPECT_EQ(reply_json(ctx, R"({"cmd":"irq_cap","count":1000000})").get("entries")->items.size(),
              std::min<size_t>(runtime_irq_log_count(), 65536));

    uint32_t asked = 0;
    // Stands in for the trace source and records the limit the server passes: max 9 wins over
    // count 5, and 100000 is cut to 4096. The entry's sp is reported as r13.
    ctx.trace_copy = [&](RuntimeTraceEntry* out, uint32_t max) {
        asked = max;
        out[0] = RuntimeTraceEntry{};
        out[0].seq = 7;
        out[0].sp = 0x03007F00;
        return 1u;
    };
    v = reply_json(ctx, R"({"cmd":"runtime_trace","count":5,"max":9})");
    EXPECT_EQ(asked, 9u);
    EXPECT_EQ(v.integer("count", -1), 1);
    EXPECT_EQ(v.get("entries")->items[0].integer("r13", -1), 0x03007F00);
    reply_text(ctx, R"({"cmd":"runtime_trace","max":100000})");
    EXPECT_EQ(asked, 4096u);

    // Capture is off unless the environment asked for it at start-up.
    if (!gba::gba_mmio_cap_enabled()) {
        EXPECT_EQ(
            reply_text(ctx, R"({"cmd":"mmio_cap"})"),
            R"({"ok":true,"enabled":false,"total":0,"oldest":0,"first":0,"count":0,"entries":[]})");
        EXPECT_EQ(
            reply_text(ctx, R"({"cmd":"mmio_cap","count":0,"start":5})"),
            R"({"ok":true,"enabled":false,"total":0,"oldest":0,"first":5,"count":0,"entries":[]})");
    }

    EXPECT_EQ(error_of(ctx, R"({"cmd":"cyc_anchor","hits":3})"), "missing pc");
    v = reply_json(ctx, R"({"cmd":"cyc_anchor","pc":"0x08000000","hits":3})");
    EXPECT_EQ(v.integer("pc", -1), 134217728);
    EXPECT_EQ(v.integer("armed", -1), g_runtime_insn_trace ? 1 : 0);
}

TEST_F(Inspect, FingerprintAnchorsAreTheEarliestExecutions) {
    // Empties the table so that earlier tests leave no stamps behind. Tracing is on only while the
    // two interpreted frames run, so nothing is added between the direct query and the command.
    runtime_fp_reset();
    corvane::runtime_set_insn_trace(true);
    m.set_backend(debug_test::Backend::Interpreted);
    m.run_frames(2);
    corvane::runtime_set_insn_trace(false);
    // The reset vector's first instruction ran once; the main loop's many
    // times.
    ASSERT_GT(runtime_fp_count(), 0u);
    std::vector<uint64_t> stamps(4);
    const uint32_t pc = 0x00000000;
    const uint32_t held = runtime_fp_query_pc(pc, 4, stamps.data());
    // A pc of 0 is a real address here and must not be treated as a missing one.
    const corvane::json::Value v = reply_json(ctx, R"({"cmd":"cyc_anchor","pc":0,"hits":4})");
    EXPECT_EQ(v.integer("count", -1), held);
    EXPECT_EQ(v.integer("fp_count", -1), runtime_fp_count());
    for (uint32_t i = 0; i < held; ++i)
        EXPECT_EQ(v.get("cyc")->items[i].number, static_cast<double>(stamps[i]));
}

}  // namespace
