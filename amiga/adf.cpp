// Amiga disk image reader: AmigaDOS directories and files (OFS and FFS) in an image.
#include "amiga/adf.h"

#include <cstring>
#include <new>

#include "devices/machine_calls.h"

namespace {

// Finds two named files on an AmigaDOS disk image held in memory and hands their contents to the
// music player. AdfLoadMusic checks the image and runs AdfFindFile once per name. That walks the
// directory tree through its hash chains and passes the first matching file header to AdfReadFile,
// which copies the data blocks into a new buffer. Block numbers taken from the image pass
// BlockUsable before they are read. Failure is a return of 0, and the output file is filled only
// after a complete read.
constexpr uint32_t BLOCK_BYTES = 512;
constexpr int HASH_SLOTS = 72;
constexpr int MAX_POINTERS_PER_BLOCK = 72;
constexpr uint32_t OFS_PAYLOAD_BYTES = 488;
constexpr int32_t TYPE_DIRECTORY = 2;
constexpr int32_t TYPE_FILE = -3;
constexpr uint32_t MAX_NAME_LENGTH = 30;

const char MODULE_NAME[] = "mdat.ZUB!-All_Sounds.o";
const char SAMPLES_NAME[] = "smpl.ZUB!-All_Sounds";

// The 64-bit sum keeps block FFFFFFFFh from wrapping to a small offset. In an image of 901120
// bytes block 1759 is the last usable one, as 1760 * 512 is exactly the size.
bool BlockUsable(uint64_t imageSize, uint32_t block) {
    return (uint64_t{block} + 1) * BLOCK_BYTES <= imageSize;
}

uint32_t BlockLong(const uint8_t* image, uint32_t block, uint32_t offset) {
    const uint8_t* p = image + uint64_t{block} * BLOCK_BYTES + offset;
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The length byte must equal the length of name before a character is compared, so a prefix does
// not match. Upper folds just a to z; other bytes must be equal.
bool NameMatches(const uint8_t* image, uint32_t block, const char* name) {
    const uint8_t* header = image + uint64_t{block} * BLOCK_BYTES;
    uint32_t length = header[432];
    if (length > MAX_NAME_LENGTH || length != std::strlen(name)) {
        return false;
    }
    for (uint32_t i = 0; i < length; i++) {
        if (Upper(static_cast<char>(header[433 + i])) != Upper(name[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

int AdfReadFile(const uint8_t* image, uint64_t size, uint32_t headerBlock, int ffs, AdfFile& out) {
    if (!BlockUsable(size, headerBlock)) {
        return 0;
    }
    uint32_t fileSize = BlockLong(image, headerBlock, 324);
    if (fileSize > ADF_MAX_FILE_BYTES) {
        return 0;
    }
    // An empty file still gets a one-byte buffer, so success comes with a pointer that is not
    // null.
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[fileSize ? fileSize : 1]);
    if (!buffer) {
        return 0;
    }
    uint32_t copied = 0;
    int visited = 0;
    uint32_t block = headerBlock;
    while (copied < fileSize) {
        if (visited >= ADF_MAX_FILE_BLOCKS) {
            return 0;
        }
        uint32_t count = BlockLong(image, block, 8);
        if (count > MAX_POINTERS_PER_BLOCK) {
            count = MAX_POINTERS_PER_BLOCK;
        }
        for (uint32_t j = 0; j < count && copied < fileSize; j++) {
            // Entry j = 0 lies at offset 308 and j = 71 at offset 24, which is why count is cut to
            // 72 first.
            uint32_t dataBlock = BlockLong(image, block, 24 + 4 * (71 - j));
            if (!BlockUsable(size, dataBlock)) {
                return 0;
            }
            const uint8_t* chunk = image + uint64_t{dataBlock} * BLOCK_BYTES;
            uint32_t chunkBytes = BLOCK_BYTES;
            // An OFS block gives its own byte count and starts its data at byte 24. The cap of 488
            // keeps the copy inside the 512-byte block.
            if (!ffs) {
                chunkBytes = BlockLong(image, dataBlock, 12);
                if (chunkBytes > OFS_PAYLOAD_BYTES) {
                    chunkBytes = OFS_PAYLOAD_BYTES;
                }
                chunk += 24;
            }
            // The last block is cut to what is left: an FFS file of 1000 bytes takes 512 and then
            // 488.
            uint32_t take = fileSize - copied < chunkBytes ? fileSize - copied : chunkBytes;
            std::memcpy(buffer.get() + copied, chunk, take);
            copied += take;
        }
        // A missing or unusable extension block just ends the walk; the size check after the loop
        // decides whether enough was copied.
        uint32_t next = BlockLong(image, block, 504);
        if (next == 0 || !BlockUsable(size, next)) {
            break;
        }
        visited++;
        block = next;
    }
    if (copied != fileSize) {
        return 0;
    }
    out.bytes = std::move(buffer);
    out.size = fileSize;
    return 1;
}

namespace {

// One search through a directory tree. A damaged image can link a block into several chains or
// into its own directory; every header block is read at most once per search, so the work stays
// within the image's block count whatever the links are.
struct DirectorySearch {
    const uint8_t* image;
    uint64_t size;
    const char* name;
    int ffs;
    std::unique_ptr<uint8_t[]> seen; // one bit per block of the image
    uint32_t visits = 0;

    // Marks a block as read; false when this search has read it before.
    bool FirstVisit(uint32_t block) {
        uint8_t bit = static_cast<uint8_t>(1u << (block & 7));
        if (seen[block >> 3] & bit) {
            return false;
        }
        seen[block >> 3] |= bit;
        visits++;
        return true;
    }

    int Directory(uint32_t directoryBlock, int depth, AdfFile& out) {
        if (!BlockUsable(size, directoryBlock) || depth > ADF_MAX_DEPTH) {
            return 0;
        }
        for (int slot = 0; slot < HASH_SLOTS; slot++) {
            uint32_t entry = BlockLong(image, directoryBlock, 24 + 4 * slot);
            for (int followed = 0; followed < ADF_MAX_CHAIN_ENTRIES; followed++) {
                // A block met again closes a loop or links to a chain already walked; either
                // way what follows it is walked already.
                if (entry == 0 || !BlockUsable(size, entry) || !FirstVisit(entry)) {
                    break;
                }
                auto type = static_cast<int32_t>(BlockLong(image, entry, 508));
                if (type == TYPE_DIRECTORY) {
                    if (Directory(entry, depth + 1, out)) {
                        return 1;
                    }
                } else if (type == TYPE_FILE && NameMatches(image, entry, name)) {
                    // The first entry of that name decides, even when it cannot be read.
                    return AdfReadFile(image, size, entry, ffs, out);
                }
                entry = BlockLong(image, entry, 496);
            }
        }
        return 0;
    }
};

} // namespace

int AdfFindFile(const uint8_t* image, uint64_t size, uint32_t directoryBlock, const char* name,
                int ffs, int depth, AdfFile& out, uint32_t* headerBlocksRead) {
    if (headerBlocksRead) {
        *headerBlocksRead = 0;
    }
    if (!BlockUsable(size, directoryBlock)) {
        return 0;
    }
    uint64_t blocks = size / BLOCK_BYTES;
    // The trailing () clears the bit map, so the search starts with no block marked. The extra
    // byte covers a block count that 8 does not divide.
    DirectorySearch search{
        image, size, name, ffs,
        std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[blocks / 8 + 1]())};
    if (!search.seen) {
        return 0;
    }
    // Marking the start directory first keeps a link back to it from being walked again, and
    // counts it in visits.
    search.FirstVisit(directoryBlock);
    int found = search.Directory(directoryBlock, depth, out);
    if (headerBlocksRead) {
        *headerBlocksRead = search.visits;
    }
    return found;
}

int AdfLoadMusic(const uint8_t* image, uint64_t size) {
    if (!image || size < ADF_MIN_IMAGE_BYTES || std::memcmp(image, "DOS", 3) != 0) {
        return 0;
    }
    int ffs = image[3] & 1;
    // The root directory sits in the middle of the disk: 901120 / 1024 is block 880 of 1760.
    auto root = static_cast<uint32_t>(size / 1024);
    AdfFile module, samples;
    int foundModule = AdfFindFile(image, size, root, MODULE_NAME, ffs, 0, module);
    int foundSamples = AdfFindFile(image, size, root, SAMPLES_NAME, ffs, 0, samples);
    if (!foundModule || !foundSamples) {
        return 0;
    }
    // Both buffers are freed when this function returns, so the pointers hold only for the length
    // of the call.
    return AdfMusicFound(module.bytes.get(), module.size, samples.bytes.get(), samples.size);
}
