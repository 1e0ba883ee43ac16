// The rewind history: snapshots of the machine taken a quarter second apart (of machine time),
// each kept as its difference from the one before it, compressed, under a ceiling of memory that
// the oldest make room under.
//
// A snapshot is the machine's records (machine_state.h). The newest one is also kept whole, and
// a difference is the exclusive-or of two snapshots in the 256-byte chunks where they differ:
// one step back undoes one difference on the whole copy, so every step costs the same however
// far back the history goes, and the oldest differences can be dropped without touching the
// others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

constexpr size_t REWIND_CHUNK_BYTES = 256;
constexpr size_t REWIND_DEFAULT_LIMIT_BYTES = 64u << 20;
constexpr uint64_t REWIND_SNAPSHOTS_PER_SECOND = 4;

struct RewindSnapshot {
    uint64_t frame = 0;          // the host's frame number at the end of which it was taken
    std::vector<uint8_t> change; // from the snapshot before: compressed chunks; empty for the first
};

struct RewindHistory {
    std::deque<RewindSnapshot> snapshots; // oldest first
    std::vector<uint8_t> newest;          // the newest snapshot's records, whole
    size_t changeBytes = 0;               // bytes held by the differences
    size_t limitBytes = REWIND_DEFAULT_LIMIT_BYTES;
};

extern RewindHistory Rewind;

// Empties the history (a machine start, a loaded state) and sets its ceiling: the differences
// and the whole newest snapshot together stay below limitBytes.
void RewindReset(size_t limitBytes);
// Whether a snapshot falls at the end of frame `frame`: one every quarter second of frames.
int RewindSnapshotDue(uint64_t frame);
// Takes a snapshot of the running machine, between frames.
void RewindTake(uint64_t frame);
// Removes the newest snapshot from the history and hands its records over (for
// MachineStatePrepare) with its frame. 0 when the history is empty.
int RewindTakeBack(std::vector<uint8_t>& image, uint64_t* frame);
// Takes snapshots back until the newest one at or before frame `target` (or the oldest there
// is) and hands that one over as RewindTakeBack does. 0 when the history is empty.
int RewindTakeBackTo(uint64_t target, std::vector<uint8_t>& image, uint64_t* frame);
// Seconds of machine time the history reaches back.
double RewindSeconds();
// Bytes the history holds: the differences and the whole newest snapshot.
size_t RewindBytes();
