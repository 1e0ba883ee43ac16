// The emulated processor's register file and the PC's guest memory.
//
// One 16-bit x86 in real mode (8086 with the 80186 additions) and 1 MB + 64 KB of memory.
// Every guest memory access is a byte access routed by its linear address:
//
//   linear range        region             reads              writes
//   0x00000-0x9FFFF     conventional RAM   array              array
//   0xA0000-0xBFFFF     VGA window         VgaMemoryRead      VgaMemoryWrite
//   0xC0000-0xFFFFF     ROM                array              discarded
//   0x100000-0x10FFFF   RAM above 1 MB     array              array
//
// Word accesses are two byte accesses, low byte first, each routed on its own; the second
// byte of a segment:offset word wraps inside the segment.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

// For the few small operations that run for every guest instruction: the interpreter's switch is
// too large for the compiler's own inlining limits to take them in.
#if defined(__GNUC__)
#define ZUB_ALWAYS_INLINE inline __attribute__((always_inline))
#define ZUB_NOINLINE __attribute__((noinline))
#elif defined(_MSC_VER)
#define ZUB_ALWAYS_INLINE __forceinline
#define ZUB_NOINLINE __declspec(noinline)
#else
#define ZUB_ALWAYS_INLINE inline
#define ZUB_NOINLINE
#endif

struct CpuState {
    // General registers in x86 register-number order, so a 3-bit field indexes them.
    uint16_t AX = 0, CX = 0, DX = 0, BX = 0, SP = 0, BP = 0, SI = 0, DI = 0;
    // Segment registers in x86 segment-register-number order.
    uint16_t ES = 0, CS = 0, SS = 0, DS = 0;
    uint16_t IP = 0;
    uint16_t FLAGS = 0x0002;
    uint64_t cycles = 0;   // 24,000,000 per emulated second
    int halted = 0;        // set by HLT, cleared on interrupt entry
    int stopRequested = 0; // the program has ended; the run loop returns at once
    int irqCheck = 0;      // a pending hardware interrupt may have become deliverable
    uint16_t startCS = 0;  // where the instruction being interpreted began
    uint16_t startIP = 0;
};

enum : uint16_t {
    FLAG_CF = 0x0001,
    FLAG_PF = 0x0004,
    FLAG_AF = 0x0010,
    FLAG_ZF = 0x0040,
    FLAG_SF = 0x0080,
    FLAG_TF = 0x0100,
    FLAG_IF = 0x0200,
    FLAG_DF = 0x0400,
    FLAG_OF = 0x0800,
};

constexpr uint32_t GUEST_MEMORY_BYTES = 0x110000;
constexpr uint32_t VGA_WINDOW_BASE = 0xA0000;
constexpr uint32_t VGA_WINDOW_BYTES = 0x20000;
constexpr uint32_t ROM_BASE = 0xC0000;
constexpr uint32_t ROM_BYTES = 0x40000;
constexpr uint64_t CPU_CYCLES_PER_SECOND = 24000000;

extern CpuState Cpu;
extern uint8_t GuestMemory[GUEST_MEMORY_BYTES];

// Provided by the VGA: the guest's accesses to 0xA0000-0xBFFFF, one call per byte, in order.
uint8_t VgaMemoryRead(uint32_t linear);
void VgaMemoryWrite(uint32_t linear, uint8_t value);

// All fields zero, FLAGS = 0x0002.
void ResetCpu(CpuState& cpu);
// Pushes FLAGS, CS and IP (whatever IP holds: the caller has set the return address), clears
// IF and TF, loads CS:IP from the vector table and wakes a halted processor. Costs no cycles.
void EnterInterrupt(CpuState& cpu, uint8_t vector);

ZUB_ALWAYS_INLINE uint8_t MemReadLinear8(uint32_t linear) {
    if (linear - VGA_WINDOW_BASE < VGA_WINDOW_BYTES) {
        return VgaMemoryRead(linear);
    }
    if (linear >= GUEST_MEMORY_BYTES) {
        linear &= 0xFFFFF;
    }
    return GuestMemory[linear];
}

ZUB_ALWAYS_INLINE uint16_t MemReadLinear16(uint32_t linear) {
    uint8_t low = MemReadLinear8(linear);
    return static_cast<uint16_t>(low | (MemReadLinear8(linear + 1) << 8));
}

ZUB_ALWAYS_INLINE uint8_t MemRead8(uint16_t segment, uint16_t offset) {
    // segment:offset is at most 0x10FFEF, inside the array: no folding needed.
    uint32_t linear = static_cast<uint32_t>(segment) * 16 + offset;
    if (linear < VGA_WINDOW_BASE) { // conventional RAM, the common case: one compare
        return GuestMemory[linear];
    }
    if (linear - VGA_WINDOW_BASE < VGA_WINDOW_BYTES) {
        return VgaMemoryRead(linear);
    }
    return GuestMemory[linear];
}

ZUB_ALWAYS_INLINE uint16_t MemRead16(uint16_t segment, uint16_t offset) {
    uint8_t low = MemRead8(segment, offset);
    return static_cast<uint16_t>(low | (MemRead8(segment, static_cast<uint16_t>(offset + 1)) << 8));
}

ZUB_ALWAYS_INLINE void MemWrite8(uint16_t segment, uint16_t offset, uint8_t value) {
    uint32_t linear = static_cast<uint32_t>(segment) * 16 + offset;
    if (linear < VGA_WINDOW_BASE) { // conventional RAM, the common case: one compare
        GuestMemory[linear] = value;
    } else if (linear - VGA_WINDOW_BASE < VGA_WINDOW_BYTES) {
        VgaMemoryWrite(linear, value);
    } else if (linear - ROM_BASE >= ROM_BYTES) {
        GuestMemory[linear] = value;
    }
}

ZUB_ALWAYS_INLINE void MemWrite16(uint16_t segment, uint16_t offset, uint16_t value) {
    MemWrite8(segment, offset, static_cast<uint8_t>(value));
    MemWrite8(segment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
}

// Registers by instruction number. The general and segment registers are consecutive 16-bit
// fields at the start of CpuState, so a 3-bit register field indexes them directly; byte
// register n is the low (n < 4) or high (n >= 4) byte of general register n AND 3.
static_assert(offsetof(CpuState, AX) == 0 && offsetof(CpuState, DI) == 14);
static_assert(offsetof(CpuState, ES) == 16 && offsetof(CpuState, DS) == 22);
static_assert(std::endian::native == std::endian::little,
              "byte registers assume a little-endian host");

ZUB_ALWAYS_INLINE uint16_t& Reg16(CpuState& cpu, int n) {
    return reinterpret_cast<uint16_t*>(&cpu)[n];
}

ZUB_ALWAYS_INLINE uint8_t& Reg8(CpuState& cpu, int n) {
    static constexpr uint8_t BYTE_OFFSET[8] = {0, 2, 4, 6, 1, 3, 5, 7}; // AL CL DL BL AH CH DH BH
    return reinterpret_cast<uint8_t*>(&cpu)[BYTE_OFFSET[n]];
}

ZUB_ALWAYS_INLINE uint16_t& SegReg(CpuState& cpu, int n) {
    return reinterpret_cast<uint16_t*>(&cpu)[8 + n];
}

// The stack: always SS:SP, SP moved before a push writes and after a pop reads.
ZUB_ALWAYS_INLINE void PushWord(CpuState& cpu, uint16_t value) {
    uint16_t sp = static_cast<uint16_t>(cpu.SP - 2);
    cpu.SP = sp;
    MemWrite16(cpu.SS, sp, value);
}

ZUB_ALWAYS_INLINE uint16_t PopWord(CpuState& cpu) {
    uint16_t sp = cpu.SP;
    uint16_t value = MemRead16(cpu.SS, sp);
    cpu.SP = static_cast<uint16_t>(sp + 2);
    return value;
}
