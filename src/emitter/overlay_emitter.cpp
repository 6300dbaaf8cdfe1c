#include "emitter/overlay_emitter.h"

#include <unordered_map>
#include <unordered_set>

#include "emitter/emit_common.h"
#include "finder/finder.h"
#include "emitter/function_body_emitter.h"
#include "runtime/runtime_arm.h"

namespace corvane {

std::string emit_overlay_c(uint32_t address, bool thumb, const uint8_t* image, uint64_t image_size,
                           uint32_t image_base, uint32_t* end) {
    const CpuMode mode = thumb ? CpuMode::Thumb : CpuMode::Arm;
    FunctionFinder finder(image, image_size, image_base);
    FunctionSeed seed;
    seed.address = address;
    seed.mode = mode;
    finder.add_seed(seed);
    finder.run(256);

    const Function* fn = nullptr;
    for (const Function& f : finder.functions) {
        if (f.start == address && f.mode == mode) {
            fn = &f;
            break;
        }
    }
    if (fn == nullptr) return std::string();
    if (end) *end = fn->end;

    // An overlay knows no other translated function: every transfer out of
    // it goes through the dispatcher, and mod hooks may take it over.
    const std::unordered_map<uint64_t, std::string> no_symbols;
    const std::unordered_set<uint64_t> mods{function_key(fn->start, mode)};
    const std::string body =
        emit_function_body_str(*fn, image, image_size, image_base, no_symbols, nullptr, &mods);

    std::string out;
    out += "// AUTO-GENERATED Stage-2 self-heal overlay. Do not edit.\n";
    out += "// function 0x" + armv4t::hex8(address) + (thumb ? " mode=thumb" : " mode=arm") +
           " end=0x" + armv4t::hex8(fn->end) + "\n";
    out += "#include \"overlay_runtime_arm.h\"\n\n";
    out +=
        "#ifdef _WIN32\n"
        "#define OVL_DLLEXPORT __declspec(dllexport)\n"
        "#else\n"
        "#define OVL_DLLEXPORT __attribute__((visibility(\"default\")))\n"
        "#endif\n"
        "#ifdef __cplusplus\n"
        "#define OVL_EXPORT extern \"C\" OVL_DLLEXPORT\n"
        "#else\n"
        "#define OVL_EXPORT OVL_DLLEXPORT\n"
        "#endif\n"
        "\n";
    out += "const GbaOverlayCallbacks* g_ovl = 0;\n";
    // The version of the callback table this text is compiled against.
    out += "OVL_EXPORT uint32_t overlay_abi(void) { return " +
           std::to_string(GBA_OVERLAY_ABI_VERSION) + "u; }\n";
    out += "OVL_EXPORT void overlay_init(const GbaOverlayCallbacks* cb) { g_ovl = cb; }\n\n";
    out += "OVL_EXPORT void func_" + armv4t::hex8(address) + "(void) {\n";
    out += body;
    out += "}\n";
    return out;
}

}  // namespace corvane
