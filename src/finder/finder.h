// Function finder: discovers the guest functions of one code image (cartridge
// ROM, BIOS, or a block of RAM holding copied code) so that the code
// generator knows what to translate. The caller declares what it knows (data
// ranges, code copies, exclusions, seeds), calls run, and reads `functions`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "armv4t/function_key.h"

namespace armv4t {
struct Instr;
}  // namespace armv4t

namespace corvane {

namespace finder_detail {
struct Scan;
struct ScanStep;
struct Journal;
}  // namespace finder_detail

// The name a function gets when nobody named it: "tfunc_0800ABCD" (Thumb),
// "afunc_0800ABCD" (ARM).
std::string default_function_name(uint32_t address, CpuMode mode);

// A request to discover a function.
struct FunctionSeed {
    uint32_t address = 0;
    CpuMode mode = CpuMode::Arm;
    std::string name;     // empty: the finder makes one
    uint32_t source = 0;  // image address of the bytes; 0: map `address` through the code copies
    bool speculative = false;  // a collision discards the function instead of being recorded
    bool pinned = false;       // becomes a resume point of a function that contains it
};

// One discovered function.
struct Function {
    uint32_t start = 0;
    uint32_t source = 0;
    CpuMode mode = CpuMode::Arm;
    std::string name;
    uint32_t end = 0;       // past the last instruction; lowered by the run's clipping
    uint32_t scan_end = 0;  // `end` as the scan left it
    std::vector<uint32_t> branch_targets;
    bool has_indirect_jump = false;
    std::vector<uint32_t> resume_points;
    bool absorbed = false;
};

struct DataRange {
    uint32_t start = 0;
    uint32_t end = 0;  // exclusive
    std::string name;
};

// Code that the guest copies out of the image and runs at `dest`.
struct CodeCopy {
    uint32_t dest = 0;
    uint32_t src = 0;
    uint32_t size = 0;
    std::string name;
};

struct Collision {
    uint32_t address = 0;
    uint32_t function_start = 0;
    std::string function_name;
    std::string kind;  // "branch" or "seed"
    uint32_t range_start = 0;
    uint32_t range_end = 0;
    std::string range_name;
};

struct JumpTable {
    uint32_t table = 0;
    uint32_t entry_size = 4;
    uint32_t count = 0;
    uint32_t site = 0;
    CpuMode mode = CpuMode::Arm;
    bool via_bx = false;
    bool bounded = false;
};

// Process-wide switches, read once.
bool jump_table_detection_enabled();
bool jt_report_enabled();

class FunctionFinder {
  public:
    struct SeedBound {
        uint8_t reg = 0;
        uint32_t bound = 0;
    };

    FunctionFinder(const uint8_t* data, uint64_t size, uint32_t base);

    const uint8_t* data;
    uint64_t size;
    uint32_t base;
    std::vector<FunctionSeed> seeds;
    std::vector<Function> functions;
    // Key to position in `functions`; rebuilt at the end of run, so it always
    // matches the list the caller reads.
    std::unordered_map<uint64_t, uint64_t> function_index;
    std::unordered_set<uint64_t> pinned_keys;
    std::vector<JumpTable> jump_tables;
    std::unordered_set<uint32_t> jump_table_addresses;
    std::unordered_map<uint32_t, SeedBound> seed_bounds;

    uint64_t stat_functions = 0;
    uint64_t stat_arm_functions = 0;
    uint64_t stat_thumb_functions = 0;
    uint64_t stat_indirect_jumps = 0;
    uint64_t stat_branch_targets = 0;
    uint64_t stat_undefined_stops = 0;
    uint64_t stat_jump_tables = 0;
    uint64_t stat_jump_table_cases = 0;
    uint64_t stat_jump_table_sites = 0;
    uint64_t stat_jt_reject_unbounded = 0;
    uint64_t stat_jt_reject_bounded = 0;
    uint64_t stat_jt_overlap = 0;
    uint64_t stat_caller_seeds = 0;
    uint64_t stat_found_only = 0;
    uint64_t stat_seeded_and_found = 0;
    uint64_t stat_seeded_only = 0;
    uint64_t stat_excluded = 0;
    uint64_t stat_literal_loads = 0;
    uint64_t stat_literal_seeds = 0;
    uint64_t stat_harvest_prologue = 0;
    uint64_t stat_harvested_tables = 0;
    uint64_t stat_harvest_no_prologue = 0;
    uint64_t stat_code_copy_seeds = 0;
    uint64_t stat_resume_points = 0;
    uint64_t stat_functions_with_resume_points = 0;

    std::vector<DataRange> data_ranges;
    std::vector<CodeCopy> code_copies;
    std::vector<Collision> collisions;
    std::unordered_set<uint32_t> excludes;
    std::unordered_map<uint32_t, std::string> exclude_reasons;
    std::vector<FunctionSeed> discovered_seeds;
    std::vector<FunctionSeed> literal_seeds;
    std::vector<FunctionSeed> harvested_seeds;
    std::unordered_set<uint32_t> harvested_tables;
    std::unordered_set<uint64_t> harvested_keys;
    bool seed_from_literals = true;
    bool resume_every_instruction = false;
    uint32_t harvest_code_start = 0;
    uint32_t harvest_code_end = 0;
    bool quiet = false;
    bool collision_in_quiet = false;

    // Set by run when the work-list brake stopped discovery: `functions` is
    // well formed but incomplete, and a build must not trust it.
    bool partial_result = false;
    // Work-list length past which run gives up (a guard against discovery
    // that does not converge); tests and the generator's option lower it.
    std::size_t worklist_brake = 2'000'000;

    // Set-up.
    void add_data_range(uint32_t start, uint32_t end, std::string name);
    void add_code_copy(uint32_t dest, uint32_t src, uint32_t size, std::string name);
    void add_exclude(uint32_t address, std::string reason);
    void add_seed(FunctionSeed seed);

    // Address mapping and reads.
    bool map_addr_to_source(uint32_t a, uint32_t* out) const;
    bool can_read_at(uint32_t a, uint32_t n) const;
    uint32_t read_u32(uint32_t a) const;
    uint16_t read_u16(uint32_t a) const;
    uint32_t read_u32_public(uint32_t a) const;
    bool addr_in_data_range(uint32_t a) const;
    const DataRange* find_data_range(uint32_t a) const;
    void record_collision(uint32_t address, uint32_t function_start, std::string function_name,
                          std::string kind);

    // Code recognition.
    bool looks_like_code(uint32_t address, CpuMode mode, bool strict) const;
    bool is_arm_func_prologue(uint32_t address) const;
    bool is_thumb_func_prologue(uint32_t address) const;

    // Discovery.
    void discover_one(uint32_t address, CpuMode mode, std::string name, uint32_t source,
                      bool speculative);
    void run(uint64_t max_functions);

    // Seed generators.
    std::vector<FunctionSeed> collect_code_copy_seeds() const;
    void harvest_aot_pointer_table(uint32_t table);

  private:
    using Scan = finder_detail::Scan;
    using Journal = finder_detail::Journal;
    using ScanStep = finder_detail::ScanStep;

    // By its own address, ignoring code copies.
    bool in_image(uint32_t a) const { return a >= base && uint64_t(a - base) < size; }
    bool decodable_run(uint32_t t, CpuMode mode, uint32_t n) const;
    bool is_literal_code_pointer(uint32_t value, uint32_t* target, CpuMode* mode) const;
    uint32_t image_offset(uint32_t a) const;

    // The scan's rules, applied in this order to every instruction.
    uint32_t scan_direct_targets(Scan& s, const armv4t::Instr& in, const ScanStep& at);
    void scan_computed_targets(Scan& s, const armv4t::Instr& in, const ScanStep& at);
    void scan_jump_tables(Scan& s, const armv4t::Instr& in, const ScanStep& at,
                          uint32_t bl_pair_target);
    void scan_register_effects(Scan& s, const armv4t::Instr& in, const ScanStep& at);

    void record_branch(Scan& s, uint32_t target, CpuMode mode);
    // Marks `address` (in the scanned function) as a place the function can
    // be re-entered at.
    void record_resume_point(Scan& s, uint32_t address);
    bool stores_to_haltcnt(const Scan& s, const armv4t::Instr& in) const;
    void record_direct_target(Scan& s, uint32_t target);
    void read_jump_table(Scan& s, uint32_t table, uint32_t entry_size, uint32_t site, bool via_bx,
                         uint32_t want);
    void set_seed_bound(uint32_t target, SeedBound bound);
    void roll_back(const Journal& j);
    void finish_run(const std::unordered_map<uint64_t, uint8_t>& origin);
    void drop_range_index() const;

    // Speculative scans log what they add so a dropped scan leaves no trace.
    Journal* journal_ = nullptr;

    // Sorted view of the first `range_index_count_` data ranges for the
    // per-instruction test; later ones are searched linearly until enough
    // pile up to merge them in. It follows appends and cuts of the list;
    // run drops it first so that ranges a caller edited in place count too.
    struct RangeIndexEntry {
        uint32_t start;
        uint32_t end;
        uint32_t max_end;  // greatest end among the entries up to here
    };
    mutable std::vector<RangeIndexEntry> range_index_;
    mutable std::size_t range_index_count_ = 0;
};

}  // namespace corvane
