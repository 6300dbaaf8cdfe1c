// Translates a cartridge (and optionally a BIOS) with the offline generator
// and compiles the C into a shared library with the host C compiler, linked
// against the runtime library built for the check, so that the differential
// check can run any image without a build step. The checker loads the result
// twice, each copy with its own runtime.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gen_config.h"
#include "runtime/runtime_arm.h"

namespace corvane::diffcheck {

struct ModuleRequest {
    std::vector<uint8_t> rom;
    std::vector<uint8_t> bios;  // empty: no BIOS
    gen::GenConfig cart_config;
    gen::GenConfig bios_config;
    std::string work_dir;     // where the C text and the library go; must exist
    std::string compiler;     // C compiler to run
    std::string include_dir;  // the folder that holds runtime/runtime_arm.h
    std::string runtime_lib;  // the runtime library the translated code links against
    // What the generator's messages and comments call the images.
    std::string cart_label = "cartridge";
    std::string bios_label = "bios";
    // Applied to the generated text of the cartridge before it is compiled;
    // lets tests plant a fault and see that the check finds it.
    void (*edit_cart_unit)(std::string& text) = nullptr;
};

struct TranslatedModule {
    std::string library;  // the compiled translated code; empty until built
};

bool build_translated_module(const ModuleRequest& request, TranslatedModule& out, std::string& error);

// A fresh folder under the system's temporary folder; empty on failure.
std::string make_work_dir();

}  // namespace corvane::diffcheck
