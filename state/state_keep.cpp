#include "state/state_keep.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

#include "amiga/tfmx.h"
#include "cpu/cpu.h"
#include "devices/dma.h"
#include "devices/keyboard.h"
#include "devices/pic.h"
#include "devices/pit.h"
#include "devices/vga.h"
#include "dos/dos_common.h"
#include "dos/dos_services.h"
#include "game_hooks/sound_hooks.h"
#include "machine/frame_step.h"
#include "sound/audio_mixer.h"
#include "sound/opl2.h"
#include "sound/sound_blaster.h"
#include "translated/block_runtime.h"

namespace {

// What the dispatcher changes while the game runs: whether the program check has run and what
// it decided, the lookup's last slot and the blocks parked at hooked addresses. The segment
// tables themselves change only at a machine start and while hooks are parked.
struct KeptBlockRuntime {
    int checkDone;
    int blocksEnabled;
    int lastSlot;
    int parkedCount;
    int hooksSeen;
    BlockParkedRow parked[HOOK_TABLE_ENTRIES];
};

void TakeBlockRuntime(uint8_t* out) {
    const BlockRuntimeState& rt = BlockRuntime;
    KeptBlockRuntime kept;
    kept.checkDone = rt.checkDone;
    kept.blocksEnabled = rt.blocksEnabled;
    kept.lastSlot = rt.lastSlot;
    kept.parkedCount = rt.parkedCount;
    kept.hooksSeen = rt.hooksSeen;
    std::memcpy(kept.parked, rt.parked, sizeof kept.parked);
    std::memcpy(out, &kept, sizeof kept);
}

void RestoreBlockRuntime(const uint8_t* in) {
    KeptBlockRuntime kept;
    std::memcpy(&kept, in, sizeof kept);
    BlockRuntimeState& rt = BlockRuntime;
    rt.checkDone = kept.checkDone;
    rt.blocksEnabled = kept.blocksEnabled;
    rt.lastSlot = kept.lastSlot;
    rt.parkedCount = kept.parkedCount;
    rt.hooksSeen = kept.hooksSeen;
    std::memcpy(rt.parked, kept.parked, sizeof rt.parked);
}

// Guest memory as far as the processor and the DOS services can write it: conventional memory
// and the high memory area. The VGA window of the array is never used (the card has its own
// memory) and the ROM is never written after the machine start.
constexpr uint32_t HIGH_MEMORY_BASE = 0x100000;
constexpr size_t WRITABLE_MEMORY_BYTES = VGA_WINDOW_BASE + (GUEST_MEMORY_BYTES - HIGH_MEMORY_BASE);

void TakeMemory(uint8_t* out) {
    std::memcpy(out, GuestMemory, VGA_WINDOW_BASE);
    std::memcpy(out + VGA_WINDOW_BASE, GuestMemory + HIGH_MEMORY_BASE,
                GUEST_MEMORY_BYTES - HIGH_MEMORY_BASE);
}

void RestoreMemory(const uint8_t* in) {
    std::memcpy(GuestMemory, in, VGA_WINDOW_BASE);
    std::memcpy(GuestMemory + HIGH_MEMORY_BASE, in + VGA_WINDOW_BASE,
                GUEST_MEMORY_BYTES - HIGH_MEMORY_BASE);
}

// A record kept as the bytes it lies in.
struct KeptRecord {
    const char* name; // as the inventory names it
    void* address;    // null for one with its own copies
    size_t bytes;
    void (*take)(uint8_t* out);
    void (*restore)(const uint8_t* in);
};

template <auto* RECORD> constexpr KeptRecord Raw(const char* name) {
    using T = std::remove_reference_t<decltype(*RECORD)>;
    static_assert(std::is_trivially_copyable_v<T>, "a record copied as its bytes");
    return {name, static_cast<void*>(RECORD), sizeof(T), nullptr, nullptr};
}

const KeptRecord KEPT[] = {
    Raw<&Cpu>("Cpu"),
    {"GuestMemory", nullptr, WRITABLE_MEMORY_BYTES, TakeMemory, RestoreMemory},
    Raw<&Vga>("Vga"),
    Raw<&Pit>("Pit"),
    Raw<&Speaker>("Speaker"),
    Raw<&Pic>("Pic"),
    Raw<&Keys>("Keys"),
    Raw<&Keyboard>("Keyboard"),
    Raw<&Dma>("Dma"),
    Raw<&Sb>("Sb"),
    Raw<&Opl>("Opl"),
    Raw<&oplAddress>("oplAddress"),
    Raw<&oplSamplesOwed>("oplSamplesOwed"),
    Raw<&Mixer>("Mixer"),
    Raw<&MixerFilter>("MixerFilter"),
    Raw<&Tfmx>("Tfmx"),
    Raw<&SoundHooks>("SoundHooks"),
    Raw<&DosFiles>("DosFiles"),
    Raw<&DosMemory>("DosMemory"),
    Raw<&DosCommon>("DosCommon"),
    Raw<&DosText>("DosText"),
    Raw<&MachineClock>("MachineClock"),
    {"BlockRuntime", nullptr, sizeof(KeptBlockRuntime), TakeBlockRuntime, RestoreBlockRuntime},
};

constexpr int KEPT_COUNT = static_cast<int>(sizeof KEPT / sizeof KEPT[0]);

size_t KeptTotal() {
    size_t total = 0;
    for (const KeptRecord& record : KEPT) {
        total += record.bytes;
    }
    return total;
}

// Allocated at the first keep, reused by every later one.
std::unique_ptr<uint8_t[]> keep;

} // namespace

bool StateKeepPossible() {
    return BlockRuntime.checkDone != 0;
}

void StateKeepTake() {
    if (!keep) {
        keep = std::make_unique<uint8_t[]>(KeptTotal());
    }
    uint8_t* out = keep.get();
    for (const KeptRecord& record : KEPT) {
        if (record.address != nullptr) {
            std::memcpy(out, record.address, record.bytes);
        } else {
            record.take(out);
        }
        out += record.bytes;
    }
}

void StateKeepRestore() {
    if (!keep) {
        return;
    }
    const uint8_t* in = keep.get();
    for (const KeptRecord& record : KEPT) {
        if (record.address != nullptr) {
            std::memcpy(record.address, in, record.bytes);
        } else {
            record.restore(in);
        }
        in += record.bytes;
    }
    // The chip's per-slot setup follows from its registers, which are back as they were.
    OplRecompute();
}

size_t StateKeepBytes() {
    return KeptTotal();
}

const char* const* StateKeepRecordNames(int* count) {
    static const char* names[KEPT_COUNT] = {};
    for (int i = 0; i < KEPT_COUNT; i++) {
        names[i] = KEPT[i].name;
    }
    *count = KEPT_COUNT;
    return names;
}
