/*
 * Builds one text line per decoded instruction: format_ir writes the address, instruction set
 * letter, mnemonic and suffixes into a Line, then add_operands picks a layout by operation and its
 * helpers append to that same Line. The name tables are indexed directly by enumeration values, so
 * their order must follow the enumerations. Only the decoded record is read, not the guest's
 * registers. Undefined records and operations without a layout show the raw instruction word
 * instead.
 */
#include "armv4t/instr_text.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>

namespace armv4t {

namespace {

// clang-format off
constexpr const char* kOpNames[] = {
    "UND",
    "and", "eor", "sub", "rsb", "add", "adc", "sbc", "rsc",
    "tst", "teq", "cmp", "cmn", "orr", "mov", "bic", "mvn",
    "b", "bl", "bx", "blx", "bl.hi", "bl.lo",
    "ldr", "str", "ldrb", "strb", "ldrh", "strh", "ldrsb", "ldrsh",
    "ldm", "stm",
    "swp", "swpb",
    "mul", "mla", "umull", "umlal", "smull", "smlal",
    "swi", "mrs", "msr",
};
// clang-format on
static_assert(sizeof kOpNames / sizeof kOpNames[0] == static_cast<size_t>(IrOp::Msr) + 1);

// Indexed by the condition's value. Entry 14 is empty so that an unconditional instruction gets no
// suffix.
constexpr const char* kCondNames[16] = {
    "eq", "ne", "cs", "cc", "mi", "pl", "vs", "vc", "hi", "ls", "ge", "lt", "gt", "le", "", "nv",
};

// Indexed by ShiftType; the bound of 5 in add_shifter is this table's length and has to change
// with it.
constexpr const char* kShiftNames[] = {"lsl", "lsr", "asr", "ror", "rrx"};

// The longest line (an ldm of all sixteen registers) stays well inside this.
class Line {
  public:
    void add(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        if (len_ >= sizeof buf_) return;
        va_list ap;
        va_start(ap, fmt);
        const int n = std::vsnprintf(buf_ + len_, sizeof buf_ - len_, fmt, ap);
        va_end(ap);
        // vsnprintf returns the length the whole text needed, so after a cut len_ overshoots the
        // buffer. With len_ at 250, a 10-character piece gives 260; clamping to 255 keeps the five
        // characters that fit and leaves the terminator out of str().
        if (n > 0) len_ += static_cast<size_t>(n);
        if (len_ >= sizeof buf_) len_ = sizeof buf_ - 1;
    }
    std::string str() const { return std::string(buf_, len_); }

  private:
    char buf_[256] = {};
    size_t len_ = 0;
};

// Variadic arguments are not converted to the type the format names, so values are first made the
// unsigned int that %u and %x expect.
unsigned u(uint32_t v) {
    return static_cast<unsigned>(v);
}

void add_shifter(Line& line, const Op2& op2) {
    if (!op2.is_reg) {
        line.add("#0x%x", u(op2.imm));
        return;
    }
    line.add("r%u", u(op2.rm));
    // LSL #0 leaves the register unchanged, so it is printed bare.
    if (op2.shift == ShiftType::Lsl && !op2.shift_by_reg && op2.shift_amount == 0) return;
    const auto kind = static_cast<size_t>(op2.shift);
    line.add(",%s", kind < 5 ? kShiftNames[kind] : "?");
    if (op2.shift == ShiftType::Rrx) return;
    if (op2.shift_by_reg) {
        // For a register-specified shift, shift_amount holds a register number, not a count.
        line.add(" r%u", u(op2.shift_amount));
    } else {
        // The encoded amount is printed: an lsr or asr by 32 is held as 0 and shows as "#0".
        line.add(" #%u", u(op2.shift_amount));
    }
}

void add_addressing(Line& line, const Instr& ins) {
    const MemOperand& m = ins.mem;
    line.add("r%u,[r%u", u(ins.rd), u(m.base));
    // The bracket closes before the offset for post-indexing and after it for pre-indexing:
    // "r0,[r1],#0x4" against "r0,[r1,#-0x4]!".
    if (!m.pre_index) line.add("]");
    if (m.reg_offset) {
        line.add(",%sr%u", m.up ? "+" : "-", u(m.rm));
    } else if (m.offset != 0) {
        line.add(",#%s0x%x", m.up ? "" : "-", u(m.offset));
    }
    if (m.pre_index) line.add("]%s", m.writeback ? "!" : "");
}

void add_block(Line& line, const Instr& ins) {
    const BlockOperand& b = ins.block;
    line.add("r%u%s%s,{", u(b.base), b.writeback ? "!" : "", b.user_bank ? "^" : "");
    const char* sep = "";
    // Registers appear in ascending order, the order in which they are transferred. Base 13 with
    // writeback and list 0x4010 gives "r13!,{r4,r14}"; an empty list gives "{}".
    for (unsigned r = 0; r < 16; ++r) {
        if (b.reg_list & (1u << r)) {
            line.add("%sr%u", sep, r);
            sep = ",";
        }
    }
    line.add("}");
}

void add_msr(Line& line, const Instr& ins) {
    static constexpr char kFieldLetters[] = "cxsf";
    // Four letters at most plus the terminator, which the zero fill supplies. Mask 9 sets bits 0
    // and 3 and yields "cf".
    char fields[5] = {};
    size_t n = 0;
    for (unsigned f = 0; f < 4; ++f) {
        if (ins.psr_fields & (1u << f)) fields[n++] = kFieldLetters[f];
    }
    line.add("%s_%s,", ins.spsr ? "spsr" : "cpsr", fields);
    if (ins.op2.is_reg) {
        line.add("r%u", u(ins.op2.rm));
    } else {
        line.add("#0x%x", u(ins.op2.imm));
    }
}

void add_operands(Line& line, const Instr& ins) {
    switch (ins.op) {
        case IrOp::And:
        case IrOp::Eor:
        case IrOp::Sub:
        case IrOp::Rsb:
        case IrOp::Add:
        case IrOp::Adc:
        case IrOp::Sbc:
        case IrOp::Rsc:
        case IrOp::Orr:
        case IrOp::Bic:
            line.add("r%u,r%u,", u(ins.rd), u(ins.rn));
            add_shifter(line, ins.op2);
            return;
        case IrOp::Tst:
        case IrOp::Teq:
        case IrOp::Cmp:
        case IrOp::Cmn:
            line.add("r%u,", u(ins.rn));
            add_shifter(line, ins.op2);
            return;
        case IrOp::Mov:
        case IrOp::Mvn:
            line.add("r%u,", u(ins.rd));
            add_shifter(line, ins.op2);
            return;
        case IrOp::B:
        case IrOp::Bl:
        case IrOp::BlHi:
        case IrOp::BlLo:
            line.add("0x%08x", u(ins.target));
            return;
        case IrOp::Bx:
        case IrOp::Blx:
            line.add("r%u", u(ins.rm));
            return;
        case IrOp::Ldr:
        case IrOp::Str:
        case IrOp::Ldrb:
        case IrOp::Strb:
        case IrOp::Ldrh:
        case IrOp::Strh:
        case IrOp::Ldrsb:
        case IrOp::Ldrsh:
            add_addressing(line, ins);
            return;
        case IrOp::Ldm:
        case IrOp::Stm:
            add_block(line, ins);
            return;
        case IrOp::Mul:
            line.add("r%u,r%u,r%u", u(ins.rd), u(ins.rm), u(ins.rs));
            return;
        // The addend rn comes last, matching rd = rm * rs + rn.
        case IrOp::Mla:
            line.add("r%u,r%u,r%u,r%u", u(ins.rd), u(ins.rm), u(ins.rs), u(ins.rn));
            return;
        case IrOp::Swi:
            line.add("#0x%x", u(ins.imm));
            return;
        case IrOp::Mrs:
            line.add("r%u,%s", u(ins.rd), ins.spsr ? "spsr" : "cpsr");
            return;
        case IrOp::Msr:
            add_msr(line, ins);
            return;
        default:  // swaps, long multiplies, Und and out-of-range values
            line.add("raw=0x%08x", u(ins.raw));
            return;
    }
}

}  // namespace

const char* ir_op_name(IrOp op) {
    const auto i = static_cast<size_t>(op);
    return i < sizeof kOpNames / sizeof kOpNames[0] ? kOpNames[i] : "?";
}

const char* cond_text(Cond cond) {
    const auto i = static_cast<size_t>(cond);
    return i < 16 ? kCondNames[i] : "??";
}

std::string format_ir(const Instr& ins) {
    Line line;
    line.add("%08x %s %s%s%s ", u(ins.pc), ins.thumb ? "T" : "A", ir_op_name(ins.op),
             cond_text(ins.cond), ins.set_flags ? "s" : "");
    // The flag takes precedence over ins.op, as it does in the interpreter's step_handler. A
    // defined ARM add of 4 to r1 reads "08000000 A adds r0,r1,#0x4".
    if (ins.undefined) {
        line.add("raw=0x%08x", u(ins.raw));
    } else {
        add_operands(line, ins);
    }
    return line.str();
}

}  // namespace armv4t
