// State shared by the finder's sources and invisible to its users: the
// abstract register facts of one scan and the journal that lets a dropped
// speculative scan be undone.
#pragma once

#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "finder/finder.h"
#include "armv4t/decode.h"
#include "armv4t/instr.h"

namespace corvane {

inline armv4t::Instr decode_in_mode(CpuMode mode, uint32_t raw, uint32_t pc) {
    return armv4t::decode_word(raw, pc, mode == CpuMode::Thumb);
}

inline uint32_t mode_width(CpuMode mode) {
    return armv4t::instr_size(mode == CpuMode::Thumb);
}

namespace finder_detail {

// The counters a dropped speculative scan puts back.
inline constexpr uint64_t FunctionFinder::*kJournaledStats[] = {
    &FunctionFinder::stat_jump_tables,        &FunctionFinder::stat_jump_table_cases,
    &FunctionFinder::stat_jump_table_sites,   &FunctionFinder::stat_jt_reject_unbounded,
    &FunctionFinder::stat_jt_reject_bounded,  &FunctionFinder::stat_jt_overlap,
    &FunctionFinder::stat_harvest_prologue,   &FunctionFinder::stat_harvested_tables,
    &FunctionFinder::stat_harvest_no_prologue};

struct Journal {
    std::size_t jump_tables = 0;
    std::size_t data_ranges = 0;
    std::vector<uint32_t> table_addresses;
    std::vector<uint32_t> harvested_tables;
    std::vector<uint64_t> harvested_keys;
    std::vector<std::pair<uint32_t, std::optional<FunctionFinder::SeedBound>>>
        seed_bounds;  // previous values
    uint64_t stats[std::size(kJournaledStats)] = {};
};

struct Scan {
    struct Value {
        bool known = false;
        uint32_t value = 0;
    };
    struct Alias {
        bool valid = false;
        uint8_t base = 0;
        int32_t offset = 0;
    };
    struct Slot {
        bool valid = false;
        uint8_t base = 0;
        int32_t offset = 0;
        uint32_t value = 0;
    };
    struct Scaled {
        bool valid = false;
        uint8_t shift = 0;
        bool has_bound = false;
        uint32_t bound = 0;
        uint8_t source = 0;
    };
    struct TableAddress {
        bool valid = false;
        uint32_t base = 0;
        uint32_t stride = 0;
        bool has_bound = false;
        uint32_t bound = 0;
    };
    struct Comparison {
        bool valid = false;
        uint32_t pc = 0;
        uint8_t reg = 0;
        uint32_t imm = 0;
    };
    struct PendingTable {
        bool pending = false;
        uint8_t dest = 0;
        uint32_t entry_size = 4;
        uint32_t table = 0;
        uint32_t count = 0;
        bool bounded = false;
    };

    Function* fn = nullptr;
    bool speculative = false;
    Value value[16];
    Alias alias[16];
    Slot slots[8];
    Value bound[16];
    Scaled scaled[16];
    TableAddress table_address[16];
    Comparison comparison;
    PendingTable pending_table;
};

// Where the scan stands at one instruction, and PC as that instruction
// reads it, by use.
struct ScanStep {
    uint32_t p = 0;
    uint32_t w = 0;
    CpuMode mode = CpuMode::Arm;
    bool thumb = false;
    uint64_t img = 0;  // image offset of p's bytes, base included
    uint32_t pc_operand = 0;
    uint32_t pc_writer = 0;
    uint32_t pc_stored = 0;
    bool is_dp = false;
    bool jt_enabled = false;
};

}  // namespace finder_detail

}  // namespace corvane
