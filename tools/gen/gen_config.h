// What the offline generator is told about an image beyond its bytes: extra
// function entries (the `[[extra_func]]` tables that self-heal proposes),
// data ranges, code copies, excluded addresses, the pointer-table harvest
// window and the resume options, read from a TOML file:
//
//   [[extra_func]]            addr = 0x08001234, mode = "thumb" | "arm",
//                             optional name = "...", note = "...",
//                             pinned = true (a resume point of its container)
//   [[data_range]]            start, end (exclusive), optional name
//   [[code_copy]]             dest, src, size, optional name
//   [[exclude]]               addr, optional reason
//   [harvest]                 start, end: code addresses pointer tables may name
//   [resume]                  every_instruction = true | false
//
// The entries live in the game's own configuration file beside the sections
// the game reads at start-up (game, bios, rom, save, video, audio), which are
// passed over. Any other unknown table or key is an error, so a misspelt
// entry never silently drops out of the build.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "finder/finder.h"

namespace corvane::gen {

struct ExtraFunc {
    uint32_t address = 0;
    CpuMode mode = CpuMode::Thumb;
    std::string name;  // already a C identifier (or empty)
    bool pinned = false;
};

struct GenConfig {
    std::vector<ExtraFunc> extra_funcs;
    std::vector<DataRange> data_ranges;
    std::vector<CodeCopy> code_copies;
    std::vector<std::pair<uint32_t, std::string>> excludes;
    uint32_t harvest_start = 0;
    uint32_t harvest_end = 0;
    bool resume_every_instruction = false;
};

// Parses configuration text. On failure returns false with "<source>:<line>:
// <reason>" in `error` and leaves `out` unchanged.
bool parse_gen_config(const std::string& text, const std::string& source, GenConfig& out, std::string& error);

// Reads and parses a file; a file that cannot be read is an error naming it.
bool load_gen_config(const std::string& path, GenConfig& out, std::string& error);

}  // namespace corvane::gen
