// One-line assembly-like text of a decoded instruction. It stands in a
// comment above every guest instruction of generated code; nothing parses it
// back, so it favours a fixed, greppable shape over assembler syntax.
#pragma once

#include <string>

#include "armv4t/instr.h"

namespace armv4t {

// "%08x A|T <mnemonic><cond><s> " followed by the operands.
std::string format_ir(const Instr& ins);

// Mnemonic of an operation; "?" for a value outside the enumeration.
const char* ir_op_name(IrOp op);

// Condition suffix: "" for Al, "nv" for Nv, "??" outside 0-15.
const char* cond_text(Cond cond);

}  // namespace armv4t
