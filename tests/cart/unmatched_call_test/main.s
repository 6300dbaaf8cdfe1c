@ Unmatched call test cartridge: a million calls that never come back
@ through a matching return, as the hardware runs them for ever. Each turn
@ of the loop makes four: an ARM routine entered by BL that leaves by a
@ branch to its caller's continuation, one that leaves through a table
@ (once to the return address, once to another place in the caller), and a
@ Thumb one entered by a Thumb BL that leaves by a branch. Each routine reads
@ its lr, so every BL is a real call.

        .include "cart_common.inc"

        CART_HEADER start

        .equ    TURNS, 250000

        .text
        .arm
        .type   start, %function
start:
        mov     r4, #0                  @ calls made
        ldr     r5, =TURNS
        mov     r6, sp
        ldr     r8, =exit_table
.Lturn:
        bl      leave_by_branch
.Lcont_branch:
        EXPECT  r1, .Lcont_branch, 1

        mov     r2, #0
        bl      leave_by_table
.Lcont_table:
        EXPECT  r1, .Lcont_table, 2
        mov     r2, #1
        bl      leave_by_table
        mov     r0, #3                  @ not reached: table entry 1 goes past
        b       fail
.Lcont_table_other:

        adr     r0, .Lthumb_call + 1
        bx      r0
        .thumb
.Lthumb_call:
        bl      thumb_leave
.Lcont_thumb:
        T_EXPECT r1, .Lcont_thumb + 1, 4
        ldr     r0, =.Lturn_end
        bx      r0
        .ltorg
        .arm
.Lturn_end:
        subs    r5, r5, #1
        bne     .Lturn
        EXPECT  r4, 4 * TURNS, 5
        EXPECT_REG sp, r6, 6
        mov     r0, #0
        b       fail
        .ltorg

        .balign 4
exit_table:
        .word   .Lcont_table, .Lcont_table_other

@ Leaves by a plain branch to where the BL would return.
leave_by_branch:
        mov     r1, lr
        add     r4, r4, #1
        b       .Lcont_branch

@ Leaves through entry r2 of exit_table (r8).
leave_by_table:
        mov     r1, lr
        add     r4, r4, #1
        ldr     pc, [r8, r2, lsl #2]

@ Thumb, entered by BL from Thumb: leaves by a branch to the continuation.
        .thumb
thumb_leave:
        mov     r1, lr
        adds    r4, #1
        b       .Lcont_thumb
        .arm

        VERDICT_ROUTINE
