@ CPU test cartridge: ARM and Thumb data processing, shifts, multiplies,
@ loads and stores, block transfers, swaps, mode switches and interworking.
@ Starts in System mode with the stacks the BIOS sets up (either by running
@ the BIOS or from the state it would leave) and needs no SWI.

        .include "cart_common.inc"

        CART_HEADER start

        .text
        .arm
        .type   start, %function
start:
        bl      arm_shift_tests
        bl      arm_alu_tests
        bl      arm_mul_tests
        bl      arm_mem_tests
        bl      arm_block_tests
        bl      arm_mode_tests
        ldr     r0, =thumb_tests
        mov     lr, pc
        bx      r0
        bl      user_mode_tests
        mov     r0, #0
        VERDICT_ROUTINE
