/* Guest symbol maps: tables that name guest addresses by the translated
 * function (or data object) containing them, for diagnostics. The build's
 * generated code-symbol map defines kGbaSymbolMap and registers it at start-up;
 * the runtime answers lookups. Plain C so generated C and C++ both link it. */
#ifndef CORVANE_RUNTIME_GBA_SYMBOL_MAP_H
#define CORVANE_RUNTIME_GBA_SYMBOL_MAP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GbaSymbolEntry {
    uint32_t address;
    uint32_t size; /* bytes; 0 = not recorded */
    const char* name;
} GbaSymbolEntry;

/* One entry per translated cartridge function, sorted by address. */
extern const GbaSymbolEntry kGbaSymbolMap[];

/* Each call replaces the table registered before it. */
void gba_symbol_register_cart(const GbaSymbolEntry* table, uint32_t count);
void gba_symbol_register_bios(const GbaSymbolEntry* table, uint32_t count);
void gba_data_symbol_register_cart(const GbaSymbolEntry* table, uint32_t count);

/* Entries of the registered cartridge table. */
uint32_t gba_symbol_cart_count(void);

/* Name of the symbol containing the address, or null; *offset (when not null)
 * receives the distance from the symbol's start. */
const char* gba_symbol_lookup(uint32_t address, uint32_t* offset);
const char* gba_data_symbol_lookup(uint32_t address, uint32_t* offset);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* CORVANE_RUNTIME_GBA_SYMBOL_MAP_H */
