// Feeds arbitrary bytes to StartMachine as the game's ZUB.EXE, carried in a GamePack so that
// no file is written. Whatever the bytes, the machine either starts or gives one of its
// messages, and nothing outside the file's bytes is read (AddressSanitizer watches).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cpu/cpu.h"
#include "dos/game_pack.h"
#include "machine/machine_start.h"
#include "tests/support/test_host.h"

namespace {

void PutLong(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; i++) {
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

int IsLoaderMessage(const char* text) {
    static const char* const MESSAGES[] = {
        "ZUB.EXE is damaged or not the expected version.",
        "ZUB.EXE is truncated.",
        "ZUB.EXE does not fit in memory.",
    };
    for (const char* message : MESSAGES) {
        if (std::strcmp(text, message) == 0) {
            return 1;
        }
    }
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    TestHostReset("/nonexistent/zub-fuzz-game-folder");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A pack of one entry; the copy is exactly as long as it must be, so any read past the
    // executable's bytes is a read past the allocation.
    std::vector<uint8_t> pack(8 + 24 + size);
    std::memcpy(pack.data(), "P2PK", 4);
    PutLong(pack, 4, 1);
    std::memcpy(&pack[8], "ZUB.EXE", 7);
    PutLong(pack, 8 + 16, 8 + 24);
    PutLong(pack, 8 + 20, static_cast<uint32_t>(size));
    if (size > 0) {
        std::memcpy(&pack[8 + 24], data, size);
    }
    if (!GamePackOpen(pack.data(), pack.size())) {
        std::abort();
    }

    char error[512];
    if (StartMachine(error, sizeof error)) {
        // A started machine has its stubs, its PSP and its data segment.
        if (GuestMemory[0xF0084] != 0xF1 || GuestMemory[0x1000] != 0xCD || Cpu.DS != 0x0100 ||
            Cpu.FLAGS != 0x0202) {
            std::abort();
        }
    } else if (!IsLoaderMessage(error)) {
        std::fprintf(stderr, "unexpected message: %s\n", error);
        std::abort();
    }
    GamePackOpen(nullptr, 0);
    return 0;
}
