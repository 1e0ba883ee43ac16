// The command line of zubrun and its key scripts. Portable: no host calls beyond the C++
// library, so that the tests build it on their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One line of a key script: at the start of `frame` (the first frame run is frame 1) the key
// is pushed into the key ring.
struct KeyScriptEvent {
    uint64_t frame = 0;
    uint8_t scanCode = 0;
    int pressed = 0;
    int extended = 0;
};

// One --screenshot N:FILE: the frame presented at the end of frame N goes to FILE as a PNG.
struct ScreenshotRequest {
    uint64_t frame = 0; // counted from 1, as the key script's frames
    std::string path;
};

// One --save-state N:FILE: the machine as it is at the end of frame N goes to FILE.
struct StateSaveRequest {
    uint64_t frame = 0;
    std::string path;
};

// One --rewind N:SECONDS: at the end of frame N the machine goes back that far, as the rewind
// key of the Windows program takes it back, and runs on from there.
struct RewindRequest {
    uint64_t frame = 0;
    uint64_t milliseconds = 0;
};

struct RunnerOptions {
    std::string gameDir;     // the game folder or the folder above it ("" = none given)
    std::string packFile;    // a game pack to run instead
    std::string settingsDir; // "" = the per-user default
    uint64_t frames = 0;     // stop after this many frames; 0 = until the game ends
    int realtime = 0;        // pace frames to 70.086 a second
    std::string keysFile;    // a key script to replay
    int stats = 0;           // print the run's figures at the end
    std::string wavFile;     // write the audio output there ("" = no audio output)
    int volumePercent = 100; // the loudness of the audio output
    std::string amigaDisk;   // an Amiga disk image to load the TFMX music from
    int tfmxSong = -1;       // TFMX song started at the first frame; -1 = none
    std::vector<ScreenshotRequest> screenshots; // in the order given
    int amiga = 0;                              // the Amiga music is heard instead of the DOS sound
    std::vector<uint64_t> restarts;             // at the end of these frames the game starts again
    std::string codeRecordFile; // where the executed code goes, for zubgen ("" = nowhere)
    std::vector<StateSaveRequest> stateSaves; // in the order given
    std::string loadStateFile;                // start from this state ("" = from the start)
    std::vector<RewindRequest> rewinds;       // ordered by frame
    int runAhead = 0;                         // frames run ahead of each frame for its picture
    std::string frameHashesFile; // a line per presented frame: its number and picture's hash
    int help = 0;
};

// One row of the option table. `argument` names the value an option takes, or is null for a
// switch; `apply` stores it and returns 0 with a message in error when the value is bad;
// `shortName` is another name for it, or null.
struct RunnerOption {
    const char* name;
    const char* argument;
    const char* help;
    int (*apply)(RunnerOptions& options, const char* value, std::string& error);
    const char* shortName = nullptr;
};

extern const RunnerOption RunnerOptionTable[];
extern const size_t RunnerOptionCount;

// Fills options from argv[1..argc-1]. Returns 0 with a message in error on a bad command line
// (also a game pack and a game folder together: the run takes its game from one of them).
int ParseRunnerOptions(int argc, const char* const* argv, RunnerOptions& options,
                       std::string& error);

// The usage text, from the option table.
std::string RunnerUsage();

// Parses a key script: one event a line, "FRAME press|release SCANCODE [ext]", the scan code in
// hexadecimal (with or without 0x or a trailing h); blank lines and lines starting with '#'
// are skipped. Events come back ordered by frame, lines of one frame in file order. Returns 0
// with "line N: ..." in error on a bad line.
int ParseKeyScript(const std::string& text, std::vector<KeyScriptEvent>& events,
                   std::string& error);

// The game folder for a folder the user named: the folder itself when it holds ZUB.EXE or
// ZUB1.EXE (in any case), else its ZUB subfolder when that holds one, else the folder as given.
std::string ResolveGameFolder(const std::string& folder);

// The per-user settings folder: $XDG_DATA_HOME/zub64, else $HOME/.local/share/zub64 (on
// Windows %APPDATA%\ZUB64); "" when none of those is known.
std::string DefaultSettingsFolder();
