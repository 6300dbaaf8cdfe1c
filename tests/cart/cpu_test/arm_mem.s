@ ARM loads and stores of every width at aligned and unaligned addresses,
@ every addressing form, block transfers (base in the list, empty list) and
@ swaps. Works in EWRAM from SCRATCH.

        .include "cart_common.inc"

        .text
        .arm

        .global arm_mem_tests
        .type   arm_mem_tests, %function
arm_mem_tests:
        ldr     r9, =SCRATCH
        ldr     r1, =0x11223344
        str     r1, [r9]
        ldr     r1, =0x7F018001
        str     r1, [r9, #4]
        @ Word loads rotate by the misalignment; halfword loads rotate by 8
        @ at an odd address; signed halfwords at odd addresses load a byte.
        ldr     r0, [r9, #1]
        EXPECT  r0, 0x44112233, 64
        ldr     r0, [r9, #2]
        EXPECT  r0, 0x33441122, 65
        ldr     r0, [r9, #3]
        EXPECT  r0, 0x22334411, 66
        ldrb    r0, [r9, #1]
        EXPECT  r0, 0x33, 67
        ldrh    r0, [r9, #2]
        EXPECT  r0, 0x1122, 68
        ldrh    r0, [r9, #1]
        EXPECT  r0, 0x44000033, 69
        ldrh    r0, [r9, #3]
        EXPECT  r0, 0x22000011, 70
        ldrsh   r0, [r9, #4]
        EXPECT  r0, 0xFFFF8001, 71
        ldrsh   r0, [r9, #5]
        EXPECT  r0, 0xFFFFFF80, 72
        ldrsh   r0, [r9, #6]
        EXPECT  r0, 0x00007F01, 73
        ldrsb   r0, [r9, #5]
        EXPECT  r0, 0xFFFFFF80, 74
        ldrsb   r0, [r9, #4]
        EXPECT  r0, 0x00000001, 75

        @ Stores ignore the low address bits of their width.
        mov     r2, #0
        str     r2, [r9, #8]
        ldr     r1, =0xABCD1234
        strh    r1, [r9, #9]
        ldr     r0, [r9, #8]
        EXPECT  r0, 0x00001234, 76
        ldr     r1, =0xDEADBEEF
        str     r1, [r9, #13]
        ldr     r0, [r9, #12]
        EXPECT  r0, 0xDEADBEEF, 77
        str     r2, [r9, #16]
        ldr     r1, =0x1FF
        strb    r1, [r9, #17]
        ldr     r0, [r9, #16]
        EXPECT  r0, 0x0000FF00, 78

        @ Addressing forms and write-back.
        mov     r1, r9
        ldr     r0, [r1], #4
        EXPECT  r0, 0x11223344, 79
        EXPECT  r1, SCRATCH + 4, 79
        ldr     r0, [r1, #4]!
        EXPECT  r0, 0x00001234, 80
        EXPECT  r1, SCRATCH + 8, 80
        ldr     r0, [r1, #-8]
        EXPECT  r0, 0x11223344, 81
        EXPECT  r1, SCRATCH + 8, 81
        mov     r2, #3
        ldr     r0, [r9, r2, lsl #2]
        EXPECT  r0, 0xDEADBEEF, 82
        mov     r2, #8
        ldr     r0, [r1, -r2]
        EXPECT  r0, 0x11223344, 83
        add     r1, r9, #4
        mov     r2, #2
        ldrh    r0, [r1], r2
        EXPECT  r0, 0x8001, 84
        EXPECT  r1, SCRATCH + 6, 84
        mov     r1, r9
        .word   0xE4911004              @ ldr r1, [r1], #4: the loaded value wins over the write-back
        EXPECT  r1, 0x11223344, 85
        mvn     r2, #0
        ldr     r0, [r9, r2, lsr #32]   @ LSR #32 of an offset register gives 0
        EXPECT  r0, 0x11223344, 86
.Lstr_pc:
        str     pc, [r9, #20]
        ldr     r0, [r9, #20]
        EXPECT  r0, .Lstr_pc + 12, 87
        bx      lr

        .ltorg

        .global arm_block_tests
        .type   arm_block_tests, %function
arm_block_tests:
        ldr     r10, =SCRATCH + 0x40
        mov     r1, #1
        mov     r2, #2
        mov     r3, #3
        mov     r4, #4
        stmia   r10!, {r1-r4}
        EXPECT  r10, SCRATCH + 0x50, 89
        ldmdb   r10!, {r5-r8}
        EXPECT  r10, SCRATCH + 0x40, 89
        EXPECT  r5, 1, 89
        EXPECT  r8, 4, 89
        @ Decrementing forms still fill ascending addresses in register order.
        mov     r0, r10
        stmdb   r0!, {r1, r2}
        EXPECT  r0, SCRATCH + 0x38, 90
        ldr     r5, [r10, #-8]
        EXPECT  r5, 1, 90
        ldr     r5, [r10, #-4]
        EXPECT  r5, 2, 90
        stmib   r10, {r3, r4}
        ldr     r5, [r10, #4]
        EXPECT  r5, 3, 91
        add     r0, r10, #8
        ldmda   r0, {r5, r6}
        EXPECT  r5, 3, 91
        EXPECT  r6, 4, 91

        @ Base in the list: stored as the original value when first, as the
        @ final value otherwise; a load of the base keeps the loaded value.
        ldr     r0, =SCRATCH + 0x60
        stmia   r0!, {r0, r1}
        ldr     r5, =SCRATCH + 0x60
        ldr     r5, [r5]
        EXPECT  r5, SCRATCH + 0x60, 92
        ldr     r1, =SCRATCH + 0x70
        mov     r0, #0xAA
        .word   0xE8A10003              @ stmia r1!, {r0, r1} (the assembler refuses it)
        ldr     r5, =SCRATCH + 0x74
        ldr     r5, [r5]
        EXPECT  r5, SCRATCH + 0x78, 93
        ldr     r0, =SCRATCH + 0x70
        .word   0xE8B00003              @ ldmia r0!, {r0, r1}
        EXPECT  r0, 0xAA, 94
        EXPECT  r1, SCRATCH + 0x78, 94

        @ An empty list transfers r15 alone and steps the base by 0x40.
        ldr     r0, =SCRATCH + 0x80
.Lstm_empty:
        .word   0xE8A00000              @ stmia r0!, {}
        EXPECT  r0, SCRATCH + 0xC0, 95
        ldr     r1, =SCRATCH + 0x80
        ldr     r1, [r1]
        EXPECT  r1, .Lstm_empty + 12, 96
        ldr     r0, =SCRATCH + 0x80
        adr     r1, .Lldm_empty_done
        str     r1, [r0]
        .word   0xE8B00000              @ ldmia r0!, {}
        mov     r0, #97
        b       fail
.Lldm_empty_done:
        EXPECT  r0, SCRATCH + 0xC0, 97

        @ A block load of r15 is a jump.
        adr     r2, .Lldm_pc_done
        mov     r1, #0x5A
        stmia   r10, {r1, r2}
        mov     r1, #0
        ldmia   r10, {r1, pc}
        mov     r0, #98
        b       fail
.Lldm_pc_done:
        EXPECT  r1, 0x5A, 98

        @ Swaps: the word form rotates like a load, the byte form does not.
        ldr     r2, =SCRATCH + 0x90
        ldr     r1, =0x11223344
        str     r1, [r2]
        ldr     r1, =0xCAFEBABE
        swp     r0, r1, [r2]
        EXPECT  r0, 0x11223344, 99
        ldr     r0, [r2]
        EXPECT  r0, 0xCAFEBABE, 99
        add     r3, r2, #1
        ldr     r1, =0x55667788
        swp     r0, r1, [r3]
        EXPECT  r0, 0xBECAFEBA, 100
        ldr     r0, [r2]
        EXPECT  r0, 0x55667788, 100
        add     r3, r2, #2
        ldr     r1, =0x1FF
        swpb    r0, r1, [r3]
        EXPECT  r0, 0x66, 101
        ldr     r0, [r2]
        EXPECT  r0, 0x55FF7788, 101
        ldr     r0, =0x12345678
        swp     r0, r0, [r2]
        EXPECT  r0, 0x55FF7788, 102
        ldr     r0, [r2]
        EXPECT  r0, 0x12345678, 102
        bx      lr

        .ltorg
