// zubrun: runs the game in the emulated PC without a window, for checking game files, for the
// tests and for measuring speed.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "cpu/frame_step.h"
#include "cpu/run_loop.h"
#include "devices/keyboard.h"
#include "dos/dos_services.h"
#include "dos/loader.h"
#include "host/host_primitives.h"
#include "runner/code_record.h"
#include "runner/png_file.h"
#include "runner/runner_host.h"
#include "runner/runner_options.h"
#include "sound/adf.h"
#include "sound/audio_mixer.h"
#include "sound/sound_hooks.h"
#include "sound/tfmx.h"
#include "sound/wav_capture.h"

namespace {

constexpr int EXIT_CANNOT_START = 1;
// Folders handed to the machine are UTF-8 of at most this many bytes.
constexpr size_t FOLDER_BYTES_MAX = 780;
// A counted slice runs its first cycles one instruction at a time, the rest in steps of this.
constexpr uint64_t COUNT_STEP_CYCLES = 2048;

// The game pack's bytes must outlive the machine.
std::vector<uint8_t> packBytes;

// Cycles that ran no instructions: a halted processor consumes the rest of its slice at once.
uint64_t idleCycles = 0;

// Runs a slice as RunUntil does, in steps short enough to see when the processor halts, so
// that the idle rest of the slice is not counted as instructions. A processor that has halted
// stays halted until the next slice: only the frame step's events between slices wake it.
// A halt within the first steps is seen at the instruction; in a later, longer step, half the
// step is taken as idle.
void CountingSlice(CpuState& cpu, uint64_t targetCycles) {
    uint64_t fineEnd = cpu.cycles + COUNT_STEP_CYCLES;
    while (cpu.cycles < targetCycles && !cpu.stopRequested) {
        uint64_t before = cpu.cycles;
        int wasHalted = cpu.halted;
        uint64_t step = before < fineEnd ? 1 : COUNT_STEP_CYCLES;
        uint64_t stepEnd = targetCycles - before < step ? targetCycles : before + step;
        RunUntil(cpu, stepEnd);
        if (!cpu.halted) {
            continue;
        }
        if (wasHalted) {
            idleCycles += cpu.cycles - before; // no interrupt woke it
        } else if (step > 1) {
            idleCycles += (cpu.cycles - before) / 2;
        }
        uint64_t haltedAt = cpu.cycles;
        RunUntil(cpu, targetCycles);
        idleCycles += cpu.cycles - haltedAt;
        return;
    }
}

// Guest instructions that ran in translated blocks, and the machine's own block hook that
// CountingBlocks stands in front of.
uint64_t blockInstructions = 0;
BlockHookFn machineBlockHook = nullptr;

// The cycles a run of blocks took, less those that a busy-waiting program's port access let
// the frame step pass over.
int CountingBlocks(CpuState& cpu, uint64_t targetCycles) {
    const uint64_t cycles = cpu.cycles;
    const uint64_t skipped = MachineClock.skippedCycles;
    const int ran = machineBlockHook(cpu, targetCycles);
    if (ran != 0) {
        blockInstructions += (cpu.cycles - cycles) - (MachineClock.skippedCycles - skipped);
    }
    return ran;
}

int ReadWholeFile(const std::string& path, std::string& bytes) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    if (!in) {
        return 0;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return in.good() || in.eof();
}

int CannotStart(const std::string& message) {
    std::fprintf(stderr, "zubrun: %s\n", message.c_str());
    return EXIT_CANNOT_START;
}

void PushKeysOfFrame(const std::vector<KeyScriptEvent>& keys, size_t& next, uint64_t frame) {
    while (next < keys.size() && keys[next].frame <= frame) {
        const KeyScriptEvent& event = keys[next++];
        KeyRingPush(event.scanCode, event.pressed, event.extended);
    }
}

// Writes the screenshots asked for the frame that has just been presented.
void WriteScreenshots(const std::vector<ScreenshotRequest>& screenshots, uint64_t frame) {
    for (const ScreenshotRequest& request : screenshots) {
        if (request.frame != frame) {
            continue;
        }
        std::string error;
        if (!WriteFramePng(request.path, RunnerHost.lastFrame, error)) {
            std::fprintf(stderr, "zubrun: cannot write the screenshot %s: %s\n",
                         request.path.c_str(), error.c_str());
        }
    }
}

// Names the screenshots whose frame the run never presented.
void ReportMissedScreenshots(const std::vector<ScreenshotRequest>& screenshots) {
    for (const ScreenshotRequest& request : screenshots) {
        if (request.frame > RunnerHost.framesPresented) {
            std::fprintf(stderr, "zubrun: frame %llu was not reached; %s was not written\n",
                         static_cast<unsigned long long>(request.frame), request.path.c_str());
        }
    }
}

void PrintStats(uint64_t startMicros, std::clock_t startClock) {
    double hostSeconds = static_cast<double>(HostNowMicroseconds() - startMicros) / 1e6;
    // What the process itself used, which on a busy host is less than the time that passed.
    double processorSeconds = static_cast<double>(std::clock() - startClock) / CLOCKS_PER_SEC;
    double emulatedSeconds = static_cast<double>(Cpu.cycles) / CPU_CYCLES_PER_SECOND;
    // Neither a halted processor nor a slice ended early by a busy-waiting program runs
    // instructions in the cycles it passes over.
    uint64_t instructions = Cpu.cycles - idleCycles - MachineClock.skippedCycles;
    double perSecond = hostSeconds > 0 ? static_cast<double>(instructions) / hostSeconds : 0;
    double speed = hostSeconds > 0 ? emulatedSeconds / hostSeconds : 0;
    std::printf("frames: %llu\n", static_cast<unsigned long long>(MachineClock.frameCount));
    std::printf("emulated seconds: %.3f\n", emulatedSeconds);
    std::printf("host seconds: %.3f\n", hostSeconds);
    std::printf("host processor seconds: %.3f\n", processorSeconds);
    std::printf("guest instructions per second: %.0f\n", perSecond);
    // A repeated string instruction counts once per iteration, on either path.
    uint64_t inBlocks = blockInstructions < instructions ? blockInstructions : instructions;
    std::printf("guest instructions in blocks: %llu\n", static_cast<unsigned long long>(inBlocks));
    std::printf("guest instructions on the interpreter: %llu\n",
                static_cast<unsigned long long>(instructions - inBlocks));
    std::printf("speed: %.2fx real time\n", speed);
}

} // namespace

int main(int argc, char** argv) {
    RunnerOptions options;
    std::string error;
    if (!ParseRunnerOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "zubrun: %s\n\n%s", error.c_str(), RunnerUsage().c_str());
        return EXIT_CANNOT_START;
    }
    if (options.help) {
        std::fputs(RunnerUsage().c_str(), stdout);
        return 0;
    }

    std::vector<KeyScriptEvent> keys;
    if (!options.keysFile.empty()) {
        std::string text;
        if (!ReadWholeFile(options.keysFile, text)) {
            return CannotStart("cannot read the key script " + options.keysFile);
        }
        if (!ParseKeyScript(text, keys, error)) {
            return CannotStart(options.keysFile + ": " + error);
        }
    }

    std::string settings =
        options.settingsDir.empty() ? DefaultSettingsFolder() : options.settingsDir;
    if (settings.empty()) {
        return CannotStart("no settings folder: give one with --settings DIR");
    }
    std::error_code fsError;
    std::filesystem::create_directories(std::filesystem::path(settings), fsError);
    if (!std::filesystem::is_directory(std::filesystem::path(settings), fsError)) {
        return CannotStart("cannot create the settings folder " + settings);
    }

    if (!options.packFile.empty()) {
        std::string bytes;
        if (!ReadWholeFile(options.packFile, bytes)) {
            return CannotStart("cannot read the game pack " + options.packFile);
        }
        packBytes.assign(bytes.begin(), bytes.end());
        if (!GamePackOpen(packBytes.data(), packBytes.size()) || !GamePackPresent()) {
            return CannotStart(options.packFile + " is not a game pack");
        }
    }
    std::string game = options.gameDir;
    if (!game.empty()) {
        game = ResolveGameFolder(game);
    } else if (options.packFile.empty()) {
        game = ResolveGameFolder(".");
    }
    if (game.size() > FOLDER_BYTES_MAX || settings.size() > FOLDER_BYTES_MAX) {
        return CannotStart("folder names are limited to 780 bytes");
    }
    RunnerHost.gameFolder = game;
    RunnerHost.settingsFolder = settings;
    RunnerHost.realtime = options.realtime;

    // The audio output is opened before the game starts, as a host with a sound card does.
    std::unique_ptr<WavCaptureDevice> wav;
    if (!options.wavFile.empty()) {
        wav = std::make_unique<WavCaptureDevice>(options.wavFile, options.realtime);
        if (!AudioOpen(wav.get())) {
            return CannotStart("cannot write the WAV file " + options.wavFile);
        }
    }

    // The music is in place before the game's first song call reaches the hooks.
    if (!options.amigaDisk.empty() &&
        !AdfLoadFile(std::filesystem::path(options.amigaDisk).u16string())) {
        return CannotStart(options.amigaDisk + " holds no Amiga music (an AmigaDOS disk image with "
                                               "mdat.ZUB!-All_Sounds.o and smpl.ZUB!-All_Sounds)");
    }
    char message[512];
    if (!StartMachine(message, sizeof message)) {
        std::fprintf(stderr, "%s\n", message);
        return EXIT_CANNOT_START;
    }
    if (options.tfmxSong >= 0) {
        if (!AmigaMusicLoaded()) {
            return CannotStart("--tfmx-song needs the Amiga music: give --amiga-disk FILE.adf");
        }
        TfmxStartSong(options.tfmxSong);
    }
    if (options.amiga) {
        if (!AmigaMusicLoaded()) {
            return CannotStart("--amiga needs the Amiga music: give --amiga-disk FILE.adf");
        }
        SetMusicSource(1);
    }
    if (!options.codeRecordFile.empty()) {
        CodeRecordStart();
    }
    if (options.stats) {
        SliceRunner = CountingSlice;
        if (BlockHook != nullptr) {
            machineBlockHook = BlockHook;
            BlockHook = CountingBlocks;
        }
    }
    RunnerHostCatchInterrupt();

    uint64_t startMicros = HostNowMicroseconds();
    std::clock_t startClock = std::clock();
    size_t nextKey = 0;
    for (;;) {
        if (options.frames != 0 && MachineClock.frameCount >= options.frames) {
            break;
        }
        PushKeysOfFrame(keys, nextKey, MachineClock.frameCount + 1);
        uint64_t presented = RunnerHost.framesPresented;
        int goOn = RunFrame();
        if (RunnerHost.framesPresented != presented) {
            WriteScreenshots(options.screenshots, MachineClock.frameCount);
        }
        if (!goOn) {
            break;
        }
    }
    if (wav && !options.realtime) {
        // As fast as possible the file holds the whole run, the frames still on their way too.
        wav->AppendUnsent();
    }
    AudioClose();
    ReportMissedScreenshots(options.screenshots);
    if (!options.codeRecordFile.empty() && !CodeRecordWrite(options.codeRecordFile, error)) {
        std::fprintf(stderr, "zubrun: %s\n", error.c_str());
    }
    if (options.stats) {
        PrintStats(startMicros, startClock);
    }
    if (GameEnded() && std::strstr(LastDosText(), "FATAL") != nullptr) {
        std::printf("%s\n", LastDosText());
    }
    return 0;
}
