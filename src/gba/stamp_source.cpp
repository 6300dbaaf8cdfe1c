/*
 * Keeps a callable reader in both slots at all times, so the stamp functions need no null check
 * before or after installation.
 */
#include "gba/stamp_source.h"

namespace gba {

namespace {

std::uint32_t no_pc() { return 0; }
std::uint64_t no_cycles() { return 0; }

StampSource g_source{no_pc, no_cycles};

}  // namespace

void install_stamp_source(const StampSource& source) {
    g_source.pc = source.pc ? source.pc : no_pc;
    g_source.cycles = source.cycles ? source.cycles : no_cycles;
}

std::uint32_t stamp_pc() { return g_source.pc(); }
std::uint64_t stamp_cycles() { return g_source.cycles(); }

}  // namespace gba
