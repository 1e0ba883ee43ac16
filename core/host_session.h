// What every host does the same way around the machine: the exit codes it ends with, the
// length of the folders it hands over, how it tells a game that ended with its own fatal error
// text from one that simply ended, and how failures are told. The command-line runner and the
// Windows program both use these, so that the two never disagree.
//
// How a failure is told. The core hands a failure that the user must hear of to its host as
// text in a std::string (the `error` of a face call that returns 0): one or more sentences for
// the user, each starting with a capital and ending with a full stop, with no program name in
// front and no line feed at the end; a line feed inside only where the text is laid out for a
// message box (the folder of "ZUB.EXE was not found in\n..."). The host adds what it is: the
// runner prints "zubrun: " and the text on standard error, the Windows program shows it in a
// message box titled "ZUB!" (or, for a notice that passes, in the title bar, as a short phrase
// without a full stop). Diagnostic lines are not messages: each starts with its room's short
// name and a colon ("audio: ", "snd: ", "gen: ") and goes to standard error as it happens.
#pragma once

#include <cstddef>

// Exit codes of every host program.
constexpr int EXIT_GAME_ENDED = 0;     // the game ended, or the run's frames ran out
constexpr int EXIT_CANNOT_START = 1;   // a missing or damaged game, a bad option or path
constexpr int EXIT_GAME_FATAL = 2;     // the game stopped with its fatal error text
constexpr int EXIT_INTERNAL_ERROR = 3; // ShowInternalError
// Folders handed to the machine are UTF-8 of at most this many bytes.
constexpr size_t HOST_FOLDER_BYTES_MAX = 780;

// 1 when both folders fit in HOST_FOLDER_BYTES_MAX bytes of UTF-8.
int HostFoldersFit(const char* gameFolder, const char* settingsFolder);
// The game's fatal error text (its last DOS text, holding "FATAL") when the game has ended
// with one; null otherwise, also while the game runs.
const char* GameFatalText();
// The exit code for a game that has ended or run its frames: EXIT_GAME_FATAL with a fatal text,
// else EXIT_GAME_ENDED.
int GameExitCode();
