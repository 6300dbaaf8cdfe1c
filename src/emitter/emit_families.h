// The family emitters: each writes the body of one kind of instruction inside
// the frame that ArmCodegen::emit_instr builds around it. They hold no state;
// every line begins with `indent`. The ones with a result return false for an
// instruction outside their family (lines already written stay).
#pragma once

#include <ostream>
#include <string_view>

#include "emitter/codegen_ctx.h"
#include "armv4t/instr.h"

namespace armv4t {

// AND .. MVN, ARM and Thumb.
bool emit_data_processing(std::ostream& out, const Instr& ins, const CodegenCtx& ctx,
                          std::string_view indent);

// MUL, MLA, UMULL, UMLAL, SMULL, SMLAL.
bool emit_multiply(std::ostream& out, const Instr& ins, std::string_view indent);

// LDR .. LDRSH (the eight single transfers).
bool emit_memory(std::ostream& out, const Instr& ins, std::string_view indent);

// LDM and STM (PUSH, POP, LDMIA, STMIA in Thumb).
void emit_block_transfer(std::ostream& out, const Instr& ins, std::string_view indent);

// B, BL, BX, bl.hi and bl.lo: a C goto for a loop back edge, a direct call of
// another translated function, or the runtime's dispatcher.
void emit_branch(std::ostream& out, const Instr& ins, const CodegenCtx& ctx,
                 std::string_view indent);

}  // namespace armv4t
