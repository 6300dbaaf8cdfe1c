// What the instruction emitter may know about the function around the
// instruction it writes. The function body emitter fills it; the emitters
// only read it. It holds pointers into collections the caller owns and keeps
// unchanged for the whole emission; a null pointer stands for an empty one.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "armv4t/function_key.h"

namespace armv4t {

struct CodegenCtx {
    // Function key (corvane::function_key) to the C name of a translated
    // function that may be called directly.
    const std::unordered_map<uint64_t, std::string>* symbols = nullptr;
    uint32_t function_start = 0;
    uint32_t function_end = 0;  // just past the last instruction
    bool thumb = false;
    // Set per instruction: this BX is known to return to the function's caller.
    bool bx_returns = false;
    // Backward branches that close a loop which only polls memory.
    const std::unordered_set<uint32_t>* idle_backedges = nullptr;
    // Data-processing instructions whose immediate is fetched at run time.
    const std::unordered_set<uint32_t>* alu_imm_pcs = nullptr;
    // BL (Thumb: its second half) used as a plain jump, to its jump target.
    const std::unordered_map<uint32_t, uint32_t>* link_targets = nullptr;
};

}  // namespace armv4t
