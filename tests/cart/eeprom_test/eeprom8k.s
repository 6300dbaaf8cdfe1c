@ EEPROM save test cartridge, 8 KiB chip: 1,024 blocks, 14 address bits
@ (see eeprom_body.inc).
        .equ    ADDR_BITS, 14
        .equ    LAST_BLOCK, 1023
        .include "eeprom_body.inc"

        .balign 4
        .ascii  "EEPROM_V124"
