// The sound as zubrun writes it, measured: tone guests played through the whole machine, their
// WAV's spectrum taken with a Blackman-Harris window. What folds back from above the output's
// Nyquist frequency (22,050 Hz) must lie at least 60 dB under the tone: for the Sound Blaster's
// DAC and the PC speaker, whose own harmonics and images are all on multiples of the tone,
// everything off them; for the FM chip, the images of its 49,716 Hz samples. The chip's loudest
// chord stays under full scale, and a chord at a song's usual level comes out at six times the
// chip's own level, as it always has.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sound/opl2.h"
#include "tests/support/test_host.h"

namespace {

namespace fs = std::filesystem;

constexpr double OUTPUT_RATE = 44100;
constexpr double FM_RATE = 1193182.0 / 24;
constexpr size_t WINDOW = 32768;
// Frames skipped before a window: the guest's start and the DC blocker's settling.
constexpr size_t SETTLE = 11025;
// Bins either side of a component that its windowed main lobe covers.
constexpr int LOBE = 6;

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs a guest through zubrun with --wav and gives the left channel of the WAV (both channels
// are equal in DOS sound).
std::vector<int16_t> RunGuestSound(const std::string& guest) {
    const fs::path folder =
        fs::temp_directory_path() / ("zub_spectra_" + guest + "_" + std::to_string(::getpid()));
    fs::create_directories(folder / "game");
    fs::copy_file(TestGuestPath(guest), folder / "game" / "ZUB.EXE",
                  fs::copy_options::overwrite_existing);
    const fs::path wav = folder / "out.wav";
    const std::string command = "'" + std::string(ZUBRUN_PATH) + "' --wav '" + wav.string() +
                                "' --settings '" + (folder / "settings").string() + "' '" +
                                (folder / "game").string() + "' 2>/dev/null";
    std::vector<int16_t> left;
    if (std::system(command.c_str()) != 0) {
        ADD_FAILURE() << guest << " did not run";
        fs::remove_all(folder);
        return left;
    }
    const std::string bytes = ReadText(wav);
    fs::remove_all(folder);
    for (size_t at = 44; at + 4 <= bytes.size(); at += 4) {
        auto sample = [&](size_t i) {
            return static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) |
                                        static_cast<uint8_t>(bytes[i + 1]) << 8);
        };
        EXPECT_EQ(sample(at), sample(at + 2)) << guest << " frame " << (at - 44) / 4;
        left.push_back(sample(at));
    }
    return left;
}

// In-place radix-2 FFT.
void Fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; i++) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        if (i < j) {
            std::swap(a[i], a[j]);
        }
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2 * M_PI / static_cast<double>(len);
        for (size_t i = 0; i < n; i += len) {
            for (size_t k = 0; k < len / 2; k++) {
                const std::complex<double> w = std::polar(1.0, angle * static_cast<double>(k));
                const std::complex<double> u = a[i + k];
                const std::complex<double> v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

// The power of each bin from 0 to 22,050 Hz of WINDOW frames from `from`, Blackman-Harris
// windowed (side lobes 92 dB down).
std::vector<double> PowerSpectrum(const std::vector<int16_t>& sound, size_t from) {
    std::vector<std::complex<double>> a(WINDOW);
    for (size_t i = 0; i < WINDOW; i++) {
        const double x = 2 * M_PI * static_cast<double>(i) / (WINDOW - 1);
        const double w =
            0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
        a[i] = w * sound[from + i];
    }
    Fft(a);
    std::vector<double> power(WINDOW / 2 + 1);
    for (size_t i = 0; i < power.size(); i++) {
        power[i] = std::norm(a[i]);
    }
    return power;
}

int BinOf(double hz) {
    return static_cast<int>(std::lround(hz * WINDOW / OUTPUT_RATE));
}

double BinHz(size_t bin) {
    return static_cast<double>(bin) * OUTPUT_RATE / WINDOW;
}

// The strongest bin within the main lobe around `hz`.
double PeakNear(const std::vector<double>& power, double hz) {
    double peak = 0;
    for (int b = BinOf(hz) - LOBE; b <= BinOf(hz) + LOBE; b++) {
        if (b >= 0 && b < static_cast<int>(power.size())) {
            peak = std::max(peak, power[b]);
        }
    }
    return peak;
}

// The amplitude of a sine whose main lobe peaks at `power` (the window's gain is 0.35875).
double Amplitude(double power) {
    return 2 * std::sqrt(power) / (0.35875 * WINDOW);
}

double Db(double ratio) {
    return 10 * std::log10(ratio);
}

// Where a frequency of the continuous signal lands after sampling at 44,100 Hz.
double Folded(double hz) {
    double f = std::fmod(hz, OUTPUT_RATE);
    return f > OUTPUT_RATE / 2 ? OUTPUT_RATE - f : f;
}

struct SteppedTone {
    const char* guest;
    double tone; // Hz; every component the source makes is a multiple of it
};

TEST(SoundSpectra, SteppedSourcesFoldNothingBack) {
    for (const SteppedTone& c :
         {SteppedTone{"DACSINE22.EXE", 1e6 / 45 / 22}, SteppedTone{"DACSINE11.EXE", 1e6 / 90 / 11},
          SteppedTone{"SPEAKER1K.EXE", 1193182.0 / 1193}}) {
        SCOPED_TRACE(c.guest);
        const std::vector<int16_t> sound = RunGuestSound(c.guest);
        ASSERT_GE(sound.size(), SETTLE + WINDOW);
        const std::vector<double> power = PowerSpectrum(sound, SETTLE);
        const double tone = PeakNear(power, c.tone);
        // Off every multiple of the tone (the harmonics, and the images of the DAC's rate,
        // which is a multiple of the tone too).
        double worst = 0;
        size_t worstBin = 0;
        for (size_t b = 0; b < power.size(); b++) {
            const double k = std::round(BinHz(b) / c.tone);
            if (std::abs(static_cast<double>(b) - k * c.tone * WINDOW / OUTPUT_RATE) <= LOBE) {
                continue;
            }
            if (power[b] > worst) {
                worst = power[b];
                worstBin = b;
            }
        }
        std::printf("%s: tone %.2f Hz, strongest other component %.1f dB at %.0f Hz\n", c.guest,
                    c.tone, Db(worst / tone), BinHz(worstBin));
        // 60 dB is the aim; steps at their exact times reach the window's own floor (-92 dB),
        // while DMA samples placed at whole PIT ticks would jitter to about -61 dB.
        EXPECT_LT(Db(worst / tone), -75) << "at " << BinHz(worstBin) << " Hz";
        EXPECT_GT(Amplitude(tone), 3000) << "the tone is loud";
    }
}

TEST(SoundSpectra, FmSamplesLeaveNoImages) {
    const std::vector<int16_t> sound = RunGuestSound("FMTONES.EXE");
    struct Window {
        double tone;
        size_t from;
    };
    // 27 timer ticks (1.48 s) each: the first tone, then the second.
    for (const Window& w : {Window{659 * FM_RATE / (1 << 15), SETTLE},
                            Window{2 * 824 * FM_RATE / (1 << 13), 66150 + SETTLE}}) {
        SCOPED_TRACE(w.tone);
        ASSERT_GE(sound.size(), w.from + WINDOW);
        const std::vector<double> power = PowerSpectrum(sound, w.from);
        const double tone = PeakNear(power, w.tone);
        double worst = 0;
        double worstHz = 0;
        for (int k = 1; k <= 3; k++) {
            for (int sign : {-1, 1}) {
                const double image = Folded(k * FM_RATE + sign * w.tone);
                const double p = PeakNear(power, image);
                if (p > worst) {
                    worst = p;
                    worstHz = image;
                }
            }
        }
        std::printf("FMTONES.EXE: tone %.2f Hz, strongest image %.1f dB at %.0f Hz\n", w.tone,
                    Db(worst / tone), worstHz);
        EXPECT_LT(Db(worst / tone), -60) << "at " << worstHz << " Hz";
        EXPECT_GT(Amplitude(tone), 20000) << "the tone is loud";
    }
}

TEST(SoundSpectra, TheLoudestChordStaysUnderFullScale) {
    const std::vector<int16_t> sound = RunGuestSound("FMLOUD.EXE");
    ASSERT_GT(sound.size(), 44100u);
    int peak = 0;
    size_t atFullScale = 0;
    for (int16_t v : sound) {
        peak = std::max(peak, std::abs(static_cast<int>(v)));
        atFullScale += v == 32767 || v == -32768;
    }
    std::printf("FMLOUD.EXE: peak %d, %zu samples at full scale\n", peak, atFullScale);
    EXPECT_EQ(atFullScale, 0u);
    EXPECT_GT(peak, 28000) << "loud, brought under full scale rather than silenced";
}

// What FMCHORD.EXE writes to the chip.
const uint8_t CHORD_REGISTERS[][2] = {
    {0x20, 0x21}, {0x23, 0x21}, {0x40, 0x1C}, {0x43, 0x10}, {0x60, 0xF0}, {0x63, 0xF0},
    {0x80, 0x00}, {0x83, 0x00}, {0xC0, 0x06}, {0xA0, 0x87}, {0xB0, 0x2D}, {0x21, 0x21},
    {0x24, 0x21}, {0x41, 0x1C}, {0x44, 0x10}, {0x61, 0xF0}, {0x64, 0xF0}, {0x81, 0x00},
    {0x84, 0x00}, {0xC1, 0x06}, {0xA1, 0xB4}, {0xB1, 0x2D}, {0x22, 0x21}, {0x25, 0x21},
    {0x42, 0x1C}, {0x45, 0x10}, {0x62, 0xF0}, {0x65, 0xF0}, {0x82, 0x00}, {0x85, 0x00},
    {0xC2, 0x06}, {0xA2, 0xE3}, {0xB2, 0x2D},
};

double Rms(const std::vector<double>& x) {
    double mean = 0;
    for (double v : x) {
        mean += v;
    }
    mean /= static_cast<double>(x.size());
    double sum = 0;
    for (double v : x) {
        sum += (v - mean) * (v - mean);
    }
    return std::sqrt(sum / static_cast<double>(x.size()));
}

TEST(SoundSpectra, AChordAtASongsLevelKeepsItsLevel) {
    const std::vector<int16_t> sound = RunGuestSound("FMCHORD.EXE");
    ASSERT_GE(sound.size(), SETTLE + 44100);
    const std::vector<double> heard(sound.begin() + SETTLE, sound.begin() + SETTLE + 44100);

    // The chip itself on the same registers, over a second of its steady sound.
    OplReset();
    for (const auto& r : CHORD_REGISTERS) {
        OplWriteRegister(r[0], r[1], 0);
    }
    for (int i = 0; i < static_cast<int>(FM_RATE / 4); i++) {
        OplGenerate();
    }
    std::vector<double> chip;
    for (int i = 0; i < static_cast<int>(FM_RATE); i++) {
        chip.push_back(OplGenerate());
    }
    const double change = 20 * std::log10(Rms(heard) / (6 * Rms(chip)));
    std::printf("FMCHORD.EXE: %.2f dB against six times the chip's level (%.0f)\n", change,
                6 * Rms(chip));
    EXPECT_LT(std::abs(change), 0.5);
}

} // namespace
