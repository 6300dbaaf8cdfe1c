@ Flash save test cartridge, 64 KiB chip (see flash_body.inc).
        .equ    FLASH_BANKS, 1
        .include "flash_body.inc"

        .balign 4
        .ascii  "FLASH512_V131"
