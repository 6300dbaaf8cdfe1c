// The sound inspection commands: the sample clock, both sample FIFOs and the
// DMA channels that refill them; the mixed output; the FIFO step trace; the
// per-channel capture ring. Only "audio_samples" changes state: it consumes
// the samples it returns.
#include <memory>
#include <vector>

#include "debug/commands.h"
#include "debug/request.h"
#include "gba/audio/gba_audio.h"
#include "gba/bus.h"
#include "host/json.h"

namespace corvane::debug {

namespace {

using ull = unsigned long long;

// Starts with a comma, so it must follow at least one member of an object that is still open.
void append_fifo_state(std::string& reply, const char* name,
                       const gba::GbaAudio::FifoDebugState& f) {
    json::appendf(reply,
                  ",\"%s\":{\"write\":%u,\"read\":%u,\"count\":%u,\"shift_word\":%u,"
                  "\"bytes_remaining\":%u,\"samples\":[",
                  name, f.write, f.read, f.count, f.shift_word, f.bytes_remaining);
    // All 16 slots are listed whatever `count` says; the write and read positions tell which are
    // in use.
    for (int i = 0; i < 16; ++i) json::appendf(reply, "%s%d", i ? "," : "", f.samples[i]);
    reply += "]}";
}

// Samples travel low byte first, four digits each.
void emit_samples(std::string& reply, const std::int16_t* samples, std::uint64_t n) {
    // The sample -2 is 0xFFFE as 16 bits, goes out as the bytes FE FF and reads "feff" in the
    // reply.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(2 * n));
    for (std::uint64_t i = 0; i < n; ++i) {
        // The conversion to unsigned keeps the bit pattern, so the shift below works on a
        // non-negative value.
        const auto v = static_cast<std::uint16_t>(samples[i]);
        bytes[2 * i] = static_cast<std::uint8_t>(v);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    json_emit_hex(reply, bytes.data(), bytes.size());
}

}  // namespace

// cycles_per_sample is a whole-number division: a rate of 32768 gives 16777216 / 32768 = 512, and
// a rate of 0 gives 0 instead of dividing by it.
void cmd_audio_state(gba::GbaBus& bus, std::string& reply) {
    const gba::GbaAudio& a = bus.audio;
    const std::uint32_t rate = a.sample_rate();
    reply.clear();
    // The object stays open here; the FIFO and DMA parts each bring their own leading comma, and
    // the last line closes it.
    json::appendf(reply,
                  "{\"ok\":true,\"rate\":%u,\"samples_generated\":%llu,\"soundbias\":%u,"
                  "\"cycles_per_sample\":%u,\"samples_per_event\":%u,\"cycle_accumulator\":%u,"
                  "\"cycles_until_event\":%u",
                  rate, static_cast<ull>(a.samples_generated), a.soundbias,
                  rate ? 16777216u / rate : 0u, a.samples_per_event(), a.cycle_accumulator,
                  a.cycles_until_next_sample_event());
    append_fifo_state(reply, "fifo_a", a.debug_fifo_state(0));
    append_fifo_state(reply, "fifo_b", a.debug_fifo_state(1));
    // Only channels 1 and 2 can refill the sound FIFOs on this hardware.
    for (int ch = 1; ch <= 2; ++ch)
        json::appendf(
            reply, ",\"dma%d\":{\"next_source\":%u,\"next_dest\":%u,\"runs\":%llu,\"words\":%llu}",
            ch, bus.io.dma_src[ch], bus.io.dma_dst[ch], static_cast<ull>(bus.io.dma_runs[ch]),
            static_cast<ull>(bus.io.dma_units[ch]));
    reply += '}';
}

void cmd_audio_samples(const TcpDebugServer::Context& ctx, gba::GbaBus& bus, std::string_view line,
                       std::string& reply) {
    const std::uint64_t n = requested_count(line, {"\"max\"", "\"count\"", "\"samples\""}, 4096,
                                            gba::GbaAudio::kRingSize);
    // Sized to the request; n is also the limit passed to the drain.
    std::vector<std::int16_t> samples(static_cast<std::size_t>(n));
    std::uint64_t k = 0;
    if (n != 0) {
        // The callback, when set, does the draining in step with the thread that runs the guest;
        // without one the ring is drained here directly.
        if (ctx.audio_drain) {
            std::string error;
            if (!ctx.audio_drain(samples.data(), n, k, error)) {
                // The callback may fail without a text, and the reply should still name the
                // command.
                emit_error(reply, error.empty() ? "audio_samples failed" : error);
                return;
            }
            // `samples` has n entries, so a larger count from the callback would make the hex
            // writer read past its end.
            if (k > n) k = n;
        } else {
            k = bus.audio.drain_samples(samples.data(), n);
        }
    }
    reply.clear();
    json::appendf(reply,
                  "{\"ok\":true,\"rate\":%u,\"count\":%llu,\"samples_generated\":%llu,\"data\":",
                  bus.audio.sample_rate(), static_cast<ull>(k),
                  static_cast<ull>(bus.audio.samples_generated));
    emit_samples(reply, samples.data(), k);
    reply += '}';
}

// Sends the newest entries, oldest of them first. With 1000 recorded and 128 taken, the indexes
// run from 872 to 999.
void cmd_audio_trace(gba::GbaBus& bus, std::string_view line, std::string& reply) {
    const std::uint64_t n =
        requested_count(line, {"\"max\"", "\"count\""}, 128, gba::GbaAudio::kTraceSize);
    const std::uint32_t held = bus.audio.trace_count;
    // The flag is only reported: entries already recorded are sent even when tracing is now off.
    reply = gba::GbaAudio::debug_fifo_trace_enabled()
                ? "{\"ok\":true,\"enabled\":true,\"entries\":["
                : "{\"ok\":true,\"enabled\":false,\"entries\":[";
    std::uint64_t k = n < held ? n : held;
    // The recorded count may exceed the table, so k is held to the table's size as well.
    if (k > gba::GbaAudio::kTraceSize) k = gba::GbaAudio::kTraceSize;
    for (std::uint64_t i = 0; i < k; ++i) {
        const gba::GbaAudio::FifoTraceEntry e =
            bus.audio.debug_trace_entry(static_cast<std::uint32_t>(held - k + i));
        json::appendf(
            reply,
            "%s{\"base\":%llu,\"fifo\":%u,\"until\":%u,\"start\":%u,\"slots\":%u,\"count\":%u,"
            "\"remaining\":%u,\"sample\":%d}",
            i ? "," : "", static_cast<ull>(e.base), e.fifo, e.until, e.start, e.slots, e.count,
            e.remaining, e.sample);
    }
    reply += "]}";
}

void cmd_audio_cap(gba::GbaBus& bus, std::string_view line, std::string& reply) {
    const std::uint64_t n =
        requested_count(line, {"\"count\"", "\"max\""}, 8192, gba::GbaAudio::kCaptureSize);
    const std::uint64_t head = bus.audio.samples_generated;
    std::uint64_t start = 0;
    // Without a "start" the window ends at the newest sample: for n = 8192, a head of 10000 starts
    // at 1808 and a head of 500 starts at 0.
    if (!extract_uint(line, "\"start\"", start)) start = n < head ? head - n : 0;
    std::vector<gba::GbaAudio::CapSample> records(static_cast<std::size_t>(n));
    // Preset to the requested start and passed by reference, so the query can report where the
    // records really begin; the reply carries this value.
    std::uint64_t first = start;
    const std::uint64_t k = bus.audio.query_capture(start, n, records.data(), first);
    // Stays 0 until the ring has filled once; 5 samples beyond its size it is 5.
    const std::uint64_t oldest =
        head >= gba::GbaAudio::kCaptureSize ? head - gba::GbaAudio::kCaptureSize : 0;
    reply.clear();
    // Seven columns of four digits per sample, with 16 characters each for key and punctuation and
    // 160 for the head: k = 8192 reserves 229648, which spares regrowth while appending.
    reply.reserve(static_cast<std::size_t>(160 + 7 * (4 * k + 16)));
    json::appendf(
        reply,
        "{\"ok\":true,\"rate\":%u,\"count\":%llu,\"first\":%llu,\"head\":%llu,\"oldest\":%llu",
        bus.audio.sample_rate(), static_cast<ull>(k), static_cast<ull>(first),
        static_cast<ull>(head), static_cast<ull>(oldest));
    static constexpr const char* kColumns[] = {"mixed", "ch1",      "ch2",     "ch3",
                                               "ch4",   "direct_a", "direct_b"};
    // Runs parallel to kColumns, so both must change together. The reply's names differ from the
    // fields in places: "mixed" is `out`, and "direct_a" is `fifo_a`.
    static constexpr std::int16_t gba::GbaAudio::CapSample::*kFields[] = {
        &gba::GbaAudio::CapSample::out,   &gba::GbaAudio::CapSample::ch1,
        &gba::GbaAudio::CapSample::ch2,   &gba::GbaAudio::CapSample::ch3,
        &gba::GbaAudio::CapSample::ch4,   &gba::GbaAudio::CapSample::fifo_a,
        &gba::GbaAudio::CapSample::fifo_b};
    // One buffer serves all seven columns, since every column has the same k entries and
    // overwrites them all.
    std::vector<std::int16_t> column(static_cast<std::size_t>(k));
    for (std::size_t c = 0; c < 7; ++c) {
        // Turns the records around: each pass picks one field from every record, so the reply
        // carries one string per channel.
        for (std::uint64_t i = 0; i < k; ++i)
            column[static_cast<std::size_t>(i)] = records[static_cast<std::size_t>(i)].*kFields[c];
        json::appendf(reply, ",\"%s\":", kColumns[c]);
        emit_samples(reply, column.data(), k);
    }
    reply += '}';
}

}  // namespace corvane::debug
