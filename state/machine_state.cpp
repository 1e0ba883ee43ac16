#include "state/machine_state.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <type_traits>

#include "amiga/tfmx.h"
#include "core/host_calls.h"
#include "cpu/cpu.h"
#include "devices/dma.h"
#include "devices/keyboard.h"
#include "devices/pic.h"
#include "devices/pit.h"
#include "devices/vga.h"
#include "dos/dos_common.h"
#include "game_hooks/sound_hooks.h"
#include "machine/frame_step.h"
#include "machine/machine_start.h"
#include "sound/audio_mixer.h"
#include "sound/opl2.h"
#include "sound/sound_blaster.h"
#include "state/state_fields.h"
#include "translated/block_runtime.h"

const char* const MACHINE_STATE_OTHER_VERSION =
    "That save state was made by another version of ZUB64 and cannot be loaded.";

namespace {

constexpr uint32_t RECORD_HEAD_BYTES = 12; // tag, version, length

// The records' sizes, so that a record that changes stops the build here: name its new field in
// its fields function (a number of its own, a default for the states without it) and give its
// new size here. The states saved before still load: a file holds fields, and format 1 is read
// through its own table (state_format1.cpp); the bytes in memory are this program's alone.
static_assert(sizeof(CpuState) == 56);
static_assert(sizeof(VgaState) == 263072);
static_assert(sizeof(PitState) == 88);
static_assert(sizeof(SpeakerState) == 8);
static_assert(sizeof(PicState) == 8);
static_assert(sizeof(KeyRing) == 104);
static_assert(sizeof(KeyboardController) == 16);
static_assert(sizeof(DmaChannel) == 12);
static_assert(sizeof(SbDsp) == 80);
static_assert(sizeof(OplChip) == 696);
static_assert(sizeof(oplSamplesOwed) == 4);
static_assert(sizeof(AudioMixer) == 8240 && offsetof(AudioMixer, staged) == 44);
static_assert(sizeof(MixerFilters) == 1056 && offsetof(MixerFilters, limiterPeak) == 1048);
static_assert(sizeof(TfmxPlayer) == 728);
static_assert(sizeof(SoundHookState) == 16);
static_assert(sizeof(DosArena) == 136);
static_assert(sizeof(DosCommonState) == 4);
static_assert(sizeof(DosTextState) == 256);
static_assert(sizeof(MachineClockState) == 88);
static_assert(sizeof(DosFile) == 360);

constexpr uint32_t Tag(const char (&text)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24;
}

template <typename T> T Read(const uint8_t* in) {
    static_assert(std::is_trivially_copyable_v<T>);
    T value;
    std::memcpy(&value, in, sizeof value);
    return value;
}

// --- Records kept as their bytes -----------------------------------------------------------

template <auto* RECORD> void SaveBytes(uint8_t* out) {
    std::memcpy(out, RECORD, sizeof *RECORD);
}

template <auto* RECORD> void LoadBytes(const uint8_t* in) {
    std::memcpy(static_cast<void*>(RECORD), in, sizeof *RECORD);
}

bool AnyBytes(const uint8_t*) {
    return true;
}

// A record judged by its device's own rule.
template <typename T, bool (*VALID)(const T&)> bool Judged(const uint8_t* in) {
    return VALID(Read<T>(in));
}

bool CheckVga(const uint8_t* in) {
    // The card's record is too large for the stack, and a load or a rewind step should not
    // have to map fresh memory for it: one copy, made at the first check, serves every check
    // on the machine's thread (on the heap, where it takes no room in the program's file).
    static const std::unique_ptr<VgaState> checked = std::make_unique<VgaState>();
    std::memcpy(static_cast<void*>(checked.get()), in, sizeof *checked);
    return VgaStateValid(*checked);
}

void LoadVga(const uint8_t* in) {
    LoadBytes<&Vga>(in);
    Vga.pictureChanged = 1; // the renderer's picture is of the machine that was replaced
}

void LoadOpl(const uint8_t* in) {
    LoadBytes<&Opl>(in);
    OplRecompute();
}

bool CheckOplSamplesOwed(const uint8_t* in) {
    return OplSamplesOwedValid(Read<uint32_t>(in));
}

// --- The mixer: its timeline and filters, not the frames on their way to the host ---------

// The slot after the FM samples held the music heard, which is the host's choice: it is written
// as zero and never read, so that the record keeps its layout and the states saved with the
// choice in it load as they did.
struct SavedMixer {
    uint64_t sampleIndex = 0;
    uint64_t oplNext = 0;
    uint64_t oplLast = 0;
    int32_t oplPrev = 0;
    int32_t oplCur = 0;
    int32_t unused = 0;
    float dcPrevIn = 0;
    float dcState = 0;
    float lpState = 0;
};
static_assert(sizeof(SavedMixer) == 48);

void SaveMixer(uint8_t* out) {
    SavedMixer saved;
    saved.sampleIndex = Mixer.sampleIndex;
    saved.oplNext = Mixer.oplNext;
    saved.oplLast = Mixer.oplLast;
    saved.oplPrev = Mixer.oplPrev;
    saved.oplCur = Mixer.oplCur;
    saved.dcPrevIn = Mixer.dcPrevIn;
    saved.dcState = Mixer.dcState;
    saved.lpState = Mixer.lpState;
    std::memcpy(out, &saved, sizeof saved);
}

// The saved timeline and filters into mixer, whose staging frames it leaves alone.
void FromSavedMixer(const uint8_t* in, AudioMixer& mixer) {
    auto saved = Read<SavedMixer>(in);
    mixer.sampleIndex = saved.sampleIndex;
    mixer.oplNext = saved.oplNext;
    mixer.oplLast = saved.oplLast;
    mixer.oplPrev = saved.oplPrev;
    mixer.oplCur = saved.oplCur;
    mixer.dcPrevIn = saved.dcPrevIn;
    mixer.dcState = saved.dcState;
    mixer.lpState = saved.lpState;
}

bool CheckMixer(const uint8_t* in) {
    AudioMixer mixer;
    FromSavedMixer(in, mixer);
    return MixerStateValid(mixer);
}

void LoadMixer(const uint8_t* in) {
    FromSavedMixer(in, Mixer);
    Mixer.staged = 0;
}

// --- The Amiga player: its state, with the music it plays named by digest ------------------

void SaveTfmx(uint8_t* out) {
    TfmxPlayer player = Tfmx;
    player.module = nullptr;
    player.samples = nullptr;
    std::memcpy(out, &player, sizeof player);
}

void LoadTfmx(const uint8_t* in) {
    auto saved = Read<TfmxPlayer>(in);
    // Only the same music can go on where it was; any other player starts from silence.
    if (!saved.initialised || Tfmx.module == nullptr || saved.musicDigest != Tfmx.musicDigest ||
        saved.moduleSize != Tfmx.moduleSize || saved.samplesSize != Tfmx.samplesSize) {
        TfmxResetPlayer();
        return;
    }
    saved.module = Tfmx.module;
    saved.samples = Tfmx.samples;
    std::memcpy(static_cast<void*>(&Tfmx), &saved, sizeof saved);
}

// --- Records behind a slot that held a log switch --------------------------------------------

// The switch is the process's: the slot is written as zero and never read, so that the record
// keeps its layout and the states saved with the switch in it load as they did.
template <typename T> struct BehindSlot {
    int32_t unused = 0;
    T record;
};
static_assert(sizeof(BehindSlot<SoundHookState>) == 20 &&
              offsetof(BehindSlot<SoundHookState>, record) == 4);
static_assert(sizeof(BehindSlot<DosCommonState>) == 8 &&
              offsetof(BehindSlot<DosCommonState>, record) == 4);

template <auto* RECORD> using BehindSlotOf = BehindSlot<std::remove_reference_t<decltype(*RECORD)>>;

template <auto* RECORD> void SaveBehindSlot(uint8_t* out) {
    BehindSlotOf<RECORD> saved;
    saved.record = *RECORD;
    std::memcpy(out, &saved, sizeof saved);
}

template <auto* RECORD> void LoadBehindSlot(const uint8_t* in) {
    *RECORD = Read<BehindSlotOf<RECORD>>(in).record;
}

template <typename T, bool (*VALID)(const T&)> bool JudgedBehindSlot(const uint8_t* in) {
    return VALID(Read<BehindSlot<T>>(in).record);
}

void LoadClock(const uint8_t* in) {
    LoadBytes<&MachineClock>(in);
    // Real time starts again from now, at the frame the state was made at.
    MachineClock.paceBaseMicros = HostNowMicroseconds();
    MachineClock.paceBasePit = FrameStartPit(MachineClock.frameCount);
}

// --- Open DOS files: where they are, not what the host handed out for them ---------------------

struct SavedDosFile {
    uint8_t inUse = 0;
    uint8_t folder = 0;
    uint8_t writable = 0;
    uint8_t reserved[5] = {};
    uint64_t position = 0;
    char name[DOS_NAME_BYTES] = {};
};
static_assert(sizeof(SavedDosFile) == 144);

void SaveDosFiles(uint8_t* out) {
    for (int i = 0; i < DOS_FILE_SLOTS; i++) {
        const DosFile& file = DosFiles.slots[i];
        SavedDosFile saved;
        saved.inUse = file.hostFile != nullptr || file.packData != nullptr;
        if (saved.inUse) {
            saved.folder = file.folder;
            saved.writable = file.writable;
            saved.position = DosFilePosition(file);
            std::memcpy(saved.name, file.name, sizeof saved.name);
        }
        std::memcpy(out + i * sizeof saved, &saved, sizeof saved);
    }
}

bool CheckDosFiles(const uint8_t* in) {
    for (int i = 0; i < DOS_FILE_SLOTS; i++) {
        auto saved = Read<SavedDosFile>(in + i * sizeof(SavedDosFile));
        if (saved.inUse > 1 ||
            (saved.inUse && (saved.folder == DOS_FOLDER_NONE || saved.folder > DOS_FOLDER_PACK ||
                             saved.writable > 1 || saved.name[0] == '\0' ||
                             std::memchr(saved.name, 0, DOS_NAME_BYTES) == nullptr))) {
            return false;
        }
    }
    return true;
}

// The files themselves are opened by MachineStatePrepare and handed over by the apply.
void LoadNothing(const uint8_t*) {}

// --- The translated code: tables of the program, made again; only the check's progress ------

struct SavedBlockRuntime {
    uint32_t checkDone = 0;
};

void SaveBlockRuntime(uint8_t* out) {
    SavedBlockRuntime saved;
    saved.checkDone = BlockRuntime.checkDone != 0;
    std::memcpy(out, &saved, sizeof saved);
}

bool CheckBlockRuntime(const uint8_t* in) {
    return Read<SavedBlockRuntime>(in).checkDone <= 1;
}

void LoadBlockRuntime(const uint8_t* in) {
    if (Read<SavedBlockRuntime>(in).checkDone) {
        BlockRuntimeResumeChecked();
    }
}

// --- Fields of the records in a state file ------------------------------------------------

// A record saved as its bytes, named field by field by its device's function. The copy it works
// on is on the heap (the card's record is too large for the stack), made once and reused.
template <typename T, void (*FIELDS)(StateFields&, T&)>
void FieldsOf(StateFields& fields, uint8_t* bytes) {
    static const std::unique_ptr<T> record = std::make_unique<T>();
    std::memcpy(static_cast<void*>(record.get()), bytes, sizeof(T));
    FIELDS(fields, *record);
    std::memcpy(bytes, record.get(), sizeof(T));
}

// The same behind the slot that held a switch of the process, which is no field.
template <typename T, void (*FIELDS)(StateFields&, T&)>
void FieldsBehindSlot(StateFields& fields, uint8_t* bytes) {
    FieldsOf<T, FIELDS>(fields, bytes + offsetof(BehindSlot<T>, record));
}

// Field numbers are never used again for another field (state_fields.h).
void CpuStateFields(StateFields& fields, CpuState& cpu) {
    fields.Field(1, cpu.AX);
    fields.Field(2, cpu.CX);
    fields.Field(3, cpu.DX);
    fields.Field(4, cpu.BX);
    fields.Field(5, cpu.SP);
    fields.Field(6, cpu.BP);
    fields.Field(7, cpu.SI);
    fields.Field(8, cpu.DI);
    fields.Field(9, cpu.ES);
    fields.Field(10, cpu.CS);
    fields.Field(11, cpu.SS);
    fields.Field(12, cpu.DS);
    fields.Field(13, cpu.IP);
    fields.Field(14, cpu.FLAGS, uint16_t{0x0002});
    fields.Field(15, cpu.cycles);
    fields.Field(16, cpu.halted);
    fields.Field(17, cpu.stopRequested);
    fields.Field(18, cpu.irqCheck);
    fields.Field(19, cpu.startCS);
    fields.Field(20, cpu.startIP);
}

void GuestMemoryFields(StateFields& fields, uint8_t* bytes) {
    fields.Bytes(1, bytes, GUEST_MEMORY_BYTES);
}

template <typename T> void OneNumberFields(StateFields& fields, uint8_t* bytes) {
    T value;
    std::memcpy(&value, bytes, sizeof value);
    fields.Field(1, value);
    std::memcpy(bytes, &value, sizeof value);
}

void MixerFields(StateFields& fields, uint8_t* bytes) {
    AudioMixer mixer;
    FromSavedMixer(bytes, mixer);
    MixerStateFields(fields, mixer);
    SavedMixer saved;
    saved.sampleIndex = mixer.sampleIndex;
    saved.oplNext = mixer.oplNext;
    saved.oplLast = mixer.oplLast;
    saved.oplPrev = mixer.oplPrev;
    saved.oplCur = mixer.oplCur;
    saved.dcPrevIn = mixer.dcPrevIn;
    saved.dcState = mixer.dcState;
    saved.lpState = mixer.lpState;
    std::memcpy(bytes, &saved, sizeof saved);
}

void DosFilesFields(StateFields& fields, uint8_t* bytes) {
    // File f: fields 100h x (f + 1) + 1 on.
    for (int i = 0; i < DOS_FILE_SLOTS; i++) {
        auto saved = Read<SavedDosFile>(bytes + i * sizeof(SavedDosFile));
        const int base = 0x100 * (i + 1);
        fields.Field(base + 1, saved.inUse);
        fields.Field(base + 2, saved.folder);
        fields.Field(base + 3, saved.writable);
        fields.Field(base + 4, saved.position);
        fields.Field(base + 5, saved.name);
        std::memcpy(bytes + i * sizeof saved, &saved, sizeof saved);
    }
}

void BlockRuntimeFields(StateFields& fields, uint8_t* bytes) {
    OneNumberFields<uint32_t>(fields, bytes);
}

template <auto* RECORD>
constexpr MachineRecord BehindASlot(const char* name, uint32_t tag, uint32_t version,
                                    bool (*check)(const uint8_t*),
                                    void (*fields)(StateFields&, uint8_t*)) {
    return {name,
            tag,
            version,
            static_cast<uint32_t>(sizeof(BehindSlotOf<RECORD>)),
            SaveBehindSlot<RECORD>,
            check,
            LoadBehindSlot<RECORD>,
            fields};
}

template <auto* RECORD>
constexpr MachineRecord Plain(const char* name, uint32_t tag, uint32_t version,
                              void (*fields)(StateFields&, uint8_t*), bool (*check)(const uint8_t*),
                              void (*load)(const uint8_t*) = LoadBytes<RECORD>) {
    return {name,  tag,  version, static_cast<uint32_t>(sizeof *RECORD), SaveBytes<RECORD>,
            check, load, fields};
}

template <typename T, void (*FIELDS)(StateFields&, T&)>
constexpr auto* Fields = FieldsOf<T, FIELDS>;

// Adding a record: a tag of its own, its save, check and load, and a function naming its fields
// (with a default for each, which a state saved before the record existed loads with).
const MachineRecord RECORDS[] = {
    Plain<&Cpu>("Cpu", Tag("CPU_"), 1, Fields<CpuState, CpuStateFields>, AnyBytes),
    {"GuestMemory", Tag("MEM_"), 1, GUEST_MEMORY_BYTES,
     [](uint8_t* out) { std::memcpy(out, GuestMemory, GUEST_MEMORY_BYTES); }, AnyBytes,
     [](const uint8_t* in) { std::memcpy(GuestMemory, in, GUEST_MEMORY_BYTES); },
     GuestMemoryFields},
    Plain<&Vga>("Vga", Tag("VGA_"), 1, Fields<VgaState, VgaStateFields>, CheckVga, LoadVga),
    Plain<&Pit>("Pit", Tag("PIT_"), 1, Fields<PitState, PitStateFields>, AnyBytes),
    Plain<&Speaker>("Speaker", Tag("SPKR"), 1, Fields<SpeakerState, SpeakerStateFields>, AnyBytes),
    Plain<&Pic>("Pic", Tag("PIC_"), 1, Fields<PicState, PicStateFields>,
                Judged<PicState, PicStateValid>),
    Plain<&Keys>("Keys", Tag("KEYS"), 1, Fields<KeyRing, KeyRingStateFields>,
                 Judged<KeyRing, KeyRingStateValid>),
    Plain<&Keyboard>("Keyboard", Tag("KBC_"), 1, Fields<KeyboardController, KeyboardStateFields>,
                     AnyBytes),
    Plain<&Dma>("Dma", Tag("DMA_"), 1, Fields<DmaChannel, DmaStateFields>, AnyBytes),
    Plain<&Sb>("Sb", Tag("SB__"), 1, Fields<SbDsp, SbStateFields>, Judged<SbDsp, SbStateValid>),
    Plain<&Opl>("Opl", Tag("OPL_"), 1, Fields<OplChip, OplStateFields>,
                Judged<OplChip, OplStateValid>, LoadOpl),
    Plain<&oplAddress>("oplAddress", Tag("OPLA"), 1, OneNumberFields<uint8_t>, AnyBytes),
    Plain<&oplSamplesOwed>("oplSamplesOwed", Tag("OPLO"), 1, OneNumberFields<uint32_t>,
                           CheckOplSamplesOwed),
    {"Mixer", Tag("MIX_"), 1, static_cast<uint32_t>(sizeof(SavedMixer)), SaveMixer, CheckMixer,
     LoadMixer, MixerFields},
    Plain<&MixerFilter>("MixerFilter", Tag("MIXF"), 1,
                        Fields<MixerFilters, MixerFiltersStateFields>,
                        Judged<MixerFilters, MixerFiltersStateValid>),
    {"Tfmx", Tag("TFMX"), 1, static_cast<uint32_t>(sizeof(TfmxPlayer)), SaveTfmx,
     Judged<TfmxPlayer, TfmxStateValid>, LoadTfmx, Fields<TfmxPlayer, TfmxStateFields>},
    BehindASlot<&SoundHooks>("SoundHooks", Tag("SNDH"), 1,
                             JudgedBehindSlot<SoundHookState, SoundHooksStateValid>,
                             FieldsBehindSlot<SoundHookState, SoundHooksStateFields>),
    {"DosFiles", Tag("DOSF"), 1, static_cast<uint32_t>(sizeof(SavedDosFile) * DOS_FILE_SLOTS),
     SaveDosFiles, CheckDosFiles, LoadNothing, DosFilesFields},
    Plain<&DosMemory>("DosMemory", Tag("DOSM"), 1, Fields<DosArena, DosMemoryStateFields>,
                      Judged<DosArena, DosMemoryStateValid>),
    BehindASlot<&DosCommon>("DosCommon", Tag("DOSC"), 1, AnyBytes,
                            FieldsBehindSlot<DosCommonState, DosCommonStateFields>),
    Plain<&DosText>("DosText", Tag("DOST"), 1, Fields<DosTextState, DosTextStateFields>,
                    Judged<DosTextState, DosTextStateValid>),
    Plain<&MachineClock>("MachineClock", Tag("CLK_"), 1,
                         Fields<MachineClockState, MachineClockStateFields>, AnyBytes, LoadClock),
    {"BlockRuntime", Tag("BLKR"), 1, static_cast<uint32_t>(sizeof(SavedBlockRuntime)),
     SaveBlockRuntime, CheckBlockRuntime, LoadBlockRuntime, BlockRuntimeFields},
};

constexpr int RECORD_COUNT = static_cast<int>(sizeof RECORDS / sizeof RECORDS[0]);

// A record's bytes in an image whose record heads have been checked.
const uint8_t* RecordIn(const std::vector<uint8_t>& image, uint32_t tag) {
    const uint8_t* at = image.data();
    for (const MachineRecord& record : RECORDS) {
        if (record.tag == tag) {
            break;
        }
        at += RECORD_HEAD_BYTES + record.bytes;
    }
    return at + RECORD_HEAD_BYTES;
}

// Ten years of play; frame numbers beyond it are damage (and would overflow the frame times).
constexpr uint64_t MOST_FRAMES = 10ull * 365 * 24 * 3600 * FRAME_RATE_MILLIHZ / 1000;
// How far apart the mixer's next frame and the processor's time may be, in PIT ticks: a state
// is made between frames, with the sound made up to the processor's time.
constexpr uint64_t MIXER_SLACK_TICKS = 64;

uint64_t Distance(uint64_t a, uint64_t b) {
    return a > b ? a - b : b - a;
}

// Times in different records agree as they do between two frames: the processor's time lies
// in the frame the clock is at, and the mixer, its FM samples and a running Sound Blaster block
// are where that time puts them. Times far apart would have the machine or the mixer work
// through all of the time between them before the game went on.
int TimesAgree(const std::vector<uint8_t>& image) {
    auto cpu = Read<CpuState>(RecordIn(image, Tag("CPU_")));
    auto clock = Read<MachineClockState>(RecordIn(image, Tag("CLK_")));
    if (clock.frameCount > MOST_FRAMES) {
        return 0;
    }
    uint64_t now = PitAtCycles(cpu.cycles);
    if (now < FrameStartPit(clock.frameCount) || now >= FrameStartPit(clock.frameCount + 1)) {
        return 0;
    }
    // The mixer's record is only the start of AudioMixer.
    const uint8_t* mixer = RecordIn(image, Tag("MIX_"));
    auto sampleIndex = Read<uint64_t>(mixer + offsetof(AudioMixer, sampleIndex));
    auto oplNext = Read<uint64_t>(mixer + offsetof(AudioMixer, oplNext));
    if (sampleIndex > now ||
        Distance(AudioFrameTime(sampleIndex), now) > FrameStartPit(1) + MIXER_SLACK_TICKS ||
        Distance(oplNext, AudioFrameTime(sampleIndex)) > MIXER_SLACK_TICKS) {
        return 0;
    }
    // The sources' level changes are placed up to the processor's time, at most.
    auto filters = Read<MixerFilters>(RecordIn(image, Tag("MIXF")));
    if (filters.stepsFrom > now + 1 ||
        Distance(filters.stepsFrom, AudioFrameTime(sampleIndex)) > MIXER_SLACK_TICKS) {
        return 0;
    }
    auto sb = Read<SbDsp>(RecordIn(image, Tag("SB__")));
    if (sb.transferActive && (sb.blockEnd < now || sb.blockStart > now)) {
        return 0;
    }
    auto owed = Read<uint32_t>(RecordIn(image, Tag("OPLO")));
    // Samples are owed only by a silent chip, which stays silent until a register write.
    return owed == 0 || OplChipSilent(Read<OplChip>(RecordIn(image, Tag("OPL_"))));
}

void Put32(uint8_t* out, uint32_t value) {
    std::memcpy(out, &value, sizeof value);
}

// Opens again the files a saved DosFiles record names; 0 with the user's message when one of
// them is gone.
int ReopenDosFiles(const uint8_t* in, MachineStatePrepared& prepared, std::string& error) {
    for (int i = 0; i < DOS_FILE_SLOTS; i++) {
        auto saved = Read<SavedDosFile>(in + i * sizeof(SavedDosFile));
        DosFile& file = prepared.files[i];
        DosDropFile(file);
        if (!saved.inUse) {
            continue;
        }
        file.folder = saved.folder;
        file.writable = saved.writable;
        std::memcpy(file.name, saved.name, sizeof file.name);
        if (!DosReopenFile(file, saved.position, prepared.files, i)) {
            error = std::string("The game had the file ") + saved.name +
                    " open when the state was saved, and it cannot be opened again.";
            return 0;
        }
    }
    return 1;
}

} // namespace

const MachineRecord* MachineRecords(int* count) {
    *count = RECORD_COUNT;
    return RECORDS;
}

size_t MachineStateBytes() {
    size_t total = 0;
    for (const MachineRecord& record : RECORDS) {
        total += RECORD_HEAD_BYTES + record.bytes;
    }
    return total;
}

void MachineStateSave(std::vector<uint8_t>& image) {
    image.resize(MachineStateBytes());
    uint8_t* out = image.data();
    for (const MachineRecord& record : RECORDS) {
        Put32(out, record.tag);
        Put32(out + 4, record.version);
        Put32(out + 8, record.bytes);
        record.save(out + RECORD_HEAD_BYTES);
        out += RECORD_HEAD_BYTES + record.bytes;
    }
}

MachineStatePrepared::~MachineStatePrepared() {
    for (DosFile& file : files) {
        DosDropFile(file);
    }
}

int MachineStatePrepare(std::vector<uint8_t> image, MachineStatePrepared& prepared,
                        std::string& error) {
    prepared.ready = 0;
    // Kept whether it is taken or not, so that a caller may use its buffer again.
    prepared.image = std::move(image);
    if (prepared.image.size() != MachineStateBytes()) {
        error = MACHINE_STATE_OTHER_VERSION;
        return 0;
    }
    const uint8_t* at = prepared.image.data();
    for (const MachineRecord& record : RECORDS) {
        if (Read<uint32_t>(at) != record.tag || Read<uint32_t>(at + 4) != record.version ||
            Read<uint32_t>(at + 8) != record.bytes) {
            error = MACHINE_STATE_OTHER_VERSION;
            return 0;
        }
        if (!record.check(at + RECORD_HEAD_BYTES)) {
            error = std::string("That save state is damaged (its ") + record.name +
                    " record is not one the machine can run).";
            return 0;
        }
        at += RECORD_HEAD_BYTES + record.bytes;
    }
    if (!TimesAgree(prepared.image)) {
        error = "That save state is damaged (the times of its records do not agree).";
        return 0;
    }
    if (!ReopenDosFiles(RecordIn(prepared.image, Tag("DOSF")), prepared, error)) {
        return 0;
    }
    prepared.ready = 1;
    return 1;
}

int MachineStateWantsAmigaMusic(const MachineStatePrepared& prepared) {
    if (!prepared.ready) {
        return 0;
    }
    return Read<TfmxPlayer>(RecordIn(prepared.image, Tag("TFMX"))).initialised != 0;
}

void MachineStateApply(MachineStatePrepared& prepared) {
    if (!prepared.ready) {
        return;
    }
    // The restart's path: every device resets and lets go of what it held (open files, the
    // hooks, the block tables), so that nothing of the running game is left over.
    ResetMachineDevices();
    const uint8_t* at = prepared.image.data();
    for (const MachineRecord& record : RECORDS) {
        record.load(at + RECORD_HEAD_BYTES);
        at += RECORD_HEAD_BYTES + record.bytes;
    }
    for (int i = 0; i < DOS_FILE_SLOTS; i++) {
        DosFiles.slots[i] = prepared.files[i];
        prepared.files[i] = DosFile{};
    }
    prepared.ready = 0;
}

void MachineStateWriteFields(const std::vector<uint8_t>& image, std::vector<uint8_t>& out) {
    out.clear();
    out.reserve(image.size() + 16384);
    std::vector<uint8_t> bytes;
    size_t at = 0;
    for (const MachineRecord& record : RECORDS) {
        // The record's function reads from a copy: it hands back what it was given.
        bytes.assign(image.begin() + static_cast<long>(at + RECORD_HEAD_BYTES),
                     image.begin() + static_cast<long>(at + RECORD_HEAD_BYTES + record.bytes));
        size_t head = out.size();
        out.resize(head + 8);
        Put32(out.data() + head, record.tag);
        StateFields fields(out);
        record.fields(fields, bytes.data());
        Put32(out.data() + head + 4, static_cast<uint32_t>(out.size() - head - 8));
        at += RECORD_HEAD_BYTES + record.bytes;
    }
}

int MachineStateReadFields(const uint8_t* data, size_t size, std::vector<uint8_t>& image,
                           std::string& error) {
    // Every record head inside the records, so that a search never reads past them.
    for (size_t at = 0; at < size;) {
        if (size - at < 8 || Read<uint32_t>(data + at + 4) > size - at - 8) {
            error = "That save state is damaged (its records run past their end).";
            return 0;
        }
        at += 8 + Read<uint32_t>(data + at + 4);
    }
    image.assign(MachineStateBytes(), 0);
    uint8_t* out = image.data();
    for (const MachineRecord& record : RECORDS) {
        Put32(out, record.tag);
        Put32(out + 4, record.version);
        Put32(out + 8, record.bytes);
        const uint8_t* found = nullptr;
        uint32_t foundBytes = 0;
        for (size_t at = 0; at < size; at += 8 + Read<uint32_t>(data + at + 4)) {
            if (Read<uint32_t>(data + at) == record.tag) {
                found = data + at + 8;
                foundBytes = Read<uint32_t>(data + at + 4);
                break;
            }
        }
        StateFields fields(found, foundBytes);
        record.fields(fields, out + RECORD_HEAD_BYTES);
        if (!fields.Ok()) {
            error = std::string("That save state is damaged (its ") + record.name +
                    " record is not one the machine can run).";
            return 0;
        }
        if (found == nullptr && record.tag == Tag("MIXF")) {
            // A state saved before the mixer kept its filters: they start empty, their sources'
            // changes placed from the mixer's next frame on.
            MixerFilters filters;
            const uint64_t next = AudioFrameTime(
                Read<uint64_t>(RecordIn(image, Tag("MIX_")) + offsetof(AudioMixer, sampleIndex)));
            const uint64_t now = PitAtCycles(Read<CpuState>(RecordIn(image, Tag("CPU_"))).cycles);
            filters.stepsFrom = next < now + 1 ? next : now + 1;
            std::memcpy(out + RECORD_HEAD_BYTES, &filters, sizeof filters);
        }
        out += RECORD_HEAD_BYTES + record.bytes;
    }
    return 1;
}
