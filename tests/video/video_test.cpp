// Guest programs draw what games draw; the frame the machine presents is compared with a
// golden picture in golden/.
//
// To regenerate the goldens after a deliberate change (and look at every one before
// committing it):
//
//   ZUB_WRITE_GOLDEN=1 build/tests/video/video_tests
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cpu/frame_step.h"
#include "devices/frame_image.h"
#include "devices/keyboard.h"
#include "devices/ports.h"
#include "dos/loader.h"
#include "runner/png_file.h"
#include "tests/support/test_host.h"

namespace {

struct GuestPicture {
    const char *name; // guest program and golden file, lower case
    uint32_t frames;  // the picture is the frame presented at the end of this frame, well after
                      // the guest has finished drawing (a frame runs 342,000 instructions)
};

const GuestPicture kPictures[] = {
    {"vga13", 10},  {"vgax", 20},   {"vga0d", 10},  {"vga12", 10},
    {"vgapal", 10}, {"vgapel", 10}, {"vgaoff", 10}, {"vgatext", 10},
};

std::string Upper(std::string text) {
    for (char &c : text) {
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
        PortsPowerOn();
        KeyboardPowerOn();
    }
    void TearDown() override { TestRemoveFolder(folder); }

    // Runs the guest as the game for the given number of frames.
    void RunGuest(const std::string &name, uint32_t frames) {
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

TEST_P(VideoGuestTest, FrameMatchesGolden) {
    const GuestPicture &picture = GetParam();
    RunGuest(picture.name, picture.frames);
    std::string golden = std::string(ZUB_GOLDEN_DIR) + "/" + picture.name + ".png";
    std::string error;
    if (std::getenv("ZUB_WRITE_GOLDEN") != nullptr) {
        FrameImage frame;
        frame.width = TestHost.lastFrameWidth;
        frame.height = TestHost.lastFrameHeight;
        frame.pixels = TestHost.lastFramePixels.data();
        ASSERT_EQ(WriteFramePng(golden, frame, error), 1) << error;
        GTEST_SKIP() << "wrote " << golden;
    }
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;
    ASSERT_EQ(ReadPngPixels(golden, width, height, pixels, error), 1) << error;
    ASSERT_EQ(TestHost.lastFrameWidth, width);
    ASSERT_EQ(TestHost.lastFrameHeight, height);
    size_t differing = 0;
    size_t first = 0;
    for (size_t i = pixels.size(); i-- > 0;) {
        if (pixels[i] != TestHost.lastFramePixels[i]) {
            differing++;
            first = i;
        }
    }
    EXPECT_EQ(differing, 0u) << "first at (" << first % width << ", " << first / width
                             << "): " << std::hex << TestHost.lastFramePixels[first]
                             << " instead of " << pixels[first];
}

INSTANTIATE_TEST_SUITE_P(Guests, VideoGuestTest, ::testing::ValuesIn(kPictures),
                         [](const ::testing::TestParamInfo<GuestPicture> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
