// The few things the emulation asks of whatever program hosts it.
//
// The core calls these and nothing else of its host. Each host (the Windows program, the
// command-line runner, the tests' host) defines every one of them. The header belongs to the
// core as a whole and includes nothing of it, so that any room (the DOS services, the frame
// step) reaches its host without reaching up into the wiring or into a host's folder.
#pragma once

#include <cstdint>

struct FrameImage;

// Copies and shows a finished frame.
void HostPresentFrame(const FrameImage& frame);
// A monotonic host clock in microseconds.
uint64_t HostNowMicroseconds();
// Blocks for about that long (hosts clamp long requests).
void HostWaitMicroseconds(uint64_t waitMicros);
// Handles the host's pending input and window messages, between frames.
void HostPumpMessages();
// Non-zero once the user has asked the program to end.
int HostQuitRequested();
// The game folder and the settings folder, UTF-8, NUL-terminated, never null.
const char* HostGameFolder();
const char* HostSettingsFolder();
// What the game saves cannot be kept: the settings folder (UTF-8; empty when there is none)
// cannot take its files, and a file it wrote was refused or its old copy kept. Called once per
// folder in a process; the host tells the user, naming the folder, and the game runs on.
void HostSavesNotKept(const char* folder);
// Shows an internal-error text (UTF-8) and ends the process with exit code 3.
[[noreturn]] void ShowInternalError(const char* text);
