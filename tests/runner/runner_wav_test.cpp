// zubrun --wav: the runner writes the mixed output of a whole run, here of a guest that plays
// through Sound Blaster DMA, and ZUB_SBLOG reports its block starts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/test_host.h"

namespace {

namespace fs = std::filesystem;

// Reads in binary mode so that the WAV bytes arrive unchanged. A file that can't be opened gives
// an empty string, which the later checks then report.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(RunnerWav, WritesTheWholeRunAndLogsBlockStarts) {
    const fs::path zubrun = ZUBRUN_PATH;
    ASSERT_TRUE(fs::exists(zubrun)) << "zubrun is not built";
    const fs::path folder =
        fs::temp_directory_path() / ("zub_runner_wav_" + std::to_string(::getpid()));
    fs::create_directories(folder / "game");
    fs::copy_file(TestGuestPath("SBDMA.EXE"), folder / "game" / "ZUB.EXE");
    const fs::path wav = folder / "out.wav";
    const fs::path log = folder / "stderr.txt";
    const std::string command = "ZUB_SBLOG=1 '" + zubrun.string() + "' --wav '" + wav.string() +
                                "' --settings '" + (folder / "settings").string() + "' '" +
                                (folder / "game").string() + "' 2>'" + log.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << ReadText(log);

    const std::string err = ReadText(log);
    const std::regex single("sb block len 2048 auto 0 rate 11111 dma [0-9a-f]{5} base [0-9a-f]{4} "
                            "count 07ff mode 49 mask 0 avg 128\n");
    const std::regex autoInit("sb block len 1024 auto 1 rate 11111 dma [0-9a-f]{5} base "
                              "[0-9a-f]{4} count 07ff mode 59 mask 0 avg 128\n");
    EXPECT_TRUE(std::regex_search(err, single)) << err;
    EXPECT_TRUE(std::regex_search(err, autoInit)) << err;

    const std::string bytes = ReadText(wav);
    ASSERT_GT(bytes.size(), 44u);
    EXPECT_EQ(bytes.compare(0, 4, "RIFF"), 0);
    const size_t frames = (bytes.size() - 44) / 4;
    // About half a second of machine time, every frame of it.
    EXPECT_GT(frames, 44100u * 45 / 100);
    EXPECT_LT(frames, 44100u);
    // Rising edges through a band around zero, which the ringing of a band-limited step before
    // the first edge and after the last never spans.
    int rising = 0;
    bool low = false;
    for (size_t i = 0; i < frames; i++) {
        int16_t left = static_cast<int16_t>(static_cast<uint8_t>(bytes[44 + 4 * i]) |
                                            static_cast<uint8_t>(bytes[45 + 4 * i]) << 8);
        int16_t right = static_cast<int16_t>(static_cast<uint8_t>(bytes[46 + 4 * i]) |
                                             static_cast<uint8_t>(bytes[47 + 4 * i]) << 8);
        ASSERT_EQ(left, right) << i;
        if (left < -2000) {
            low = true;
        } else if (left > 2000 && low) {
            rising++;
            low = false;
        }
    }
    EXPECT_NEAR(rising, 11111.0 / 16 * 5120 / 11111, 4); // the 694 Hz square wave
    fs::remove_all(folder);
}

} // namespace
