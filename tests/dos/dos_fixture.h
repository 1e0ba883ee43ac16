// A machine with a stack and an interrupt frame, ready for BIOS and DOS calls made the way the
// ROM stub makes them: HostTrap with SS:SP at the frame the INT pushed.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cpu/cpu.h"
#include "devices/keyboard.h"
#include "devices/pic.h"
#include "devices/pit.h"
#include "dos/bios.h"
#include "dos/dos_services.h"
#include "machine/machine_start.h"
#include "machine/ports.h"
#include "tests/support/game_folders.h"
#include "tests/support/test_host.h"

class GuestCallTest : public GameFoldersTest {
protected:
    static constexpr uint16_t STACK_SEGMENT = 0x2000;
    static constexpr uint16_t FRAME_OFFSET = 0xFFF0;
    static constexpr uint16_t DATA_SEGMENT = 0x3000;

    void SetUp() override {
        GameFoldersTest::SetUp();
        std::memset(GuestMemory, 0, sizeof GuestMemory);
        ResetCpu(Cpu);
        MachinePowerOn();
        DosReset();
        DosArenaInit(0x0100, 0xA000);
        MemWrite16(0x0040, 0x1A, 0x1E);
        MemWrite16(0x0040, 0x1C, 0x1E);
        MemWrite8(0x0040, 0x49, 0x03);
        MemWrite16(0x0040, 0x10, 0x0026);
    }

    // Runs trap n with the given registers; the caller's flags are `flags`.
    void Trap(uint8_t n, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0,
              uint16_t flags = 0x0202) {
        Cpu.AX = ax;
        Cpu.BX = bx;
        Cpu.CX = cx;
        Cpu.DX = dx;
        Cpu.SS = STACK_SEGMENT;
        Cpu.SP = FRAME_OFFSET;
        MemWrite16(STACK_SEGMENT, FRAME_OFFSET, 0x0056);
        MemWrite16(STACK_SEGMENT, FRAME_OFFSET + 2, 0x1234);
        MemWrite16(STACK_SEGMENT, FRAME_OFFSET + 4, flags);
        HostTrap(Cpu, n);
    }

    // int 21h with DS = the data segment.
    void Dos(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
        Cpu.DS = DATA_SEGMENT;
        Trap(0x21, ax, bx, cx, dx);
    }

    // int 21h with a NUL-terminated name at DS:0100h.
    void DosWithName(uint16_t ax, const std::string& name, uint16_t cx = 0) {
        PutBytes(0x0100, name + std::string(1, '\0'));
        Dos(ax, 0, cx, 0x0100);
    }

    uint16_t FrameFlags() const { return MemRead16(STACK_SEGMENT, FRAME_OFFSET + 4); }
    int Carry() const { return FrameFlags() & FLAG_CF; }

    void PutBytes(uint16_t offset, const std::string& bytes) {
        for (size_t i = 0; i < bytes.size(); i++) {
            MemWrite8(DATA_SEGMENT, static_cast<uint16_t>(offset + i),
                      static_cast<uint8_t>(bytes[i]));
        }
    }

    std::string GetBytes(uint16_t offset, size_t count) const {
        std::string bytes;
        for (size_t i = 0; i < count; i++) {
            bytes.push_back(
                static_cast<char>(MemRead8(DATA_SEGMENT, static_cast<uint16_t>(offset + i))));
        }
        return bytes;
    }
};
