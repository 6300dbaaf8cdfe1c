@ EEPROM save test cartridge, 512-byte chip: 64 blocks, 6 address bits
@ (see eeprom_body.inc). The machine is told the size; the signature only
@ names the kind.
        .equ    ADDR_BITS, 6
        .equ    LAST_BLOCK, 63
        .include "eeprom_body.inc"

        .balign 4
        .ascii  "EEPROM_V124"
