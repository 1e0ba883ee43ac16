#include "state/rewind.h"

#include <zlib.h>

#include <cstring>

#include "machine/frame_step.h"
#include "state/machine_state.h"

RewindHistory Rewind;

namespace {

constexpr size_t CHANGE_HEAD_BYTES = 4; // the uncompressed length
constexpr size_t CHUNK_INDEX_BYTES = 4;

// Reused from one snapshot to the next, so that taking one allocates only what it keeps.
std::vector<uint8_t> taken;
std::vector<uint8_t> changed;

size_t ChunkLength(size_t size, size_t chunk) {
    size_t at = chunk * REWIND_CHUNK_BYTES;
    return size - at < REWIND_CHUNK_BYTES ? size - at : REWIND_CHUNK_BYTES;
}

// The chunks where two snapshots of one size differ, each as its index and the exclusive-or
// of the two.
void CollectChanges(const std::vector<uint8_t>& older, const std::vector<uint8_t>& newer) {
    changed.clear();
    size_t chunks = (newer.size() + REWIND_CHUNK_BYTES - 1) / REWIND_CHUNK_BYTES;
    for (size_t c = 0; c < chunks; c++) {
        size_t at = c * REWIND_CHUNK_BYTES;
        size_t length = ChunkLength(newer.size(), c);
        if (std::memcmp(older.data() + at, newer.data() + at, length) == 0) {
            continue;
        }
        size_t out = changed.size();
        changed.resize(out + CHUNK_INDEX_BYTES + length);
        uint32_t index = static_cast<uint32_t>(c);
        std::memcpy(changed.data() + out, &index, CHUNK_INDEX_BYTES);
        uint8_t* x = changed.data() + out + CHUNK_INDEX_BYTES;
        for (size_t i = 0; i < length; i++) {
            x[i] = older[at + i] ^ newer[at + i];
        }
    }
}

std::vector<uint8_t> Compress(const std::vector<uint8_t>& raw) {
    uLongf bytes = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> out(CHANGE_HEAD_BYTES + bytes);
    uint32_t rawBytes = static_cast<uint32_t>(raw.size());
    std::memcpy(out.data(), &rawBytes, CHANGE_HEAD_BYTES);
    compress2(out.data() + CHANGE_HEAD_BYTES, &bytes, raw.data(), static_cast<uLong>(raw.size()),
              Z_BEST_SPEED);
    out.resize(CHANGE_HEAD_BYTES + bytes);
    out.shrink_to_fit();
    return out;
}

// Undoes a change on image: the newer snapshot becomes the older one.
void Undo(const std::vector<uint8_t>& change, std::vector<uint8_t>& image) {
    uint32_t rawBytes = 0;
    std::memcpy(&rawBytes, change.data(), CHANGE_HEAD_BYTES);
    changed.resize(rawBytes);
    uLongf produced = rawBytes;
    uncompress(changed.data(), &produced, change.data() + CHANGE_HEAD_BYTES,
               static_cast<uLong>(change.size() - CHANGE_HEAD_BYTES));
    size_t at = 0;
    while (at + CHUNK_INDEX_BYTES <= produced) {
        uint32_t chunk = 0;
        std::memcpy(&chunk, changed.data() + at, CHUNK_INDEX_BYTES);
        at += CHUNK_INDEX_BYTES;
        size_t length = ChunkLength(image.size(), chunk);
        uint8_t* target = image.data() + static_cast<size_t>(chunk) * REWIND_CHUNK_BYTES;
        for (size_t i = 0; i < length; i++) {
            target[i] ^= changed[at + i];
        }
        at += length;
    }
}

// The oldest snapshots go until the history fits its ceiling again; the newest always stays.
void DropOldest() {
    RewindHistory& h = Rewind;
    while (h.snapshots.size() > 1 && h.changeBytes + h.newest.size() > h.limitBytes) {
        h.snapshots.pop_front();
        // The new oldest has nothing older to go back to.
        h.changeBytes -= h.snapshots.front().change.size();
        h.snapshots.front().change = std::vector<uint8_t>();
    }
}

} // namespace

void RewindReset(size_t limitBytes) {
    Rewind.snapshots.clear();
    Rewind.newest.clear();
    Rewind.changeBytes = 0;
    Rewind.limitBytes = limitBytes;
}

int RewindSnapshotDue(uint64_t frame) {
    // Frame f ends at f / 70.086 seconds: a snapshot where that time enters a new quarter second.
    return frame != 0 && frame * REWIND_SNAPSHOTS_PER_SECOND * 1000 / FRAME_RATE_MILLIHZ !=
                             (frame - 1) * REWIND_SNAPSHOTS_PER_SECOND * 1000 / FRAME_RATE_MILLIHZ;
}

void RewindTake(uint64_t frame) {
    RewindHistory& h = Rewind;
    MachineStateSave(taken);
    RewindSnapshot snapshot;
    snapshot.frame = frame;
    if (!h.newest.empty() && h.newest.size() == taken.size()) {
        // The change is kept the way back: from this snapshot to the one before.
        CollectChanges(h.newest, taken);
        snapshot.change = Compress(changed);
    } else {
        RewindReset(h.limitBytes);
    }
    h.changeBytes += snapshot.change.size();
    h.snapshots.push_back(std::move(snapshot));
    h.newest.swap(taken);
    DropOldest();
}

int RewindTakeBack(std::vector<uint8_t>& image, uint64_t* frame) {
    RewindHistory& h = Rewind;
    if (h.snapshots.empty()) {
        return 0;
    }
    image = h.newest;
    *frame = h.snapshots.back().frame;
    const std::vector<uint8_t>& change = h.snapshots.back().change;
    if (h.snapshots.size() > 1) {
        Undo(change, h.newest);
    } else {
        h.newest.clear();
    }
    h.changeBytes -= change.size();
    h.snapshots.pop_back();
    return 1;
}

int RewindTakeBackTo(uint64_t target, std::vector<uint8_t>& image, uint64_t* frame) {
    int found = 0;
    while (RewindTakeBack(image, frame)) {
        found = 1;
        if (*frame <= target) {
            break;
        }
    }
    return found;
}

double RewindSeconds() {
    return static_cast<double>(Rewind.snapshots.size()) / REWIND_SNAPSHOTS_PER_SECOND;
}

size_t RewindBytes() {
    return Rewind.changeBytes + Rewind.newest.size();
}
