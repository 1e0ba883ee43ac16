// Writes fuzz seeds from the tests' builders: make_seeds <folder> fills <folder>/tfmx and
// <folder>/adf.
#include "tests/support/adf_builder.h"
#include "tests/support/tfmx_builder.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Binary mode keeps newline bytes in a seed from being translated on platforms that do so. An
// ofstream creates no folders, so main makes both before the first call.
void WriteSeed(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Control bytes of the TFMX target: song 0, a 4 KB sample bank, no fade, four notes.
std::vector<uint8_t> TfmxSeed(const TfmxModuleDesc& desc, uint8_t song) {
    // The TFMX target takes the module from byte 24, so this list must stay exactly 24 bytes long.
    // Byte 1 sizes the bank as 4 + 64 x 61 = 3,908 bytes, bytes 4 to 19 are the four note words,
    // high byte first (the first is 10003300h), and byte 20 is the song started at tick 6.
    std::vector<uint8_t> seed = {song, 64,   0,    0,    0x10, 0x00, 0x33, 0x00,
                                 0x20, 0x01, 0x52, 0x05, 0xF5, 0x00, 0x03, 0x00,
                                 0xFC, 0x01, 0x01, 0x03, song, 0,    0,    0};
    std::vector<uint8_t> module = BuildTfmxModule(desc);
    seed.insert(seed.end(), module.begin(), module.end());
    return seed;
}

// The sparse form of an image: flags byte, then every block that is not all zero.
std::vector<uint8_t> AdfSeed(const AdfImage& image) {
    std::vector<uint8_t> seed = {image.bytes[3]};
    // The image must hold at least 1,760 x 512 = 901,120 bytes, as the loop reads every block.
    for (uint32_t block = 0; block < 1760; block++) {
        const uint8_t* p = image.bytes.data() + size_t{block} * 512;
        bool empty = true;
        for (int i = 0; i < 512 && empty; i++) {
            empty = p[i] == 0;
        }
        if (!empty) {
            // The block number goes high byte first, as the target reads it: block 880 (0370h) is
            // stored as 03 70. Each record takes 514 bytes, and the seed must stay below 901,120
            // bytes, at most 1,753 records, or the target takes it for a whole image.
            seed.push_back(static_cast<uint8_t>(block >> 8));
            seed.push_back(static_cast<uint8_t>(block));
            seed.insert(seed.end(), p, p + 512);
        }
    }
    return seed;
}

AdfImageDesc MusicDisk(bool ffs, const std::string& folder) {
    TfmxModuleDesc module = TfmxDemoModule();
    std::string prefix = folder.empty() ? "" : folder + "/";
    AdfImageDesc desc;
    desc.ffs = ffs;
    // The slash is part of the prefix, so an empty folder gives plain root names with no leading
    // slash.
    desc.entries = {{prefix + "mdat.ZUB!-All_Sounds.o", BuildTfmxModule(module)},
                    {prefix + "smpl.ZUB!-All_Sounds", AdfPatternBytes(3000, 5)},
                    {"c/dir", AdfPatternBytes(40000, 6)}};
    return desc;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    std::filesystem::path root(argv[1]);
    // Folders that already exist are accepted, so the seeds can be written again over an earlier
    // set.
    std::filesystem::create_directories(root / "tfmx");
    std::filesystem::create_directories(root / "adf");

    TfmxModuleDesc demo = TfmxDemoModule();
    WriteSeed(root / "tfmx" / "demo", TfmxSeed(demo, 0));
    TfmxModuleDesc commands;
    commands.songs = {{0, 4, 2}, {3, 3, 0}};
    commands.steps = {TfmxPatternStep({{0, 0}, {1, 2}}), TfmxCommandStep(2, 1, 0),
                      TfmxCommandStep(1, 0, 2), TfmxCommandStep(3, 2, 0x10),
                      TfmxPatternStep({{1, 0}, {0xFE, 1}})};
    commands.patterns = {
        {TfmxWord(0x90, 0, 0x30, 2), TfmxWord(0xF1, 2, 0, 0), TfmxWord(0xF8, 1, 0, 0),
         TfmxWord(0xFB, 1, 3, 1), TfmxWord(0xF3, 1, 0, 0), TfmxWord(0xF0, 0, 0, 0)},
        {TfmxWord(0xC5, 2, 0x11, 10), TfmxWord(0xF7, 2, 0x41, 30), TfmxWord(0xF6, 6, 0x01, 2),
         TfmxWord(0x85, 1, 0x21, 1), TfmxWord(0xF9, 0, 0, 0)}};
    commands.macros = {
        {TfmxCommand(0x02, 0, 8), TfmxCommand(0x03, 0, 16), TfmxCommand(0x09, 12, 0),
         TfmxCommand(0x0E, 0, 50), TfmxCommand(0x01, 0, 0), TfmxCommand(0x11, 3, 2),
         TfmxCommand(0x0F, 2, 0x0110), TfmxCommand(0x0B, 2, 20), TfmxCommand(0x04, 0, 3),
         TfmxCommand(0x14, 0, 4), TfmxCommand(0x13, 1, 0), TfmxCommand(0x07, 0, 0)},
        {TfmxCommand(0x15, 0, 2), TfmxCommand(0x18, 0, 4), TfmxCommand(0x10, 0, 0),
         TfmxCommand(0x21, 2, 0x0300), TfmxCommand(0x1F, 1, 4), TfmxCommand(0x16, 0, 0)}};
    WriteSeed(root / "tfmx" / "commands", TfmxSeed(commands, 0));
    // The same module as the seed before it; only control bytes 0 and 20, the two song numbers,
    // differ.
    WriteSeed(root / "tfmx" / "commands-song1", TfmxSeed(commands, 1));

    WriteSeed(root / "adf" / "ofs-root", AdfSeed(BuildAdf(MusicDisk(false, ""))));
    WriteSeed(root / "adf" / "ffs-root", AdfSeed(BuildAdf(MusicDisk(true, ""))));
    WriteSeed(root / "adf" / "ofs-deep", AdfSeed(BuildAdf(MusicDisk(false, "a/b/c"))));
    WriteSeed(root / "adf" / "ffs-deep", AdfSeed(BuildAdf(MusicDisk(true, "Music"))));
    return 0;
}
