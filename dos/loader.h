// The program loader and the start-up memory image.
//
// LoadProgramImage turns the user's ZUB.EXE (or ZUB1.EXE) into the memory image of a PC about to
// run it: it clears memory and the processor, reads and checks the MZ executable, builds the
// image that DOS and the BIOS would leave behind and sets the start registers. The machine start
// calls it before it resets the devices.
//
//   linear              segment     content
//   0x00000-0x003FF     0000        interrupt vectors: vector n = F000:(4 x n)
//   0x00400-0x004FF     0040        BIOS data area
//   0x00600-0x00647     0060        environment block
//   0x01000-0x010FF     0100        program segment prefix
//   0x01100 on          0110        the program, relocated to segment 0110h
//   0xF0000-0xF03FF     F000        256 ROM stubs F1 n CF 90 (host trap n, IRET, NOP)
//   0xFFFFE             F000:FFFE   model byte FCh
//
// Each name (ZUB.EXE, then ZUB1.EXE) is looked for in the game pack (dos/game_pack.h) before
// the game folder.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint16_t PROGRAM_PSP_SEGMENT = 0x0100;
constexpr uint16_t PROGRAM_LOAD_SEGMENT = 0x0110;
constexpr uint16_t ENVIRONMENT_SEGMENT = 0x0060;
constexpr uint16_t PROGRAM_TOP_SEGMENT = 0xA000;

// Builds the start-up image from the game's executable. 1 when it is ready; 0 when not, with
// the UTF-8 message in errorText (truncated to errorSize and NUL-terminated).
int LoadProgramImage(char* errorText, size_t errorSize);
