// The code record: what the program executed while zubrun ran it, for the block generator
// (zubgen --record). It names every code address the interpreter executed, the addresses it
// reached other than by falling through from the instruction before (the targets of indirect
// jumps, calls and returns, and interrupt handlers), and the bytes of executed code that had
// changed since the program was loaded. With the record the machine runs on the interpreter
// alone and asks the recorder before every instruction.
//
//   line           meaning
//   e SSSS:OOOO    an instruction executed at SSSS:OOOO
//   a SSSS:OOOO    reached other than by falling through
//   w LLLLL        a linear byte of executed code that the program had written to
#pragma once

#include <string>

// After StartMachine: keeps the loaded image and puts the recorder in front of the block hook.
void CodeRecordStart();

// Writes the record, sorted. 0 with a message when the file cannot be written.
int CodeRecordWrite(const std::string& path, std::string& error);
