/*
 * Keeps three in-memory rings of recent guest activity (register fingerprints, interrupts and
 * software interrupts) and writes them out as files on request. Each record function allocates its
 * ring on first use and then overwrites the oldest record once the ring is full; the save and
 * query functions read back oldest first and treat an empty ring as nothing to do. Opening and
 * closing of files goes through one pair of helpers, so failures are reported in one way. The hang
 * dump combines the live CPU state, the fingerprint tail and the event trace.
 */
#include "runtime/diag_logs.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "common/env_switch.h"
#include "gba/audio/mp2k_detect.h"
#include "gba/bus.h"
#include "runtime/runtime_internal.h"
#include "runtime/trace.h"

namespace corvane::rt {

namespace {

// Memory from calloc must go back through free; the default deleter of unique_ptr would call
// delete[] on it.
struct FreeRing {
    void operator()(void* p) const { std::free(p); }
};

// A ring allocated zeroed on first use; a failed allocation leaves it
// without storage, and the owner switches the log off. The storage comes
// from calloc, whose large blocks are fresh pages that are zero already:
// the fingerprint ring is 640 MiB, and only the records written make it
// resident.
template <typename T, uint32_t N>
struct Ring {
    // No constructor runs on calloc storage, so a record type has to make sense as plain bytes
    // that push overwrites by assignment.
    static_assert(std::is_trivially_copyable_v<T>, "records are zero bytes until written");
    std::unique_ptr<T[], FreeRing> data;
    uint32_t write = 0;
    uint32_t count = 0;
    bool failed = false;

    // Has to return true before push may run, because push does not test data. The failed flag
    // makes a failed allocation final: later calls return false at once instead of asking for the
    // block again.
    bool ensure() {
        if (data) return true;
        if (failed) return false;
        data.reset(static_cast<T*>(std::calloc(N, sizeof(T))));
        if (!data) failed = true;
        return data != nullptr;
    }
    // While the ring fills, write and count rise together; after that count stays at N and each
    // push replaces the oldest record.
    void push(const T& v) {
        data[write] = v;
        write = (write + 1) % N;
        if (count < N) ++count;
    }
    // The i-th of the newest k records, oldest first.
    const T& recent(uint32_t k, uint32_t i) const { return data[(write + N - k + i) % N]; }
    // Keeps the storage, so recording goes on without a new allocation; old records stay in memory
    // but count no longer reaches them.
    void clear() {
        write = 0;
        count = 0;
    }
};

constexpr uint32_t kFpRing = 8388608;
constexpr uint32_t kLogRing = 131072;

struct SwiRecord {
    uint64_t cycles;
    uint32_t imm, ret, r0, r1, r2, lr, iwflags;
};

Ring<RuntimeFpRecord, kFpRing> s_fp;
Ring<RuntimeIrqLogEntry, kLogRing> s_irq;
Ring<SwiRecord, kLogRing> s_swi;
// -1 means the environment has not been read yet, 0 is off, 1 is on. The variable is read once, so
// changing it later has no effect.
int s_swi_on = -1;

bool swi_log_on() {
    if (s_swi_on < 0) s_swi_on = env::on_when_set("CORVANE_SWI_LOG") ? 1 : 0;
    return s_swi_on == 1;
}

// Needs k <= s_fp.count. The idx column numbers the rows written, so 0 is the oldest row in this
// file and not the first instruction of the run.
uint32_t write_fp_csv(std::FILE* f, uint32_t k) {
    std::fputs("idx,cycles,pc,cpsr,r0,r1,r2,r3,r4,r5,r6,r7,r8,r9,r10,r11,r12,sp,lr,r15\n", f);
    for (uint32_t i = 0; i < k; ++i) {
        const RuntimeFpRecord& r = s_fp.recent(k, i);
        std::fprintf(f, "%u,%llu,0x%08X,0x%08X", i, static_cast<unsigned long long>(r.cycles), r.pc,
                     r.cpsr);
        for (uint32_t reg : r.r) std::fprintf(f, ",0x%08X", reg);
        std::fputc('\n', f);
    }
    return k;
}

// Opens a diagnostic file for writing; null, with a message naming it, when
// it cannot be created.
std::FILE* open_log(const char* path, const char* mode, const char* what) {
    std::FILE* f = std::fopen(path, mode);
    if (!f) std::fprintf(stderr, "[corvane:runtime] could not create the %s \"%s\"\n", what, path);
    return f;
}

// Closes a diagnostic file; false, with a message naming it, when anything
// written to it was lost (a full disk shows only here), so that nobody is
// told it was saved.
bool close_log(std::FILE* f, const char* path, const char* what) {
    // The error flag belongs to the stream and must be read before fclose ends it. Both results
    // are taken before either is tested, so the stream is closed on every path.
    const bool write_error = std::ferror(f) != 0;
    const bool close_error = std::fclose(f) != 0;
    if (!write_error && !close_error) return true;
    std::fprintf(stderr, "[corvane:runtime] could not write the %s \"%s\"\n", what, path);
    return false;
}

// The newest n fingerprints (0 = all) as CSV; *failed tells a file that
// could not be written from one with nothing to write.
uint32_t save_fp_tail_csv(const char* path, uint32_t n, bool* failed) {
    *failed = false;
    // Leaves before the file is opened, so an empty ring does not truncate a CSV saved earlier.
    if (!path || s_fp.count == 0) return 0;
    std::FILE* f = open_log(path, "w", "fingerprint CSV");
    // Asking for 16384 with 5000 recorded gives 5000; this clamp is what keeps recent within its
    // range.
    const uint32_t k = (n == 0 || n > s_fp.count) ? s_fp.count : n;
    if (!f) {
        *failed = true;
        return 0;
    }
    write_fp_csv(f, k);
    if (close_log(f, path, "fingerprint CSV")) return k;
    *failed = true;
    return 0;
}

}  // namespace

uint32_t swi_log(uint32_t imm, uint32_t ret, uint32_t r0, uint32_t r1, uint32_t r2, uint32_t lr,
                 uint32_t iwflags) {
    return runtime_swi_log_record(imm, ret, r0, r1, r2, lr, iwflags);
}

// Does nothing without a bus. The report goes to stderr before any file is opened, so it is still
// seen when the files cannot be created. The file names are relative and fixed, so a later dump
// replaces an earlier one.
void watchdog_hang_dump() {
    if (!g_bus) return;
    gba::GbaBus& bus = *g_bus;
    const char* reason =
        "guest has not HALTed for several seconds — likely a busy-spin freeze (ZR-TK-117 class)";
    std::string m4a;
    gba::mp2k_dump_live(bus, m4a);
    std::string regs;
    char buf[64];
    for (int i = 0; i < 16; ++i) {
        std::snprintf(buf, sizeof buf, "r%d=0x%08X ", i, g_cpu.R[i]);
        regs += buf;
    }
    const uint32_t r0 = g_cpu.R[0];
    std::string obj;
    {
        char head[96];
        std::snprintf(head, sizeof head, "obj@r0=0x%08X  *(r0+0x5c)=0x%08X  obj[0x00..0x60]:", r0,
                      bus.read32(r0 + 0x5C));
        obj = head;
        for (uint32_t off = 0; off <= 0x5C; off += 4) {
            std::snprintf(buf, sizeof buf, " %08X", bus.read32(r0 + off));
            // Keeps the line under 252 characters. The head takes 58 and each word 9, so 21 words
            // fit (247 characters) and the last one shown is at r0+0x50; the word at 0x5C is
            // already in the head.
            if (obj.size() + std::strlen(buf) >= 252) break;
            obj += buf;
        }
    }
    std::fprintf(stderr,
                 "\n[hang-watchdog] %s\n  pc=0x%08X cpsr=0x%08X cycles=%llu vblank_starts=%llu\n"
                 "  %s\n  %s\n  m4a=%s\n",
                 reason, g_cpu.R[15], g_cpu.cpsr, static_cast<unsigned long long>(g_runtime_cycles),
                 static_cast<unsigned long long>(g_runtime_vblank_starts), regs.c_str(), obj.c_str(),
                 m4a.c_str());
    if (std::FILE* f = open_log("hang_dump.log", "w", "hang dump")) {
        std::fprintf(f, "reason=%s\npc=0x%08X\ncpsr=0x%08X\ncycles=%llu\nvblank_starts=%llu\nregs=%s\n%s\nm4a=%s\n",
                     reason, g_cpu.R[15], g_cpu.cpsr,
                     static_cast<unsigned long long>(g_runtime_cycles),
                     static_cast<unsigned long long>(g_runtime_vblank_starts), regs.c_str(),
                     obj.c_str(), m4a.c_str());
        // The result can be ignored here because close_log prints its own message on failure.
        close_log(f, "hang_dump.log", "hang dump");
    }
    bool tail_failed = false;
    const uint32_t tail = save_fp_tail_csv("hang_fp_tail.csv", 16384, &tail_failed);
    if (!tail_failed)
        std::fprintf(stderr,
                     "[hang-watchdog] wrote hang_fp_tail.csv (%u records); arm CORVANE_INSN_TRACE=1 "
                     "if 0.\n",
                     tail);
    if (std::FILE* f = open_log("hang_trace.csv", "w", "hang trace")) {
        std::vector<RuntimeTraceEntry> events(4096);
        // The count passed here has to match the length of the vector above.
        const uint32_t n = trace_copy_all(events.data(), 4096);
        std::fputs("seq,cycles,kind,pc,addr,value,aux,r0,r1,r2,r3,r4,r5,r12,sp,lr\n", f);
        for (uint32_t i = 0; i < n; ++i) {
            const RuntimeTraceEntry& e = events[i];
            std::fprintf(f,
                         "%u,%llu,%u,0x%08X,0x%08X,0x%08X,0x%X,0x%08X,0x%08X,0x%08X,0x%08X,0x%08X,"
                         "0x%08X,0x%08X,0x%08X,0x%08X\n",
                         e.seq, static_cast<unsigned long long>(e.cycles), e.kind, e.pc, e.addr,
                         e.value, e.aux, e.r0, e.r1, e.r2, e.r3, e.r4, e.r5, e.r12, e.sp, e.lr);
        }
        if (close_log(f, "hang_trace.csv", "hang trace"))
            std::fprintf(stderr,
                     "[hang-watchdog] wrote hang_trace.csv (%u mem-write/branch records — frozen at "
                         "spin onset; find the corrupt-value writer here).\n",
                         n);
    }
}

}  // namespace corvane::rt

extern "C" {

using corvane::rt::s_fp;
using corvane::rt::s_irq;
using corvane::rt::s_swi;

void (*g_runtime_insn_observer)(void) = nullptr;

// An observer replaces recording altogether: the ring is neither allocated nor advanced while one
// is set. If the ring cannot be allocated, instruction tracing is switched off.
void runtime_insn_fp(void) {
    if (g_runtime_insn_observer) {
        g_runtime_insn_observer();
        return;
    }
    if (!s_fp.ensure()) {
        corvane::runtime_set_insn_trace(false);
        return;
    }
    RuntimeFpRecord r;
    r.cycles = g_runtime_cycles;
    r.pc = g_cpu.R[15];
    r.cpsr = g_cpu.cpsr;
    // Copies all sixteen registers, so r[15] repeats pc.
    std::memcpy(r.r, g_cpu.R, sizeof r.r);
    s_fp.push(r);
}

void runtime_fp_reset(void) { s_fp.clear(); }

uint32_t runtime_fp_count(void) { return s_fp.count; }

// Returns the number of records saved; 0 covers a null path, an empty ring, a file that cannot be
// created and a lost write.
uint32_t runtime_fp_save_file(const char* path) {
    if (!path || s_fp.count == 0) return 0;
    // Binary mode matters: a text stream on Windows would expand every 0x0A byte and shift the
    // records.
    std::FILE* f = corvane::rt::open_log(path, "wb", "fingerprint file");
    if (!f) return 0;
    const uint8_t magic[4] = {'G', 'F', 'P', '1'};
    const uint32_t size = sizeof(RuntimeFpRecord);
    // Widened to 64 bits to fill the 8-byte header field. The header is 4 + 4 + 8 = 16 bytes, so
    // record i starts at byte 16 + 80 * i, in the host's byte order.
    const uint64_t count = s_fp.count;
    std::fwrite(magic, 1, 4, f);
    std::fwrite(&size, 4, 1, f);
    std::fwrite(&count, 8, 1, f);
    for (uint32_t i = 0; i < s_fp.count; ++i)
        std::fwrite(&s_fp.recent(s_fp.count, i), sizeof(RuntimeFpRecord), 1, f);
    return corvane::rt::close_log(f, path, "fingerprint file") ? s_fp.count : 0;
}

// Returns 0 both for an empty ring and for a failed write; only the message on stderr tells them
// apart.
uint32_t runtime_fp_save_tail_csv(const char* path, uint32_t n) {
    bool failed = false;
    return corvane::rt::save_fp_tail_csv(path, n, &failed);
}

// Fills out with the cycle counts of matching records, oldest first, and stops at n, so with more
// than n matches the newest are left out. The caller provides room for n values.
uint32_t runtime_fp_query_pc(uint32_t pc, uint32_t n, uint64_t* out) {
    if (!out) return 0;
    uint32_t found = 0;
    for (uint32_t i = 0; i < s_fp.count && found < n; ++i) {
        const RuntimeFpRecord& r = s_fp.recent(s_fp.count, i);
        if (r.pc == pc) out[found++] = r.cycles;
    }
    return found;
}

// Returns the number of entries held, which stops rising at 131072 even though recording
// continues.
uint32_t runtime_irq_log_record(uint32_t src, uint32_t ret, uint32_t cpsr) {
    if (!s_irq.ensure()) return 0;
    // The from-halt flag is read from a global, so it must be set before the interrupt is logged;
    // wake_and_take_interrupt sets it just before calling runtime_irq.
    s_irq.push({g_runtime_cycles, src, ret, cpsr, g_runtime_irq_from_halt});
    return s_irq.count;
}

uint32_t runtime_irq_log_count(void) { return s_irq.count; }

uint32_t runtime_irq_log_copy_recent(RuntimeIrqLogEntry* out, uint32_t n) {
    if (!out || n == 0 || s_irq.count == 0) return 0;
    // With 3 entries held and n = 10, three are copied and the rest of out is left untouched.
    const uint32_t k = n < s_irq.count ? n : s_irq.count;
    for (uint32_t i = 0; i < k; ++i) out[i] = s_irq.recent(k, i);
    return k;
}

uint32_t runtime_irq_log_save_file(const char* path) {
    if (!path || s_irq.count == 0) return 0;
    std::FILE* f = corvane::rt::open_log(path, "w", "IRQ log");
    if (!f) return 0;
    std::fputs("seq,cycles,src,ret,cpsr,from_halt\n", f);
    for (uint32_t i = 0; i < s_irq.count; ++i) {
        const RuntimeIrqLogEntry& e = s_irq.recent(s_irq.count, i);
        std::fprintf(f, "%u,%llu,0x%04x,0x%08x,0x%08x,%u\n", i,
                     static_cast<unsigned long long>(e.cycles), e.src, e.ret, e.cpsr, e.from_halt);
    }
    return corvane::rt::close_log(f, path, "IRQ log") ? s_irq.count : 0;
}

uint32_t runtime_swi_log_record(uint32_t imm, uint32_t ret, uint32_t r0, uint32_t r1, uint32_t r2,
                                uint32_t lr, uint32_t iwflags) {
    // Tested before ensure, so the ring takes no memory unless the log is switched on.
    if (!corvane::rt::swi_log_on()) return 0;
    if (!s_swi.ensure()) {
        // Turns the switch off for good, so later calls leave at the first test.
        corvane::rt::s_swi_on = 0;
        return 0;
    }
    s_swi.push({g_runtime_cycles, imm, ret, r0, r1, r2, lr, iwflags});
    return s_swi.count;
}

uint32_t runtime_swi_log_save_file(const char* path) {
    if (!path || s_swi.count == 0) return 0;
    std::FILE* f = corvane::rt::open_log(path, "w", "SWI log");
    if (!f) return 0;
    std::fputs("seq,cycles,imm,ret,r0,r1,r2,lr,iwflags\n", f);
    for (uint32_t i = 0; i < s_swi.count; ++i) {
        const auto& e = s_swi.recent(s_swi.count, i);
        std::fprintf(f, "%u,%llu,%u,0x%08x,0x%08x,0x%08x,0x%08x,0x%08x,0x%08x\n", i,
                     static_cast<unsigned long long>(e.cycles), e.imm, e.ret, e.r0, e.r1, e.r2, e.lr,
                     e.iwflags);
    }
    return corvane::rt::close_log(f, path, "SWI log") ? s_swi.count : 0;
}

}  // extern "C"
