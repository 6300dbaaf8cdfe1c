// Lowering of branches and calls: whether a transfer becomes a C goto (loop
// back edge), a direct call of another translated function, or a call of the
// runtime's dispatcher, plus the host half of the call-return protocol.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "armv4t/arm_codegen/codegen_ctx.h"
#include "armv4t/instr.h"

namespace armv4t {

// Transfer to a target known now, for a branch at `branch_pc`. A call passes
// its return address (0 for a jump); `thumb` only sets bit 0 of the link value.
std::string emit_direct_branch(uint32_t target, uint32_t branch_pc, bool is_call,
                               uint32_t return_address, bool thumb, const CodegenCtx& ctx,
                               std::string_view indent);

// The jump target recorded for the BL at `bl_pc`, or null.
const uint32_t* link_branch_target(const CodegenCtx& ctx, uint32_t bl_pc);

// Body of B, BL, BX, bl.hi and bl.lo inside the frame.
void emit_branch(std::ostream& out, const Instr& ins, const CodegenCtx& ctx,
                 std::string_view indent);

}  // namespace armv4t
