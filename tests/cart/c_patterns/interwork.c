/* gcc's interworking between Thumb code in ROM, ARM code in ROM and ARM code
   in IWRAM: calls through function pointers (Thumb reaches them with a `bl`
   to a `bx rN` veneer: gcc's own at the end of the caller, or libgcc's
   `_call_via_rN` that older compilers call), long calls into IWRAM, ARM code calling Thumb code
   back through a pointer, and non-leaf Thumb functions returning with
   `pop {r1}; bx r1`. The same sums are taken again and again while HBlank
   interrupts land anywhere in them. */
#include "c_cart.h"

#define PASSES 300

typedef s32 (*binop)(s32, s32);

static volatile u32 hblanks;

static s32 __attribute__((noinline)) t_add(s32 a, s32 b) { return a + b; }

/* Non-leaf Thumb: saves lr and returns through a popped register. */
static s32 __attribute__((noinline)) t_scale(s32 a, s32 b) { return t_add(a, b) * 3 + t_add(b, 1); }

static ARM_CODE s32 a_sub(s32 a, s32 b) { return a - b; }

/* ARM calling Thumb: the linker's veneer switches state. */
static ARM_CODE s32 a_call(s32 a, s32 b) { return t_scale(a, b) ^ 0x55; }

IWRAM_CODE s32 i_mix(s32 a, s32 b) { return (a << 3) ^ b; }

/* ARM in IWRAM calling whatever the pointer holds, in either state. */
IWRAM_CODE s32 i_apply(binop f, s32 a, s32 b) { return f(a, b) + f(b, a) * 2; }

static const binop ops[] = {t_add, t_scale, a_sub, a_call, i_mix};
#define OPS (sizeof ops / sizeof ops[0])

/* A call through libgcc's veneer, as older compilers emit it. */
static s32 __attribute__((noinline)) via_libgcc(binop f, s32 a, s32 b) {
    register s32 r0 __asm__("r0") = a;
    register s32 r1 __asm__("r1") = b;
    register binop r3 __asm__("r3") = f;
    __asm__ volatile("bl _call_via_r3" : "+r"(r0), "+r"(r1), "+r"(r3) : : "r2", "r12", "lr", "memory", "cc");
    return r0;
}

/* The pointer is read at run time, so every call here is indirect. */
static volatile u32 op_index;

static u32 __attribute__((noinline)) sum_all(void) {
    u32 sum = 0;
    for (s32 i = 0; i < 8; ++i)
        for (u32 k = 0; k < OPS; ++k) {
            op_index = k;
            const binop f = ops[op_index];
            sum = sum * 31 + (u32)f(i * 7 + 1, i * 3 + 2);
            sum = sum * 31 + (u32)i_apply(f, i, 5);
            sum = sum * 31 + (u32)via_libgcc(f, i + 3, i * 5);
        }
    return sum;
}

static void on_hblank(void) { hblanks = hblanks + 1; }

int main(void) {
    /* Each kind of call once, against values worked out by hand. */
    expect(ops[1](4, 5) == 33, 1);
    expect(ops[2](4, 5) == -1, 2);
    expect(ops[3](4, 5) == (33 ^ 0x55), 3);
    expect(ops[4](4, 5) == 37, 4);
    expect(i_apply(t_scale, 1, 2) == 12 + 2 * 11, 5);
    expect(i_apply(a_sub, 7, 2) == 5 - 2 * 5, 6);
    expect(via_libgcc(a_call, 4, 5) == (33 ^ 0x55), 10);
    expect(via_libgcc(i_mix, 4, 5) == 37, 11);

    const u32 reference = sum_all();
    expect(reference == 0xA810DF60u, 7);

    irq_init();
    irq_add(IRQ_HBLANK, on_hblank);
    u32 wrong = 0;
    for (u32 pass = 0; pass < PASSES; ++pass)
        if (sum_all() != reference) ++wrong;
    REG_IME = 0;
    expect(wrong == 0, 8);
    expect(hblanks > PASSES, 9);
    cart_verdict();
    while (1) {
    }
}
