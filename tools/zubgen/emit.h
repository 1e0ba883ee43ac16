// The generator's C++ writer: one guest instruction as the statements of a block.
//
// Generated code keeps the registers in variables of the function that runs a chain of blocks
// (ax ... di, es, ss, ds; CS is the block's own, a constant), each arithmetic flag in a variable
// of its own as its FLAGS bit (cf, pf, af, zf, sf, of; fl holds the other bits), the cycles in
// cycles; CpuState gets them back before anything outside the block's own code may look at
// them (the lines "@SYNC_OUT@" and "@SYNC_IN@", which the block writer replaces with every
// variable the function keeps), and when the chain returns.
#pragma once

#include <string>
#include <vector>

#include "decode.h"

// How an instruction's code goes on, given by the block writer.
struct BlockExits {
    // Statements that continue at offset ip of the block's segment: straight into the block
    // there when the chain may, else back to the dispatcher.
    std::string (*goTo)(const void* context, uint16_t ip);
    // Statements that return to the dispatcher with IP = the expression ip and, when cs is not
    // empty, CS = the expression cs.
    std::string (*leave)(const void* context, const std::string& ip, const std::string& cs);
    const void* context;
    // For a near RET: the return points it may go on to directly.
    std::vector<uint16_t> returnPoints;
    // The block's instructions after the one being written, which a divide error leaves unrun.
    int instructionsAfter = 0;

    std::string GoTo(uint16_t ip) const { return goTo(context, ip); }
    std::string Leave(const std::string& ip, const std::string& cs = "") const {
        return leave(context, ip, cs);
    }
};

// What an instruction does with the arithmetic flags (CF, PF, AF, ZF, SF, OF as FLAGS bits).
struct FlagEffect {
    int reads = 0;    // the flags it looks at, or lets something outside the block see
    int writes = 0;   // the flags it sets in every case
    int deferred = 0; // 1: it can leave its flags to FlagStatements, wherever they are needed
};

constexpr int ARITHMETIC_FLAGS = FLAGS_ARITHMETIC;

FlagEffect FlagEffects(const Instruction& in);
// Whether the instruction reaches a device (a port), which may raise an interrupt request or
// end the program: the chain must look at irqCheck and stopRequested after its block.
int TouchesDevices(const Instruction& in);

// Appends the statements of one translatable instruction, the index-th of its block, to out.
// For an instruction with deferred flags, keep holds those of its flags that anything may need:
// it keeps what FlagStatements needs for them in the block's variables f<index>a and
// f<index>r, which the block writer declares (FlagVariables). An instruction that ends the
// block ends with the statements of exits. Returns 1 when the block ends here.
int EmitInstruction(const Instruction& in, int index, int keep, const BlockExits& exits,
                    std::string& out);
// Every line of text (each ending in a newline) one level further in.
std::string Indent(const std::string& text);
// Statements that set the flag variables of bits from what the index-th instruction kept.
std::string FlagStatements(const Instruction& in, int index, int bits);
// The names of the variables that FlagStatements reads for bits ("a", "r" or both, suffixes of
// f<index>).
std::vector<std::string> FlagVariables(const Instruction& in, int bits);
