// The instruction emitter: turns one decoded guest instruction into the C
// text that performs it inside a translated function, in the one frame all
// translated code shares (r15 store, yield check, fingerprint, cycle
// accumulator, condition block, body, next-address store and cycle charge).
// It only builds strings: no guest state, files or globals are touched.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "emitter/codegen_ctx.h"
#include "armv4t/instr.h"

namespace armv4t {

struct EmittedBlock {
    std::string code;
    bool has_unimplemented = false;
    uint64_t instr_count = 0;
};

class ArmCodegen {
  public:
    // `unimplemented` (may be null) is cleared, then set when the instruction
    // was lowered as a call of runtime_unimplemented_op.
    static std::string emit_instr(const Instr& ins, const CodegenCtx& ctx, bool* unimplemented);

    static EmittedBlock emit_block(const std::vector<Instr>& instrs, const CodegenCtx& ctx);
};

}  // namespace armv4t
