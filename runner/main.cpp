// zubrun: runs the game in the emulated PC without a window, for checking game files, for the
// tests and for measuring speed.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "audio_out/audio_output.h"
#include "core/host_calls.h"
#include "core/host_session.h"
#include "core/machine_face.h"
#include "host/amiga_disk.h"
#include "runner/adf_files_portable.h"
#include "runner/output_file.h"
#include "runner/png_file.h"
#include "runner/runner_host.h"
#include "runner/runner_options.h"
#include "runner/wav_capture.h"

namespace {

// A file the run was to write (--wav, --screenshot) is missing or cut short, or the game's
// saves could not be kept: the runner's own exit code beside the hosts' common ones.
constexpr int EXIT_OUTPUT_FAILED = 4;

// The game pack's bytes must outlive the machine.
std::vector<uint8_t> packBytes;

// The WAV capture lives as long as the process: an internal error ends the process from deep
// inside the machine, and the capture's destructor then still removes its unfinished file.
std::unique_ptr<WavCaptureDevice> wavCapture;

// The figures of the runs before the last restart (each machine start begins at cycle 0).
struct RunTotals {
    uint64_t frames = 0; // frames run, across restarts
    uint64_t cycles = 0;
    uint64_t idleCycles = 0;
    uint64_t skippedCycles = 0;
};

// Reads a whole regular file; 0 with the reason in error when it cannot (a folder, say).
int ReadWholeFile(const std::string& path, std::string& bytes, std::string& error) {
    std::error_code code;
    std::filesystem::file_status status = std::filesystem::status(path, code);
    if (code) {
        error = code.message();
        return 0;
    }
    if (!std::filesystem::is_regular_file(status)) {
        error = std::filesystem::is_directory(status) ? "it is a folder" : "not a regular file";
        return 0;
    }
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) {
        error = std::strerror(errno);
        return 0;
    }
    bytes.clear();
    char buffer[65536];
    size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
        bytes.append(buffer, count);
    }
    int failed = std::ferror(in);
    int readError = errno;
    std::fclose(in);
    if (failed) {
        error = std::strerror(readError);
        return 0;
    }
    return 1;
}

// Loads the Amiga music from a disk image named on the command line. A name the host cannot
// convert to its wide form names no disk.
int LoadAmigaDisk(const std::string& path) {
    std::u16string wide;
    try {
        wide = std::filesystem::path(path).u16string();
    } catch (const std::exception&) {
        return 0;
    }
    return AdfLoadFile(wide);
}

// A file the run writes: the option that names it, what it is called in messages, its path.
struct RunOutput {
    const char* option;
    const char* what;
    std::string path;
};

std::vector<RunOutput> RunOutputs(const RunnerOptions& options) {
    std::vector<RunOutput> outputs;
    if (!options.wavFile.empty()) {
        outputs.push_back({"--wav", "the WAV file", options.wavFile});
    }
    for (const ScreenshotRequest& request : options.screenshots) {
        outputs.push_back({"--screenshot", "the screenshot", request.path});
    }
    for (const StateSaveRequest& request : options.stateSaves) {
        outputs.push_back({"--save-state", "the save state", request.path});
    }
    if (!options.codeRecordFile.empty()) {
        outputs.push_back({"--record-code", "the code record", options.codeRecordFile});
    }
    if (!options.frameHashesFile.empty()) {
        outputs.push_back({"--frame-hashes", "the frame hashes", options.frameHashesFile});
    }
    return outputs;
}

// Says why the run cannot go on; 0 for the step that failed.
int Refuse(const std::string& message) {
    std::fprintf(stderr, "zubrun: %s\n", message.c_str());
    return 0;
}

// Where the machine start reads the program from, as it looks for it: the pack's entry or the
// game folder's file, ZUB.EXE before ZUB1.EXE.
std::string ProgramSource(const RunnerOptions& options) {
    for (const char* name : {"ZUB.EXE", "ZUB1.EXE"}) {
        const uint8_t* data = nullptr;
        uint64_t size = 0;
        std::string path;
        if (MachineGamePackFind(name, &data, &size)) {
            return options.packFile + " (its " + name + ")";
        }
        if (MachineFindGameFile(name, &path)) {
            return path;
        }
    }
    return "";
}

// Says why the machine did not start, on one line as the runner's other messages: where the
// program was read from when it is unfit, and what to give instead when it was not found.
int RefuseStart(const std::string& message, const RunnerOptions& options) {
    static const std::string NOT_FOUND = "ZUB.EXE was not found in\n";
    std::string text = message;
    if (text.rfind(NOT_FOUND, 0) == 0) {
        std::string where = text.substr(NOT_FOUND.size());
        if (!options.packFile.empty() && options.gameDir.empty()) {
            where = "the game pack " + options.packFile;
        } else if (options.gameDir.empty()) {
            std::error_code code;
            std::filesystem::path current = std::filesystem::current_path(code);
            where = "the current folder" + (code ? "" : " (" + current.string() + ")");
        }
        text = "ZUB.EXE was not found in " + where +
               "; give the game folder (or the folder above it) or --pack FILE (see zubrun "
               "--help)";
    } else if (text.rfind("ZUB.EXE ", 0) == 0) {
        std::string source = ProgramSource(options);
        if (!source.empty()) {
            text = source + ": " + text;
        }
    }
    std::replace(text.begin(), text.end(), '\n', ' ');
    return Refuse(text);
}

// Keys the script holds down, by extended flag and scan code.
uint8_t heldKeys[2][128] = {};

void PushKeysOfFrame(const std::vector<KeyScriptEvent>& keys, size_t& next, uint64_t frame) {
    while (next < keys.size() && keys[next].frame <= frame) {
        const KeyScriptEvent& event = keys[next++];
        MachineKeyEvent(event.scanCode, event.pressed, event.extended);
        heldKeys[event.extended ? 1 : 0][event.scanCode & 0x7F] = event.pressed ? 1 : 0;
    }
}

// After the machine was replaced (a loaded state, a rewind): the keys held are the ones its
// keyboard was last told of, and the script goes on with its first event after `frame`.
void FollowReplacedMachine(const std::vector<KeyScriptEvent>& keys, size_t& next, uint64_t frame) {
    for (int extended = 0; extended < 2; extended++) {
        for (int code = 0; code < 128; code++) {
            heldKeys[extended][code] = MachineKeyHeld(static_cast<uint8_t>(code), extended);
        }
    }
    next = 0;
    while (next < keys.size() && keys[next].frame <= frame) {
        next++;
    }
}

// Starts from a save state: 1 with the state's frame number in *frame, else 0 with the message.
int LoadStartState(const std::string& path, uint64_t* frame, std::string& error) {
    std::string bytes;
    if (!ReadWholeFile(path, bytes, error)) {
        return 0;
    }
    if (!MachinePrepareState(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), frame,
                             error)) {
        return 0;
    }
    MachineApplyPreparedState();
    return 1;
}

// Writes the save states asked for the frame that has just ended. 0 when one failed.
int WriteStates(const std::vector<StateSaveRequest>& saves, uint64_t frame) {
    int ok = 1;
    std::vector<uint8_t> file;
    for (const StateSaveRequest& request : saves) {
        if (request.frame != frame) {
            continue;
        }
        if (file.empty()) {
            MachineSaveState(frame, static_cast<int64_t>(std::time(nullptr)), file);
        }
        OutputFile out;
        if (!OutputFileBegin(out, request.path) ||
            !OutputFileWrite(out, file.data(), file.size()) ||
            !OutputFileCommit(out, file.size())) {
            OutputFileAbandon(out);
            std::fprintf(stderr, "zubrun: cannot write the save state %s: %s\n",
                         request.path.c_str(), out.error.c_str());
            ok = 0;
        }
    }
    return ok;
}

// Goes back through the rewind history to the newest snapshot at or before `milliseconds`
// before frame, or the oldest there is, and replaces the machine with it. 1 with its frame in
// *landed.
int RewindMachine(uint64_t frame, uint64_t milliseconds, uint64_t* landed) {
    std::string error;
    if (!MachineRewindBefore(frame, milliseconds, landed, error)) {
        if (!error.empty()) {
            std::fprintf(stderr, "zubrun: the rewind cannot go back: %s\n", error.c_str());
        }
        return 0;
    }
    return 1;
}

// What the Windows program's Restart does: held keys are released, then the machine starts
// again. The figures of the run so far are kept for the statistics.
int RestartGame(const RunnerOptions& options, RunTotals& totals) {
    for (int extended = 0; extended < 2; extended++) {
        for (int code = 0; code < 128; code++) {
            if (heldKeys[extended][code]) {
                MachineKeyEvent(static_cast<uint8_t>(code), 0, extended);
                heldKeys[extended][code] = 0;
            }
        }
    }
    MachineCounts counts = MachineCountsNow();
    totals.cycles += counts.cycles;
    totals.idleCycles += counts.idleCycles;
    totals.skippedCycles += counts.skippedCycles;
    std::string message;
    if (!MachineStart(message)) {
        return RefuseStart(message, options);
    }
    return 1;
}

// Writes the screenshots asked for the frame that has just been presented. 0 when one failed.
int WriteScreenshots(const std::vector<ScreenshotRequest>& screenshots, uint64_t frame) {
    int ok = 1;
    for (const ScreenshotRequest& request : screenshots) {
        if (request.frame != frame) {
            continue;
        }
        std::string error;
        if (!WriteFramePng(request.path, MachinePicture(), error)) {
            std::fprintf(stderr, "zubrun: cannot write the screenshot %s: %s\n",
                         request.path.c_str(), error.c_str());
            ok = 0;
        }
    }
    return ok;
}

// The frame hashes' lines, one per presented frame.
std::string frameHashes;

// FNV-1a over the picture's size and pixels.
uint64_t PictureHash(const FrameImage& frame) {
    uint64_t hash = 14695981039346656037ull;
    auto mix = [&hash](uint32_t word) {
        for (int i = 0; i < 4; i++) {
            hash ^= (word >> (8 * i)) & 0xFF;
            hash *= 1099511628211ull;
        }
    };
    mix(static_cast<uint32_t>(frame.width));
    mix(static_cast<uint32_t>(frame.height));
    const size_t count = static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height);
    for (size_t i = 0; frame.pixels != nullptr && i < count; i++) {
        mix(frame.pixels[i]);
    }
    return hash;
}

void NoteFrameHash(uint64_t frame) {
    char line[64];
    std::snprintf(line, sizeof line, "%llu %016llx\n", static_cast<unsigned long long>(frame),
                  static_cast<unsigned long long>(PictureHash(RunnerHost.lastFrame)));
    frameHashes += line;
}

// Writes the frame hashes. 0 with a message when the file cannot be written.
int WriteFrameHashes(const std::string& path, std::string& error) {
    OutputFile out;
    if (!OutputFileBegin(out, path) ||
        !OutputFileWrite(out, frameHashes.data(), frameHashes.size()) ||
        !OutputFileCommit(out, frameHashes.size())) {
        OutputFileAbandon(out);
        error = "cannot write the frame hashes " + path + ": " + out.error;
        return 0;
    }
    return 1;
}

// Names the screenshots and states whose frame the run never reached (lastFrame is the
// latest it did). 0 when there is one.
int ReportMissedOutputs(const RunnerOptions& options, uint64_t lastFrame) {
    std::vector<std::pair<uint64_t, std::string>> outputs;
    for (const ScreenshotRequest& request : options.screenshots) {
        outputs.emplace_back(request.frame, request.path);
    }
    for (const StateSaveRequest& request : options.stateSaves) {
        outputs.emplace_back(request.frame, request.path);
    }
    int ok = 1;
    for (const auto& [frame, path] : outputs) {
        if (frame > lastFrame) {
            std::fprintf(stderr, "zubrun: frame %llu was not reached; %s was not written\n",
                         static_cast<unsigned long long>(frame), path.c_str());
            ok = 0;
        }
    }
    return ok;
}

// Writes the code record. 0 with a message when the file cannot be written.
int WriteCodeRecord(const std::string& path, std::string& error) {
    std::string text = MachineCodeRecordText();
    OutputFile out;
    if (!OutputFileBegin(out, path) || !OutputFileWrite(out, text.data(), text.size()) ||
        !OutputFileCommit(out, text.size())) {
        OutputFileAbandon(out);
        error = "cannot write the code record " + path + ": " + out.error;
        return 0;
    }
    return 1;
}

// Says what became of the WAV file when it did not end complete. 0 then.
int ReportWav(const WavCaptureDevice& device, const std::string& path) {
    if (!device.Failed()) {
        return 1;
    }
    if (device.Kept()) {
        double seconds = static_cast<double>(device.FramesOnDisk()) / AUDIO_FRAMES_PER_SECOND;
        std::fprintf(stderr,
                     "zubrun: cannot write the WAV file %s: %s; the recording, cut short after "
                     "%.3f seconds, is kept as %s\n",
                     path.c_str(), device.ErrorText().c_str(), seconds, device.KeptPath().c_str());
    } else {
        std::fprintf(stderr, "zubrun: cannot write the WAV file %s: %s\n", path.c_str(),
                     device.ErrorText().c_str());
    }
    return 0;
}

void PrintStats(const RunTotals& totals, uint64_t startMicros, std::clock_t startClock) {
    double hostSeconds = static_cast<double>(HostNowMicroseconds() - startMicros) / 1e6;
    // What the process itself used, which on a busy host is less than the time that passed.
    double processorSeconds = static_cast<double>(std::clock() - startClock) / CLOCKS_PER_SEC;
    MachineCounts counts = MachineCountsNow();
    uint64_t cycles = totals.cycles + counts.cycles;
    double emulatedSeconds = MachineSecondsOfCycles(cycles);
    // Neither a halted processor nor a slice ended early by a busy-waiting program runs
    // instructions in the cycles it passes over.
    uint64_t instructions = cycles - totals.idleCycles - counts.idleCycles - totals.skippedCycles -
                            counts.skippedCycles;
    double perSecond = hostSeconds > 0 ? static_cast<double>(instructions) / hostSeconds : 0;
    double speed = hostSeconds > 0 ? emulatedSeconds / hostSeconds : 0;
    std::printf("frames: %llu\n", static_cast<unsigned long long>(totals.frames));
    std::printf("emulated seconds: %.3f\n", emulatedSeconds);
    std::printf("host seconds: %.3f\n", hostSeconds);
    std::printf("host processor seconds: %.3f\n", processorSeconds);
    std::printf("guest instructions per second: %.0f\n", perSecond);
    // A repeated string instruction counts once per iteration, on either path.
    uint64_t inBlocks =
        counts.blockInstructions < instructions ? counts.blockInstructions : instructions;
    std::printf("guest instructions in blocks: %llu\n", static_cast<unsigned long long>(inBlocks));
    std::printf("guest instructions on the interpreter: %llu\n",
                static_cast<unsigned long long>(instructions - inBlocks));
    std::printf("speed: %.2fx real time\n", speed);
}

// The steps before the machine runs: each is 1 when the run can go on, or 0 once it has said
// on standard error why it cannot (the runner then ends with EXIT_CANNOT_START).

int ReadKeyScript(const RunnerOptions& options, std::vector<KeyScriptEvent>& keys) {
    if (options.keysFile.empty()) {
        return 1;
    }
    std::string text;
    std::string error;
    if (!ReadWholeFile(options.keysFile, text, error)) {
        return Refuse("cannot read the key script " + options.keysFile + ": " + error);
    }
    if (!ParseKeyScript(text, keys, error)) {
        return Refuse(options.keysFile + ": " + error);
    }
    return 1;
}

// Outputs that could never be written are refused now, not after the run; and every file the
// run writes is named by one option only, as a second output aimed at the same file would
// silently replace the first.
int CheckOutputTargets(const RunnerOptions& options) {
    std::vector<RunOutput> outputs = RunOutputs(options);
    std::string error;
    for (const RunOutput& output : outputs) {
        if (!OutputTargetUsable(output.path, error)) {
            return Refuse(std::string("cannot write ") + output.what + " " + output.path + ": " +
                          error);
        }
    }
    for (size_t i = 0; i < outputs.size(); i++) {
        for (size_t k = i + 1; k < outputs.size(); k++) {
            if (OutputTargetsSame(outputs[i].path, outputs[k].path)) {
                return Refuse(std::string(outputs[i].option) + " and " + outputs[k].option +
                              " both write " + outputs[k].path +
                              ": give each output a file of its own");
            }
        }
    }
    return 1;
}

// The settings folder, the game pack or folder, handed to the host.
int SetUpGameAndSettings(const RunnerOptions& options) {
    std::string settings =
        options.settingsDir.empty() ? DefaultSettingsFolder() : options.settingsDir;
    if (settings.empty()) {
        return Refuse("no settings folder: give one with --settings DIR");
    }
    std::error_code fsError;
    std::filesystem::create_directories(std::filesystem::path(settings), fsError);
    if (!std::filesystem::is_directory(std::filesystem::path(settings), fsError)) {
        return Refuse("cannot create the settings folder " + settings);
    }

    if (!options.packFile.empty()) {
        std::string bytes;
        std::string error;
        if (!ReadWholeFile(options.packFile, bytes, error)) {
            return Refuse("cannot read the game pack " + options.packFile + ": " + error);
        }
        packBytes.assign(bytes.begin(), bytes.end());
        if (!MachineUseGamePack(packBytes.data(), packBytes.size()) || !MachineGamePackInUse()) {
            return Refuse(options.packFile + " is not a game pack");
        }
    }
    std::string game = options.gameDir;
    std::error_code code;
    std::filesystem::file_status status = std::filesystem::status(game, code);
    if (!game.empty() && std::filesystem::is_regular_file(status)) {
        std::filesystem::path file(game);
        std::string name = file.filename().string();
        std::transform(name.begin(), name.end(), name.begin(),
                       [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
        std::string folder = file.parent_path().empty() ? "." : file.parent_path().string();
        return Refuse(game + " is a file, not a folder" +
                      (name == "ZUB.EXE" || name == "ZUB1.EXE"
                           ? ": give the folder that holds it, " + folder
                           : std::string()));
    }
    if (!game.empty() && std::filesystem::exists(status) &&
        !std::filesystem::is_directory(status)) {
        return Refuse(game + " is not a folder");
    }
    if (!game.empty()) {
        game = ResolveGameFolder(game);
    } else if (options.packFile.empty()) {
        game = ResolveGameFolder(".");
    }
    if (!HostFoldersFit(game.c_str(), settings.c_str())) {
        return Refuse("folder names are limited to " + std::to_string(HOST_FOLDER_BYTES_MAX) +
                      " bytes");
    }
    RunnerHost.gameFolder = game;
    RunnerHost.settingsFolder = settings;
    RunnerHost.realtime = options.realtime;
    return 1;
}

// The audio output is opened before the game starts, as a host with a sound card does.
int OpenSoundOutput(const RunnerOptions& options) {
    if (options.wavFile.empty()) {
        return 1;
    }
    wavCapture = std::make_unique<WavCaptureDevice>(options.wavFile, options.realtime);
    if (!AudioOpen(wavCapture.get())) {
        return Refuse("cannot write the WAV file " + options.wavFile + ": " +
                      wavCapture->ErrorText());
    }
    AudioSetVolume(options.volumePercent);
    return 1;
}

// The music is in place before the game's first song call reaches the hooks.
int LoadAmigaMusic(const RunnerOptions& options) {
    AdfUseHost(&AdfPortableFileSystem(), nullptr);
    if (options.amigaDisk.empty()) {
        return 1;
    }
    std::error_code code;
    std::filesystem::file_status status =
        std::filesystem::status(std::filesystem::path(options.amigaDisk), code);
    if (status.type() == std::filesystem::file_type::directory) {
        return Refuse(options.amigaDisk + " is a folder, not an Amiga disk image");
    }
    if (std::filesystem::exists(status) && status.type() != std::filesystem::file_type::regular) {
        return Refuse(options.amigaDisk + " is not a file");
    }
    if (!LoadAmigaDisk(options.amigaDisk)) {
        return Refuse(options.amigaDisk + " holds no Amiga music (an AmigaDOS disk image with "
                                          "mdat.ZUB!-All_Sounds.o and smpl.ZUB!-All_Sounds)");
    }
    return 1;
}

// Starts the machine, from the program or a save state, with the music and the recorders the
// options ask for. The totals count from the state on (the sums wrap back to the run's own).
int StartGame(const RunnerOptions& options, RunTotals& totals) {
    std::string message;
    if (!MachineStart(message)) {
        return RefuseStart(message, options);
    }
    if (options.tfmxSong >= 0) {
        if (!MachineAmigaMusicLoaded()) {
            return Refuse("--tfmx-song needs the Amiga music: give --amiga-disk FILE.adf");
        }
        MachineStartAmigaSong(options.tfmxSong);
    }
    if (options.amiga) {
        if (!MachineAmigaMusicLoaded()) {
            return Refuse("--amiga needs the Amiga music: give --amiga-disk FILE.adf");
        }
        MachineSetAmigaMusic(1);
    }
    std::string error;
    if (!options.loadStateFile.empty() &&
        !LoadStartState(options.loadStateFile, &totals.frames, error)) {
        return Refuse("cannot load the save state " + options.loadStateFile + ": " + error);
    }
    MachineCounts counts = MachineCountsNow();
    totals.cycles -= counts.cycles;
    totals.skippedCycles -= counts.skippedCycles;
    if (!options.codeRecordFile.empty()) {
        MachineRecordCode();
    }
    if (options.stats) {
        MachineCountInstructions();
    }
    return 1;
}

// What a run of frames leaves for its end.
struct RunOutcome {
    uint64_t lastFrame = 0; // the latest frame reached (a rewind goes back from it)
    int outputsOk = 1;      // every screenshot and state asked for so far was written
    int restartFailed = 0;
};

// Plays frames until the game ends or the frames run out, with the key script, and the
// screenshots, states, rewinds and restarts asked for at the end of their frames.
RunOutcome PlayFrames(const RunnerOptions& options, const std::vector<KeyScriptEvent>& keys,
                      RunTotals& totals) {
    RunOutcome outcome;
    size_t nextKey = 0;
    FollowReplacedMachine(keys, nextKey, totals.frames);
    size_t nextRewind = 0;
    if (!options.rewinds.empty()) {
        MachineRewindStart();
    }
    outcome.lastFrame = totals.frames;
    for (;;) {
        if (options.frames != 0 && totals.frames >= options.frames) {
            break;
        }
        PushKeysOfFrame(keys, nextKey, totals.frames + 1);
        uint64_t presented = RunnerHost.framesPresented;
        int goOn = MachineRunAhead(options.runAhead);
        if (RunnerHost.framesPresented != presented) {
            totals.frames++;
            outcome.lastFrame = std::max(outcome.lastFrame, totals.frames);
            if (!options.frameHashesFile.empty()) {
                NoteFrameHash(totals.frames);
            }
            outcome.outputsOk &= WriteScreenshots(options.screenshots, totals.frames);
            outcome.outputsOk &= WriteStates(options.stateSaves, totals.frames);
        }
        if (!goOn) {
            break;
        }
        if (!options.rewinds.empty()) {
            MachineRewindAfterFrame(totals.frames);
        }
        while (nextRewind < options.rewinds.size() &&
               options.rewinds[nextRewind].frame <= totals.frames) {
            const RewindRequest& request = options.rewinds[nextRewind++];
            if (request.frame == totals.frames &&
                RewindMachine(totals.frames, request.milliseconds, &totals.frames)) {
                FollowReplacedMachine(keys, nextKey, totals.frames);
            }
        }
        if (std::find(options.restarts.begin(), options.restarts.end(), totals.frames) !=
                options.restarts.end() &&
            !RestartGame(options, totals)) {
            outcome.restartFailed = 1;
            break;
        }
    }
    return outcome;
}

// Closes the outputs, says what became of them and of the game, and gives the exit code.
int FinishRun(const RunnerOptions& options, const RunTotals& totals, RunOutcome outcome,
              uint64_t startMicros, std::clock_t startClock) {
    // The game's files take their places now, so that one that cannot counts for the exit code.
    MachineCloseGameFiles();
    if (RunnerHost.savesNotKept) {
        outcome.outputsOk = 0;
    }
    if (wavCapture && !options.realtime) {
        // As fast as possible the file holds the whole run, the frames still on their way too.
        wavCapture->AppendUnsent();
    }
    AudioClose();
    if (wavCapture) {
        outcome.outputsOk &= ReportWav(*wavCapture, options.wavFile);
    }
    std::string error;
    if (!options.codeRecordFile.empty() && !WriteCodeRecord(options.codeRecordFile, error)) {
        std::fprintf(stderr, "zubrun: %s\n", error.c_str());
        outcome.outputsOk = 0;
    }
    if (!options.frameHashesFile.empty() && !WriteFrameHashes(options.frameHashesFile, error)) {
        std::fprintf(stderr, "zubrun: %s\n", error.c_str());
        outcome.outputsOk = 0;
    }
    outcome.outputsOk &= ReportMissedOutputs(options, outcome.lastFrame);
    if (options.stats) {
        PrintStats(totals, startMicros, startClock);
    }
    if (const char* fatal = GameFatalText()) {
        std::printf("%s\n", fatal);
    }
    if (!outcome.outputsOk) {
        return EXIT_OUTPUT_FAILED;
    }
    return GameExitCode();
}

// Everything the runner does, up to the exit code. *started is set once the machine runs.
int RunZubrun(int argc, char** argv, int* started) {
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
    RunTotals totals;
    if (!ReadKeyScript(options, keys) || !CheckOutputTargets(options) ||
        !SetUpGameAndSettings(options) || !OpenSoundOutput(options) || !LoadAmigaMusic(options) ||
        !StartGame(options, totals)) {
        return EXIT_CANNOT_START;
    }
    RunnerHostCatchInterrupt();
    *started = 1;

    uint64_t startMicros = HostNowMicroseconds();
    std::clock_t startClock = std::clock();
    RunOutcome outcome = PlayFrames(options, keys, totals);
    if (outcome.restartFailed) {
        return EXIT_CANNOT_START;
    }
    return FinishRun(options, totals, outcome, startMicros, startClock);
}

} // namespace

int main(int argc, char** argv) {
    int started = 0;
    try {
        return RunZubrun(argc, argv, &started);
    } catch (const std::exception& e) {
        // Nothing the runner calls should throw; if something does, it ends with a message.
        std::fflush(stdout);
        if (!started) {
            std::fprintf(stderr, "zubrun: %s\n", e.what());
            return EXIT_CANNOT_START;
        }
        std::fprintf(stderr, "ZUB! - internal error: %s\n", e.what());
        return EXIT_INTERNAL_ERROR;
    }
}
