/* The integer types and the I/O register accessors of the C test
   cartridges. */
#ifndef GUEST_TYPES_H
#define GUEST_TYPES_H

#include <stdint.h>

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef int8_t s8;
typedef int16_t s16;
typedef int32_t s32;

#define REG16(off) (*(volatile u16 *)(0x04000000u + (off)))
#define REG32(off) (*(volatile u32 *)(0x04000000u + (off)))

#endif
