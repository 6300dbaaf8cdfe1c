@ Mode switches through MSR and the register banks they swap, SPSR access,
@ exception returns (data processing and block load), user-bank block
@ transfers, and finally User mode's refusal to change its own mode.

        .include "cart_common.inc"

        .text
        .arm

@ Entered from System mode with the BIOS stacks; r6 keeps the return address
@ because the System-mode lr is itself under test.
        .global arm_mode_tests
        .type   arm_mode_tests, %function
arm_mode_tests:
        mov     r6, lr
        ldr     r9, =SCRATCH
        mrs     r0, cpsr
        and     r0, r0, #0x1F
        EXPECT  r0, MODE_SYS, 103

        @ r13 and r14 are banked per mode.
        mov     r4, sp
        EXPECT  r4, STACK_SYS, 104
        ldr     lr, =0xABC
        msr     cpsr_c, #MODE_IRQ_MASKED
        EXPECT  sp, STACK_IRQ, 104
        ldr     sp, =0x1234
        ldr     lr, =0x5678
        msr     cpsr_c, #MODE_SYS
        EXPECT  sp, STACK_SYS, 105
        EXPECT  lr, 0xABC, 105
        msr     cpsr_c, #MODE_IRQ_MASKED
        EXPECT  sp, 0x1234, 106
        EXPECT  lr, 0x5678, 106
        ldr     sp, =STACK_IRQ
        msr     cpsr_c, #MODE_SVC_MASKED
        EXPECT  sp, STACK_SVC, 107
        msr     cpsr_c, #MODE_ABT_MASKED
        ldr     sp, =0xAB7
        msr     cpsr_c, #MODE_UND_MASKED
        ldr     sp, =0xDB0
        msr     cpsr_c, #MODE_ABT_MASKED
        EXPECT  sp, 0xAB7, 111
        msr     cpsr_c, #MODE_UND_MASKED
        EXPECT  sp, 0xDB0, 111
        msr     cpsr_c, #MODE_SYS
        EXPECT  sp, STACK_SYS, 111

        @ FIQ mode has its own r8-r12.
        mov     r8, #0x88
        mov     r10, #0xAA
        msr     cpsr_c, #MODE_FIQ_MASKED
        mov     r8, #0xF8
        mov     r10, #0xFA
        msr     cpsr_c, #MODE_SYS
        EXPECT  r8, 0x88, 108
        EXPECT  r10, 0xAA, 108
        msr     cpsr_c, #MODE_FIQ_MASKED
        EXPECT  r8, 0xF8, 108
        EXPECT  r10, 0xFA, 108
        @ User-bank transfers from FIQ mode reach the other r8-r12.
        ldr     r0, =SCRATCH
        stmia   r0, {r8, r10}^
        ldr     r1, [r0]
        EXPECT  r1, 0x88, 118
        ldr     r1, [r0, #4]
        EXPECT  r1, 0xAA, 118
        mov     r1, #0x99
        str     r1, [r0]
        ldmia   r0, {r8}^
        nop                             @ no banked register access right after ^
        EXPECT  r8, 0xF8, 119
        msr     cpsr_c, #MODE_SYS
        EXPECT  r8, 0x99, 119

        @ SPSR of the current mode; flag-field writes leave the mode alone.
        msr     cpsr_c, #MODE_IRQ_MASKED
        ldr     r1, =0x6000003F
        msr     spsr_fsxc, r1
        mrs     r0, spsr
        EXPECT  r0, 0x6000003F, 109
        msr     cpsr_fc, #MODE_SYS
        msr     cpsr_f, #0x90000000
        mrs     r0, cpsr
        EXPECT  r0, 0x9000001F, 110

        @ MOVS pc, lr from Supervisor mode returns to the SPSR's state,
        @ here Thumb in System mode.
        msr     cpsr_c, #MODE_SVC_MASKED
        ldr     r1, =0x6000003F
        msr     spsr_fsxc, r1
        ldr     lr, =.Lthumb_side
        movs    pc, lr
        mov     r0, #112
        b       fail
        .thumb
        .balign 4
.Lthumb_side:
        bx      pc                      @ back to ARM at the next word
        nop
        .arm
        mrs     r0, cpsr
        EXPECT  r0, 0x6000001F, 112

        @ LDM with ^ and r15 returns from IRQ mode: the IRQ stack pointer is
        @ written back first, the System one is untouched.
        msr     cpsr_c, #MODE_IRQ_MASKED
        ldr     r1, =0x8000001F
        msr     spsr_fsxc, r1
        mov     r0, #0x77
        adr     r1, .Lldm_ret
        stmfd   sp!, {r0, r1}
        mov     r0, #0
        ldmfd   sp!, {r0, pc}^
        mov     r0, #113
        b       fail
.Lldm_ret:
        mrs     r1, cpsr
        EXPECT  r1, 0x8000001F, 113
        EXPECT  r0, 0x77, 113
        EXPECT  sp, STACK_SYS, 113
        msr     cpsr_c, #MODE_IRQ_MASKED
        EXPECT  sp, STACK_IRQ, 113
        msr     cpsr_c, #MODE_SYS

        @ User-bank block transfers from Supervisor mode reach System's r13, r14.
        ldr     lr, =0xABC
        msr     cpsr_c, #MODE_SVC_MASKED
        stmia   r9, {sp, lr}^
        ldr     r0, [r9]
        EXPECT  r0, STACK_SYS, 114
        ldr     r0, [r9, #4]
        EXPECT  r0, 0xABC, 114
        ldr     r0, =0x1111
        ldr     r1, =0x2222
        stmia   r9, {r0, r1}
        ldmia   r9, {sp, lr}^
        nop                             @ no banked register access right after ^
        EXPECT  sp, STACK_SVC, 115
        msr     cpsr_c, #MODE_SYS
        EXPECT  sp, 0x1111, 115
        EXPECT  lr, 0x2222, 115
        ldr     sp, =STACK_SYS
        msr     cpsr_fc, #MODE_SYS
        bx      r6

        .ltorg

@ The last group: there is no way back from User mode without a SWI.
        .global user_mode_tests
        .type   user_mode_tests, %function
user_mode_tests:
        msr     cpsr_c, #MODE_USR
        msr     cpsr_c, #MODE_SYS       @ ignored in User mode
        mrs     r0, cpsr
        and     r0, r0, #0x1F
        EXPECT  r0, MODE_USR, 116
        msr     cpsr_f, #0xF0000000
        mrs     r0, cpsr
        EXPECT  r0, 0xF0000010, 117
        bx      lr

        .ltorg
