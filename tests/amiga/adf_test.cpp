// The Amiga disk image reader: finding and reading the music files on OFS and FFS images, the
// bounds that hold against damaged images, and the image builder checked against an
// independent reader.
#include "amiga/adf.h"

#include "amiga/tfmx.h"
#include "tests/support/adf_builder.h"
#include "tests/support/test_host.h"
#include "tests/support/tfmx_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// A file name that exists on every disk AdfMusicDisk builds here, so the search tests have a name
// to find as well as one that is missing.
const char SAMPLES_NAME[] = "smpl.ZUB!-All_Sounds";

// Nested(3) gives "d1/d2/d3": the slash goes only between names, so the path neither starts nor
// ends with one, and 0 levels gives an empty path.
std::string Nested(int levels) {
    std::string path;
    for (int i = 1; i <= levels; i++) {
        if (!path.empty()) {
            path += '/';
        }
        path += 'd';
        path += std::to_string(i);
    }
    return path;
}

// Forgets whatever music an earlier case loaded, so that a refusal shows.
void ForgetMusic() {
    // A refused load leaves the previous module and its size in place, so a refused image that
    // follows a good one would otherwise still compare as loaded.
    Tfmx.moduleSize = 0;
}

// Looks at the player's own state rather than at what AdfLoadMusic returned, so the two can be
// checked against each other.
bool LoadedTheMusic() {
    return AdfMusicIs(Tfmx.module, Tfmx.moduleSize, Tfmx.samples, Tfmx.samplesSize);
}

// Every case builds its image in a function of its own, so damage done for one case can't reach
// the next. The result and the player's state must agree: a refusal that still left the music
// loaded fails too.
TEST(AdfLoadMusic, FindsTheMusicOnBothFileSystemsWhereverItLies) {
    struct Case {
        const char* name;
        std::function<std::vector<uint8_t>()> image;
        int result;
    } cases[] = {
        {"OFS root", [] { return BuildAdf(AdfMusicDisk(false)).bytes; }, 1},
        {"FFS root", [] { return BuildAdf(AdfMusicDisk(true)).bytes; }, 1},
        {"name in capitals",
         [] { return BuildAdf(AdfMusicDisk(false, "", "MDAT.ZUB!-ALL_SOUNDS.O")).bytes; }, 1},
        {"subdirectory", [] { return BuildAdf(AdfMusicDisk(true, "Music")).bytes; }, 1},
        {"eight levels down", [] { return BuildAdf(AdfMusicDisk(false, Nested(8))).bytes; }, 1},
        {"nine levels down", [] { return BuildAdf(AdfMusicDisk(false, Nested(9))).bytes; }, 0},
        {"image of 901,119 bytes",
         [] {
             std::vector<uint8_t> bytes = BuildAdf(AdfMusicDisk(false)).bytes;
             // A full image is 1,760 blocks of 512 bytes, 901,120 in all; this one is a single
             // byte short.
             bytes.pop_back();
             return bytes;
         },
         0},
        {"not an AmigaDOS disk",
         [] {
             std::vector<uint8_t> bytes = BuildAdf(AdfMusicDisk(false)).bytes;
             bytes[0] = 'K';
             return bytes;
         },
         0},
        {"FFS flag on an OFS disk",
         [] {
             std::vector<uint8_t> bytes = BuildAdf(AdfMusicDisk(false)).bytes;
             // The low bit of byte 3 announces FFS, but the data blocks are still OFS blocks, 24
             // bytes of header before 488 of data. Read as whole 512-byte blocks, the module would
             // begin with a block header instead of its magic.
             bytes[3] = 1;
             return bytes;
         },
         0},
        {"only the module",
         [] {
             AdfImageDesc desc = AdfMusicDisk(false);
             // This case and the two after it depend on the order in which AdfMusicDisk lists its
             // files: the module is entry 1 and the sample bank is last.
             desc.entries.pop_back();
             return BuildAdf(desc).bytes;
         },
         0},
        {"module that is not TFMX",
         [] {
             AdfImageDesc desc = AdfMusicDisk(true);
             desc.entries[1].data[0] = 'X';
             return BuildAdf(desc).bytes;
         },
         0},
        {"module of 0 bytes",
         [] {
             AdfImageDesc desc = AdfMusicDisk(true);
             desc.entries[1].data.clear();
             return BuildAdf(desc).bytes;
         },
         0},
    };
    for (const Case& c : cases) {
        ForgetMusic();
        std::vector<uint8_t> image = c.image();
        EXPECT_EQ(AdfLoadMusic(image.data(), image.size()), c.result) << c.name;
        EXPECT_EQ(LoadedTheMusic(), c.result == 1) << c.name;
    }
}

// Reads one file of an image after damaging it.
struct ReadCase {
    const char* name;
    bool ffs;
    size_t fileBytes;
    // Gets the image and the builder's record of where the file's blocks went. An empty function
    // leaves the image intact.
    std::function<void(AdfImage&, const AdfBuiltFile&)> damage;
    // What AdfReadFile must return. Where it is 1, the bytes must also equal the original data, so
    // harmless damage must not change the contents.
    int result;
};

TEST(AdfReadFile, JoinsTheBlocksAndRefusesDamagedFiles) {
    // A header or extension block holds 72 data pointers. 100 * 488 + 17 bytes take 101 OFS
    // blocks, 72 from the header and 29 from an extension; 150 * 512 + 3 take 151 FFS blocks, 72 +
    // 72 + 7, so two extensions; 72 * 512 needs none. In the damage cases offset 8 is the pointer
    // count, 324 the file size and 504 the next extension; offset 12 of an OFS data block is its
    // byte count.
    const ReadCase cases[] = {
        {"OFS, extension blocks", false, 100 * 488 + 17, nullptr, 1},
        {"FFS, extension blocks", true, 150 * 512 + 3, nullptr, 1},
        {"FFS, exactly 72 blocks", true, 72 * 512, nullptr, 1},
        {"empty file", false, 0, nullptr, 1},
        {"OFS block claiming 600 bytes gives 488", false, 3000,
         [](AdfImage& img, const AdfBuiltFile& f) { img.SetLong(f.dataBlocks[2], 12, 600); }, 1},
        {"OFS block giving fewer bytes", false, 3000,
         [](AdfImage& img, const AdfBuiltFile& f) { img.SetLong(f.dataBlocks[2], 12, 100); }, 0},
        {"size beyond what the blocks give", true, 3000,
         [](AdfImage& img, const AdfBuiltFile& f) { img.SetLong(f.header, 324, 4000); }, 0},
        {"size above 4 MB", true, 3000,
         [](AdfImage& img, const AdfBuiltFile& f) { img.SetLong(f.header, 324, 0x400001); }, 0},
        {"pointer count above 72 is cut to 72", true, 100 * 512,
         [](AdfImage& img, const AdfBuiltFile& f) { img.SetLong(f.header, 8, 5000); }, 1},
        {"data block in the image's last block", false, 3000,
         [](AdfImage& img, const AdfBuiltFile& f) {
             const uint32_t last = static_cast<uint32_t>(img.bytes.size() / 512 - 1);
             // The first data block is copied whole, header included, so the file must still read
             // back unchanged. It shows that the last block, 1759, counts as inside the image,
             // while the next case's 1760 is the first one outside.
             std::copy_n(img.bytes.begin() + f.dataBlocks[0] * 512, 512,
                         img.bytes.begin() + last * 512);
             // Pointers are filled from the end of the table: slot 71 holds the first data block
             // and slot 70 the second.
             img.SetLong(f.header, 24 + 4 * 71, last);
         },
         1},
        {"data block beyond the image", false, 3000,
         [](AdfImage& img, const AdfBuiltFile& f) { img.SetLong(f.header, 24 + 4 * 70, 1760); }, 0},
        {"extension missing", false, 100 * 488,
         [](AdfImage& img, const AdfBuiltFile& f) { img.SetLong(f.header, 504, 0); }, 0},
        {"extension beyond the image", false, 100 * 488,
         [](AdfImage& img, const AdfBuiltFile& f) { img.SetLong(f.header, 504, 0x7FFFFFFF); }, 0},
        {"extension chain that loops without data", true, 100 * 512,
         [](AdfImage& img, const AdfBuiltFile& f) {
             // The header supplies 72 of the 100 blocks, then the extension supplies none and
             // names itself as the next. The file's size is never reached, so only a bound on the
             // chain can end the read.
             img.SetLong(f.extensionBlocks[0], 8, 0);
             img.SetLong(f.extensionBlocks[0], 504, f.extensionBlocks[0]);
         },
         0},
    };
    for (const ReadCase& c : cases) {
        AdfImageDesc desc;
        desc.ffs = c.ffs;
        std::vector<uint8_t> data = AdfPatternBytes(c.fileBytes, 7);
        desc.entries = {{"file", data}};
        AdfImage image = BuildAdf(desc);
        if (c.damage) {
            c.damage(image, image.files["file"]);
        }
        AdfFile out;
        int result = AdfReadFile(image.bytes.data(), image.bytes.size(), image.files["file"].header,
                                 c.ffs, out);
        EXPECT_EQ(result, c.result) << c.name;
        if (result) {
            // This has to be fatal: the comparison below reads data.size() bytes from out, which a
            // shorter file would not have.
            ASSERT_EQ(out.size, data.size()) << c.name;
            EXPECT_TRUE(std::equal(data.begin(), data.end(), out.bytes.get())) << c.name;
        }
    }
    AdfFile out;
    // 1,024 bytes are blocks 0 and 1, so block 2 is the first one past the end.
    std::vector<uint8_t> tiny(1024, 0);
    EXPECT_EQ(AdfReadFile(tiny.data(), tiny.size(), 2, 1, out), 0) << "header beyond the image";
}

TEST(AdfFindFile, WalksHashChainsAndStopsAtDamage) {
    // Names that share a hash slot form one chain.
    std::map<int, std::vector<std::string>> bySlot;
    // Gathers names by hash slot until one slot has five. With 72 slots that happens by the 289th
    // name at the latest (72 * 4 + 1).
    for (int i = 0; bySlot.empty() || bySlot.rbegin()->second.size() < 5; i++) {
        std::string name = "file" + std::to_string(i);
        bySlot[AdfNameHash(name)].push_back(name);
        if (bySlot[AdfNameHash(name)].size() == 5) {
            // Copied out before the map is cleared, since clearing destroys the original list. The
            // key 0 it is stored under afterwards is just a place to keep it, not the names' real
            // slot.
            std::vector<std::string> chain = bySlot[AdfNameHash(name)];
            bySlot.clear();
            bySlot[0] = chain;
            break;
        }
    }
    const std::vector<std::string>& chain = bySlot[0];
    AdfImageDesc desc;
    desc.ffs = true;
    for (size_t i = 0; i < chain.size(); i++) {
        desc.entries.push_back({chain[i], AdfPatternBytes(10 + i, static_cast<uint32_t>(i))});
    }
    desc.entries.push_back({"sub/inner", AdfPatternBytes(5, 9)});
    // One character over the limit of 30. The file is on the disk, so the case that seeks it fails
    // if the length is not checked.
    desc.entries.push_back({"a-name-of-thirty-one-characters", AdfPatternBytes(5, 9)});
    AdfImage image = BuildAdf(desc);
    // Offset 496 links to the next entry in the same slot. The damage cases count on chain[4]
    // being last and reachable only through chain[3]; in another order they could pass without
    // testing anything.
    ASSERT_EQ(image.Long(image.files[chain[4]].header, 496), 0u);
    ASSERT_EQ(image.Long(image.files[chain[3]].header, 496), image.files[chain[4]].header);

    struct Case {
        const char* name;
        std::function<void(AdfImage&)> damage;
        std::string sought;
        int found;
    } cases[] = {
        {"end of a chain", nullptr, chain[4], 1},
        {"inside a subdirectory, case ignored", nullptr, "INNER", 1},
        {"names over 30 characters never match", nullptr, "a-name-of-thirty-one-characters", 0},
        {"chain that loops",
         [&](AdfImage& img) {
             // chain[1] and chain[2] now point at each other, which cuts off chain[3] and
             // chain[4]. The search has to end, and without finding chain[4].
             img.SetLong(img.files[chain[2]].header, 496, img.files[chain[1]].header);
         },
         chain[4], 0},
        {"chain into a block beyond the image",
         [&](AdfImage& img) { img.SetLong(img.files[chain[2]].header, 496, 5000); }, chain[4], 0},
        {"directory that contains itself",
         [&](AdfImage& img) {
             uint32_t sub = img.directories["sub"];
             // The directory becomes an entry in its own table, so descending into it leads back
             // to it. Seeking a name that doesn't exist makes the search go through everything.
             img.SetLong(sub, 24 + 4 * AdfNameHash("sub"), sub);
         },
         "nowhere", 0},
        {"an entry of unknown type is skipped",
         [&](AdfImage& img) { img.SetLong(img.files[chain[4]].header, 508, 5); }, chain[4], 0},
    };
    for (const Case& c : cases) {
        AdfImage copy = image;
        if (c.damage) {
            c.damage(copy);
        }
        AdfFile out;
        EXPECT_EQ(AdfFindFile(copy.bytes.data(), copy.bytes.size(), copy.root, c.sought.c_str(), 1,
                              0, out),
                  c.found)
            << c.name;
    }
}

// Links that turn the directory tree into a graph. A walk bounded only per chain and per level
// repeats its work at every level, (chain bound)^levels; a search reads every reachable header
// block once. Where a walk that repeats itself would not end in any useful time, the search
// starts one level above the depth limit, so that such a walk still ends and shows in the count
// of blocks read.
TEST(AdfFindFile, ReadsEachHeaderBlockOnceOnDamagedDisks) {
    struct Case {
        const char* name;
        std::function<void(AdfImage&)> damage;
        int depth;       // of the root
        int unreachable; // header blocks the damage cuts off from the root, -1: all but the root
    } cases[] = {
        {"slot and chain pointer of a directory point to itself",
         [](AdfImage& img) {
             uint32_t junk = img.directories["Junk"];
             // Expecting no lost blocks relies on slot 5 of Junk being empty and on nothing
             // following Junk in its chain in the root. Changing the names on this disk can break
             // either.
             img.SetLong(junk, 24 + 4 * 5, junk);
             img.SetLong(junk, 496, junk);
         },
         ADF_MAX_DEPTH - 1, 0},
        {"every slot of a directory points to itself",
         [](AdfImage& img) {
             uint32_t junk = img.directories["Junk"];
             for (uint32_t slot = 0; slot < 72; slot++) {
                 img.SetLong(junk, 24 + 4 * slot, junk);
             }
         },
         ADF_MAX_DEPTH - 1, 2}, // Junk/Deeper and Junk/y
        {"every slot of the root points to the root, marked as a directory",
         [](AdfImage& img) {
             // A root block normally has type 1, which is not a directory entry. Type 2 makes the
             // search take the root for a subdirectory of itself.
             img.SetLong(img.root, 508, 2);
             for (uint32_t slot = 0; slot < 72; slot++) {
                 img.SetLong(img.root, 24 + 4 * slot, img.root);
             }
         },
         ADF_MAX_DEPTH - 1, -1},
        {"every chain of a directory runs back into the root's chains",
         [](AdfImage& img) {
             uint32_t junk = img.directories["Junk"];
             for (uint32_t slot = 0; slot < 72; slot++) {
                 uint32_t first = img.Long(img.root, 24 + 4 * slot);
                 // A 0 marks an empty slot, and those are sent to the root block itself. No slot
                 // still leads to Junk's own two entries, hence the 2 unreachable blocks.
                 img.SetLong(junk, 24 + 4 * slot, first ? first : img.root);
             }
         },
         0, 2},
    };
    for (uint64_t imageBytes : {uint64_t{901120}, uint64_t{1802240}}) {
        for (bool ffs : {false, true}) {
            AdfImageDesc desc = AdfMusicDisk(ffs);
            desc.imageBytes = imageBytes;
            desc.entries.push_back({"Junk/Deeper", {}, true});
            desc.entries.push_back({"Junk/y", AdfPatternBytes(10, 2)});
            const AdfImage built = BuildAdf(desc);
            // One header block for each directory and file; the 1 is the root, which the builder's
            // directories don't include.
            const int headerBlocks =
                static_cast<int>(1 + built.directories.size() + built.files.size());
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.name) + (ffs ? ", FFS, " : ", OFS, ") +
                             std::to_string(imageBytes) + " bytes");
                AdfImage image = built;
                c.damage(image);
                int reachable = c.unreachable < 0 ? 1 : headerBlocks - c.unreachable;
                AdfFile out;
                uint32_t read = 0;
                // A missing name can't end the search early, so the number of blocks read must be
                // exactly the number reachable. The search for an existing name below may stop
                // sooner and has only an upper limit.
                EXPECT_EQ(AdfFindFile(image.bytes.data(), image.bytes.size(), image.root, "nowhere",
                                      ffs, c.depth, out, &read),
                          0);
                EXPECT_EQ(read, static_cast<uint32_t>(reachable));
                // The counter is passed on without being reset, so the limit below holds only if
                // AdfFindFile starts its count afresh on each call.
                EXPECT_EQ(AdfFindFile(image.bytes.data(), image.bytes.size(), image.root,
                                      SAMPLES_NAME, ffs, c.depth, out, &read),
                          c.unreachable < 0 ? 0 : 1);
                EXPECT_LE(read, static_cast<uint32_t>(reachable));
            }
        }
    }
}

// The builder's images, read by an independent tool: every file listed and extracted
// byte-exact, on both file systems.
TEST(AdfBuilder, UnadfListsAndExtractsItsImages) {
    // A missing tool fails the test instead of skipping it, so the builder can't go unchecked
    // unnoticed.
    ASSERT_EQ(std::system("command -v unadf > /dev/null 2>&1"), 0)
        << "unadf is not installed (scripts/setup.sh installs it)";
    for (bool ffs : {false, true}) {
        SCOPED_TRACE(ffs ? "FFS" : "OFS");
        AdfImageDesc desc = AdfMusicDisk(ffs, "Music/Amiga");
        desc.entries.push_back({"Empty", {}});
        // Needs two extension blocks on either file system: 161 blocks on FFS (72 + 72 + 17) and
        // 169 on OFS (72 + 72 + 25).
        desc.entries.push_back({"Libs/big.library", AdfPatternBytes(160 * 512 + 99, 11)});
        for (int i = 0; i < 80; i++) { // enough names to share hash slots
            // Sizes run from 0 to 79 bytes, so entry0 is a second empty file, this one inside a
            // directory.
            desc.entries.push_back({"Many/entry" + std::to_string(i),
                                    AdfPatternBytes(static_cast<size_t>(i), 20 + i)});
        }
        AdfImage image = BuildAdf(desc);

        std::filesystem::path dir = TestTempFolder(ffs ? "adf-unadf-ffs" : "adf-unadf-ofs");
        std::filesystem::create_directories(dir / "out");
        std::filesystem::path adf = dir / "disk.adf";
        {
            // The inner scope closes the stream, which writes out the last bytes before unadf
            // opens the image.
            std::ofstream out(adf, std::ios::binary);
            out.write(reinterpret_cast<const char*>(image.bytes.data()),
                      static_cast<std::streamsize>(image.bytes.size()));
        }
        std::string listing;
        // Error output is merged in so that warnings printed there also reach the search for
        // "Warning".
        std::string command = "unadf -l -r '" + adf.string() + "' 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char line[512];
        while (fgets(line, sizeof line, pipe)) {
            listing += line;
        }
        EXPECT_EQ(pclose(pipe), 0) << listing;
        // A bad checksum or block type shows as a warning in the listing.
        EXPECT_EQ(listing.find("Warning"), std::string::npos) << listing;
        for (const AdfEntryDesc& entry : desc.entries) {
            // The leading spaces and the line end make the whole path match; without them
            // "Many/entry1" would be satisfied by "Many/entry10".
            EXPECT_NE(listing.find("  " + entry.path + "\n"), std::string::npos)
                << entry.path << "\n"
                << listing;
        }
        // The files land in the current folder, hence the cd. It happens in the command's own
        // shell, so the test's working folder stays as it was, but the image path must still be
        // valid from the new folder.
        std::string extract =
            "cd '" + (dir / "out").string() + "' && unadf '" + adf.string() + "' > /dev/null 2>&1";
        ASSERT_EQ(std::system(extract.c_str()), 0);
        for (const AdfEntryDesc& entry : desc.entries) {
            std::ifstream in(dir / "out" / entry.path, std::ios::binary);
            // Without this check a missing empty file would pass, because a failed stream yields
            // no bytes and the expected data has none either.
            ASSERT_TRUE(in) << entry.path;
            // The extra parentheses keep this from being parsed as a function declaration.
            std::vector<uint8_t> got((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
            EXPECT_EQ(got, entry.data) << entry.path;
        }
        // A fatal failure above returns before this point, so the image and the extracted files
        // then stay on disk.
        std::filesystem::remove_all(dir);
    }
}

} // namespace
