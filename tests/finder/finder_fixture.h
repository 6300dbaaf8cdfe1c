// A finder over an image the test owns, and seeds built from an address and
// an instruction set, shared by the finder's tests.
#pragma once

#include <string>
#include <utility>

#include "finder/finder.h"
#include "finder/finder_asm.h"

namespace fasm {

struct FinderOver {
    Image img;
    corvane::FunctionFinder f;  // reads `img`'s bytes, so it is built after it
    explicit FinderOver(Image i) : img(std::move(i)), f(img.data(), img.size(), img.base) {}
};

inline corvane::FunctionSeed seed(uint32_t address, corvane::CpuMode mode, std::string name = "") {
    corvane::FunctionSeed s;
    s.address = address;
    s.mode = mode;
    s.name = std::move(name);
    return s;
}

}  // namespace fasm
