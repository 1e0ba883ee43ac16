/*
 * Builds Amiga disk images in memory from a list of files and directories, and supplies the test
 * contents to put on them. BuildAdf reserves the fixed blocks, adds the entries in the order
 * given, and lets Finish write the root, the checksums, the bitmap and the boot block. Finish has
 * to come last, because adding an entry can still change the header of an earlier one. The pattern
 * bytes depend only on count and seed, so AdfMusicIs can make the expected contents afresh instead
 * of keeping a copy.
 */
#include "tests/support/adf_builder.h"

#include "tests/support/tfmx_builder.h"

#include <algorithm>
#include <cctype>
#include <cstddef>

namespace {

constexpr uint32_t BLOCK = 512;
constexpr uint32_t TYPE_HEADER = 2;
constexpr uint32_t TYPE_LIST = 16;
constexpr uint32_t TYPE_DATA = 8;
constexpr uint32_t SEC_ROOT = 1;
constexpr uint32_t SEC_DIR = 2;
// Minus 3 as an unsigned long, 0xFFFFFFFD.
constexpr uint32_t SEC_FILE = static_cast<uint32_t>(-3);

// The image under construction and its block allocator. Blocks start out zeroed, so a field that
// is not written reads as 0, which also ends a chain.
struct Builder {
    AdfImage image;
    uint32_t blocks = 0;
    uint32_t bitmapBlock = 0;
    uint32_t nextFree = 0;
    std::vector<bool> used;

    uint32_t Allocate() {
        for (uint32_t tries = 0; tries < blocks; tries++) {
            uint32_t b = nextFree;
            // The search wraps to block 2, never to the boot blocks 0 and 1. With 1760 blocks and
            // the root at 880 it runs from 881 to 1759, then on from 2.
            nextFree = nextFree + 1 < blocks ? nextFree + 1 : 2;
            if (!used[b]) {
                used[b] = true;
                return b;
            }
        }
        return 0; // full: the caller's description is too large
    }

    void Put(uint32_t block, uint32_t offset, uint32_t value) {
        image.SetLong(block, offset, value);
    }

    void PutName(uint32_t block, const std::string& name) {
        uint8_t* p = &image.bytes[size_t{block} * BLOCK + 432];
        p[0] = static_cast<uint8_t>(name.size());
        for (size_t i = 0; i < name.size() && i < 30; i++) {
            p[1 + i] = static_cast<uint8_t>(name[i]);
        }
    }

    // Header, directory, extension and data blocks: the longs sum to 0 with the field at 20.
    void Checksum(uint32_t block, uint32_t at = 20) {
        // The field must be 0 while summing, or its old value would count. If the other longs sum
        // to 5, it receives 0xFFFFFFFB.
        Put(block, at, 0);
        uint32_t sum = 0;
        for (uint32_t i = 0; i < BLOCK; i += 4) {
            sum += image.Long(block, i);
        }
        Put(block, at, 0u - sum);
    }

    // Links an entry into its parent's hash chain, at the end.
    void Link(uint32_t parent, uint32_t entry, const std::string& name) {
        // The hash table is 72 longs starting at offset 24, each holding the first block of a
        // chain or 0. Offset 496 of an entry leads to the next one with the same hash.
        uint32_t slotAt = 24 + 4 * AdfNameHash(name);
        uint32_t first = image.Long(parent, slotAt);
        if (first == 0) {
            Put(parent, slotAt, entry);
            return;
        }
        uint32_t at = first;
        while (image.Long(at, 496) != 0) {
            at = image.Long(at, 496);
        }
        Put(at, 496, entry);
    }

    // Returns the block of a directory, creating it and any missing parents: "a/b" first recurses
    // for "a", which recurses for the empty path and gets the root. The full path is the key, so a
    // directory shared by several files is made once.
    uint32_t Directory(const std::string& path) {
        if (path.empty()) {
            return image.root;
        }
        auto found = image.directories.find(path);
        if (found != image.directories.end()) {
            return found->second;
        }
        size_t slash = path.rfind('/');
        std::string parentPath = slash == std::string::npos ? "" : path.substr(0, slash);
        std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        uint32_t parent = Directory(parentPath);
        uint32_t block = Allocate();
        Put(block, 0, TYPE_HEADER);
        Put(block, 4, block);
        PutName(block, name);
        Put(block, 500, parent);
        Put(block, 508, SEC_DIR);
        Link(parent, block, name);
        image.directories[path] = block;
        return block;
    }

    void File(const std::string& path, const std::vector<uint8_t>& data, bool ffs) {
        size_t slash = path.rfind('/');
        std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        uint32_t parent = Directory(slash == std::string::npos ? "" : path.substr(0, slash));
        AdfBuiltFile built;
        built.header = Allocate();
        // Without ffs a data block gives up its first 24 bytes to a header, leaving 488 for the
        // file.
        uint32_t payload = ffs ? BLOCK : 488;
        // Rounds up: 700 bytes at 488 each take 2 blocks, the last holding 212. An empty file
        // takes none.
        size_t count = (data.size() + payload - 1) / payload;
        for (size_t i = 0; i < count; i++) {
            built.dataBlocks.push_back(Allocate());
        }
        // Data blocks.
        for (size_t i = 0; i < count; i++) {
            uint32_t b = built.dataBlocks[i];
            size_t from = i * payload;
            size_t n = data.size() - from < payload ? data.size() - from : payload;
            uint8_t* out = &image.bytes[size_t{b} * BLOCK + (ffs ? 0 : 24)];
            for (size_t k = 0; k < n; k++) {
                out[k] = data[from + k];
            }
            if (!ffs) {
                Put(b, 0, TYPE_DATA);
                Put(b, 4, built.header);
                Put(b, 8, static_cast<uint32_t>(i + 1));
                Put(b, 12, static_cast<uint32_t>(n));
                Put(b, 16, i + 1 < count ? built.dataBlocks[i + 1] : 0);
                // Nothing touches a data block after this, so it can be summed here. The file
                // header cannot: a later Link may still write its offset 496.
                Checksum(b);
            }
        }
        // The header and its extension blocks, 72 pointers each, the table running backwards.
        uint32_t block = built.header;
        size_t done = 0;
        while (true) {
            size_t here = count - done < 72 ? count - done : 72;
            for (size_t j = 0; j < here; j++) {
                // The first pointer lands at offset 308 and later ones go down towards 24.
                Put(block, 24 + 4 * (71 - static_cast<uint32_t>(j)), built.dataBlocks[done + j]);
            }
            Put(block, 4, block);
            Put(block, 8, static_cast<uint32_t>(here));
            Put(block, 508, SEC_FILE);
            done += here;
            if (block == built.header) {
                Put(block, 0, TYPE_HEADER);
                Put(block, 16, count ? built.dataBlocks[0] : 0);
                Put(block, 324, static_cast<uint32_t>(data.size()));
                PutName(block, name);
                Put(block, 500, parent);
            } else {
                Put(block, 0, TYPE_LIST);
                // An extension points back to the file's header, whereas the header points to its
                // directory.
                Put(block, 500, built.header);
            }
            // Tested after the block is filled, so an empty file still gets its header, and
            // exactly 72 data blocks need no extension. With 100, the header lists 72 and one
            // extension 28.
            if (done >= count) {
                break;
            }
            uint32_t extension = Allocate();
            built.extensionBlocks.push_back(extension);
            Put(block, 504, extension);
            block = extension;
        }
        Link(parent, built.header, name);
        image.files[path] = built;
    }

    void Finish(const AdfImageDesc& desc) {
        // Root block.
        uint32_t root = image.root;
        Put(root, 0, TYPE_HEADER);
        Put(root, 12, 72);
        Put(root, 312, 0xFFFFFFFF); // bitmap valid
        Put(root, 316, bitmapBlock);
        PutName(root, desc.volumeName);
        Put(root, 508, SEC_ROOT);
        // Every header, directory and extension block gets its checksum now that the chains
        // are complete.
        for (auto& [path, block] : image.directories) {
            Checksum(block);
        }
        for (auto& [path, file] : image.files) {
            Checksum(file.header);
            for (uint32_t e : file.extensionBlocks) {
                Checksum(e);
            }
        }
        Checksum(root);
        // Bitmap: one bit per block from block 2, set when free.
        for (uint32_t b = 2; b < blocks; b++) {
            if (!used[b]) {
                // Block 880 is bit 878, which is bit 14 of the long at offset 112. The long at
                // offset 0 is left for the checksum.
                uint32_t bit = b - 2;
                uint32_t at = 4 + 4 * (bit / 32);
                // Keeps the writes inside the one bitmap block, whose 127 longs cover 4064 blocks.
                if (at < BLOCK) {
                    Put(bitmapBlock, at, image.Long(bitmapBlock, at) | 1u << (bit % 32));
                }
            }
        }
        Checksum(bitmapBlock, 0);
        // Boot block: "DOS", flags, checksum over both boot blocks with end-around carry, root.
        image.bytes[0] = 'D';
        image.bytes[1] = 'O';
        image.bytes[2] = 'S';
        image.bytes[3] = desc.ffs ? 1 : 0;
        Put(0, 8, 880);
        uint32_t sum = 0;
        for (uint32_t i = 0; i < 1024; i += 4) {
            // The checksum's own long at offset 4 counts as 0.
            uint32_t v = i == 4 ? 0 : image.Long(i / BLOCK, i % BLOCK);
            uint32_t before = sum;
            sum += v;
            // A sum smaller than before has wrapped, so the lost carry is added back: 0xFFFFFFFF
            // plus 2 gives 1, then 2.
            if (sum < before) {
                sum++;
            }
        }
        Put(0, 4, ~sum);
    }
};

} // namespace

// Longs are stored high byte first: 880 is 00 00 03 70.
uint32_t AdfImage::Long(uint32_t block, uint32_t offset) const {
    size_t at = size_t{block} * BLOCK + offset;
    return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 |
           uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

void AdfImage::SetLong(uint32_t block, uint32_t offset, uint32_t value) {
    size_t at = size_t{block} * BLOCK + offset;
    bytes[at] = static_cast<uint8_t>(value >> 24);
    bytes[at + 1] = static_cast<uint8_t>(value >> 16);
    bytes[at + 2] = static_cast<uint8_t>(value >> 8);
    bytes[at + 3] = static_cast<uint8_t>(value);
}

// Picks the hash table slot, 0 to 71, for a name. Letters count as upper case, so names differing
// only in case share a slot. For "c": 1 * 13 + 67 = 80, and 80 % 72 = 8.
int AdfNameHash(const std::string& name) {
    uint32_t hash = static_cast<uint32_t>(name.size());
    for (char c : name) {
        hash = (hash * 13 + static_cast<uint32_t>(std::toupper(static_cast<unsigned char>(c)))) &
               0x7FF;
    }
    return static_cast<int>(hash % 72);
}

std::vector<uint8_t> AdfPatternBytes(size_t count, uint32_t seed) {
    std::vector<uint8_t> out(count);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < count; i++) {
        x = x * 1103515245u + 12345u;
        // Takes bits 16 to 23, as the low bits of such a generator repeat after short cycles.
        out[i] = static_cast<uint8_t>(x >> 16);
    }
    return out;
}

AdfImage BuildAdf(const AdfImageDesc& desc) {
    Builder b;
    b.image.bytes.assign(desc.imageBytes, 0);
    b.blocks = static_cast<uint32_t>(desc.imageBytes / BLOCK);
    b.used.assign(b.blocks, false);
    b.image.root = static_cast<uint32_t>(desc.imageBytes / 1024);
    // The boot blocks and the root are marked before the first Allocate, so no entry can be given
    // them.
    b.used[0] = b.used[1] = true;
    b.used[b.image.root] = true;
    b.nextFree = b.image.root + 1;
    b.bitmapBlock = b.Allocate();
    for (const AdfEntryDesc& entry : desc.entries) {
        if (entry.directory) {
            b.Directory(entry.path);
        } else {
            b.File(entry.path, entry.data, desc.ffs);
        }
    }
    b.Finish(desc);
    return b.image;
}

std::vector<uint8_t> AdfMusicModule() {
    std::vector<uint8_t> mdat = BuildTfmxModule(TfmxDemoModule());
    std::vector<uint8_t> padding = AdfPatternBytes(40000, 1);
    // The padding alone fills 79 blocks of 512 bytes or 82 of 488, so the module always needs an
    // extension block.
    mdat.insert(mdat.end(), padding.begin(), padding.end());
    return mdat;
}

std::vector<uint8_t> AdfMusicSamples() {
    return AdfPatternBytes(5000, 2);
}

AdfImageDesc AdfMusicDisk(bool ffs, const std::string& folder, const std::string& moduleName) {
    std::string prefix = folder.empty() ? "" : folder + "/";
    AdfImageDesc desc;
    desc.ffs = ffs;
    desc.entries = {
        {"c/run", AdfPatternBytes(700, 3)},
        {prefix + moduleName, AdfMusicModule()},
        {"s/startup-sequence", AdfPatternBytes(40, 4)},
        {prefix + "smpl.ZUB!-All_Sounds", AdfMusicSamples()},
    };
    return desc;
}

bool AdfMusicIs(const uint8_t* module, size_t moduleSize, const uint8_t* samples,
                size_t samplesSize) {
    std::vector<uint8_t> mdat = AdfMusicModule();
    std::vector<uint8_t> smpl = AdfMusicSamples();
    // The samples are expected with their first four bytes cleared, not as AdfMusicSamples puts
    // them on the disk.
    smpl[0] = smpl[1] = smpl[2] = smpl[3] = 0;
    // The sizes are compared first, so std::equal never reads past the end of the caller's
    // buffers.
    return moduleSize == mdat.size() && samplesSize == smpl.size() &&
           std::equal(mdat.begin(), mdat.end(), module) &&
           std::equal(smpl.begin(), smpl.end(), samples);
}
