// What every host does the same way around the machine: the exit codes it ends with, the
// length of the folders it hands over, and how it tells a game that ended with its own fatal
// error text from one that simply ended. The command-line runner and the Windows program both
// use these, so that the two never disagree.
#pragma once

#include <cstddef>

// Exit codes of every host program.
constexpr int EXIT_GAME_ENDED = 0;     // the game ended, or the run's frames ran out
constexpr int EXIT_CANNOT_START = 1;   // a missing or damaged game, a bad option or path
constexpr int EXIT_GAME_FATAL = 2;     // the game stopped with its fatal error text
constexpr int EXIT_INTERNAL_ERROR = 3; // ShowInternalError
// Folders handed to the machine are UTF-8 of at most this many bytes.
constexpr size_t HOST_FOLDER_BYTES_MAX = 780;
// Room for the message of a machine start that failed.
constexpr size_t START_MESSAGE_BYTES = 512;

// 1 when both folders fit in HOST_FOLDER_BYTES_MAX bytes of UTF-8.
int HostFoldersFit(const char* gameFolder, const char* settingsFolder);
// The game's fatal error text (its last DOS text, holding "FATAL") when the game has ended
// with one; null otherwise, also while the game runs.
const char* GameFatalText();
// The exit code for a game that has ended or run its frames: EXIT_GAME_FATAL with a fatal text,
// else EXIT_GAME_ENDED.
int GameExitCode();
