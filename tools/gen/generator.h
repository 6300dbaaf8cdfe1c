// The offline generator: runs the function finder and the function body
// emitter over a cartridge or BIOS image and produces the translated C units,
// the header of prototypes, the static dispatch table with its count and,
// for a cartridge, the code-symbol map with its start-up registration.
// Output is a pure function of the image, the configuration and the options,
// so an unchanged input rewrites nothing and rebuilds nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gen_config.h"

namespace corvane::gen {

enum class ImageKind : uint8_t { Cart, Bios };

inline constexpr uint32_t kCartBase = 0x08000000;
inline constexpr uint32_t kBiosSize = 16 * 1024;
inline constexpr uint64_t kCartMaxSize = 32ull * 1024 * 1024;

struct GenOptions {
    ImageKind kind = ImageKind::Cart;
    // Named in the comments of the generated files; a file name, not a path,
    // so that output does not depend on where the build tree lies.
    std::string image_label;
    // 0: start a new unit whenever the next function would take the current
    // one past `max_unit_bytes`. N > 0: exactly N units of balanced size (a
    // build system that must know its sources in advance asks for this).
    unsigned units = 0;
    std::size_t max_unit_bytes = 1u << 20;
    // Work-list length at which the finder gives up; 0 keeps its own limit.
    std::size_t worklist_brake = 0;
};

struct GeneratedFile {
    std::string name;  // relative to the output folder
    std::string text;
};

struct GenStats {
    uint64_t functions = 0;
    uint64_t thumb_functions = 0;
    uint64_t arm_functions = 0;
    uint64_t resume_rows = 0;
    uint64_t empty_functions = 0;  // found without instructions; left out
    uint64_t instructions = 0;  // guest instructions translated
    uint64_t body_bytes = 0;    // C text of the function bodies
    uint64_t units = 0;
};

struct Translation {
    std::vector<GeneratedFile> files;  // header, units in order, tables
    GenStats stats;
};

// File names the generator writes for an image kind: "<prefix>_functions.h",
// "<prefix>_unit_NNN.c", "<prefix>_tables.c" with prefix "cart" or "bios".
std::string file_prefix(ImageKind kind);

// Builds the whole output in memory. Fails, with every problem found listed
// in `error` (at most a screenful), when the image is malformed, the finder
// braked or found nothing, or a function body would be wrong to compile: an
// operation without a lowering, a body that ends before the function does,
// or a resume point without its label.
bool build_translation(const std::vector<uint8_t>& image, const GenConfig& config, const GenOptions& options,
                       Translation& out, std::string& error);

// What in one emitted body would make a wrong or incomplete build, one line
// per problem: no instructions, a body that ends before the function does, an
// operation without a lowering, a resume point without its label.
std::vector<std::string> find_body_problems(const Function& fn, const std::string& c_name, const std::string& body,
                                            uint32_t image_base, uint64_t image_size);

struct WriteReport {
    unsigned written = 0;
    unsigned unchanged = 0;
    unsigned removed = 0;
};

// Writes each file whose content differs from what is on disk (through a
// temporary and a rename) and removes earlier units of the same prefix that
// are no longer produced. Creates the folder when needed.
bool write_translation(const Translation& t, ImageKind kind, const std::string& out_dir, WriteReport& report,
                       std::string& error);

}  // namespace corvane::gen
