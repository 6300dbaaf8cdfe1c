/*
 * Keeps a table of native overlays, keyed by guest address and instruction mode, and turns
 * dispatch misses into entries of it. A miss enters through overlay_request_compile, which finds
 * the bytes and either compiles them at once or queues them for the worker thread. Worker results
 * wait in a ready queue until overlay_drain_ready installs them, and from then on
 * overlay_try_dispatch can run them. The healed, inflight and failed tables have no lock: the
 * worker does not touch them and exchanges work through two queues with their own mutexes. Init,
 * request, drain, dispatch and shutdown therefore belong on one thread, and shutdown must come
 * while the images that queued requests point into still exist.
 */
#include "heal/overlay_loader.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/env_switch.h"
#include "gba/bios.h"
#include "gba/bus.h"
#include "heal/overlay_compiler.h"
#include "platform/private_files.h"
#include "runtime/runtime.h"

namespace corvane {

namespace {

static_assert(sizeof(GbaOverlayCallbacks) == (GBA_OVERLAY_SLOT_COUNT + 1) * sizeof(void*),
              "a version word padded to a pointer, then one pointer per slot");

constexpr uint32_t kCartBase = 0x08000000;
constexpr uint32_t kEwramBase = 0x02000000;
constexpr uint32_t kIwramBase = 0x03000000;
// The cache leaf: the overlay ABI and a fixed suffix.
constexpr const char* kCacheLeaf = "linux-x64/abi5-ram3";

// Packs address and mode into one table key; bit 0 of pc is dropped, so an odd Thumb address and
// its even form share a key. For pc 0x08001235 in Thumb the address part is 0x08001234, shifted to
// 0x10002468, and the mode bit makes it 0x10002469; ARM code at the same address gets 0x10002468.
uint64_t key_of(uint32_t pc, bool thumb) { return (uint64_t(pc & ~1u) << 1) | (thumb ? 1u : 0u); }

const char* mode_name(bool thumb) { return thumb ? "thumb" : "arm"; }

bool verbose() { return env::on_when_nonempty_not_leading_zero("CORVANE_SELFHEAL_VERBOSE"); }

struct HealedOverlay {
    uint32_t address = 0;
    bool thumb = false;
    OverlayEntry entry = nullptr;
    void* library = nullptr;
    uint32_t crc = 0;
    uint32_t end = 0;
    uint64_t calls = 0;
    // Code in RAM: the bytes the overlay was compiled from; it runs only
    // while the RAM still holds them. Empty for the BIOS and the cartridge,
    // which do not change during a run.
    std::vector<uint8_t> ram_bytes;
};

// One finished compile on its way from the worker to the tables. When ok is false, result and
// ram_bytes keep their defaults and only the key counts: it moves from inflight to failed.
struct ReadyEntry {
    uint64_t key = 0;
    bool ok = false;
    OverlayCompiled result;
    std::vector<uint8_t> ram_bytes;
};

// The bytes [address, end) of a RAM request's snapshot.
std::vector<uint8_t> ram_slice(const OverlayWorkItem& item, uint32_t end) {
    // An empty result marks code that does not change, and still_current relies on that. For a RAM
    // function at 0x03000100 that ends at 0x03000140, with base 0x03000000, the slice starts at
    // offset 0x100 and holds 0x40 bytes.
    if (item.ram_copy.empty()) return {};
    const auto* from = item.ram_copy.data() + (item.address - item.base);
    return std::vector<uint8_t>(from, from + (end - item.address));
}

// What a compile reads that never changes while the worker runs.
struct CompileSettings {
    std::string cache_dir;
    const GbaOverlayCallbacks* callbacks = nullptr;
    HealBackend backend = HealBackend::Gcc;
};

// Prints only in verbose mode, on whichever thread did the compile: the caller's when
// dispatching_now is true, otherwise the worker's.
void report_success(const OverlayWorkItem& item, const OverlayCompiled& r, HealBackend backend,
                    bool dispatching_now) {
    if (!verbose()) return;
    if (dispatching_now) {
        std::fprintf(stderr,
                     "self_heal: HEALED %s0x%08X (%s) -> native via %s (crc=%08X, [0x%08X,0x%08X)); "
                     "dispatching immediately.\n",
                     item.ram_copy.empty() ? "" : "RAM ", item.address, mode_name(item.thumb),
                     heal_backend_name(backend), r.crc, item.address, r.end);
    } else {
        std::fprintf(stderr,
                     "self_heal: HEALED 0x%08X (%s) -> native via %s (crc=%08X, [0x%08X,0x%08X)); the "
                     "interpreter bridge stops for this PC.\n",
                     item.address, mode_name(item.thumb), heal_backend_name(backend), r.crc,
                     item.address, r.end);
    }
}

// The compile worker: one thread that compiles queued requests in order and
// hands the results back through a ready queue. The object owns the thread:
// it is stopped and joined on every way out, its destructor included.
class CompileWorker {
  public:
    CompileWorker() = default;
    // The running thread holds this object's address, so the object must not be copied or moved.
    CompileWorker(const CompileWorker&) = delete;
    CompileWorker& operator=(const CompileWorker&) = delete;
    ~CompileWorker() { stop_and_join(); }

    bool running() const { return thread_.joinable(); }

    // False (with *error) when the thread cannot be started.
    bool start(const CompileSettings* settings, std::string* error) {
        // Assigning to a std::thread that is still joinable ends the process, so an earlier thread
        // is joined first. The join also means nobody reads settings_ while it is replaced.
        stop_and_join();
        // Only the pointer is kept and the worker reads through it without a lock, so the settings
        // must outlive the thread and stay unchanged until it is joined.
        settings_ = settings;
        {
            std::lock_guard<std::mutex> lock(work_mtx_);
            // Reset before the thread starts; with stop_ still true from the last stop, run()
            // would return at once.
            stop_ = false;
            work_.clear();
        }
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error& e) {
            *error = e.what();
            return false;
        }
        return true;
    }

    void push(OverlayWorkItem item) {
        {
            std::lock_guard<std::mutex> lock(work_mtx_);
            work_.push_back(std::move(item));
        }
        work_cv_.notify_one();
    }

    // Lets the compile in progress finish and ends the thread; the requests
    // it had not started are returned.
    std::deque<OverlayWorkItem> stop_and_join() {
        {
            // The flag is set under the mutex the worker waits with, so the change cannot slip in
            // between its check of the condition and its going to sleep, which would lose the
            // wake-up and hang the join.
            std::lock_guard<std::mutex> lock(work_mtx_);
            stop_ = true;
        }
        work_cv_.notify_all();
        if (thread_.joinable()) thread_.join();
        std::lock_guard<std::mutex> lock(work_mtx_);
        // The requests go back to the caller so that it can clear their inflight marks; a key left
        // marked would be refused by later requests.
        std::deque<OverlayWorkItem> left;
        left.swap(work_);
        return left;
    }

    // Lets the guest thread poll for results without taking a lock; the mutex is taken only when
    // there is something to fetch.
    bool has_ready() const { return pending_.load(std::memory_order_acquire) != 0; }

    std::deque<ReadyEntry> take_ready() {
        std::deque<ReadyEntry> out;
        std::lock_guard<std::mutex> lock(ready_mtx_);
        out.swap(ready_);
        // Reset under the same lock in which run() adds an entry and raises the count. An entry is
        // thus either in this batch or counted after the reset, and cannot sit in the queue with a
        // count of zero.
        pending_.store(0, std::memory_order_release);
        return out;
    }

  private:
    void run() {
        for (;;) {
            OverlayWorkItem item;
            {
                std::unique_lock<std::mutex> lock(work_mtx_);
                work_cv_.wait(lock, [this] { return stop_ || !work_.empty(); });
                // Stop is tested before the queue, so a stop leaves waiting requests in work_ for
                // stop_and_join to return instead of compiling them first.
                if (stop_) return;
                item = std::move(work_.front());
                work_.pop_front();
            }
            ReadyEntry done;
            done.key = key_of(item.address, item.thumb);
            std::string error;
            // Runs with neither mutex held, so push() and take_ready() do not wait for the
            // compiler. A stop during this call still lets the result reach the ready queue.
            done.ok = overlay_compile_one(item, settings_->cache_dir, settings_->callbacks, true,
                                          settings_->backend, &done.result, &error);
            if (done.ok) {
                // Taken from the snapshot that was compiled, not from live RAM, which the guest
                // may have changed in the meantime. The later comparison is then against the bytes
                // the native code really stands for.
                done.ram_bytes = ram_slice(item, done.result.end);
                report_success(item, done.result, settings_->backend, false);
            } else {
                std::fprintf(stderr,
                             "self_heal: compile FAILED for 0x%08X (%s): %s - staying on the "
                             "interpreter bridge this session.\n",
                             item.address, mode_name(item.thumb), error.c_str());
            }
            std::lock_guard<std::mutex> lock(ready_mtx_);
            ready_.push_back(std::move(done));
            pending_.fetch_add(1, std::memory_order_release);
        }
    }

    const CompileSettings* settings_ = nullptr;
    std::mutex work_mtx_;
    std::condition_variable work_cv_;
    std::deque<OverlayWorkItem> work_;
    bool stop_ = false;
    std::mutex ready_mtx_;
    std::deque<ReadyEntry> ready_;
    std::atomic<int> pending_{0};
    std::thread thread_;
};

// Everything of the loader. The worker is the last member, so it is stopped
// and joined before anything it reads goes away.
struct Loader {
    // Keys are in inflight from queueing until the result is drained or the request is dropped,
    // and in failed until the next init clears the set. Either mark keeps overlay_request_compile
    // from starting another compile for the key.
    std::unordered_map<uint64_t, HealedOverlay> healed;
    std::unordered_set<uint64_t> inflight;
    std::unordered_set<uint64_t> failed;
    uint64_t native_calls = 0;
    std::vector<uint8_t> bios_bytes;
    bool active = false;
    bool ever_active = false;
    std::string cache_base;
    GbaOverlayCallbacks callbacks{};
    CompileSettings settings;
    CompileWorker worker;
};

Loader g_loader;

Loader& L() { return g_loader; }

void install(uint64_t key, const OverlayCompiled& r, std::vector<uint8_t> ram_bytes) {
    // Creates the entry or overwrites an existing one, so its call count starts again at 0 while
    // the loader's native_calls total runs on.
    HealedOverlay& h = L().healed[key];
    h.address = r.address;
    h.thumb = r.thumb;
    h.entry = r.entry;
    h.library = r.library;
    h.crc = r.crc;
    h.end = r.end;
    h.calls = 0;
    h.ram_bytes = std::move(ram_bytes);
}

// The live RAM at a RAM overlay's address, or null.
const uint8_t* live_ram(uint32_t address, size_t length) {
    // Looked up at each call, because the comparison must see the RAM of the bus that is active
    // now.
    gba::GbaBus* bus = active_bus();
    if (!bus) return nullptr;
    // The whole range must fit, not just its start. An IWRAM address also passes this first test,
    // but its offset from EWRAM is at least 0x01000000 and fails the size limit, so it falls
    // through to the next one.
    if (address >= kEwramBase && address - kEwramBase + length <= gba::GbaBus::kEwramSize)
        return bus->ewram + (address - kEwramBase);
    if (address >= kIwramBase && address - kIwramBase + length <= gba::GbaBus::kIwramSize)
        return bus->iwram + (address - kIwramBase);
    return nullptr;
}

bool still_current(const HealedOverlay& h) {
    if (h.ram_bytes.empty()) return true;
    // With no active bus, or a range outside RAM, live is null and the overlay counts as out of
    // date, so it is not run.
    const uint8_t* live = live_ram(h.address, h.ram_bytes.size());
    return live && std::memcmp(live, h.ram_bytes.data(), h.ram_bytes.size()) == 0;
}

// -1 means not probed yet, 0 none found, 1 found. PATH is searched once per process, and later
// runs reuse the answer.
int cached_gcc_probe = -1;

// Whether a GCC-family compiler is on PATH; only chooses the back end.
bool gcc_toolchain_available() {
    if (cached_gcc_probe >= 0) return cached_gcc_probe == 1;
    // Set before the search, so each early return below leaves "none found" as the remembered
    // answer.
    cached_gcc_probe = 0;
    const char* path = env::value("PATH");
    if (!path || !*path) return false;
    static const char* const kExes[] = {"g++", "gcc", "cc", "clang"};
    const char* p = path;
    for (;;) {
        const char* colon = std::strchr(p, ':');
        const size_t len = colon ? size_t(colon - p) : std::strlen(p);
        // The limit keeps the joined path inside buf: 479 characters, a slash, the five of "clang"
        // and the terminator make 486 of 512. Empty PATH entries are skipped, not taken as the
        // current folder.
        if (len > 0 && len <= 479) {
            for (const char* exe : kExes) {
                char buf[512];
                std::snprintf(buf, sizeof buf, "%.*s/%s", int(len), p, exe);
                if (std::FILE* f = std::fopen(buf, "rb")) {
                    std::fclose(f);
                    cached_gcc_probe = 1;
                    return true;
                }
            }
        }
        if (!colon) return false;
        p = colon + 1;
    }
}

// An explicit "gcc" or "tcc" wins without a look at what is installed, and "auto-no-gcc" also
// gives tcc. Unset or any other text means automatic: the bundled tcc first, then gcc when the
// PATH search finds a compiler, and tcc when it does not.
HealBackend choose_backend() {
    const char* v = env::value("CORVANE_HEAL_BACKEND");
    const std::string choice = v ? v : "";
    if (choice == "gcc") return HealBackend::Gcc;
    if (choice == "tcc" || choice == "auto-no-gcc") return HealBackend::Tcc;
    if (overlay_bundled_tcc_available()) return HealBackend::Tcc;
    return gcc_toolchain_available() ? HealBackend::Gcc : HealBackend::Tcc;
}

// Keeps cartridges, back ends and overlay interfaces in separate folders, e.g.
// "<rom_sha1>/gcc/linux-x64/abi5-ram3".
std::string cache_relative(HealBackend backend, const std::string& rom_sha1) {
    return rom_sha1 + "/" + heal_backend_name(backend) + "/" + kCacheLeaf;
}

// The image that holds `pc` among the cartridge and the BIOS copy.
bool fixed_image(uint32_t pc, OverlayWorkItem* item) {
    gba::GbaBus* bus = active_bus();
    // Addresses up to 0x3FFF belong to the BIOS copy and need no bus. Above that only the
    // cartridge qualifies: with a rom_size of 0x100, pc 0x080000FF is accepted and 0x08000100 is
    // not. RAM lies below kCartBase and is refused here, which is what lets the caller try
    // ram_image next.
    if (pc > 0x3FFFu) {
        if (!bus || !bus->rom || bus->rom_size == 0 || pc < kCartBase || pc - kCartBase >= bus->rom_size)
            return false;
        // Points into the bus's own ROM without copying, so the ROM must stay in place until a
        // queued request is compiled or dropped.
        item->image = bus->rom;
        item->size = bus->rom_size;
        item->base = kCartBase;
        return true;
    }
    if (L().bios_bytes.empty()) return false;
    item->image = L().bios_bytes.data();
    item->size = L().bios_bytes.size();
    item->base = 0;
    return true;
}

// A snapshot of the RAM region that holds `pc`, when RAM overlays are on.
bool ram_image(uint32_t pc, OverlayWorkItem* item) {
    if (!env::on_when_nonempty_not_leading_zero("CORVANE_RAM_OVERLAY_HEAL")) return false;
    gba::GbaBus* bus = active_bus();
    if (!bus) return false;
    if (pc >= kEwramBase && pc <= kEwramBase + gba::GbaBus::kEwramSize - 1) {
        // The whole region is copied because the guest may go on writing to it while the worker
        // compiles. image stays null; a filled ram_copy is what marks the request as RAM code.
        item->ram_copy.assign(bus->ewram, bus->ewram + gba::GbaBus::kEwramSize);
        item->base = kEwramBase;
    } else if (pc >= kIwramBase && pc <= kIwramBase + gba::GbaBus::kIwramSize - 1) {
        item->ram_copy.assign(bus->iwram, bus->iwram + gba::GbaBus::kIwramSize);
        item->base = kIwramBase;
    } else {
        return false;
    }
    item->size = item->ram_copy.size();
    return true;
}

// Loads the overlays of one cache folder that match the current images and returns how many were
// installed. A file name only supplies a candidate address and mode; overlay_compile_one, with
// compiling switched off, works out from the current bytes which library is wanted. A folder that
// cannot be opened counts as empty.
int warm_load_cache_dir(const std::string& folder, HealBackend backend, std::unordered_set<uint64_t>& seen) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return 0;
    int count = 0;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::directory_entry& entry = *it;
        std::error_code sec;
        // symlink_status does not follow links, so a symbolic link is skipped even when it leads
        // to a regular file.
        if (!fs::is_regular_file(entry.symlink_status(sec))) continue;
        const std::string name = entry.path().filename().string();
        // Matches names like "08001234_89ABCDEF_t.so": 8 + 1 + 8 + 1 + 1 + 3 = 22 characters, with
        // underscores at 8 and 17, the mode letter at 18 and the extension from 19.
        if (name.size() != 22 || name[8] != '_' || name[17] != '_' ||
            (name[18] != 'a' && name[18] != 't') || name.compare(19, 3, ".so") != 0)
            continue;
        const std::string hex = name.substr(0, 8);
        if (hex.find_first_not_of("0123456789ABCDEF") != std::string::npos) continue;
        const uint32_t address = uint32_t(std::strtoul(hex.c_str(), nullptr, 16));
        const bool thumb = name[18] == 't';
        const uint64_t key = key_of(address, thumb);
        // Several files may carry one address with different CRCs. One attempt per key is enough,
        // since the CRC in the file name is not used here.
        if (!seen.insert(key).second) continue;
        OverlayWorkItem item;
        item.address = address;
        item.thumb = thumb;
        // Code in RAM is never loaded ahead: nothing says what RAM will hold.
        if (!fixed_image(address, &item)) continue;
        OverlayCompiled result;
        std::string error;
        if (overlay_compile_one(item, folder, &L().callbacks, false, backend, &result, &error)) {
            install(key, result, {});
            ++count;
        } else if (error != "no cached DLL (load-only)") {
            // A library built from other bytes is simply not found; anything
            // else is a library that cannot be trusted or used.
            std::fprintf(stderr, "self_heal: cached overlay for 0x%08X (%s) not loaded: %s\n", address,
                         mode_name(thumb), error.c_str());
        }
    }
    return count;
}

// Expands the slot list twice over: a data slot receives the address of a runtime global, a
// function slot the address of a runtime function. The table must be filled before any overlay is
// loaded with it.
void fill_callbacks(GbaOverlayCallbacks& cb) {
    cb = GbaOverlayCallbacks{};
    cb.version = GBA_OVERLAY_ABI_VERSION;
#define OVL_FILL_DATA(type, slot, global) cb.slot = &global;
#define OVL_FILL_FN(ret, name, entry, params, args) cb.name = &entry;
    GBA_OVERLAY_SLOTS(OVL_FILL_DATA, OVL_FILL_FN)
#undef OVL_FILL_DATA
#undef OVL_FILL_FN
}

void print_disabled(const char* why) {
    std::printf("self_heal_recompile=DISABLED (%s - pure Stage-1 interpreter bridge this session)\n", why);
    std::fflush(stdout);
}

// The digest becomes a folder name, so only 1 to 64 lower-case hex digits pass; that rules out
// slashes and dots, which could lead out of the cache folder.
bool valid_sha1_text(const std::string& s) {
    return !s.empty() && s.size() <= 64 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Compiles `item` on this thread; true when its overlay is installed.
bool compile_here(uint64_t key, const OverlayWorkItem& item) {
    Loader& l = L();
    OverlayCompiled result;
    std::string error;
    // The calling thread waits for the whole compile. The worker may be compiling another request
    // at the same moment.
    if (!overlay_compile_one(item, l.settings.cache_dir, &l.callbacks, true, l.settings.backend, &result,
                             &error)) {
        l.failed.insert(key);
        std::fprintf(stderr,
                     "self_heal: sync compile FAILED for 0x%08X (%s): %s - staying on the interpreter "
                     "bridge this session.\n",
                     item.address, mode_name(item.thumb), error.c_str());
        return false;
    }
    install(key, result, ram_slice(item, result.end));
    report_success(item, result, l.settings.backend, true);
    return true;
}

}  // namespace

void overlay_loader_init(const std::string& cache_base, const std::string& rom_sha1,
                         const gba::GbaBios* bios) {
    Loader& l = L();
    // A new run: what an earlier run in this process installed or gave up
    // on belongs to that run (and perhaps to another cartridge).
    overlay_loader_shutdown();
    // Cleared only after the shutdown above has drained the last results; otherwise overlays of
    // the old run could be installed into the new one.
    l.healed.clear();
    l.inflight.clear();
    l.failed.clear();
    l.native_calls = 0;
    l.active = false;

    // Strict mode is tested first and overrides the recompile switch. Returning here leaves active
    // false, so nothing is loaded from the cache either.
    if (env::on_when_nonempty_not_leading_zero("CORVANE_STRICT_STATIC")) {
        std::printf("strict_static=ENABLED self_heal_recompile=DISABLED cache_load=DISABLED "
                    "interpreter_bridge=ABORT\n");
        std::fflush(stdout);
        return;
    }
    const char* recompile = env::value("CORVANE_SELFHEAL_RECOMPILE");
    // Overlays are off unless the variable is set; any non-empty text other than "0", "false" and
    // "off" turns them on.
    if (!recompile || !*recompile) {
        print_disabled("build default");
        return;
    }
    if (!std::strcmp(recompile, "0") || !std::strcmp(recompile, "false") || !std::strcmp(recompile, "off")) {
        print_disabled("CORVANE_SELFHEAL_RECOMPILE=0");
        return;
    }
    if (env::on_when_nonempty("CORVANE_HEAL_CACHE"))
        l.cache_base = env::value("CORVANE_HEAL_CACHE");
    else
        l.cache_base = cache_base.empty() ? "quarl_cache" : cache_base;
    if (!valid_sha1_text(rom_sha1)) {
        print_disabled(("cartridge digest \"" + rom_sha1 + "\" cannot name a cache folder").c_str());
        return;
    }
    const HealBackend backend = choose_backend();
    const platform::PrivateDir dir = platform::private_dir(l.cache_base, cache_relative(backend, rom_sha1), true);
    if (dir.state != platform::PrivateDirState::Ready) {
        print_disabled(("cache folder refused: " + dir.reason).c_str());
        return;
    }
    l.settings.cache_dir = l.cache_base + "/" + cache_relative(backend, rom_sha1);
    l.settings.backend = backend;
    l.settings.callbacks = &l.callbacks;

    // Cached and queued BIOS requests point into this buffer, so it may be refilled only while no
    // worker runs, which the shutdown at the top ensures. Without a loaded BIOS it stays empty and
    // fixed_image refuses BIOS addresses.
    l.bios_bytes.clear();
    if (bios && bios->loaded) {
        l.bios_bytes.resize(gba::GbaBios::kSize);
        for (uint32_t i = 0; i < gba::GbaBios::kSize; ++i) l.bios_bytes[i] = bios->read8(i);
    }
    // The callbacks, like the BIOS copy, must be ready before the warm load below, which already
    // loads libraries.
    fill_callbacks(l.callbacks);
    l.active = true;
    l.ever_active = true;

    int warm = 0;
    std::unordered_set<uint64_t> seen;
    // Both back ends' folders are read, whichever was chosen for new compiles, so overlays built
    // by the other one in an earlier run are still used. A refused folder is reported and skipped
    // without switching overlays off.
    for (const HealBackend b : {HealBackend::Gcc, HealBackend::Tcc}) {
        const platform::PrivateDir d = platform::private_dir(l.cache_base, cache_relative(b, rom_sha1), false);
        if (d.state == platform::PrivateDirState::Refused) {
            std::fprintf(stderr, "self_heal: cached overlays of %s not loaded: %s\n", heal_backend_name(b),
                         d.reason.c_str());
            continue;
        }
        if (d.state == platform::PrivateDirState::Ready)
            warm += warm_load_cache_dir(l.cache_base + "/" + cache_relative(b, rom_sha1), b, seen);
    }

    std::string error;
    if (!l.worker.start(&l.settings, &error)) {
        // Overlays from the warm load stay in the table, but dispatch tests active first and does
        // not run them.
        l.active = false;
        print_disabled(("the compile worker cannot start: " + error).c_str());
        return;
    }
    std::printf("self_heal_recompile=ENABLED backend=%s cache=\"%s\" warm_loaded=%d\n",
                heal_backend_name(backend), l.settings.cache_dir.c_str(), warm);
    std::fflush(stdout);
}

void overlay_loader_shutdown() {
    Loader& l = L();
    if (l.worker.running()) {
        for (const OverlayWorkItem& dropped : l.worker.stop_and_join())
            l.inflight.erase(key_of(dropped.address, dropped.thumb));
    }
    // Comes after the join, when no further result can arrive, so the compile that was in progress
    // is not lost. It also clears that compile's inflight mark.
    overlay_drain_ready();
    l.active = false;
}

bool overlay_request_compile(uint32_t pc, bool thumb) {
    Loader& l = L();
    if (!l.active) return false;
    // key_of drops bit 0 by itself, but the address also goes into the work item, where it must be
    // the even start of the function.
    pc &= ~1u;
    const uint64_t key = key_of(pc, thumb);
    bool stale = false;
    if (auto it = l.healed.find(key); it != l.healed.end()) {
        if (still_current(it->second)) return true;
        // The RAM was rewritten since the overlay was built: the bridge runs
        // the new code and a compile of it is queued. The old library stays
        // loaded; a host frame may still be inside it.
        l.healed.erase(it);
        stale = true;
        if (verbose())
            std::fprintf(stderr,
                         "self_heal: RAM code at 0x%08X (%s) changed since its overlay was built; "
                         "bridging and recompiling.\n",
                         pc, mode_name(thumb));
    }
    // The caller falls back to the bridge in both cases. Because of this test, a function missed
    // many times in a row is queued once.
    if (l.inflight.count(key) || l.failed.count(key)) return false;
    OverlayWorkItem item;
    item.address = pc;
    item.thumb = thumb;
    // An address in neither image is marked failed, so later misses return early instead of
    // searching again. That includes RAM addresses while RAM overlays are switched off.
    if (!fixed_image(pc, &item) && !ram_image(pc, &item)) {
        l.failed.insert(key);
        return false;
    }
    const bool sync = env::on_when_nonempty_not_leading_zero("CORVANE_SYNC_OVERLAY_HEAL");
    // The first compile of a RAM function runs right here, so the caller can use the overlay at
    // once when this returns true. If that RAM is rewritten later, stale is true and the recompile
    // goes to the worker, so code that keeps changing does not stall this thread each time.
    // Cartridge and BIOS code is queued unless the sync switch is set.
    if (sync || (!item.ram_copy.empty() && !stale)) return compile_here(key, item);
    l.inflight.insert(key);
    l.worker.push(std::move(item));
    return false;
}

void overlay_drain_ready() {
    Loader& l = L();
    if (!l.worker.has_ready()) return;
    // The inflight mark is removed whatever the outcome; the key then lands in either healed or
    // failed.
    for (ReadyEntry& e : l.worker.take_ready()) {
        l.inflight.erase(e.key);
        if (e.ok)
            install(e.key, e.result, std::move(e.ram_bytes));
        else
            l.failed.insert(e.key);
    }
}

OverlayCounters overlay_counters() {
    const Loader& l = L();
    OverlayCounters c;
    c.healed_native = l.healed.size();
    c.native_calls = l.native_calls;
    c.inflight = l.inflight.size();
    c.failed = l.failed.size();
    return c;
}

// Reports what is in the table without testing active or comparing RAM, so it still answers after
// shutdown and for an overlay whose RAM has changed. calls may be null.
bool overlay_query(uint32_t pc, bool thumb, uint64_t* calls) {
    const Loader& l = L();
    const auto it = l.healed.find(key_of(pc, thumb));
    if (it == l.healed.end()) return false;
    if (calls) *calls = it->second.calls;
    return true;
}

bool overlay_enabled() { return L().active; }
bool overlay_was_enabled() { return L().ever_active; }
uint64_t overlay_game_thread_compile_ns() { return 0; }

}  // namespace corvane

// Returns 0 without side effects when overlays are off, none is installed or its RAM has changed.
// An outdated entry is left in the table for overlay_request_compile to find and replace.
extern "C" int overlay_try_dispatch(uint32_t pc, int thumb) {
    using namespace corvane;
    Loader& l = L();
    if (!l.active) return 0;
    const auto it = l.healed.find(key_of(pc, thumb != 0));
    if (it == l.healed.end() || !it->second.entry) return 0;
    HealedOverlay& h = it->second;
    // Code in RAM that changed since its overlay was built is a miss: the
    // miss handler bridges it and queues the new code.
    if (!h.ram_bytes.empty() && !still_current(h)) return 0;
    // Both counts are raised before the call and h is not used after it, because a miss while the
    // overlay runs may erase this very entry.
    ++h.calls;
    ++l.native_calls;
    h.entry();
    return 1;
}
