// Guest symbol lookup for diagnostics: the cartridge's code-symbol map
// (registered by the generated code at start-up) and optional BIOS code and
// cartridge data maps.
#include "runtime/gba_symbol_map.h"

namespace {

// Borrows the registered array without copying it, so the array must outlive every lookup and be
// sorted by ascending address.
struct Table {
    const GbaSymbolEntry* entries = nullptr;
    uint32_t count = 0;
};

Table s_cart;
Table s_bios;
Table s_data;

// Number of entries whose address is at or below `address`.
uint32_t upper_bound(const Table& t, uint32_t address) {
    // Entries before lo are at or below the address, those from hi on are above it. With 0x100,
    // 0x200, 0x300 and address 0x250, lo becomes 2, then hi becomes 2; entry 2 - 1 is the match.
    uint32_t lo = 0;
    uint32_t hi = t.count;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (t.entries[mid].address <= address)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

}  // namespace

extern "C" {

void gba_symbol_register_cart(const GbaSymbolEntry* table, uint32_t count) { s_cart = {table, count}; }
void gba_symbol_register_bios(const GbaSymbolEntry* table, uint32_t count) { s_bios = {table, count}; }
void gba_data_symbol_register_cart(const GbaSymbolEntry* table, uint32_t count) {
    s_data = {table, count};
}

uint32_t gba_symbol_cart_count(void) { return s_cart.count; }

const char* gba_symbol_lookup(uint32_t address, uint32_t* offset) {
    if (offset) *offset = 0;
    // An address in the BIOS range without a named BIOS entry falls through to the cartridge
    // table.
    if (address <= 0x3FFFu && s_bios.entries) {
        const uint32_t k = upper_bound(s_bios, address);
        if (k > 0 && s_bios.entries[k - 1].name) {
            if (offset) *offset = address - s_bios.entries[k - 1].address;
            return s_bios.entries[k - 1].name;
        }
    }
    if (!s_cart.entries) return nullptr;
    const uint32_t k = upper_bound(s_cart, address);
    if (k == 0) return nullptr;
    // No size is checked here: an address far past the last symbol still gets its name, with a
    // large offset.
    if (offset) *offset = address - s_cart.entries[k - 1].address;
    return s_cart.entries[k - 1].name;
}

const char* gba_data_symbol_lookup(uint32_t address, uint32_t* offset) {
    if (offset) *offset = 0;
    if (!s_data.entries) return nullptr;
    const uint32_t k = upper_bound(s_data, address);
    if (k == 0) return nullptr;
    const GbaSymbolEntry& e = s_data.entries[k - 1];
    // A size of 0 counts as 32 bytes: an entry at 0x1000 then covers 0x1000 to 0x101F, and 0x1020
    // finds nothing.
    const uint32_t size = e.size ? e.size : 32;
    // Cannot wrap, since upper_bound guarantees e.address is at or below address.
    if (address - e.address >= size) return nullptr;
    if (offset) *offset = address - e.address;
    return e.name;
}

}  // extern "C"
