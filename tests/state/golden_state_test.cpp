// The states of every earlier state file format, kept as files in golden/, load into this
// program and go on as the run that saved them and never stopped: the same picture in every
// frame after the save, recorded by the program of that format in the state's .expect file
// beside it, and a sound as loud at every moment as this program's own run that never stopped.
// The sound is compared by its loudness, from a frame after the load: a program that saved a
// state may have mixed otherwise (its filters' states are not this program's, and one from
// before the mixer's filter record starts its filters empty). The states this program saves go
// on with exactly its sound (continuation_test.cpp).
//
// Each format adds its own golden state, made by the program that writes it with
//   ZUB_MAKE_GOLDEN_STATE=1 build/tests/state/state_tests --gtest_filter='GoldenStates.*'
// which writes golden/busy_formatN.state and .expect for the format the program writes (the busy
// guest saved at frame 55 in the middle of everything, its keys pressed, run on to frame 110).
// The demo's golden states are in tests/demo/golden (demo_test.cpp).
#include <gtest/gtest.h>

#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dos/dos_services.h"
#include "dos/game_pack.h"
#include "game_hooks/sound_hooks.h"
#include "machine/frame_step.h"
#include "sound/sound_blaster.h"
#include "state/machine_state.h"
#include "state/state_file.h"
#include "tests/state/state_test_support.h"
#include "tests/support/test_host.h"

namespace {

constexpr uint64_t GOLDEN_SAVE_FRAME = 55;
constexpr uint64_t GOLDEN_END_FRAME = 110;

std::string GoldenFolder() {
    return std::string(ZUB_SOURCE_DIR) + "/tests/state/golden";
}

uint64_t Fnv(const void* data, size_t size, uint64_t hash = 0xcbf29ce484222325ull) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; i++) {
        hash = (hash ^ bytes[i]) * 0x100000001b3ull;
    }
    return hash;
}

// The pictures of an expectation: its lines of frames, without the sound's.
std::string PicturesOf(const std::string& expectation) {
    return expectation.substr(0, expectation.find("sound "));
}

// Where the loudness of a run's sound strays from another's of the same moments, in windows of
// a tenth of a second from a frame after their start: "" when every window is within 1 dB of
// the other's, or both are near silence.
std::string LoudnessApart(const std::vector<AudioFrame>& a, const std::vector<AudioFrame>& b) {
    constexpr size_t SKIPPED = 700; // a video frame's output frames, and more
    constexpr size_t WINDOW = 4410;
    for (size_t at = SKIPPED; at + WINDOW <= a.size() && at + WINDOW <= b.size(); at += WINDOW) {
        double sa = 0;
        double sb = 0;
        for (size_t i = at; i < at + WINDOW; i++) {
            sa += static_cast<double>(a[i].left) * a[i].left;
            sb += static_cast<double>(b[i].left) * b[i].left;
        }
        sa = std::sqrt(sa / WINDOW);
        sb = std::sqrt(sb / WINDOW);
        if ((sa > 30 || sb > 30) && std::fabs(20 * std::log10((sa + 1) / (sb + 1))) > 1) {
            return "output frame " + std::to_string(at) + ": RMS " + std::to_string(sa) +
                   " against " + std::to_string(sb);
        }
    }
    return "";
}

// What a run from the save on gave: one digest per picture, then the sound's length and digest.
std::string Expectation(const Recording& recording) {
    std::ostringstream out;
    for (size_t i = 0; i < recording.pictures.size(); i++) {
        const std::vector<uint32_t>& picture = recording.pictures[i];
        out << "frame " << GOLDEN_SAVE_FRAME + 1 + i << " " << std::hex
            << Fnv(picture.data(), picture.size() * sizeof(uint32_t)) << std::dec << "\n";
    }
    out << "sound " << recording.sound.size() << " " << std::hex
        << Fnv(recording.sound.data(), recording.sound.size() * sizeof(AudioFrame)) << std::dec
        << "\n";
    return out.str();
}

class GoldenStates : public CapturedGameTest {
protected:
    // This program's run that never stopped: its state at the save and what followed.
    void RunStraight(std::vector<uint8_t>* state, Recording& straight) {
        StartBusy(game, settings, capture);
        SetMusicSource(0);
        ASSERT_TRUE(RunRecorded(0, GOLDEN_SAVE_FRAME, BUSY_KEYS, nullptr));
        ASSERT_TRUE(Sb.transferActive);
        capture.Drain();
        size_t soundAtSave = capture.frames.size();
        if (state != nullptr) {
            *state = SaveStateBytes(GOLDEN_SAVE_FRAME);
        }
        ASSERT_TRUE(RunRecorded(GOLDEN_SAVE_FRAME, GOLDEN_END_FRAME, BUSY_KEYS, &straight));
        capture.Drain();
        straight.sound.assign(capture.frames.begin() + static_cast<long>(soundAtSave),
                              capture.frames.end());
        DosReset();
    }

    // The run of the format this program writes: its state at the save and what followed.
    void MakeGolden() {
        std::vector<uint8_t> state;
        Recording straight;
        RunStraight(&state, straight);
        std::string name =
            GoldenFolder() + "/busy_format" + std::to_string(STATE_FILE_FORMAT_VERSION);
        TestWriteFile(name + ".state", std::string(state.begin(), state.end()));
        TestWriteFile(name + ".expect", Expectation(straight));
    }
};

TEST_F(GoldenStates, EveryFormatLoadsAndGoesOnAsTheRunThatNeverStopped) {
    if (std::getenv("ZUB_MAKE_GOLDEN_STATE") != nullptr) {
        MakeGolden();
        return;
    }
    std::vector<std::string> states;
    for (const auto& entry : std::filesystem::directory_iterator(GoldenFolder())) {
        if (entry.path().extension() == ".state") {
            states.push_back(entry.path().string());
        }
    }
    ASSERT_FALSE(states.empty());
    Recording straight;
    RunStraight(nullptr, straight);
    AudioClose();
    for (const std::string& path : states) {
        SCOPED_TRACE(path);
        std::string file = TestReadFile(path);
        std::string expected = TestReadFile(path.substr(0, path.size() - 6) + ".expect");
        ASSERT_FALSE(file.empty());
        ASSERT_FALSE(expected.empty());
        // Another run of the game, some way in, replaced by the state.
        StartBusy(game, settings, capture);
        SetMusicSource(0);
        ASSERT_TRUE(RunRecorded(0, 9, {}, nullptr));
        AudioClose();
        capture.frames.clear();
        AudioOpen(&capture);
        ASSERT_EQ(LoadStateBytes(std::vector<uint8_t>(file.begin(), file.end())), "");
        Recording loaded;
        ASSERT_TRUE(RunRecorded(GOLDEN_SAVE_FRAME, GOLDEN_END_FRAME, BUSY_KEYS, &loaded));
        capture.Drain();
        loaded.sound = capture.frames;
        DosReset();
        EXPECT_EQ(PicturesOf(Expectation(loaded)), PicturesOf(expected));
        EXPECT_EQ(loaded.sound.size(), straight.sound.size());
        EXPECT_EQ(LoudnessApart(loaded.sound, straight.sound), "");
    }
}

// A state of the first format whose records are not that format's (a record of another version,
// one cut short) is refused as another version's, and the running game goes on.
TEST_F(GoldenStates, AFirstFormatStateOfOtherRecordsIsRefused) {
    std::string golden = TestReadFile(GoldenFolder() + "/busy_format1.state");
    ASSERT_FALSE(golden.empty());
    std::vector<uint8_t> file(golden.begin(), golden.end());
    auto get32 = [](const std::vector<uint8_t>& b, size_t at) {
        return static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) |
               static_cast<uint32_t>(b[at + 3]) << 24;
    };
    auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t value) {
        for (int i = 0; i < 4; i++) {
            b[at + i] = static_cast<uint8_t>(value >> (8 * i));
        }
    };
    std::vector<uint8_t> records(get32(file, 40));
    uLongf produced = static_cast<uLongf>(records.size());
    ASSERT_EQ(uncompress(records.data(), &produced, file.data() + 48, get32(file, 44)), Z_OK);
    struct Edit {
        const char* name;
        void (*edit)(std::vector<uint8_t>& records);
    };
    const Edit EDITS[] = {
        {"the first record of version 2", [](std::vector<uint8_t>& r) { r[4] = 2; }},
        {"the first record a byte longer", [](std::vector<uint8_t>& r) { r[8]++; }},
    };
    StartBusy(game, settings, capture);
    ASSERT_TRUE(RunRecorded(0, 9, {}, nullptr));
    for (const Edit& e : EDITS) {
        SCOPED_TRACE(e.name);
        std::vector<uint8_t> edited = records;
        e.edit(edited);
        uLongf packed = compressBound(static_cast<uLong>(edited.size()));
        std::vector<uint8_t> out(48 + packed + 4);
        std::memcpy(out.data(), file.data(), 48);
        compress(out.data() + 48, &packed, edited.data(), static_cast<uLong>(edited.size()));
        out.resize(48 + packed + 4);
        put32(out, 44, static_cast<uint32_t>(packed));
        put32(out, out.size() - 4,
              static_cast<uint32_t>(crc32(0, out.data(), static_cast<uInt>(out.size() - 4))));
        EXPECT_EQ(LoadStateBytes(out), MACHINE_STATE_OTHER_VERSION);
    }
    EXPECT_TRUE(RunRecorded(9, 12, {}, nullptr)) << "the game runs on";
}

} // namespace
