// The host's search for the Amiga disk image: .adf files read from the disk, refused when they
// cannot be whole, and the first disk of a folder that holds the music remembered.
#include "host/amiga_disk.h"

#include "amiga/adf.h"
#include "amiga/tfmx.h"
#include "host/settings_store.h"
#include "runner/adf_files_portable.h"
#include "tests/support/adf_builder.h"
#include "tests/support/test_host.h"
#include "tests/support/tfmx_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

// Looks at the buffers the player holds now, so a test that also checks a return code learns that
// the load really reached the player.
bool LoadedTheMusic() {
    return AdfMusicIs(Tfmx.module, Tfmx.moduleSize, Tfmx.samples, Tfmx.samplesSize);
}

// The settings the search remembers its disk in.
struct MemorySettings final : SettingsStore {
    std::map<std::u16string, std::u16string> values;
    void WriteString(const std::u16string& section, const std::u16string& key,
                     const std::u16string& value) override {
        // Section and key are joined with a slash, as in ZUB64/AmigaDisk. A second write to the
        // same key replaces the first.
        values[section + u"/" + key] = value;
    }
};

class AdfOnDisk : public ::testing::Test {
protected:
    std::filesystem::path folder;
    MemorySettings settings;

    void SetUp() override {
        folder = TestTempFolder("adf");
        AdfUseHost(&AdfPortableFileSystem(), &settings);
        Tfmx.moduleSize = 0; // whatever an earlier test loaded is forgotten
    }
    void TearDown() override {
        // The settings belong to the fixture and die with it, so the host gets null in their place
        // first.
        AdfUseHost(&AdfPortableFileSystem(), nullptr);
        std::filesystem::remove_all(folder);
    }
    // Binary mode keeps the image's bytes unchanged on every platform. The stream closes on
    // return, so the file is complete before a loader opens it.
    std::u16string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream out(folder / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return (folder / name).u16string();
    }
};

TEST_F(AdfOnDisk, LoadFileRefusesMissingEmptyAndOversizedFiles) {
    std::vector<uint8_t> good = BuildAdf(AdfMusicDisk(false)).bytes;
    std::vector<uint8_t> oversized = good;
    // One byte over the limit. The added zeros follow an intact disk, so only the size sets this
    // file apart from the good one.
    oversized.resize(ADF_MAX_FILE_BYTES + 1);
    struct Case {
        const char* name;
        std::u16string path;
        int result;
    } cases[] = {
        {"missing", (folder / "none.adf").u16string(), 0}, {"empty", Write("empty.adf", {}), 0},
        {"over 4 MB", Write("big.adf", oversized), 0},     {"a folder", folder.u16string(), 0},
        {"the disk", Write("good.adf", good), 1},
    };
    // The good disk comes last, so the check after the loop sees what that load left in the
    // player.
    for (const Case& c : cases) {
        EXPECT_EQ(AdfLoadFile(c.path), c.result) << c.name;
    }
    EXPECT_TRUE(LoadedTheMusic());
}

TEST_F(AdfOnDisk, SearchFolderRemembersTheFirstDiskThatWorks) {
    AdfImageDesc other = AdfMusicDisk(false);
    // Without its last file the image is still a disk, but not one the search may accept.
    other.entries.pop_back();
    Write("a-other.adf", BuildAdf(other).bytes);
    Write("b-notes.txt", BuildAdf(AdfMusicDisk(true)).bytes);
    std::u16string right = Write("c-music.ADF", BuildAdf(AdfMusicDisk(true)).bytes);
    Write("d-later.adf", BuildAdf(AdfMusicDisk(false)).bytes);
    EXPECT_EQ(AdfSearchFolder(folder.u16string()), 1);
    // The third file must win although its extension is in capitals: the first lacks a file, the
    // second holds the music under .txt, and the fourth would do but sorts later. If nothing was
    // stored, the lookup yields an empty string and the comparison fails.
    EXPECT_EQ(settings.values[u"ZUB64/AmigaDisk"], right);
    EXPECT_TRUE(LoadedTheMusic());
}

TEST_F(AdfOnDisk, SearchFolderWithoutTheDiskStoresNothing) {
    AdfImageDesc other = AdfMusicDisk(false);
    other.entries.pop_back();
    Write("other.adf", BuildAdf(other).bytes);
    EXPECT_EQ(AdfSearchFolder(folder.u16string()), 0);
    EXPECT_EQ(AdfSearchFolder((folder / "missing").u16string()), 0);
    // An overlong path must end like a missing folder: result 0 and nothing remembered.
    EXPECT_EQ(AdfSearchFolder(std::u16string(520, u'x')), 0);
    EXPECT_TRUE(settings.values.empty());
}

} // namespace
