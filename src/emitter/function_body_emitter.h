// Writes the C body of one translated guest function (the statements between
// the braces of a function without arguments or result): the optional resume
// switch, the entry lines, one commented frame per instruction with loop
// labels, and the fall-through footer. Both the build's translated units and
// run-time overlays are made of this text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "finder/finder.h"

namespace corvane {

// `symbols`: function key (address * 2, + 1 for Thumb) to the C name of a
// translated function that branches may call directly. `alu_imm_pcs` and
// `mod_keys` may be null.
std::string emit_function_body_str(const Function& fn, const uint8_t* image, uint64_t image_size,
                                   uint32_t image_base,
                                   const std::unordered_map<uint64_t, std::string>& symbols,
                                   const std::unordered_set<uint32_t>* alu_imm_pcs,
                                   const std::unordered_set<uint64_t>* mod_keys);

// The same text written to `out` with one fwrite.
void emit_function_body(FILE* out, const Function& fn, const uint8_t* image, uint64_t image_size,
                        uint32_t image_base,
                        const std::unordered_map<uint64_t, std::string>& symbols,
                        const std::unordered_set<uint32_t>* alu_imm_pcs,
                        const std::unordered_set<uint64_t>* mod_keys);

}  // namespace corvane
