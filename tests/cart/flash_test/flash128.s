@ Flash save test cartridge, 128 KiB chip in two banks (see flash_body.inc).
        .equ    FLASH_BANKS, 2
        .include "flash_body.inc"

        .balign 4
        .ascii  "FLASH1M_V103"
