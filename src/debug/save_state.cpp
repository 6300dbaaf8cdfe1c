/*
 * Turns the whole guest machine into one flat byte image and back. Saving collects every section
 * body in memory, then lays them out behind a fixed header. Loading walks the section headers into
 * an index, checks what it can without touching the machine, applies the devices one by one under
 * an undo record, and only then replaces the CPU record, the run counters, the mod state and the
 * runtime's view. One device table drives saving, loading and undoing, so its order is shared by
 * all three. The two file functions only move such an image to or from disk.
 */
#include "debug/save_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debug/mod_state.h"
#include "gba/bus.h"
#include "gba/ppu/ppu.h"
#include "gba/snapshot.h"
#include "platform/atomic_file.h"
#include "platform/regular_file.h"
#include "runtime/cpu_state.h"
#include "runtime/resumable.h"
#include "runtime/runtime.h"

namespace corvane::debug {

namespace {

// Text characters, not digest bytes. With the magic, version and section count this gives the
// header size: 4 + 4 + 40 + 4 = 52.
constexpr std::size_t kDigestSize = 40;
// Bounds the entries taken from an image. A greater depth does not refuse the load; only the first
// 1024 entries are kept.
constexpr std::uint32_t kMaxCallStack = 1024;
// A state we write has eight sections; a file that claims many more is
// not one, and walking it costs nothing.
constexpr std::uint32_t kMaxSections = 64;

// Returns false so that a caller can record the reason and leave in one statement; a null `error`
// drops the text.
bool fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

// Copies the four characters as they lie in memory. The section walk reads tags the same way, so
// the two compare equal whatever the host's byte order. `text` must hold at least four characters.
std::uint32_t tag_of(const char* text) {
    std::uint32_t t = 0;
    std::memcpy(&t, text, 4);
    return t;
}

// Low byte first on every host: 0x00000102 becomes 02 01 00 00.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The length written covers the body only, not the 8 bytes of tag and length before it; a 24-byte
// META body takes 32 bytes of the image.
void put_section(std::vector<std::uint8_t>& out, const char* tag, const std::uint8_t* body,
                 std::size_t size) {
    out.insert(out.end(), tag, tag + 4);
    put_u32(out, static_cast<std::uint32_t>(size));
    out.insert(out.end(), body, body + size);
}

// Pads a short digest with zeros and cuts a long one at 40 characters, with no terminator. Saving
// and loading both build their field here, so the loader can compare all 40 bytes.
void digest_field(const char* sha1, std::uint8_t field[kDigestSize]) {
    std::memset(field, 0, kDigestSize);
    if (!sha1) return;
    for (std::size_t i = 0; i < kDigestSize && sha1[i] != '\0'; ++i)
        field[i] = static_cast<std::uint8_t>(sha1[i]);
}

// The five device sections, in the order they are written and restored.
// A device refuses a body through the reader and is then unchanged.
struct Device {
    const char* tag;
    void (*save)(const SnapshotContext&, SnapshotWriter&);
    void (*load)(const SnapshotContext&, SnapshotReader&);
};

// An entry's position is also its index into the bodies, the found spans and the undo record.
// CPU0, these five and META make the 7 sections counted in the header, so a device added here
// changes that number and the legacy check too.
const Device kDevices[] = {
    {"BUS0", [](const SnapshotContext& c, SnapshotWriter& w) { c.bus->serialize(w); },
     [](const SnapshotContext& c, SnapshotReader& r) { c.bus->deserialize(r); }},
    {"IO_0", [](const SnapshotContext& c, SnapshotWriter& w) { c.bus->io.serialize(w); },
     [](const SnapshotContext& c, SnapshotReader& r) { c.bus->io.deserialize(r); }},
    {"AUD0", [](const SnapshotContext& c, SnapshotWriter& w) { c.bus->audio.serialize(w); },
     [](const SnapshotContext& c, SnapshotReader& r) { c.bus->audio.deserialize(r); }},
    {"SAV0", [](const SnapshotContext& c, SnapshotWriter& w) { c.bus->save.serialize(w); },
     [](const SnapshotContext& c, SnapshotReader& r) { c.bus->save.deserialize(r); }},
    {"PPU0", [](const SnapshotContext& c, SnapshotWriter& w) { c.ppu->serialize(w); },
     [](const SnapshotContext& c, SnapshotReader& r) { c.ppu->deserialize(r); }},
};

struct Span {
    std::uint32_t tag = 0;
    // Counted from the start of the image to the body, past the section's own 8-byte header.
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// The array is fixed and adding does no bounds check; the loader compares the section count with
// kMaxSections before it fills this.
struct SectionIndex {
    Span spans[kMaxSections];
    std::uint32_t count = 0;

    // Null when the tag is absent. The walk also uses this to detect duplicates, so at most one
    // span can match.
    const Span* find(std::uint32_t tag) const {
        for (std::uint32_t i = 0; i < count; ++i)
            if (spans[i].tag == tag) return &spans[i];
        return nullptr;
    }
};

// The undo record of a load: what every device held before its section was
// applied, so that a device refusing its section puts everything back.
class DeviceUndo {
  public:
    explicit DeviceUndo(const SnapshotContext& ctx) : ctx_(ctx) {}

    // Must be called in table order from 0 and before the device loads: done_ = device + 1
    // declares every lower entry filled as well.
    void remember(std::size_t device) {
        SnapshotWriter w;
        kDevices[device].save(ctx_, w);
        before_[device] = w.take();
        done_ = device + 1;
    }

    // Includes the device that has just failed. If device 2 refuses, done_ is 3 and devices 0 to 2
    // are loaded again from their own saved bytes.
    void undo() {
        for (std::size_t i = 0; i < done_; ++i) {
            SnapshotReader r(before_[i]);
            kDevices[i].load(ctx_, r);
            if (!r.ok || r.remaining() != 0) {
                std::fprintf(stderr,
                             "snapshot: the %s device refused its own state while undoing a load\n",
                             kDevices[i].tag);
                // A device that will not take back what it has just written leaves a mixture of
                // two states, with nothing left to return to.
                std::abort();
            }
        }
        // A second call then does nothing.
        done_ = 0;
    }

  private:
    // Only a reference: the context must outlive this object.
    const SnapshotContext& ctx_;
    std::vector<std::uint8_t> before_[std::size(kDevices)];
    std::size_t done_ = 0;
};

// Hands the restored machine to the runtime: no host frame of translated
// code may go on with the state it had before, and the devices are current
// at the restored time, so nothing counted before the load reaches them.
void hand_over_to_runtime(const std::uint32_t* stack, std::uint32_t depth) {
    // Runs last in a load, because the unwind below takes its address from the already restored
    // g_cpu.
    runtime_call_stack_restore(stack, depth);
    RuntimeTimingContext timing;
    // Captured and put back with two fields cleared, so the rest of the timing context stays as
    // the runtime has it.
    runtime_capture_timing_context(timing);
    timing.pending_cycles = 0;
    timing.event_budget = 0;
    // Advancing the state epoch is the caller's part of a load.
    const std::uint64_t epoch = g_runtime_state_epoch;
    runtime_restore_timing_context(timing);
    // Keeps the epoch the same across this function, whatever the timing restore does to it.
    g_runtime_state_epoch = epoch;
    runtime_request_unwind(g_cpu.R[15]);
    runtime_refresh_fast_paths();
    runtime_request_irq_check();
}

}  // namespace

// Every failing return comes before `out` is touched, so a refused save leaves the caller's
// previous image intact.
bool save_state_bytes(std::vector<std::uint8_t>* out, const SnapshotContext& ctx,
                      std::string* error) {
    if (!out) return fail(error, "snapshot: output buffer not provided");
    if (!ctx.bus || !ctx.ppu) return fail(error, "snapshot: bus/ppu not wired");

    // The mods go first because theirs is the only serialization that can report failure.
    SnapshotWriter mods;
    const bool with_mods = ctx.mod_registry && ctx.mod_registry->active();
    if (with_mods && !ctx.mod_registry->serialize(mods, error)) return false;

    // Cycles the devices have not seen yet would be lost: a load starts the
    // devices at the saved time.
    if (active_bus() == ctx.bus && active_ppu() == ctx.ppu) runtime_catch_up();

    // Every section body first, so that the image is sized once; nothing
    // fails from here on, so the output is built in place (a rewind buffer
    // keeps its capacity from one capture to the next).
    SnapshotWriter bodies[std::size(kDevices)];
    // The fixed part is 52 + 8 + 180 + 4 + 8 + 24 = 276 bytes; the device sections, call-return
    // entries and mods are added below.
    std::size_t total = kStateHeaderSize + 8 + sizeof g_cpu + 4 + 8 + kMetaBodySize;
    for (std::size_t i = 0; i < std::size(kDevices); ++i) {
        kDevices[i].save(ctx, bodies[i]);
        total += 8 + bodies[i].data().size();
    }
    const std::uint32_t depth = runtime_call_stack_depth();
    const std::uint32_t* stack = runtime_call_stack_data();
    total += 4 * std::size_t{depth} + (with_mods ? 8 + mods.data().size() : 0);

    std::vector<std::uint8_t>& image = *out;
    image.clear();
    image.reserve(total);
    image.insert(image.end(), kMagic, kMagic + 4);
    put_u32(image, kStateVersion);
    std::uint8_t digest[kDigestSize];
    digest_field(ctx.rom_sha1, digest);
    image.insert(image.end(), digest, digest + kDigestSize);
    // CPU0, five devices and META are 7; MODS makes 8.
    put_u32(image, with_mods ? 8 : 7);

    image.insert(image.end(), {'C', 'P', 'U', '0'});
    // A depth of 3 gives 184 + 4 * 3 = 196, the equation the loader checks.
    put_u32(image, static_cast<std::uint32_t>(kCpuBodySize + 4 * std::size_t{depth}));
    // The record is copied as it lies in memory, so its layout is part of the format: reordering
    // or resizing its fields makes existing images unreadable or wrong.
    const auto* cpu = reinterpret_cast<const std::uint8_t*>(&g_cpu);
    image.insert(image.end(), cpu, cpu + sizeof g_cpu);
    put_u32(image, depth);
    for (std::uint32_t i = 0; i < depth; ++i) put_u32(image, stack[i]);

    for (std::size_t i = 0; i < std::size(kDevices); ++i)
        put_section(image, kDevices[i].tag, bodies[i].data().data(), bodies[i].data().size());

    SnapshotWriter meta;
    // The loader reads these back in the same order. A counter the context lacks is stored as 0.
    meta.u64(ctx.steps ? *ctx.steps : 0);
    meta.u64(ctx.cycles ? *ctx.cycles : 0);
    meta.u64(ctx.sync_frames ? *ctx.sync_frames : 0);
    put_section(image, "META", meta.data().data(), meta.data().size());
    if (with_mods) put_section(image, "MODS", mods.data().data(), mods.data().size());
    return true;
}

// The sections are read in place through offsets into `data`, so the buffer must stay unchanged
// until this returns.
bool load_state_bytes(const std::uint8_t* data, std::uint64_t size, const SnapshotContext& ctx,
                      std::string* error) {
    if (!ctx.bus || !ctx.ppu) return fail(error, "snapshot: bus/ppu not wired");
    if (!data || size == 0) return fail(error, "snapshot: empty/unreadable memory state");
    // The size test keeps the comparison inside the buffer and also the subtraction of 4 below
    // from wrapping.
    if (size < 4 || std::memcmp(data, kMagic, 4) != 0)
        return fail(error, "snapshot: bad magic (not a GBAS file)");

    // Limits the reader to the header: a 20-byte image leaves it 16 bytes, and the shortfall is
    // caught at the latest by the ok test after the count.
    SnapshotReader header(
        data + 4, static_cast<std::size_t>(std::min<std::uint64_t>(size, kStateHeaderSize) - 4));
    const std::uint32_t version = header.u32();
    if (version != 1 && version != 2)
        return fail(error, "snapshot: version mismatch (file v" + std::to_string(version) +
                               ", runtime v2)");
    std::uint8_t digest[kDigestSize];
    header.bytes(digest, kDigestSize);
    // Without a digest in the context the stored one is read past but not compared.
    if (ctx.rom_sha1 && ctx.rom_sha1[0] != '\0') {
        std::uint8_t expected[kDigestSize];
        digest_field(ctx.rom_sha1, expected);
        if (std::memcmp(digest, expected, kDigestSize) != 0)
            return fail(error,
                        "snapshot: ROM SHA-1 mismatch (state was saved against a different ROM)");
    }
    const std::uint32_t count = header.u32();
    // Must precede the count test: only a complete header proves size >= 52, without which the
    // subtraction there would wrap.
    if (!header.ok) return fail(error, "snapshot: truncated header");
    // Each section needs at least its 8-byte header, so a 100-byte image can hold (100 - 52) / 8 =
    // 6 at most.
    if (count > (size - kStateHeaderSize) / 8)
        return fail(error, "snapshot: impossible section count");
    // Keeps the walk inside the index's fixed array.
    if (count > kMaxSections) return fail(error, "snapshot: too many sections");

    SectionIndex index;
    // Throughout the walk pos <= size holds, so size - pos cannot wrap.
    std::uint64_t pos = kStateHeaderSize;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (size - pos < 8) return fail(error, "snapshot: truncated section header");
        std::uint32_t tag = 0;
        std::memcpy(&tag, data + pos, 4);
        const std::uint32_t length = static_cast<std::uint32_t>(data[pos + 4]) |
                                     static_cast<std::uint32_t>(data[pos + 5]) << 8 |
                                     static_cast<std::uint32_t>(data[pos + 6]) << 16 |
                                     static_cast<std::uint32_t>(data[pos + 7]) << 24;
        // Compares with what is left instead of adding to pos: with 20 bytes remaining, a length
        // of 12 fits and 13 is refused.
        if (length > size - pos - 8) return fail(error, "snapshot: section overruns file");
        // Lookups return the first match, so a second section with the same tag would otherwise be
        // ignored silently.
        if (index.find(tag)) return fail(error, "snapshot: duplicate section");
        index.spans[index.count++] = {tag, pos + 8, length};
        pos += 8 + std::uint64_t{length};
    }
    if (pos != size) return fail(error, "snapshot: trailing container data");

    // In version 2 a section with an unknown tag passes the walk and is not looked at again, and
    // META may be missing.
    const Span* cpu = index.find(tag_of("CPU0"));
    const Span* devices[std::size(kDevices)];
    bool all_present = cpu != nullptr;
    for (std::size_t i = 0; i < std::size(kDevices); ++i) {
        devices[i] = index.find(tag_of(kDevices[i].tag));
        all_present = all_present && devices[i];
    }
    if (!all_present) return fail(error, "snapshot: missing required section");
    const Span* meta = index.find(tag_of("META"));
    const Span* mods = index.find(tag_of("MODS"));
    // The six required sections and META already make 7, and duplicates are refused, so this count
    // leaves a v1 image no room for MODS or an unknown tag.
    if (version == 1 && (count != 7 || !meta))
        return fail(error, "snapshot: unsupported legacy v1 section catalog");
    const bool catalog_active = ctx.mod_registry && ctx.mod_registry->active();
    if (version == 1 && catalog_active)
        return fail(error, "snapshot: legacy v1 has no MODS migration for active mod catalog");
    if (catalog_active && !mods)
        return fail(error, "snapshot: missing MODS section for active mod catalog");
    // An image with mod state is put to the preflight even when the run has no registry; an empty
    // one then judges it.
    if (mods) {
        ModStateRegistry empty;
        ModStateRegistry& registry = ctx.mod_registry ? *ctx.mod_registry : empty;
        SnapshotReader r(data + mods->offset, static_cast<std::size_t>(mods->length));
        std::string message;
        // Has to pass before the first device changes, since a failed mod restore later cannot be
        // undone.
        if (!registry.preflight(r, &message))
            return fail(error, message.empty() ? "snapshot: MODS preflight failed" : message);
    }

    // Sections whose layout is this container's own are checked whole here;
    // the devices check theirs as they decode them.
    SnapshotReader cpu_reader(data + cpu->offset, static_cast<std::size_t>(cpu->length));
    ArmCpuState restored_cpu;
    cpu_reader.bytes(&restored_cpu, sizeof restored_cpu);
    const std::uint32_t depth = cpu_reader.u32();
    // The product is taken in 64 bits: in 32 bits a depth of 0x40000001 would wrap to 4 and match
    // a body of 188 bytes.
    if (!cpu_reader.ok || cpu->length != kCpuBodySize + 4 * std::uint64_t{depth})
        return fail(error, "snapshot: CPU0 section size does not match its call-return depth");
    if (!cpu_state_loadable(restored_cpu)) {
        char text[96];
        std::snprintf(text, sizeof text, "snapshot: CPU0 CPSR 0x%08X names no processor mode",
                      restored_cpu.cpsr);
        return fail(error, text);
    }
    cpu_state_as_held(restored_cpu);
    // The later read of META takes exactly this many bytes without looking at the length again.
    if (meta && meta->length != kMetaBodySize)
        return fail(error, "snapshot: META section size does not match its format");
    // A depth of 3000 yields 1024 entries here; the size check above guarantees that the bytes for
    // them exist.
    std::vector<std::uint32_t> stack(std::min(depth, kMaxCallStack));
    for (std::uint32_t& entry : stack) entry = cpu_reader.u32();

    DeviceUndo undo(ctx);
    for (std::size_t i = 0; i < std::size(kDevices); ++i) {
        // Taken before the load, so that the record also covers a device that accepts its body but
        // leaves bytes over.
        undo.remember(i);
        SnapshotReader r(data + devices[i]->offset, static_cast<std::size_t>(devices[i]->length));
        kDevices[i].load(ctx, r);
        if (!r.ok || r.remaining() != 0) {
            // This device is unchanged when it refused, but one that took
            // the body and left bytes over is not; the others before it
            // took theirs.
            undo.undo();
            std::string message = std::string("snapshot: ") + kDevices[i].tag + " section refused";
            if (r.ok)
                message += ": " + std::to_string(r.remaining()) + " bytes beyond its state";
            else if (!r.error().empty())
                message += ": " + r.error();
            return fail(error, message);
        }
    }

    // Assigned only once every device has accepted; from here on no path returns an error.
    g_cpu = restored_cpu;
    if (meta) {
        SnapshotReader r(data + meta->offset, kMetaBodySize);
        // Declarators are evaluated from left to right, which matches the order in which the
        // counters were written.
        const std::uint64_t steps = r.u64(), cycles = r.u64(), sync_frames = r.u64();
        if (ctx.steps) *ctx.steps = steps;
        if (ctx.cycles) *ctx.cycles = cycles;
        if (ctx.sync_frames) *ctx.sync_frames = sync_frames;
    }
    // Without an active catalog the section has only been checked, and nothing is restored from
    // it.
    if (mods && catalog_active) {
        SnapshotReader r(data + mods->offset, static_cast<std::size_t>(mods->length));
        std::string message;
        if (!ctx.mod_registry->restore(r, &message)) {
            std::fprintf(stderr,
                         "snapshot: MODS failed to restore after its preflight passed: %s\n",
                         message.c_str());
            // The devices, CPU record and counters are already replaced, so returning false would
            // break the promise that a refused load changes nothing.
            std::abort();
        }
    }
    hand_over_to_runtime(stack.data(), static_cast<std::uint32_t>(stack.size()));
    return true;
}

// The image is complete before the path is used, so a failed snapshot leaves an existing file
// alone.
bool save_state(const char* path, const SnapshotContext& ctx, std::string* error) {
    std::vector<std::uint8_t> image;
    if (!save_state_bytes(&image, ctx, error)) return false;
    const std::string where = path ? path : "";
    if (where.empty()) return fail(error, "snapshot: cannot open for write: " + where);
    const platform::FileReplaceResult r =
        platform::replace_file(where, image.data(), image.size(), platform::Durability::Sync);
    switch (r.stage) {
        case platform::FileReplaceResult::Stage::None:
            return true;
        case platform::FileReplaceResult::Stage::Open:
            return fail(error,
                        "snapshot: cannot open for write: " + where + " (" + r.reason() + ")");
        default:
            return fail(error, "snapshot: write failed: " + where + " (" + r.reason() + ")");
    }
}

bool load_state(const char* path, const SnapshotContext& ctx, std::string* error) {
    const std::string where = path ? path : "";
    std::string what;
    // An empty or null path skips the open, leaving `what` empty and the message without a
    // parenthesis.
    const int fd = where.empty() ? -1 : platform::open_regular_file(where, &what);
    if (fd < 0)
        return fail(error, "snapshot: cannot open for read: " + where +
                               (what.empty() ? "" : " (" + what + ")"));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return fail(error, "snapshot: cannot open for read: " + where);
    }
    if (st.st_size <= 0) {
        ::close(fd);
        return fail(error, "snapshot: empty/unreadable: " + where);
    }
    // Checked before the buffer is allocated, so that an oversized file does not cost its size in
    // memory.
    if (static_cast<std::uint64_t>(st.st_size) > kMaxStateFileSize) {
        ::close(fd);
        return fail(error, "snapshot: too large to be a state: " + where);
    }
    std::vector<std::uint8_t> image(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    // A read may return fewer bytes than asked for, so it goes on from `done`. An interrupted call
    // is repeated; end of file or another error stops the loop short.
    while (done < image.size()) {
        const ssize_t n = ::read(fd, image.data() + done, image.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // Also catches a file that shrank after its size was taken.
    if (done != image.size()) return fail(error, "snapshot: read failed: " + where);
    return load_state_bytes(image.data(), image.size(), ctx, error);
}

}  // namespace corvane::debug
