// Frames run ahead reach nothing outside the machine: a guest that answers keys with a file
// written or deleted, text printed, bytes written to standard output or its end shows each of
// them at the same real frame with two frames run ahead as without, and its picture two frames
// sooner.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/machine_face.h"
#include "dos/dos_services.h"
#include "tests/support/test_host.h"

namespace {

// A key the guest reads at the start of a frame: pressed there, let go in the next frame.
struct GuestKey {
    uint64_t frame;
    uint8_t scanCode;
};

// What a frame of the run showed inside and outside the machine.
struct FrameSeen {
    std::vector<uint32_t> picture;
    std::string text;      // what it printed on standard error
    std::string file;      // AHEAD.DAT in the settings folder ("-" when there is none)
    int ended = 0;         // the game had ended after it
    uint64_t machineFrame; // the machine's frame count after it
};

struct AheadCase {
    const char* name;
    std::vector<GuestKey> keys;
};

const AheadCase CASES[] = {
    {"a file written, then deleted", {{10, 0x21}, {30, 0x20}}},
    {"a file written twice", {{10, 0x21}, {11, 0x21}}},
    {"text printed", {{10, 0x14}, {20, 0x14}}},
    {"standard output written", {{10, 0x11}}},
    {"the program's end", {{10, 0x13}, {20, 0x2D}}},
};

constexpr uint64_t FRAMES = 45;

class RunAheadGuest : public ::testing::Test {
protected:
    std::string settings;
    std::string game;

    void SetUp() override {
        settings = TestTempFolder("ahead-settings");
        game = TestTempFolder("ahead-game");
        MachineUseGamePack(nullptr, 0);
    }

    void TearDown() override {
        DosReset();
        TestRemoveFolder(settings);
        TestRemoveFolder(game);
    }

    std::vector<FrameSeen> Play(const AheadCase& c, int ahead) {
        std::filesystem::remove(settings + "/AHEAD.DAT");
        TestHostReset(game, settings);
        EXPECT_EQ(TestStartGuest("AHEAD.EXE"), "");
        std::vector<FrameSeen> frames;
        for (uint64_t frame = 1; frame <= FRAMES; frame++) {
            for (const GuestKey& key : c.keys) {
                if (key.frame == frame) {
                    MachineKeyEvent(key.scanCode, 1, 0);
                } else if (key.frame + 1 == frame) {
                    MachineKeyEvent(key.scanCode, 0, 0);
                }
            }
            testing::internal::CaptureStderr();
            int goOn = MachineRunAhead(ahead);
            FrameSeen seen;
            seen.text = TestWithoutBlockNotice(testing::internal::GetCapturedStderr());
            seen.picture = TestHost.lastFramePixels;
            std::string path = settings + "/AHEAD.DAT";
            seen.file = std::filesystem::exists(path) ? TestReadFile(path) : "-";
            seen.ended = MachineGameEnded();
            seen.machineFrame = MachineFrameCount();
            frames.push_back(seen);
            if (!goOn) {
                break;
            }
        }
        return frames;
    }
};

TEST_F(RunAheadGuest, OutsideEffectsComeWithTheRealFramesAndPicturesTwoFramesSooner) {
    for (const AheadCase& c : CASES) {
        SCOPED_TRACE(c.name);
        std::vector<FrameSeen> plain = Play(c, 0);
        std::vector<FrameSeen> ahead = Play(c, 2);
        ASSERT_EQ(ahead.size(), plain.size()) << "the game ends at the same frame";
        std::string allText;
        for (size_t i = 0; i < plain.size(); i++) {
            SCOPED_TRACE("frame " + std::to_string(i + 1));
            EXPECT_EQ(ahead[i].text, plain[i].text);
            EXPECT_EQ(ahead[i].file, plain[i].file);
            EXPECT_EQ(ahead[i].ended, plain[i].ended);
            EXPECT_EQ(ahead[i].machineFrame, plain[i].machineFrame);
            allText += plain[i].text;
        }
        // Each key's answer shows two frames sooner: the picture presented after frame n is the
        // one the run without frames ahead presents after frame n + 2, but where a key comes
        // inside the frames run ahead (they could not know it) and where they stopped at an
        // effect outside the machine (the real frame's picture is shown then).
        size_t sooner = 0;
        size_t checked = 0;
        for (size_t i = 0; i + 2 < plain.size(); i++) {
            bool keyAhead = false;
            for (const GuestKey& key : c.keys) {
                keyAhead |= key.frame > i + 1 && key.frame <= i + 3;
            }
            if (keyAhead) {
                continue;
            }
            checked++;
            if (ahead[i].picture == plain[i + 2].picture) {
                sooner++;
            } else {
                EXPECT_EQ(ahead[i].picture, plain[i].picture) << "frame " << i + 1;
            }
        }
        // An effect stops the frames ahead of the two real frames before it.
        EXPECT_GE(sooner + 2 * c.keys.size(), checked) << "all but those show sooner";
        // Each answer was seen, as it should be, once.
        if (c.keys[0].scanCode == 0x14) {
            EXPECT_EQ(allText, "DOS: typed 1\nDOS: typed 2\n");
        }
        if (c.keys[0].scanCode == 0x11) {
            EXPECT_EQ(allText, "out 1\r\n");
        }
    }
}

// The first changed picture after a key comes exactly one and two frames sooner with one and
// two frames run ahead: the guest answers in the third frame after the key, so the frames run
// ahead can take up to that delay away.
TEST_F(RunAheadGuest, AKeysFirstPictureComesOneFrameSoonerPerFrameRunAhead) {
    const AheadCase c = {"a key", {{10, 0x13}}};
    uint64_t first[3] = {};
    for (int ahead = 0; ahead <= 2; ahead++) {
        std::vector<FrameSeen> frames = Play(c, ahead);
        ASSERT_EQ(frames.size(), FRAMES);
        for (size_t i = 1; i < frames.size() && first[ahead] == 0; i++) {
            if (frames[i].picture != frames[i - 1].picture && i + 1 >= c.keys[0].frame) {
                first[ahead] = i + 1;
            }
        }
    }
    ASSERT_GT(first[0], c.keys[0].frame + 1) << "the answer comes frames after the key";
    EXPECT_EQ(first[1], first[0] - 1);
    EXPECT_EQ(first[2], first[0] - 2);
}

} // namespace
