// The face's calls: each passes on to the room that does the work, so that a host never names
// a record or a header of the machine's rooms. What the face adds of its own is the state held
// ready between its check and its application, and the run counting a host's statistics use.
#include "core/machine_face.h"

#include <utility>

#include "amiga/adf.h"
#include "amiga/tfmx.h"
#include "core/host_calls.h"
#include "cpu/cpu.h"
#include "cpu/run_loop.h"
#include "devices/frame_image.h"
#include "devices/keyboard.h"
#include "devices/vga.h"
#include "dos/dos_services.h"
#include "dos/game_pack.h"
#include "dos/host_files.h"
#include "game_hooks/sound_hooks.h"
#include "machine/frame_step.h"
#include "machine/machine_start.h"
#include "machine/run_ahead.h"
#include "state/machine_state.h"
#include "state/rewind.h"
#include "state/state_file.h"
#include "state/state_keep.h"

namespace {

// The state a host has had checked and not yet applied.
MachineStatePrepared preparedState;

struct RunCounting {
    // Cycles that ran no instructions: a halted processor consumes the rest of its slice at
    // once. Since the machine start.
    uint64_t idleCycles = 0;
    // Guest instructions that ran in translated blocks, and the machine's own block hook that
    // CountingBlocks stands in front of.
    uint64_t blockInstructions = 0;
    BlockHookFn machineBlockHook = nullptr;
};

RunCounting counting;

// Runs a slice, noting the cycles in which the processor was halted: no instruction ran in them.
// (The slice is not cut into shorter runs to see the halt: a translated block starts only where
// it ends by its run's target, and short runs would leave most of the code to the interpreter.)
void CountingSlice(CpuState& cpu, uint64_t targetCycles) {
    const uint64_t halted = RunHaltedCycles;
    RunUntil(cpu, targetCycles);
    counting.idleCycles += RunHaltedCycles - halted;
}

// The cycles a run of blocks took, less those that a busy-waiting program's port access let
// the frame step pass over.
int CountingBlocks(CpuState& cpu, uint64_t targetCycles) {
    const uint64_t cycles = cpu.cycles;
    const uint64_t skipped = MachineClock.skippedCycles;
    const int ran = counting.machineBlockHook(cpu, targetCycles);
    if (ran != 0) {
        counting.blockInstructions +=
            (cpu.cycles - cycles) - (MachineClock.skippedCycles - skipped);
    }
    return ran;
}

} // namespace

bool MachineStart(std::string& error) {
    counting.idleCycles = 0;
    char message[START_MESSAGE_BYTES] = {};
    if (!StartMachine(message, sizeof message)) {
        error = message;
        return false;
    }
    error.clear();
    // The machine start installs its own block hook again: the counting stands in front of it.
    if (counting.machineBlockHook != nullptr && BlockHook != nullptr) {
        counting.machineBlockHook = BlockHook;
        BlockHook = CountingBlocks;
    }
    return true;
}

bool MachineRunFrame() {
    return RunFrame() != 0;
}

bool MachineRunAhead(int frames) {
    if (!StepFrame()) {
        return false;
    }
    if (frames > RUN_AHEAD_MOST_FRAMES) {
        frames = RUN_AHEAD_MOST_FRAMES;
    }
    if (frames <= 0 || !StateKeepPossible()) {
        PresentMachinePicture();
        return PaceAndPump() != 0;
    }
    // The real frame's picture is taken as a presented one would be, so that the machine kept
    // is the one a run without the frames ahead has.
    VgaTakePictureChanged();
    StateKeepTake();
    // The frames run ahead are no part of the run: its statistics are the real frames'.
    const RunCounting counted = counting;
    const int completed = RunFramesAhead(frames);
    if (completed == frames) {
        PresentFreshPicture();
    }
    StateKeepRestore();
    counting.idleCycles = counted.idleCycles;
    counting.blockInstructions = counted.blockInstructions;
    if (completed == frames) {
        ForgetShownPicture();
    } else {
        PresentFreshPicture(); // the real frame's, as the frames ahead stopped short
    }
    return PaceAndPump() != 0;
}

bool MachineGameEnded() {
    return GameEnded() != 0;
}

void MachinePresentPicture() {
    PresentMachinePicture();
}

FrameImage MachinePicture() {
    return StandingPicture();
}

uint64_t MachineFrameCount() {
    return MachineClock.frameCount;
}

uint64_t MachineProgramIdentity() {
    return MachineProgram.identity;
}

void MachineKeyEvent(uint8_t scanCode, bool pressed, bool extended) {
    KeyRingPush(scanCode, pressed, extended);
}

bool MachineKeyHeld(uint8_t scanCode, bool extended) {
    const int key = (extended ? 128 : 0) + (scanCode & 0x7F);
    return ((Keys.down[key >> 3] >> (key & 7)) & 1) != 0;
}

void MachineReleaseKeys() {
    KeyRingReleaseDown();
}

bool MachineUseGamePack(const uint8_t* bytes, uint64_t length) {
    return GamePackOpen(bytes, length);
}

bool MachineGamePackInUse() {
    return GamePackPresent();
}

bool MachineGamePackFind(const char* name, const uint8_t** data, uint64_t* size) {
    return GamePackFind(name, data, size);
}

bool MachineFindGameFile(const char* name, std::string* path) {
    return FindFolderFile(HostGameFolder(), name, path);
}

void MachineCloseGameFiles() {
    DosCloseFiles();
}

bool MachineAmigaMusicLoaded() {
    return AmigaMusicLoaded();
}

bool MachineLoadAmigaDisk(const uint8_t* image, uint64_t size) {
    return AdfLoadMusic(image, size);
}

void MachineSetAmigaMusic(bool amiga) {
    SetMusicSource(amiga ? 1 : 0);
}

void MachineResumeAmigaSong() {
    ResumeAmigaSong();
}

void MachineStartAmigaSong(int song) {
    TfmxStartSong(song);
}

namespace {

// The machine's frame made small for a state: a whole number of pixels into one, averaged, to
// at most 160 pixels across.
constexpr int STATE_PICTURE_WIDTH = 160;

void MakeStatePicture(StatePicture& picture) {
    const FrameImage frame = StandingPicture();
    picture = StatePicture{};
    if (frame.pixels == nullptr || frame.width < 1 || frame.height < 1) {
        return;
    }
    int step = frame.width > STATE_PICTURE_WIDTH
                   ? (frame.width + STATE_PICTURE_WIDTH - 1) / STATE_PICTURE_WIDTH
                   : 1;
    picture.width = frame.width / step;
    picture.height = frame.height / step;
    if (picture.width < 1 || picture.height < 1 || picture.height > STATE_PICTURE_MOST_HEIGHT) {
        picture = StatePicture{};
        return;
    }
    picture.pixels.resize(static_cast<size_t>(picture.width) * picture.height);
    for (int y = 0; y < picture.height; y++) {
        for (int x = 0; x < picture.width; x++) {
            uint32_t sums[3] = {};
            for (int dy = 0; dy < step; dy++) {
                const uint32_t* row = frame.pixels + static_cast<size_t>(y * step + dy) *
                                                         static_cast<size_t>(frame.width);
                for (int dx = 0; dx < step; dx++) {
                    uint32_t pixel = row[x * step + dx];
                    sums[0] += pixel >> 16 & 0xFF;
                    sums[1] += pixel >> 8 & 0xFF;
                    sums[2] += pixel & 0xFF;
                }
            }
            uint32_t count = static_cast<uint32_t>(step * step);
            picture.pixels[static_cast<size_t>(y) * picture.width + x] =
                sums[0] / count << 16 | sums[1] / count << 8 | sums[2] / count;
        }
    }
}

} // namespace

void MachineSaveState(uint64_t frame, int64_t timeMade, std::vector<uint8_t>& file,
                      uint64_t playSeconds) {
    StatePicture picture;
    MakeStatePicture(picture);
    StateFileEncode(frame, timeMade, file, &picture, playSeconds);
}

bool MachineReadStateSummary(const uint8_t* bytes, size_t size, MachineStateSummary& summary,
                             std::string& error) {
    StateFileInfo info;
    summary = MachineStateSummary{};
    if (!StateFileReadInfo(bytes, size, info, error)) {
        return false;
    }
    summary.timeMade = info.timeMade;
    summary.playSeconds = info.playSeconds;
    summary.programIdentity = info.programIdentity;
    StatePicture picture;
    if (StateFileReadPicture(bytes, size, picture)) {
        summary.pictureWidth = picture.width;
        summary.pictureHeight = picture.height;
        summary.picture = std::move(picture.pixels);
    }
    return true;
}

bool MachineReadStateTime(const uint8_t* bytes, size_t size, int64_t* timeMade,
                          std::string& error) {
    StateFileInfo info;
    if (!StateFileReadInfo(bytes, size, info, error)) {
        return false;
    }
    *timeMade = info.timeMade;
    return true;
}

bool MachinePrepareState(const uint8_t* bytes, size_t size, uint64_t* frame, std::string& error) {
    StateFileInfo info;
    if (!StateFileDecode(bytes, size, preparedState, info, error)) {
        return false;
    }
    *frame = info.frame;
    return true;
}

bool MachinePreparedStateWantsAmigaMusic() {
    return MachineStateWantsAmigaMusic(preparedState);
}

void MachineApplyPreparedState() {
    MachineStateApply(preparedState);
}

void MachineRewindStart() {
    RewindReset(REWIND_DEFAULT_LIMIT_BYTES);
}

void MachineRewindAfterFrame(uint64_t frame) {
    if (RewindSnapshotDue(frame)) {
        RewindTake(frame);
    }
}

int MachineRewindStep() {
    std::vector<uint8_t> image;
    uint64_t frame = 0;
    if (!RewindTakeBack(image, &frame)) {
        return 0;
    }
    MachineStatePrepared prepared;
    std::string error;
    if (!MachineStatePrepare(std::move(image), prepared, error)) {
        RewindReset(Rewind.limitBytes);
        return -1;
    }
    MachineStateApply(prepared);
    return 1;
}

bool MachineRewindBefore(uint64_t frame, uint64_t milliseconds, uint64_t* landed,
                         std::string& error) {
    uint64_t back = milliseconds * FRAME_RATE_MILLIHZ / 1000000;
    uint64_t target = frame > back ? frame - back : 0;
    std::vector<uint8_t> image;
    uint64_t snapshotFrame = 0;
    if (!RewindTakeBackTo(target, image, &snapshotFrame)) {
        return false;
    }
    MachineStatePrepared prepared;
    if (!MachineStatePrepare(std::move(image), prepared, error)) {
        return false;
    }
    MachineStateApply(prepared);
    *landed = snapshotFrame;
    return true;
}

uint64_t MachineRewindSnapshotsPerSecond() {
    return REWIND_SNAPSHOTS_PER_SECOND;
}

void MachineCountInstructions() {
    SliceRunner = CountingSlice;
    if (BlockHook != nullptr) {
        counting.machineBlockHook = BlockHook;
        BlockHook = CountingBlocks;
    }
}

MachineCounts MachineCountsNow() {
    MachineCounts counts;
    counts.cycles = Cpu.cycles;
    counts.idleCycles = counting.idleCycles;
    counts.skippedCycles = MachineClock.skippedCycles;
    counts.blockInstructions = counting.blockInstructions;
    return counts;
}

double MachineSecondsOfCycles(uint64_t cycles) {
    return static_cast<double>(cycles) / CPU_CYCLES_PER_SECOND;
}
