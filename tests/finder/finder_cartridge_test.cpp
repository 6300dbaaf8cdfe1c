// The finder over the project's own test cartridges and BIOS, checked against
// their ELF files: every function symbol must be found in its instruction
// set, and no function may start where the mapping symbols say data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

#include "finder/finder.h"

using namespace corvane;

namespace {

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

template <typename T>
T get(const std::vector<uint8_t>& b, std::size_t off) {
    T v{};
    if (off + sizeof(T) <= b.size()) std::memcpy(&v, &b[off], sizeof(T));
    return v;
}

struct ElfSymbols {
    struct Func {
        std::string name;
        uint32_t address;
        CpuMode mode;
    };
    std::vector<Func> functions;
    std::map<uint32_t, char> mapping;  // address -> 'a', 't' or 'd'

    char region_at(uint32_t a) const {
        auto it = mapping.upper_bound(a);
        return it == mapping.begin() ? '?' : std::prev(it)->second;
    }
};

// Reads the symbol table of a little-endian 32-bit ELF file.
bool read_elf_symbols(const std::vector<uint8_t>& elf, ElfSymbols* out) {
    if (elf.size() < 52 ||
        std::memcmp(elf.data(),
                    "\x7F"
                    "ELF",
                    4) != 0 ||
        elf[4] != 1 || elf[5] != 1)
        return false;
    const uint32_t shoff = get<uint32_t>(elf, 32);
    const uint16_t shentsize = get<uint16_t>(elf, 46), shnum = get<uint16_t>(elf, 48);
    for (uint16_t i = 0; i < shnum; ++i) {
        const std::size_t sh = shoff + std::size_t(i) * shentsize;
        if (get<uint32_t>(elf, sh + 4) != 2) continue;  // SHT_SYMTAB
        const uint32_t off = get<uint32_t>(elf, sh + 16), size = get<uint32_t>(elf, sh + 20);
        const std::size_t strsh = shoff + std::size_t(get<uint32_t>(elf, sh + 24)) * shentsize;
        const uint32_t stroff = get<uint32_t>(elf, strsh + 16);
        for (uint32_t s = off; s + 16 <= off + size && s + 16 <= elf.size(); s += 16) {
            const uint32_t name_off = stroff + get<uint32_t>(elf, s);
            const std::string name =
                name_off < elf.size() ? std::string(reinterpret_cast<const char*>(&elf[name_off]))
                                      : "";
            const uint32_t value = get<uint32_t>(elf, s + 4);
            const uint8_t type = get<uint8_t>(elf, s + 12) & 0xF;
            if (type == 2)  // STT_FUNC
                out->functions.push_back(
                    {name, value & ~1u, (value & 1) ? CpuMode::Thumb : CpuMode::Arm});
            else if (name == "$a" || name == "$t" || name == "$d")
                out->mapping[value] = name[1];
        }
        return true;
    }
    return false;
}

struct ImageCase {
    const char* image;
    const char* elf;
    uint32_t base;
    std::vector<uint32_t> arm_seeds;
    // Symbols that discovery cannot reach by design, with the reason.
    std::vector<std::string> unreachable;
};

TEST(FinderCartridges, FindsEveryFunctionSymbolAndNoData) {
    const std::string dir = std::string(CORVANE_BINARY_DIR) + "/guest/";
    const ImageCase cases[] = {
        {"cpu_test.gba", "cpu_test.elf", 0x08000000, {0x08000000}, {}},
        // Only the hardware calls these interrupt handlers, and their address
        // is an ARM literal without a prologue, which the pointer test refuses.
        {"bios_test.gba", "bios_test.elf", 0x08000000, {0x08000000}, {"irq_handler"}},
        {"mem_test.gba", "mem_test.elf", 0x08000000, {0x08000000}, {}},
        {"timer_test.gba", "timer_test.elf", 0x08000000, {0x08000000}, {}},
        {"display_test.gba", "display_test.elf", 0x08000000, {0x08000000}, {}},
        {"dma_test.gba", "dma_test.elf", 0x08000000, {0x08000000}, {}},
        {"sram_test.gba", "sram_test.elf", 0x08000000, {0x08000000}, {}},
        {"flash64_test.gba", "flash64_test.elf", 0x08000000, {0x08000000}, {}},
        {"flash128_test.gba", "flash128_test.elf", 0x08000000, {0x08000000}, {}},
        {"eeprom512_test.gba", "eeprom512_test.elf", 0x08000000, {0x08000000}, {}},
        {"eeprom8k_test.gba", "eeprom8k_test.elf", 0x08000000, {0x08000000}, {}},
        {"irq_test.gba", "irq_test.elf", 0x08000000, {0x08000000}, {"irq_handler"}},
        // The mixer runs from IWRAM, where start-up copies it and where Thumb
        // code calls it through a register; the demo's generator
        // configuration names it.
        {"demo.gba", "demo.elf", 0x08000000, {0x08000000}, {"mix_frame"}},
        // The BIOS is entered through its exception vectors.
        {"open_bios.bin", "open_bios.elf", 0, {0x00, 0x04, 0x08, 0x0C, 0x10, 0x14, 0x18, 0x1C}, {}},
    };
    for (const ImageCase& c : cases) {
        SCOPED_TRACE(c.image);
        const std::vector<uint8_t> image = read_file(dir + c.image);
        const std::vector<uint8_t> elf = read_file(dir + c.elf);
        ASSERT_FALSE(image.empty()) << "build the guest images first: " << dir + c.image;
        ElfSymbols syms;
        ASSERT_TRUE(read_elf_symbols(elf, &syms)) << dir + c.elf;
        ASSERT_FALSE(syms.functions.empty());

        FunctionFinder f(image.data(), image.size(), c.base);
        for (uint32_t a : c.arm_seeds) {
            FunctionSeed s;
            s.address = a;
            f.add_seed(s);
        }
        f.run(100000);
        EXPECT_FALSE(f.partial_result);

        std::vector<std::string> missing;
        for (const ElfSymbols::Func& fn : syms.functions)
            if (!f.function_index.count(function_key(fn.address, fn.mode)))
                missing.push_back(fn.name);
        EXPECT_EQ(missing, c.unreachable);

        // (A function may start in the other instruction set's region: an
        // exception return or a BX PC changes the set where the symbols do not.)
        std::vector<std::string> in_data;
        for (const Function& fn : f.functions)
            if (syms.region_at(fn.start) == 'd') in_data.push_back(fn.name);
        EXPECT_TRUE(in_data.empty()) << testing::PrintToString(in_data);
        EXPECT_GT(f.functions.size(), syms.functions.size() - c.unreachable.size());
    }
}

}  // namespace
