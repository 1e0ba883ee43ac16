// Feeds arbitrary bytes to GamePackOpen as a pack, looks names up in it and, when it holds
// the game, starts the machine from it. Every entry an accepted pack yields must lie inside
// the pack's bytes; a rejected pack must leave nothing behind.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dos/game_pack.h"
#include "machine/machine_start.h"
#include "tests/support/test_host.h"

namespace {

void CheckInside(const uint8_t* pack, size_t packSize, const uint8_t* data, uint64_t size) {
    if (data < pack || data > pack + packSize ||
        size > static_cast<uint64_t>(pack + packSize - data)) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    TestHostReset("/nonexistent/zub-fuzz-game-folder");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the input's size, so that a read past the pack is caught.
    std::vector<uint8_t> pack(data, data + size);
    const uint8_t* bytes = pack.empty() ? nullptr : pack.data();
    if (!GamePackOpen(bytes, pack.size())) {
        if (GamePackPresent() || GamePackFind("ZUB.EXE", nullptr, nullptr)) {
            std::abort();
        }
        return 0;
    }

    for (uint32_t i = 0; i < GamePack.count; i++) {
        const GamePackEntry& entry = GamePack.entries[i];
        if (entry.name[15] != '\0') {
            std::abort();
        }
        CheckInside(bytes, pack.size(), entry.data, entry.size);
        // A name without a path separator finds an entry (this one or an earlier one that
        // differs only in case); a nameless entry is never found.
        if (entry.name[0] != '\0' && std::strpbrk(entry.name, "/\\:") == nullptr) {
            const uint8_t* found = nullptr;
            uint64_t foundSize = 0;
            if (!GamePackFind(entry.name, &found, &foundSize)) {
                std::abort();
            }
            CheckInside(bytes, pack.size(), found, foundSize);
        }
    }
    static const char* const NAMES[] = {"ZUB.EXE", "C:\\ZUB\\zub1.exe", "", "a/b:", "\\"};
    for (const char* name : NAMES) {
        const uint8_t* found = nullptr;
        uint64_t foundSize = 0;
        if (GamePackFind(name, &found, &foundSize)) {
            CheckInside(bytes, pack.size(), found, foundSize);
        }
    }

    if (GamePackFind("ZUB.EXE", nullptr, nullptr) || GamePackFind("ZUB1.EXE", nullptr, nullptr)) {
        char error[512];
        StartMachine(error, sizeof error);
    }
    GamePackOpen(nullptr, 0);
    return 0;
}
