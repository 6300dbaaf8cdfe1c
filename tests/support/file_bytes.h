// A built image's whole content, for the tests and benchmarks that load a
// cartridge or BIOS the build made; a missing file gives no bytes.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

namespace test_support {

inline std::vector<uint8_t> read_file_bytes(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace test_support
