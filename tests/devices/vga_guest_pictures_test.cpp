// Guest programs draw what games draw; the frame the machine presents is compared with a
// golden picture in golden/.
//
// To regenerate the goldens after a deliberate change (and look at every one before
// committing it):
//
//   ZUB_UPDATE_GOLDENS=1 build/tests/devices/vga_pictures_tests
//
// The runner writes the same pictures, e.g. for mode 13h from a folder holding VGA13.EXE as
// ZUB.EXE:  zubrun --frames 10 --screenshot 10:vga13.png FOLDER
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "devices/frame_image.h"
#include "devices/keyboard.h"
#include "devices/pic.h"
#include "devices/pit.h"
#include "devices/vga.h"
#include "dos/loader.h"
#include "machine/frame_step.h"
#include "machine/machine_start.h"
#include "machine/ports.h"
#include "runner/png_file.h"
#include "runner/runner_options.h"
#include "tests/support/test_host.h"

namespace {

struct GuestPicture {
    const char* name; // guest program and golden file, lower case
    uint32_t frames;  // the picture is the frame presented at the end of this frame, well after
                      // the guest has finished drawing (a frame runs 342,000 instructions)
};

const GuestPicture PICTURES[] = {
    {"vga13", 10},  {"vgax", 20},   {"vga0d", 10},  {"vga12", 10},
    {"vgapal", 10}, {"vgapel", 10}, {"vgaoff", 10}, {"vgatext", 10},
};

std::string Upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

class VideoGuestTest : public ::testing::TestWithParam<GuestPicture> {
protected:
    void SetUp() override {
        folder = TestTempFolder("video");
        // A machine start leaves the interrupt controller and the keyboard as they were.
        MachinePowerOn();
    }
    void TearDown() override { TestRemoveFolder(folder); }

    // Runs the guest as the game for the given number of frames.
    void RunGuest(const std::string& name, uint32_t frames) {
        std::string exe = TestReadFile(TestGuestPath(Upper(name) + ".EXE"));
        ASSERT_FALSE(exe.empty()) << name;
        TestWriteFile(folder + "/ZUB.EXE", exe);
        TestHostReset(folder, folder);
        char error[256] = {};
        ASSERT_EQ(StartMachine(error, sizeof error), 1) << error;
        for (uint32_t i = 0; i < frames; i++) {
            ASSERT_EQ(RunFrame(), 1) << "frame " << i + 1;
        }
        ASSERT_EQ(TestHost.framesPresented, static_cast<int>(frames));
    }

    std::string folder;
};

// Compares a frame with a PNG file; "" when they match, else what differs.
std::string CompareWithPng(const std::string& path, int32_t width, int32_t height,
                           const std::vector<uint32_t>& frame) {
    int32_t pngWidth = 0;
    int32_t pngHeight = 0;
    std::vector<uint32_t> pixels;
    std::string error;
    if (!ReadPngPixels(path, pngWidth, pngHeight, pixels, error)) {
        return path + ": " + error;
    }
    if (pngWidth != width || pngHeight != height) {
        return path + " is " + std::to_string(pngWidth) + "x" + std::to_string(pngHeight) +
               ", the frame " + std::to_string(width) + "x" + std::to_string(height);
    }
    size_t differing = 0;
    size_t first = 0;
    for (size_t i = pixels.size(); i-- > 0;) {
        if (pixels[i] != frame[i]) {
            differing++;
            first = i;
        }
    }
    if (differing == 0) {
        return "";
    }
    char text[160];
    std::snprintf(text, sizeof text, "%zu pixels differ, the first at (%zu, %zu): %06x, not %06x",
                  differing, first % static_cast<size_t>(width), first / static_cast<size_t>(width),
                  frame[first], pixels[first]);
    return text;
}

TEST_P(VideoGuestTest, FrameMatchesGolden) {
    const GuestPicture& picture = GetParam();
    RunGuest(picture.name, picture.frames);
    std::string golden = std::string(ZUB_GOLDEN_DIR) + "/" + picture.name + ".png";
    std::string error;
    if (std::getenv("ZUB_UPDATE_GOLDENS") != nullptr) {
        FrameImage frame;
        frame.width = TestHost.lastFrameWidth;
        frame.height = TestHost.lastFrameHeight;
        frame.pixels = TestHost.lastFramePixels.data();
        ASSERT_EQ(WriteFramePng(golden, frame, error), 1) << error;
    }
    EXPECT_EQ(CompareWithPng(golden, TestHost.lastFrameWidth, TestHost.lastFrameHeight,
                             TestHost.lastFramePixels),
              "");
}

INSTANTIATE_TEST_SUITE_P(Guests, VideoGuestTest, ::testing::ValuesIn(PICTURES),
                         [](const ::testing::TestParamInfo<GuestPicture>& info) {
                             return std::string(info.param.name);
                         });

// A program that waits for the vertical retrace in a tight loop gets to each retrace start
// and end after a few dozen status reads: the rest of the wait is skipped, not executed.
TEST_F(VideoGuestTest, RetraceWaitSkipsTheWait) {
    const uint32_t frames = 70;
    RunGuest("vgawait", frames);
    uint64_t executed = Cpu.cycles - MachineClock.skippedCycles;
    EXPECT_LT(executed / frames, 1000u) << "a busy frame runs 342,000";
    // The guest saw every retrace: it counts them in DAC entry 0.
    EXPECT_EQ(Vga.dac[0][0], frames % 64);
}

TEST(ScreenshotOption, ParsesFrameAndFile) {
    struct Case {
        std::vector<const char*> args;
        int ok;
        std::vector<std::pair<uint64_t, std::string>> shots;
    };
    const Case cases[] = {
        {{"--screenshot", "100:last.png"}, 1, {{100, "last.png"}}},
        {{"--screenshot=7:a.png", "--screenshot", "3:b.png"}, 1, {{7, "a.png"}, {3, "b.png"}}},
        {{"--screenshot", "12:C:\\pics\\a.png"}, 1, {{12, "C:\\pics\\a.png"}}},
        {{"--screenshot", "0:first.png"}, 0, {}},
        {{"--screenshot", "last.png"}, 0, {}},
        {{"--screenshot", "5:"}, 0, {}},
        {{"--screenshot", ":a.png"}, 0, {}},
        {{"--screenshot", "5x:a.png"}, 0, {}},
        {{"--screenshot"}, 0, {}},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv = {"zubrun"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        RunnerOptions options;
        std::string error;
        int ok = ParseRunnerOptions(static_cast<int>(argv.size()), argv.data(), options, error);
        std::string shown = c.args.back();
        EXPECT_EQ(ok, c.ok) << shown << ": " << error;
        if (!c.ok) {
            EXPECT_NE(error.find("--screenshot"), std::string::npos) << error;
            continue;
        }
        ASSERT_EQ(options.screenshots.size(), c.shots.size()) << shown;
        for (size_t i = 0; i < c.shots.size(); i++) {
            EXPECT_EQ(options.screenshots[i].frame, c.shots[i].first);
            EXPECT_EQ(options.screenshots[i].path, c.shots[i].second);
        }
    }
    EXPECT_NE(RunnerUsage().find("--screenshot N:FILE.png"), std::string::npos);
}

// The runner writes the frame of each requested number, the size of the frame, and names
// the ones the run never reached.
TEST(ScreenshotOption, RunnerWritesTheFramesAskedFor) {
    std::string folder = TestTempFolder("screenshot");
    TestWriteFile(folder + "/ZUB.EXE", TestReadFile(TestGuestPath("VGA13.EXE")));
    std::string command = std::string(ZUBRUN_PATH) + " --settings " + folder +
                          " --frames 10 --screenshot 1:" + folder + "/first.png --screenshot " +
                          "10:" + folder + "/last.png --screenshot 11:" + folder + "/never.png " +
                          folder + " 2>" + folder + "/stderr.txt";
    // Frame 11 is never reached: an output is missing, which the exit code says.
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << command;
    ASSERT_EQ(WEXITSTATUS(status), 4) << command;

    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> golden;
    std::string error;
    ASSERT_EQ(
        ReadPngPixels(std::string(ZUB_GOLDEN_DIR) + "/vga13.png", width, height, golden, error), 1)
        << error;
    EXPECT_EQ(CompareWithPng(folder + "/last.png", width, height, golden), "");
    // Frame 1 still shows the text mode the machine starts in, or the first rows drawn.
    int32_t firstWidth = 0;
    int32_t firstHeight = 0;
    std::vector<uint32_t> first;
    ASSERT_EQ(ReadPngPixels(folder + "/first.png", firstWidth, firstHeight, first, error), 1)
        << error;
    EXPECT_EQ(firstWidth, 320);
    EXPECT_EQ(firstHeight, 200);
    EXPECT_NE(first, golden);
    EXPECT_FALSE(std::filesystem::exists(folder + "/never.png"));
    EXPECT_NE(TestReadFile(folder + "/stderr.txt").find("frame 11 was not reached"),
              std::string::npos);
    TestRemoveFolder(folder);
}

} // namespace
