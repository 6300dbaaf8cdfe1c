// Shared helpers of the code generator tests: decoding raw encodings into
// records and splitting emitted text into lines.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "armv4t/arm_decoder.h"
#include "armv4t/instr.h"
#include "armv4t/thumb_decoder.h"

namespace cgt {

inline armv4t::Instr arm(uint32_t raw, uint32_t pc) {
    return armv4t::ArmDecoder::decode(raw, pc);
}
inline armv4t::Instr thumb(uint16_t raw, uint32_t pc) {
    return armv4t::ThumbDecoder::decode(raw, pc);
}

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

inline bool has_line(const std::string& text, const std::string& line) {
    for (const auto& l : lines_of(text)) {
        if (l == line) return true;
    }
    return false;
}

inline bool contains(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

}  // namespace cgt
