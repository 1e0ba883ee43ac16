// The open demo game end to end: zubrun plays it from a key script, as a user would run it.
//
// One scripted game (play.keys): the title, Enter, flying and firing with Right Ctrl, enemies
// shot down, Esc. Its screenshots must match the goldens in golden/ (regenerate with
// ZUB_UPDATE_GOLDENS=1 after looking at the new pictures), its WAV must hold the AdLib music
// from the start and the Sound Blaster effect from the frame the first shot is fired, and the
// high score it reached must be in the settings folder afterwards and on the next title.
#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "tests/support/test_host.h"

namespace {

constexpr double FRAMES_PER_SECOND = 70.086;
constexpr int FRAME_LIMIT = 3000;     // far beyond the script's Esc
constexpr int FIRST_SHOT_FRAME = 215; // play.keys presses Right Ctrl here
constexpr int ESC_FRAME = 560;        // and Esc here
const char* const HIGH_SCORE_FILE = "000600\r\n";

struct Screenshot {
    int frame;
    const char* name;
};
// Title, play before firing, shots in the air, after the status bar changed.
const Screenshot SCREENSHOTS[] = {
    {100, "title.png"}, {204, "play.png"}, {220, "firing.png"}, {300, "scored.png"}};

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

int ReadPng(const std::string& path, Image& image) {
    png_image png = {};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        return 0;
    }
    png.format = PNG_FORMAT_RGB;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.rgb.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr)) {
        png_image_free(&png);
        return 0;
    }
    return 1;
}

struct Wav {
    int channels = 0;
    int rate = 0;
    int bits = 0;
    std::vector<int16_t> left; // the left channel
};

int ReadWav(const std::string& path, Wav& wav) {
    std::string bytes = TestReadFile(path);
    auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) |
               static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8 |
               static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 16 |
               static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
    };
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE")) {
        return 0;
    }
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        std::string id = bytes.substr(at, 4);
        size_t size = u32(at + 4);
        size_t body = at + 8;
        if (body + size > bytes.size()) {
            size = bytes.size() - body;
        }
        if (id == "fmt " && size >= 16) {
            wav.channels = static_cast<int>(u32(body + 2) & 0xFFFF);
            wav.rate = static_cast<int>(u32(body + 4));
            wav.bits = static_cast<int>(u32(body + 14) & 0xFFFF);
        } else if (id == "data" && wav.channels == 2 && wav.bits == 16) {
            for (size_t i = body; i + 4 <= body + size; i += 4) {
                wav.left.push_back(static_cast<int16_t>(u32(i) & 0xFFFF));
            }
            return 1;
        }
        at = body + size + (size & 1);
    }
    return 0;
}

double Rms(const std::vector<int16_t>& samples, double fromSeconds, double toSeconds) {
    size_t from = static_cast<size_t>(fromSeconds * 44100);
    size_t to = std::min(samples.size(), static_cast<size_t>(toSeconds * 44100));
    if (to <= from) {
        return 0;
    }
    double sum = 0;
    for (size_t i = from; i < to; ++i) {
        sum += static_cast<double>(samples[i]) * samples[i];
    }
    return std::sqrt(sum / static_cast<double>(to - from));
}

struct Outcome {
    int exitCode = -1;
    std::string output;
    std::string folder;
};

// Runs zubrun on the demo pack with the given key script lines and extra options, in a new
// folder that holds the settings folder, the screenshots and the WAV.
Outcome PlayDemo(const std::string& tag, const std::string& keys, const std::string& settings,
                 int frames, const std::string& options) {
    Outcome run;
    run.folder = TestTempFolder("demo-" + tag);
    TestWriteFile(run.folder + "/keys", keys);
    std::string command = std::string(ZUBRUN_PATH) + " --pack " + DEMO_PACK_PATH + " --settings " +
                          settings + " --frames " + std::to_string(frames) + " --keys " +
                          run.folder + "/keys " + "--stats " + options + " > " + run.folder +
                          "/out.txt 2>&1";
    int status = std::system(command.c_str());
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.output = TestReadFile(run.folder + "/out.txt");
    return run;
}

uint64_t FramesRun(const std::string& output) {
    size_t at = output.find("frames: ");
    return at == std::string::npos ? 0 : std::strtoull(output.c_str() + at + 8, nullptr, 10);
}

// The pixels of a screenshot against its golden; with ZUB_UPDATE_GOLDENS set the screenshot
// becomes the golden.
void ExpectGolden(const std::string& actualPath, const std::string& name) {
    std::string goldenPath = std::string(DEMO_TEST_DIR) + "/golden/" + name;
    if (std::getenv("ZUB_UPDATE_GOLDENS")) {
        std::filesystem::create_directories(std::string(DEMO_TEST_DIR) + "/golden");
        std::filesystem::copy_file(actualPath, goldenPath,
                                   std::filesystem::copy_options::overwrite_existing);
        return;
    }
    Image actual;
    Image golden;
    ASSERT_TRUE(ReadPng(actualPath, actual)) << actualPath;
    ASSERT_TRUE(ReadPng(goldenPath, golden)) << goldenPath;
    ASSERT_EQ(actual.width, golden.width) << name;
    ASSERT_EQ(actual.height, golden.height) << name;
    size_t differing = 0;
    for (size_t i = 0; i < actual.rgb.size(); i += 3) {
        if (actual.rgb[i] != golden.rgb[i] || actual.rgb[i + 1] != golden.rgb[i + 1] ||
            actual.rgb[i + 2] != golden.rgb[i + 2]) {
            differing++;
        }
    }
    EXPECT_EQ(differing, 0u) << name << " differs from its golden; the new picture is "
                             << actualPath;
}

std::string KeyScript() {
    return TestReadFile(std::string(DEMO_TEST_DIR) + "/play.keys");
}

// The same script without any Right Ctrl event: the game without a shot fired.
std::string KeyScriptWithoutFiring() {
    std::istringstream in(KeyScript());
    std::string line;
    std::string kept;
    while (std::getline(in, line)) {
        if (line.find(" 1d ext") == std::string::npos) {
            kept += line + "\n";
        }
    }
    return kept;
}

class DemoGame : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        settings = TestTempFolder("demo-settings");
        shots = TestTempFolder("demo-shots");
        std::string options = "--wav " + shots + "/play.wav";
        for (const Screenshot& shot : SCREENSHOTS) {
            options +=
                " --screenshot " + std::to_string(shot.frame) + ":" + shots + "/" + shot.name;
        }
        played = PlayDemo("play", KeyScript(), settings, FRAME_LIMIT, options);
    }
    static inline std::string settings;
    static inline std::string shots;
    static inline Outcome played;
};

TEST_F(DemoGame, EscEndsTheGameWithExitCodeZero) {
    EXPECT_EQ(played.exitCode, 0) << played.output;
    // The game ended on its own after Esc (a fade, then DOS function 4Ch), long before the
    // frame limit.
    uint64_t frames = FramesRun(played.output);
    EXPECT_GT(frames, static_cast<uint64_t>(ESC_FRAME)) << played.output;
    EXPECT_LT(frames, static_cast<uint64_t>(ESC_FRAME + 60)) << played.output;
}

TEST_F(DemoGame, ScreenshotsMatchTheGoldens) {
    for (const Screenshot& shot : SCREENSHOTS) {
        ExpectGolden(shots + "/" + shot.name, shot.name);
    }
}

TEST_F(DemoGame, HighScoreFileHoldsTheScoreReached) {
    EXPECT_EQ(TestReadFile(settings + "/ZUBDEMO.HI"), HIGH_SCORE_FILE);
}

TEST_F(DemoGame, WavHoldsMusicFromTheStartAndTheEffectFromTheFirstShot) {
    Wav wav;
    ASSERT_TRUE(ReadWav(shots + "/play.wav", wav));
    EXPECT_EQ(wav.rate, 44100);
    double seconds = static_cast<double>(wav.left.size()) / 44100;
    EXPECT_NEAR(seconds, static_cast<double>(FramesRun(played.output)) / FRAMES_PER_SECOND, 0.2);

    // On the title nothing but the AdLib music can sound: the effects need a shot or a hit.
    EXPECT_GT(Rms(wav.left, 0.3, 1.6), 1000.0);

    // The same game without firing: identical sound up to the first shot, and from there on
    // the laser's DMA block makes the difference.
    std::string quiet = TestTempFolder("demo-quiet-settings");
    Outcome unfired = PlayDemo("unfired", KeyScriptWithoutFiring(), quiet, FIRST_SHOT_FRAME + 40,
                               "--wav " + shots + "/unfired.wav");
    ASSERT_EQ(unfired.exitCode, 0) << unfired.output;
    Wav plain;
    ASSERT_TRUE(ReadWav(shots + "/unfired.wav", plain));
    double shotSeconds = (FIRST_SHOT_FRAME - 1) / FRAMES_PER_SECOND;
    size_t shotSample = static_cast<size_t>(shotSeconds * 44100);
    size_t firstDifference = 0;
    while (firstDifference < plain.left.size() && firstDifference < wav.left.size() &&
           plain.left[firstDifference] == wav.left[firstDifference]) {
        firstDifference++;
    }
    // Right Ctrl arrives as E0h, 1Dh in the frame it is pressed; the game fires in that frame
    // or, when the second byte comes after its frame's work, in the next.
    EXPECT_GE(firstDifference, shotSample);
    EXPECT_LT(firstDifference, shotSample + 2 * 44100 / 70 + 1);
    // What differs is the effect itself: loud for the laser's 140 ms, then gone.
    std::vector<int16_t> difference(plain.left.size());
    for (size_t i = 0; i < plain.left.size() && i < wav.left.size(); ++i) {
        difference[i] =
            static_cast<int16_t>(std::clamp(wav.left[i] - plain.left[i], -32768, 32767));
    }
    EXPECT_GT(Rms(difference, shotSeconds, shotSeconds + 0.1), 1000.0);
    TestRemoveFolder(quiet);
}

TEST_F(DemoGame, NextTitleShowsTheSavedHighScore) {
    std::string folder = TestTempFolder("demo-again-settings");
    TestWriteFile(folder + "/ZUBDEMO.HI", TestReadFile(settings + "/ZUBDEMO.HI"));
    Outcome again = PlayDemo("again", "100 press 01\n103 release 01\n", folder, FRAME_LIMIT,
                             "--screenshot 90:" + folder + "/title.png");
    EXPECT_EQ(again.exitCode, 0) << again.output;
    ExpectGolden(folder + "/title.png", "title_hiscore.png");
    // Quitting without beating it leaves the file as it was.
    EXPECT_EQ(TestReadFile(folder + "/ZUBDEMO.HI"), HIGH_SCORE_FILE);
    TestRemoveFolder(folder);
}

// The scripted game with a crash at each step of saving its high score, one run for each step
// (ZUB_CRASHSAVE): ZUBDEMO.HI holds the old score whole or the new one, never an empty file.
TEST_F(DemoGame, ACrashWhileTheHighScoreIsSavedKeepsTheOldScoreOrTheNew) {
    const std::string older = "000100\r\n";
    int crashes = 0;
    int ended = 0;
    for (int step = 1; step <= 10 && !ended; step++) {
        SCOPED_TRACE(testing::Message() << "crash at step " << step);
        std::string folder = TestTempFolder("demo-crash-settings");
        TestWriteFile(folder + "/ZUBDEMO.HI", older);
        setenv("ZUB_CRASHSAVE", std::to_string(step).c_str(), 1);
        Outcome run = PlayDemo("crash", KeyScript(), folder, FRAME_LIMIT, "");
        unsetenv("ZUB_CRASHSAVE");
        std::string score = TestReadFile(folder + "/ZUBDEMO.HI");
        EXPECT_TRUE(score == older || score == HIGH_SCORE_FILE) << "\"" << score << "\"";
        if (run.exitCode == 0) {
            ended = 1;
            EXPECT_EQ(score, HIGH_SCORE_FILE);
        } else {
            // Killed: the shell's 128 + SIGKILL, or the signal itself.
            EXPECT_TRUE(run.exitCode == 137 || run.exitCode == -1) << run.output;
            crashes++;
        }
        TestRemoveFolder(folder);
    }
    EXPECT_TRUE(ended);
    // The file started, its one write, just before it takes the old file's place and just after.
    EXPECT_EQ(crashes, 4);
}

// With a settings folder that cannot take the high score the game plays on; the user is told
// once where, and the exit code says that the score was not kept.
TEST_F(DemoGame, AHighScoreThatCannotBeKeptIsToldWithExitCodeFour) {
    std::string root = TestTempFolder("demo-unwritable");
    std::string folder = root + "/settings";
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_read |
                                             std::filesystem::perms::owner_exec);
    std::string probe = folder + "/PROBE.TMP";
    if (std::FILE* file = std::fopen(probe.c_str(), "wb")) {
        // Permissions do not stop root; nobody may add a file to this folder.
        std::fclose(file);
        std::remove(probe.c_str());
        folder = "/proc/self";
    }
    Outcome run = PlayDemo("unwritable", KeyScript(), folder, FRAME_LIMIT, "");
    EXPECT_EQ(run.exitCode, 4) << run.output;
    const std::string told = "zubrun: the game's saves cannot be kept: the settings folder " +
                             folder + " cannot be written\n";
    size_t at = run.output.find(told);
    EXPECT_NE(at, std::string::npos) << run.output;
    EXPECT_EQ(run.output.find(told, at + 1), std::string::npos) << "told once";
    EXPECT_FALSE(std::filesystem::exists(folder + "/ZUBDEMO.HI"));
    std::filesystem::permissions(root + "/settings", std::filesystem::perms::owner_all);
    EXPECT_TRUE(std::filesystem::is_empty(root + "/settings"));
    TestRemoveFolder(root);
}

TEST_F(DemoGame, DamagedHighScoreFileCountsAsNoHighScore) {
    struct Case {
        const char* what;
        const char* bytes;
    };
    const Case cases[] = {{"letters", "12AB56\r\n"}, {"too short", "123"}, {"empty", ""}};
    for (const Case& c : cases) {
        std::string folder = TestTempFolder("demo-damaged-settings");
        TestWriteFile(folder + "/ZUBDEMO.HI", c.bytes);
        Outcome run = PlayDemo("damaged", "101 press 01\n104 release 01\n", folder, FRAME_LIMIT,
                               "--screenshot 100:" + folder + "/title.png");
        EXPECT_EQ(run.exitCode, 0) << c.what << ": " << run.output;
        // The title as on a first start: HI-SCORE 000000.
        ExpectGolden(folder + "/title.png", "title.png");
        TestRemoveFolder(folder);
    }
}

// The number after a --stats label, or -1 when the line is missing.
long long StatsValue(const std::string& output, const std::string& label) {
    size_t at = output.find(label + ": ");
    return at == std::string::npos
               ? -1
               : std::strtoll(output.c_str() + at + label.size() + 2, nullptr, 10);
}

// The scripted game once with translated blocks where the build has them and once with the
// interpreter alone: every screenshot, the sound and the saved high score are the same bytes.
TEST_F(DemoGame, InterpreterAloneGivesTheSameGame) {
    Outcome runs[2];
    std::string folders[2];
    for (int interpreterOnly = 0; interpreterOnly < 2; interpreterOnly++) {
        std::string& folder = folders[interpreterOnly];
        folder = TestTempFolder(interpreterOnly ? "demo-interp" : "demo-blocks");
        std::filesystem::create_directories(folder + "/settings");
        std::string options = "--wav " + folder + "/play.wav";
        for (const Screenshot& shot : SCREENSHOTS) {
            options +=
                " --screenshot " + std::to_string(shot.frame) + ":" + folder + "/" + shot.name;
        }
        if (interpreterOnly) {
            setenv("ZUB_INTERP", "1", 1);
        }
        runs[interpreterOnly] = PlayDemo(interpreterOnly ? "interp" : "blocks", KeyScript(),
                                         folder + "/settings", FRAME_LIMIT, options);
        unsetenv("ZUB_INTERP");
        ASSERT_EQ(runs[interpreterOnly].exitCode, 0) << runs[interpreterOnly].output;
    }
    EXPECT_EQ(StatsValue(runs[1].output, "guest instructions in blocks"), 0) << runs[1].output;
#if ZUB_DEMO_BLOCKS
    // The build made its blocks from the demo: nearly everything runs in them.
    long long inBlocks = StatsValue(runs[0].output, "guest instructions in blocks");
    long long interpreted = StatsValue(runs[0].output, "guest instructions on the interpreter");
    EXPECT_GT(inBlocks, 50 * interpreted) << runs[0].output;
#endif
    EXPECT_EQ(FramesRun(runs[0].output), FramesRun(runs[1].output));
    std::vector<std::string> files{"play.wav", "settings/ZUBDEMO.HI"};
    for (const Screenshot& shot : SCREENSHOTS) {
        files.push_back(shot.name);
    }
    for (const std::string& file : files) {
        std::string translated = TestReadFile(folders[0] + "/" + file);
        EXPECT_FALSE(translated.empty()) << file;
        EXPECT_TRUE(translated == TestReadFile(folders[1] + "/" + file)) << file << " differs";
    }
    TestRemoveFolder(folders[0]);
    TestRemoveFolder(folders[1]);
}

} // namespace

namespace {

// The data of a WAV file as bytes of its left channel, for comparing one run's sound with the
// end of another's.
std::vector<int16_t> WavLeft(const std::string& path) {
    Wav wav;
    EXPECT_TRUE(ReadWav(path, wav)) << path;
    return wav.left;
}

constexpr int STATE_FRAME = 250;
constexpr int STATE_RUN_FRAMES = 400;
// The output frames of a video frame and more (44,100 / 70.086 is 629.2).
constexpr size_t SOUND_AFTER_LOAD_SKIPPED = 700;
const int STATE_SHOTS[] = {251, 300, 400};

std::string StateShotOptions(const std::string& folder) {
    std::string options;
    for (int frame : STATE_SHOTS) {
        options += " --screenshot " + std::to_string(frame) + ":" + folder + "/" +
                   std::to_string(frame) + ".png";
    }
    return options;
}

// The scripted game saved at frame 250 with blocks or with the interpreter alone, and loaded
// with either: from the save on, the same pictures and the same sound as the game that saved.
TEST_F(DemoGame, ALoadedStateGoesOnAsTheGameThatSavedIt) {
    struct Pass {
        const char* name;
        int saverInterp;
        int loaderInterp;
    };
    const Pass PASSES[] = {
        {"blocks to blocks", 0, 0},
        {"blocks to interpreter", 0, 1},
        {"interpreter to blocks", 1, 0},
    };
    std::string saved[2];
    for (int interp = 0; interp < 2; interp++) {
        std::string& folder = saved[interp];
        folder = TestTempFolder(interp ? "demo-save-interp" : "demo-save-blocks");
        std::filesystem::create_directories(folder + "/settings");
        if (interp) {
            setenv("ZUB_INTERP", "1", 1);
        }
        Outcome run =
            PlayDemo("saver", KeyScript(), folder + "/settings", STATE_RUN_FRAMES,
                     "--wav " + folder + "/play.wav --save-state " + std::to_string(STATE_FRAME) +
                         ":" + folder + "/game.state" + StateShotOptions(folder));
        unsetenv("ZUB_INTERP");
        ASSERT_EQ(run.exitCode, 0) << run.output;
    }
    for (const Pass& pass : PASSES) {
        SCOPED_TRACE(pass.name);
        const std::string& from = saved[pass.saverInterp];
        std::string folder = TestTempFolder("demo-load");
        std::filesystem::create_directories(folder + "/settings");
        if (pass.loaderInterp) {
            setenv("ZUB_INTERP", "1", 1);
        }
        Outcome run = PlayDemo("loader", KeyScript(), folder + "/settings", STATE_RUN_FRAMES,
                               "--wav " + folder + "/play.wav --load-state " + from +
                                   "/game.state" + StateShotOptions(folder));
        unsetenv("ZUB_INTERP");
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(FramesRun(run.output), static_cast<uint64_t>(STATE_RUN_FRAMES));
        for (int frame : STATE_SHOTS) {
            // Built by appending: GCC 12 warns falsely (-Wrestrict) of "/" + a temporary.
            std::string name = "/";
            name += std::to_string(frame);
            name += ".png";
            std::string expected = TestReadFile(from + name);
            EXPECT_FALSE(expected.empty());
            EXPECT_TRUE(TestReadFile(folder + name) == expected) << name << " differs";
        }
        std::vector<int16_t> whole = WavLeft(from + "/play.wav");
        std::vector<int16_t> tail = WavLeft(folder + "/play.wav");
        double seconds = static_cast<double>(tail.size()) / 44100;
        EXPECT_NEAR(seconds, (STATE_RUN_FRAMES - STATE_FRAME) / FRAMES_PER_SECOND, 0.02);
        ASSERT_LE(tail.size(), whole.size());
        EXPECT_TRUE(std::equal(tail.begin(), tail.end(), whole.end() - tail.size()))
            << "the sound from the save on differs";
        TestRemoveFolder(folder);
    }
    TestRemoveFolder(saved[0]);
    TestRemoveFolder(saved[1]);
}

// Where the loudness of a run's last sound (tail) strays from the same time of another run
// (whole, which ends at the same moment), in windows of a tenth of a second from a frame after
// the start of tail: "" when every window is within 1 dB of the other, or both are near silence.
std::string LoudnessApart(const std::vector<int16_t>& tail, const std::vector<int16_t>& whole) {
    constexpr size_t WINDOW = 4410;
    const size_t offset = whole.size() - tail.size();
    for (size_t at = SOUND_AFTER_LOAD_SKIPPED; at + WINDOW <= tail.size(); at += WINDOW) {
        double a = 0;
        double b = 0;
        for (size_t i = at; i < at + WINDOW; i++) {
            a += static_cast<double>(tail[i]) * tail[i];
            b += static_cast<double>(whole[offset + i]) * whole[offset + i];
        }
        a = std::sqrt(a / WINDOW);
        b = std::sqrt(b / WINDOW);
        if ((a > 30 || b > 30) && std::fabs(20 * std::log10((a + 1) / (b + 1))) > 1) {
            return "output frame " + std::to_string(at) + ": RMS " + std::to_string(a) +
                   " against " + std::to_string(b);
        }
    }
    return "";
}

// The golden states of every earlier state file format (golden/demo_formatN.state, the scripted
// game saved at frame 250: the music playing, a Sound Blaster block running, Right Ctrl held)
// load and go on as the game that saved them and never stopped: the pictures of
// golden/state_*.png, and the sound of this program's own game that never stopped, as loud at
// every moment. The sound is compared by its loudness, from a frame after the load: a program
// that saved a state may have mixed otherwise (its filters' states are not this program's, and
// one from before the mixer's filter record starts its filters empty); the states this program
// saves go on with exactly its sound (ALoadedStateGoesOnAsTheGameThatSavedIt). The
// format 1 state was made by
//   zubrun --pack zubdemo.p2pk --keys play.keys --frames 400 --save-state 250:demo_format1.state
//          --screenshot 251:state_251.png (300, 400)
// and the state of each later format is made by the same command with the program that writes
// it.
TEST_F(DemoGame, GoldenStatesOfEveryFormatGoOnAsTheGameThatSavedThem) {
    std::string golden = std::string(DEMO_TEST_DIR) + "/golden";
    std::string straight = TestTempFolder("demo-golden-straight");
    std::filesystem::create_directories(straight + "/settings");
    Outcome plain = PlayDemo("golden-straight", KeyScript(), straight + "/settings",
                             STATE_RUN_FRAMES, "--wav " + straight + "/whole.wav");
    ASSERT_EQ(plain.exitCode, 0) << plain.output;
    const std::vector<int16_t> whole = WavLeft(straight + "/whole.wav");
    int loaded = 0;
    for (const auto& entry : std::filesystem::directory_iterator(golden)) {
        if (entry.path().extension() != ".state") {
            continue;
        }
        std::string state = entry.path().string();
        SCOPED_TRACE(state);
        loaded++;
        std::string folder = TestTempFolder("demo-golden");
        std::filesystem::create_directories(folder + "/settings");
        Outcome run = PlayDemo("golden", KeyScript(), folder + "/settings", STATE_RUN_FRAMES,
                               "--wav " + folder + "/play.wav --load-state " + state +
                                   StateShotOptions(folder));
        ASSERT_EQ(run.exitCode, 0) << run.output;
        for (int frame : STATE_SHOTS) {
            std::string name = std::to_string(frame);
            name += ".png";
            ExpectGolden(folder + "/" + name, "state_" + name);
        }
        std::vector<int16_t> tail = WavLeft(folder + "/play.wav");
        ASSERT_GT(tail.size(), SOUND_AFTER_LOAD_SKIPPED);
        ASSERT_LE(tail.size(), whole.size());
        EXPECT_EQ(LoudnessApart(tail, whole), "");
        TestRemoveFolder(folder);
    }
    TestRemoveFolder(straight);
    EXPECT_GT(loaded, 0);
}

// Going back a second at frame 330 and running on replays the same game: the frame count and
// the key script go back with the machine.
TEST_F(DemoGame, RewindReplaysTheSameGame) {
    std::string folder = TestTempFolder("demo-rewind");
    std::filesystem::create_directories(folder + "/settings");
    Outcome run = PlayDemo("rewind", KeyScript(), folder + "/settings", STATE_RUN_FRAMES,
                           "--rewind 330:1 --screenshot 300:" + folder + "/300.png" +
                               " --screenshot 400:" + folder + "/400.png");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::string straight = TestTempFolder("demo-straight");
    std::filesystem::create_directories(straight + "/settings");
    Outcome plain = PlayDemo("straight", KeyScript(), straight + "/settings", STATE_RUN_FRAMES,
                             "--screenshot 300:" + straight +
                                 "/300.png --screenshot 400:" + straight + "/400.png");
    ASSERT_EQ(plain.exitCode, 0) << plain.output;
    for (const char* name : {"/300.png", "/400.png"}) {
        EXPECT_TRUE(TestReadFile(folder + name) == TestReadFile(straight + name)) << name;
    }
    TestRemoveFolder(folder);
    TestRemoveFolder(straight);
}

TEST_F(DemoGame, StatesThatCannotBeLoadedAreRefused) {
    std::string folder = TestTempFolder("demo-refused");
    std::filesystem::create_directories(folder + "/settings");
    // A state of another program: the busy guest's.
    std::filesystem::create_directories(folder + "/other");
    TestWriteFile(folder + "/other/ZUB.EXE", TestReadFile(TestGuestPath("BUSY.EXE")));
    std::string make = std::string(ZUBRUN_PATH) + " " + folder + "/other --settings " + folder +
                       "/settings --frames 5 --save-state 5:" + folder + "/other.state > " +
                       folder + "/make.txt 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0) << TestReadFile(folder + "/make.txt");
    std::string good = folder + "/good.state";
    Outcome saver = PlayDemo("good", "", folder + "/settings", 60, "--save-state 60:" + good);
    ASSERT_EQ(saver.exitCode, 0) << saver.output;
    std::string bytes = TestReadFile(good);
    TestWriteFile(folder + "/cut.state", bytes.substr(0, bytes.size() / 3));

    struct Case {
        const char* file;
        const char* message;
    };
    const Case CASES[] = {
        {"/other.state", "belongs to another game"},
        {"/cut.state", "cut short"},
        {"/missing.state", "cannot load the save state"},
        {"/settings", "it is a folder"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.file);
        Outcome run = PlayDemo("refused", "", folder + "/settings", 10,
                               std::string("--load-state ") + folder + c.file);
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    }
    TestRemoveFolder(folder);
}

} // namespace

namespace {

// A --frame-hashes file: the hash of each presented frame, by frame number.
std::map<uint64_t, std::string> FrameHashes(const std::string& path) {
    std::map<uint64_t, std::string> hashes;
    std::istringstream in(TestReadFile(path));
    uint64_t frame = 0;
    std::string hash;
    while (in >> frame >> hash) {
        hashes[frame] = hash;
    }
    return hashes;
}

// The first frame whose picture differs between two runs (0 when none does).
uint64_t FirstDiffering(const std::map<uint64_t, std::string>& a,
                        const std::map<uint64_t, std::string>& b) {
    for (const auto& [frame, hash] : a) {
        auto other = b.find(frame);
        if (other != b.end() && other->second != hash) {
            return frame;
        }
    }
    return 0;
}

constexpr int AHEAD_STATE_FRAME = 250;
constexpr int AHEAD_LAST_FRAME = 420;
constexpr int AHEAD_KEY_FRAME = 300;
constexpr int AHEAD_RELEASE_FRAME = 330;

// From a state saved at frame 250, Down pressed at frame 300 and let go at 330, with run-ahead
// 0, 1 and 2, on translated blocks and on the interpreter: with N frames run ahead the key's
// first picture comes N frames sooner (as far as the game's own delay goes), every picture is the
// one the run without them presents N frames later (but where a key event falls inside the frames
// run ahead, which could not know it), and the sound is the same bytes.
TEST_F(DemoGame, RunAheadShowsAKeyFramesSoonerAndChangesNothingElse) {
    std::string saverKeys;
    {
        std::istringstream in(KeyScript());
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line[0] != '#' && std::stoi(line) <= AHEAD_STATE_FRAME) {
                saverKeys += line + "\n";
            }
        }
    }
    const std::string pressed = std::to_string(AHEAD_KEY_FRAME) + " press 50 ext\n" +
                                std::to_string(AHEAD_RELEASE_FRAME) + " release 50 ext\n";
    for (int interp = 0; interp < 2; interp++) {
        SCOPED_TRACE(interp ? "interpreter" : "blocks");
        if (interp) {
            setenv("ZUB_INTERP", "1", 1);
        }
        std::string folder = TestTempFolder("demo-ahead");
        std::filesystem::create_directories(folder + "/settings");
        Outcome saver = PlayDemo("ahead-saver", saverKeys, folder + "/settings", AHEAD_STATE_FRAME,
                                 "--save-state " + std::to_string(AHEAD_STATE_FRAME) + ":" +
                                     folder + "/game.state");
        ASSERT_EQ(saver.exitCode, 0) << saver.output;
        // hashes[key][N]: with the key pressed or not, N frames run ahead.
        std::map<uint64_t, std::string> hashes[2][3];
        std::string wav[2][3];
        for (int key = 0; key < 2; key++) {
            for (int ahead = 0; ahead <= 2; ahead++) {
                std::string name = folder + "/" + std::to_string(key) + std::to_string(ahead);
                Outcome run = PlayDemo(
                    "ahead", key ? pressed : "", folder + "/settings", AHEAD_LAST_FRAME,
                    "--load-state " + folder + "/game.state --run-ahead " + std::to_string(ahead) +
                        " --frame-hashes " + name + ".hashes --wav " + name + ".wav");
                ASSERT_EQ(run.exitCode, 0) << run.output;
                hashes[key][ahead] = FrameHashes(name + ".hashes");
                ASSERT_EQ(hashes[key][ahead].size(),
                          static_cast<size_t>(AHEAD_LAST_FRAME - AHEAD_STATE_FRAME));
                wav[key][ahead] = TestReadFile(name + ".wav");
                EXPECT_FALSE(wav[key][ahead].empty());
            }
        }
        const uint64_t shown = FirstDiffering(hashes[1][0], hashes[0][0]);
        ASSERT_GT(shown, static_cast<uint64_t>(AHEAD_KEY_FRAME)) << "the key changes the picture";
        for (int ahead = 1; ahead <= 2; ahead++) {
            SCOPED_TRACE("run-ahead " + std::to_string(ahead));
            // No sooner than the frame the key reaches the machine in: the demo draws a key's
            // answer in its next frame, so one frame ahead takes all of its delay away.
            EXPECT_EQ(FirstDiffering(hashes[1][ahead], hashes[0][ahead]),
                      std::max<uint64_t>(shown - static_cast<uint64_t>(ahead), AHEAD_KEY_FRAME));
            for (int key = 0; key < 2; key++) {
                EXPECT_TRUE(wav[key][ahead] == wav[key][0]) << "the sound differs";
                for (const auto& [frame, hash] : hashes[key][ahead]) {
                    auto later = hashes[key][0].find(frame + static_cast<uint64_t>(ahead));
                    if (later == hashes[key][0].end()) {
                        continue;
                    }
                    bool eventAhead = false;
                    for (uint64_t event : {AHEAD_KEY_FRAME, AHEAD_RELEASE_FRAME}) {
                        eventAhead |= key && event > frame && event <= frame + ahead;
                    }
                    if (!eventAhead) {
                        EXPECT_EQ(hash, later->second) << "frame " << frame;
                    }
                }
            }
        }
        unsetenv("ZUB_INTERP");
        TestRemoveFolder(folder);
    }
}

// The whole scripted game with two frames run ahead: its high-score file, its WAV and its
// audio log are the bytes of the game without, the game's farewell text is printed once and
// the game ends at the same frame (its end, met first by the frames run ahead, waits for the
// real frame).
TEST_F(DemoGame, RunAheadKeepsTheFilesSoundAndEndOfTheGame) {
    std::string folders[2];
    Outcome runs[2];
    for (int i = 0; i < 2; i++) {
        folders[i] = TestTempFolder(i ? "demo-ahead2" : "demo-ahead0");
        std::filesystem::create_directories(folders[i] + "/settings");
        setenv("ZUB_AUDIOLOG", (folders[i] + "/audio.log").c_str(), 1);
        runs[i] = PlayDemo(
            i ? "ahead2" : "ahead0", KeyScript(), folders[i] + "/settings", FRAME_LIMIT,
            std::string("--run-ahead ") + (i ? "2" : "0") + " --wav " + folders[i] + "/play.wav");
        unsetenv("ZUB_AUDIOLOG");
        ASSERT_EQ(runs[i].exitCode, 0) << runs[i].output;
    }
    EXPECT_EQ(FramesRun(runs[0].output), FramesRun(runs[1].output));
    for (const char* file : {"play.wav", "settings/ZUBDEMO.HI", "audio.log"}) {
        std::string without = TestReadFile(folders[0] + "/" + file);
        EXPECT_FALSE(without.empty()) << file;
        EXPECT_TRUE(without == TestReadFile(folders[1] + "/" + file)) << file << " differs";
    }
    for (const Outcome& run : runs) {
        size_t first = run.output.find("DOS: ");
        ASSERT_NE(first, std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("DOS: ", first + 1), std::string::npos) << run.output;
    }
    TestRemoveFolder(folders[0]);
    TestRemoveFolder(folders[1]);
}

} // namespace

namespace {

// The scripted game with a state saved at frame 250, a rewind of a second at frame 330 and a
// restart at frame 450, with two frames run ahead and without: the same frames, the same sound,
// and states that go on alike (the rewind history and the state hold the real frames).
TEST_F(DemoGame, RunAheadKeepsTheStatesRewindsAndRestartsOfTheRealGame) {
    std::string folders[2];
    Outcome runs[2];
    for (int i = 0; i < 2; i++) {
        folders[i] = TestTempFolder(i ? "demo-ahead-states2" : "demo-ahead-states0");
        std::filesystem::create_directories(folders[i] + "/settings");
        runs[i] = PlayDemo("ahead-states", KeyScript(), folders[i] + "/settings", 600,
                           std::string("--run-ahead ") + (i ? "2" : "0") + " --wav " + folders[i] +
                               "/play.wav --save-state 250:" + folders[i] +
                               "/game.state --rewind 330:1 --restart 450");
        ASSERT_EQ(runs[i].exitCode, 0) << runs[i].output;
    }
    EXPECT_EQ(FramesRun(runs[1].output), FramesRun(runs[0].output));
    std::string wav = TestReadFile(folders[0] + "/play.wav");
    EXPECT_FALSE(wav.empty());
    EXPECT_TRUE(TestReadFile(folders[1] + "/play.wav") == wav) << "the sound differs";
    // Each state, loaded and played on without frames ahead: the same pictures and sound.
    std::string hashes[2];
    std::string sound[2];
    for (int i = 0; i < 2; i++) {
        Outcome run =
            PlayDemo("ahead-loaded", KeyScript(), folders[i] + "/settings", 320,
                     "--load-state " + folders[i] + "/game.state --frame-hashes " + folders[i] +
                         "/loaded.hashes --wav " + folders[i] + "/loaded.wav");
        ASSERT_EQ(run.exitCode, 0) << run.output;
        hashes[i] = TestReadFile(folders[i] + "/loaded.hashes");
        sound[i] = TestReadFile(folders[i] + "/loaded.wav");
    }
    EXPECT_FALSE(hashes[0].empty());
    EXPECT_TRUE(hashes[1] == hashes[0]) << "the states' pictures differ";
    EXPECT_TRUE(sound[1] == sound[0]) << "the states' sound differs";
    TestRemoveFolder(folders[0]);
    TestRemoveFolder(folders[1]);
}

} // namespace
