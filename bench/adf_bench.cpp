// Disk image reader: time to answer for damaged images whose directories are linked into
// themselves, on both floppy sizes, with the music on the disk and without it.
#include "amiga/adf.h"
#include "tests/support/adf_builder.h"
#include "tests/support/tfmx_builder.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

// The last makes every block of the image a directory whose slots and chain link to other
// blocks: a search reads every block once, the most it can read.
enum Damage { SELF_SLOT_AND_CHAIN, ALL_SLOTS_SELF, ROOT_ALL_SLOTS_SELF, EVERY_BLOCK_A_DIRECTORY };

std::vector<uint8_t> DamagedImage(Damage damage, uint64_t imageBytes, bool withMusic) {
    AdfImageDesc desc;
    desc.ffs = true;
    desc.imageBytes = imageBytes;
    desc.entries.push_back({"Junk/Deeper", {}, true});
    desc.entries.push_back({"Junk/y", AdfPatternBytes(100, 1)});
    if (withMusic) {
        desc.entries.push_back({"Music/mdat.ZUB!-All_Sounds.o", BuildTfmxModule(TfmxDemoModule())});
        desc.entries.push_back({"Music/smpl.ZUB!-All_Sounds", AdfPatternBytes(5000, 2)});
    }
    AdfImage image = BuildAdf(desc);
    uint32_t junk = image.directories["Junk"];
    switch (damage) {
    case SELF_SLOT_AND_CHAIN:
        image.SetLong(junk, 24 + 4 * 5, junk);
        image.SetLong(junk, 496, junk);
        break;
    case ALL_SLOTS_SELF:
        for (uint32_t slot = 0; slot < 72; slot++) {
            image.SetLong(junk, 24 + 4 * slot, junk);
        }
        break;
    case ROOT_ALL_SLOTS_SELF:
        image.SetLong(image.root, 508, 2);
        for (uint32_t slot = 0; slot < 72; slot++) {
            image.SetLong(image.root, 24 + 4 * slot, image.root);
        }
        break;
    case EVERY_BLOCK_A_DIRECTORY: {
        auto blocks = static_cast<uint32_t>(imageBytes / 512);
        for (uint32_t b = 2; b < blocks; b++) {
            for (uint32_t slot = 0; slot < 72; slot++) {
                image.SetLong(b, 24 + 4 * slot, 2 + (b * 73 + slot * 7919) % (blocks - 2));
            }
            image.SetLong(b, 496, 2 + (b + 1) % (blocks - 2));
            image.SetLong(b, 508, 2);
        }
        break;
    }
    }
    return image.bytes;
}

// Arguments: damage, image size in KB, music on the disk (1) or not (0).
void BM_AdfLoadMusicDamaged(benchmark::State& state) {
    std::vector<uint8_t> image =
        DamagedImage(static_cast<Damage>(state.range(0)),
                     static_cast<uint64_t>(state.range(1)) * 1024, state.range(2) != 0);
    int found = 0;
    for (auto _ : state) {
        found = AdfLoadMusic(image.data(), image.size());
        benchmark::DoNotOptimize(found);
    }
    state.counters["found"] = found;
}
BENCHMARK(BM_AdfLoadMusicDamaged)
    ->ArgsProduct({{SELF_SLOT_AND_CHAIN, ALL_SLOTS_SELF, ROOT_ALL_SLOTS_SELF,
                    EVERY_BLOCK_A_DIRECTORY},
                   {880, 1760},
                   {0, 1}})
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
