// The trace and capture commands: a window of the interrupt log, of the I/O
// write capture, of the event trace, and the cycle stamps at which the
// fingerprint ring saw an address. They only read.
#include <memory>
#include <vector>

#include "debug/commands.h"
#include "debug/request.h"
#include "gba/io_capture.h"
#include "host/json.h"
#include "runtime/diag_logs.h"
#include "runtime/runtime_arm.h"

namespace corvane::debug {

namespace {

using ull = unsigned long long;

}  // namespace

// Tries the keys in the order given and stops at the first one found, so a line with both keys
// uses the earlier one in the list. It relies on extract_uint leaving n alone when it answers
// false. The cap covers the fallback too: with largest 65536, a request for 100000 yields 65536,
// which also bounds the buffers the callers allocate. Zero passes through.
std::uint64_t requested_count(std::string_view line, std::initializer_list<std::string_view> keys,
                              std::uint64_t fallback, std::uint64_t largest) {
    std::uint64_t n = fallback;
    for (const std::string_view key : keys)
        if (extract_uint(line, key, n)) break;
    return n < largest ? n : largest;
}

void cmd_irq_cap(std::string_view line, std::string& reply) {
    const auto n =
        static_cast<std::uint32_t>(requested_count(line, {"\"count\"", "\"max\""}, 256, 65536));
    std::vector<RuntimeIrqLogEntry> records(n);
    // A count of 0 skips the copy, because an empty vector may have no storage to point to. The
    // reply then still carries the total, with an empty list.
    const std::uint32_t k = n ? runtime_irq_log_copy_recent(records.data(), n) : 0;
    const std::uint32_t total = runtime_irq_log_count();
    reply.clear();
    json::appendf(reply, "{\"ok\":true,\"total\":%u,\"count\":%u,\"entries\":[", total, k);
    for (std::uint32_t i = 0; i < k; ++i) {
        const RuntimeIrqLogEntry& e = records[i];
        // The comma goes before every entry but the first, so the list needs no trimming at its
        // end. The casts to ull match %llu whatever type std::uint64_t stands for on the platform.
        json::appendf(reply,
                      "%s{\"cycle\":%llu,\"src\":%u,\"ret\":%u,\"cpsr\":%u,\"from_halt\":%u}",
                      i ? "," : "", static_cast<ull>(e.cycles), e.src, e.ret, e.cpsr, e.from_halt);
    }
    reply += "]}";
}

void cmd_mmio_cap(std::string_view line, std::string& reply) {
    const std::uint64_t n = requested_count(line, {"\"count\"", "\"max\""}, 4096, 65536);
    const std::uint64_t total = gba::gba_mmio_cap_total();
    const std::uint64_t oldest = gba::gba_mmio_cap_oldest();
    std::uint64_t start = 0;
    // Without a start the window covers the newest n records: with a total of 10000 and n 4096 it
    // begins at 5904. When n reaches the total, the subtraction would give 0 or wrap around, so
    // the oldest held record is used.
    if (!extract_uint(line, "\"start\"", start)) start = n < total ? total - n : oldest;
    std::vector<gba::MmioCapEntry> records(static_cast<std::size_t>(n));
    // Kept apart from start and handed to the query; the reply reports it as it stands afterwards,
    // so a client should number the entries from "first" and not from the start it sent.
    std::uint64_t first = start;
    const std::uint64_t k = gba::gba_mmio_cap_query(start, n, records.data(), first);
    reply.clear();
    json::appendf(reply,
                  "{\"ok\":true,\"enabled\":%s,\"total\":%llu,\"oldest\":%llu,\"first\":%llu,"
                  "\"count\":%llu,\"entries\":[",
                  gba::gba_mmio_cap_enabled() ? "true" : "false", static_cast<ull>(total),
                  static_cast<ull>(oldest), static_cast<ull>(first), static_cast<ull>(k));
    for (std::uint64_t i = 0; i < k; ++i) {
        const gba::MmioCapEntry& e = records[static_cast<std::size_t>(i)];
        json::appendf(reply,
                      "%s{\"cycle\":%llu,\"addr\":%llu,\"value\":%llu,\"size\":%u,\"pc\":%llu}",
                      i ? "," : "", static_cast<ull>(e.cycle), static_cast<ull>(e.address),
                      static_cast<ull>(e.value), e.width, static_cast<ull>(e.pc));
    }
    reply += "]}";
}

void cmd_runtime_trace(const TcpDebugServer::Context& ctx, std::string_view line,
                       std::string& reply) {
    // The copy function comes from the run loop through the context and may be empty, and calling
    // an empty std::function would throw.
    if (!ctx.trace_copy) {
        emit_error(reply, "runtime trace unavailable");
        return;
    }
    const auto n =
        static_cast<std::uint32_t>(requested_count(line, {"\"max\"", "\"count\""}, 128, 4096));
    std::vector<RuntimeTraceEntry> records(n);
    std::uint32_t k = n ? ctx.trace_copy(records.data(), n) : 0;
    // The callback's count is held to the buffer size, since the loop below indexes records with
    // it.
    if (k > n) k = n;
    reply.clear();
    // "enabled" lets a client tell a list that is empty because tracing is off from one where
    // nothing was recorded.
    json::appendf(reply, "{\"ok\":true,\"enabled\":%s,\"count\":%u,\"entries\":[",
                  g_runtime_trace_enabled ? "true" : "false", k);
    for (std::uint32_t i = 0; i < k; ++i) {
        const RuntimeTraceEntry& e = records[i];
        // The sp and lr fields go out under their register numbers, as r13 and r14.
        json::appendf(reply,
                      "%s{\"seq\":%u,\"cycles\":%llu,\"kind\":%u,\"pc\":%u,\"cpsr\":%u,\"addr\":%u,"
                      "\"value\":%u,\"aux\":%u,\"r0\":%u,\"r1\":%u,\"r2\":%u,\"r3\":%u,\"r4\":%u,"
                      "\"r5\":%u,\"r12\":%u,\"r13\":%u,\"r14\":%u}",
                      i ? "," : "", e.seq, static_cast<ull>(e.cycles), e.kind, e.pc, e.cpsr, e.addr,
                      e.value, e.aux, e.r0, e.r1, e.r2, e.r3, e.r4, e.r5, e.r12, e.sp, e.lr);
    }
    reply += "]}";
}

void cmd_cyc_anchor(std::string_view line, std::string& reply) {
    std::uint64_t pc = 0;
    // Presence is tested, not the value, so address 0 can be asked for.
    if (!extract_uint(line, "\"pc\"", pc)) {
        emit_error(reply, "missing pc");
        return;
    }
    // "hits" comes first here: a line with hits 5 and max 9 asks for 5 stamps.
    const auto n = static_cast<std::uint32_t>(
        requested_count(line, {"\"hits\"", "\"count\"", "\"max\""}, 256, 65536));
    std::vector<std::uint64_t> stamps(n);
    std::uint32_t k = n ? runtime_fp_query_pc(static_cast<std::uint32_t>(pc), n, stamps.data()) : 0;
    if (k > n) k = n;
    reply.clear();
    // "fp_count" beside "count" helps to tell an empty ring from one that holds records but none
    // for this address.
    json::appendf(reply,
                  "{\"ok\":true,\"pc\":%llu,\"armed\":%u,\"fp_count\":%u,\"count\":%u,\"cyc\":[",
                  static_cast<ull>(pc), g_runtime_insn_trace ? 1u : 0u, runtime_fp_count(), k);
    for (std::uint32_t i = 0; i < k; ++i)
        json::appendf(reply, "%s%llu", i ? "," : "", static_cast<ull>(stamps[i]));
    reply += "]}";
}

}  // namespace corvane::debug
