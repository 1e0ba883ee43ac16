/*
 * Turns the command line into a RunnerOptions, builds the usage text, reads key scripts and finds
 * the game and settings folders. ParseRunnerOptions looks a word up in RunnerOptionTable, settles
 * whether it takes a value and hands that value to the entry's apply function, which checks and
 * stores it. RunnerUsage walks the same table, so an entry added there is both parsed and listed.
 * The parsers return 1 for success and 0 for a refusal.
 */
#include "runner/runner_options.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <system_error>

namespace {

// Reads a plain decimal number: a sign, a space or an empty text is refused. value is written only
// on success.
int ParseCount(const char* text, uint64_t& value) {
    if (text == nullptr || *text == '\0') {
        return 0;
    }
    uint64_t result = 0;
    for (const char* p = text; *p != '\0'; p++) {
        if (*p < '0' || *p > '9') {
            return 0;
        }
        uint64_t digit = static_cast<uint64_t>(*p - '0');
        // Tested before multiplying, as unsigned overflow would wrap silently. At the limit a
        // result of 1844674407370955161 may still take the digit 5 but not 6.
        if (result > (UINT64_MAX - digit) / 10) {
            return 0;
        }
        result = result * 10 + digit;
    }
    value = result;
    return 1;
}

// The Apply functions share this signature so that the table can point to them. value is never
// null: ParseRunnerOptions passes "" for an option without an argument. A path like this one is
// stored as given, and a repeated option replaces the earlier value.
int ApplyPack(RunnerOptions& options, const char* value, std::string&) {
    options.packFile = value;
    return 1;
}

int ApplySettings(RunnerOptions& options, const char* value, std::string&) {
    options.settingsDir = value;
    return 1;
}

int ApplyFrames(RunnerOptions& options, const char* value, std::string& error) {
    if (!ParseCount(value, options.frames) || options.frames == 0) {
        error = std::string("--frames needs a number of frames above 0, not \"") + value + "\"";
        return 0;
    }
    return 1;
}

int ApplyRestart(RunnerOptions& options, const char* value, std::string& error) {
    uint64_t frame = 0;
    if (!ParseCount(value, frame) || frame == 0) {
        error = std::string("--restart needs a frame number above 0, not \"") + value + "\"";
        return 0;
    }
    options.restarts.push_back(frame);
    return 1;
}

int ApplyRealtime(RunnerOptions& options, const char*, std::string&) {
    options.realtime = 1;
    return 1;
}

int ApplyKeys(RunnerOptions& options, const char* value, std::string&) {
    options.keysFile = value;
    return 1;
}

int ApplyStats(RunnerOptions& options, const char*, std::string&) {
    options.stats = 1;
    return 1;
}

int ApplyRecordCode(RunnerOptions& options, const char* value, std::string&) {
    options.codeRecordFile = value;
    return 1;
}

int ApplyScreenshot(RunnerOptions& options, const char* value, std::string& error) {
    std::string text = value;
    // The first colon splits the value, so the path may hold colons of its own: "120:C:\a.png"
    // gives frame 120 and "C:\a.png". With nothing before or after that colon the value is
    // refused.
    size_t colon = text.find(':');
    ScreenshotRequest request;
    if (colon == std::string::npos || colon + 1 >= text.size() ||
        !ParseCount(text.substr(0, colon).c_str(), request.frame) || request.frame == 0) {
        error = std::string("--screenshot needs N:FILE.png with a frame number above 0, not \"") +
                value + "\"";
        return 0;
    }
    request.path = text.substr(colon + 1);
    options.screenshots.push_back(request);
    return 1;
}

// "N:REST" with N a frame number above 0 and REST not empty.
int SplitFrameAndRest(const char* value, uint64_t& frame, std::string& rest) {
    std::string text = value;
    size_t colon = text.find(':');
    if (colon == std::string::npos || colon + 1 >= text.size() ||
        !ParseCount(text.substr(0, colon).c_str(), frame) || frame == 0) {
        return 0;
    }
    rest = text.substr(colon + 1);
    return 1;
}

int ApplySaveState(RunnerOptions& options, const char* value, std::string& error) {
    StateSaveRequest request;
    if (!SplitFrameAndRest(value, request.frame, request.path)) {
        error = std::string("--save-state needs N:FILE with a frame number above 0, not \"") +
                value + "\"";
        return 0;
    }
    options.stateSaves.push_back(request);
    return 1;
}

int ApplyLoadState(RunnerOptions& options, const char* value, std::string&) {
    options.loadStateFile = value;
    return 1;
}

// Seconds with up to three decimals, as milliseconds.
int ParseMilliseconds(const std::string& text, uint64_t& milliseconds) {
    size_t dot = text.find('.');
    std::string whole = text.substr(0, dot);
    std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
    uint64_t seconds = 0;
    uint64_t thousandths = 0;
    // Either side of the dot may be empty but not both: "2." and ".25" pass, "." does not. A
    // fourth decimal is refused, not rounded. The bound on seconds keeps the sum below from
    // overflowing.
    if (fraction.size() > 3 || (whole.empty() && fraction.empty()) ||
        (!whole.empty() && !ParseCount(whole.c_str(), seconds)) ||
        (!fraction.empty() && !ParseCount(fraction.c_str(), thousandths)) ||
        seconds > UINT64_MAX / 2000) {
        return 0;
    }
    // Scales by the number of digits written, leading zeros included: "5" becomes 500, "05"
    // becomes 50 and "005" stays 5.
    for (size_t i = fraction.size(); i < 3; i++) {
        thousandths *= 10;
    }
    milliseconds = seconds * 1000 + thousandths;
    // "0" and "0.000" parse but are refused here.
    return milliseconds > 0;
}

int ApplyRewind(RunnerOptions& options, const char* value, std::string& error) {
    RewindRequest request;
    std::string seconds;
    if (!SplitFrameAndRest(value, request.frame, seconds) ||
        !ParseMilliseconds(seconds, request.milliseconds)) {
        error = std::string("--rewind needs N:SECONDS with a frame number above 0 and seconds "
                            "above 0, not \"") +
                value + "\"";
        return 0;
    }
    // Keeps rewinds sorted by frame whatever their order on the command line. upper_bound finds
    // the place after equal frames, so frames 300, 100, 300 become 100, the first 300, the second
    // 300.
    auto later = std::upper_bound(
        options.rewinds.begin(), options.rewinds.end(), request,
        [](const RewindRequest& a, const RewindRequest& b) { return a.frame < b.frame; });
    options.rewinds.insert(later, request);
    return 1;
}

int ApplyWav(RunnerOptions& options, const char* value, std::string&) {
    options.wavFile = value;
    return 1;
}

int ApplyVolume(RunnerOptions& options, const char* value, std::string& error) {
    uint64_t percent = 0;
    // The limit is tested while the number is 64 bits wide, so the cast to int below cannot cut
    // it.
    if (!ParseCount(value, percent) || percent > 100) {
        error = std::string("--volume needs a percentage from 0 to 100, not \"") + value + "\"";
        return 0;
    }
    options.volumePercent = static_cast<int>(percent);
    return 1;
}

int ApplyRunAhead(RunnerOptions& options, const char* value, std::string& error) {
    uint64_t frames = 0;
    if (!ParseCount(value, frames) || frames > 2) {
        error = std::string("--run-ahead needs 0, 1 or 2 frames, not \"") + value + "\"";
        return 0;
    }
    options.runAhead = static_cast<int>(frames);
    return 1;
}

int ApplyFrameHashes(RunnerOptions& options, const char* value, std::string&) {
    options.frameHashesFile = value;
    return 1;
}

int ApplyAmigaDisk(RunnerOptions& options, const char* value, std::string&) {
    options.amigaDisk = value;
    return 1;
}

int ApplyTfmxSong(RunnerOptions& options, const char* value, std::string& error) {
    uint64_t song = 0;
    if (!ParseCount(value, song) || song > 255) {
        error = std::string("--tfmx-song needs a song number from 0 to 255, not \"") + value + "\"";
        return 0;
    }
    options.tfmxSong = static_cast<int>(song);
    return 1;
}

int ApplyAmiga(RunnerOptions& options, const char*, std::string&) {
    options.amiga = 1;
    return 1;
}

// Sets a flag and lets parsing go on, so a bad option after --help is still reported.
int ApplyHelp(RunnerOptions& options, const char*, std::string&) {
    options.help = 1;
    return 1;
}

// Matches the whole name, case and all; an abbreviation is not found. The result points into the
// static table, or is null for an unknown name.
const RunnerOption* FindOption(const std::string& name) {
    for (size_t i = 0; i < RunnerOptionCount; i++) {
        const char* shortName = RunnerOptionTable[i].shortName;
        if (name == RunnerOptionTable[i].name || (shortName != nullptr && name == shortName)) {
            return &RunnerOptionTable[i];
        }
    }
    return nullptr;
}

// Takes hex in three spellings: "1C", "0x1C" and "1Ch" all give 1 * 16 + 12 = 28. text is a copy,
// so the marks can be stripped from it. code is written only on success.
int ParseScanCode(std::string text, uint8_t& code) {
    // One mark at most is stripped: "0x1Ch" becomes "1Ch", which is too long and refused. "0x"
    // alone is left as it is and fails on its x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text = text.substr(2);
    } else if (text.size() > 1 && (text.back() == 'h' || text.back() == 'H')) {
        text.pop_back();
    }
    if (text.empty() || text.size() > 2) {
        return 0;
    }
    unsigned value = 0;
    for (char c : text) {
        value *= 16;
        if (c >= '0' && c <= '9') {
            value += static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            value += static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            value += static_cast<unsigned>(c - 'A' + 10);
        } else {
            return 0;
        }
    }
    // A scan code is a make code; the release bit and the E0h prefix come from the line's words.
    if (value == 0 || value > 0x7F) {
        return 0;
    }
    code = static_cast<uint8_t>(value);
    return 1;
}

// Folds A to Z alone, whatever the locale; other bytes, those of UTF-8 names included, pass
// unchanged.
std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// A refused line as a message shows it: enough to recognise it, not a whole file that holds
// no line breaks.
std::string QuotedLine(const std::string& line) {
    constexpr size_t QUOTED_LINE_MAX = 60;
    if (line.size() <= QUOTED_LINE_MAX) {
        return line;
    }
    size_t cut = QUOTED_LINE_MAX;
    // line[cut] is the first byte left out. While it is a continuation byte the cut would split a
    // character, so it moves back to that character's first byte: with a two-byte character at 59
    // and 60, cut goes from 60 to 59.
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) {
        cut--; // not inside a UTF-8 character
    }
    return line.substr(0, cut) + "...";
}

// Looks directly in the folder for either program file, in any mix of case, as the file system may
// tell cases apart. A folder that is missing or cannot be read counts as one without the game: the
// error codes take the place of exceptions.
int HoldsGameProgram(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    if (error) {
        return 0;
    }
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error) {
            return 0;
        }
        std::string name = Lower(it->path().filename().string());
        std::error_code typeError;
        if ((name == "zub.exe" || name == "zub1.exe") && it->is_regular_file(typeError)) {
            return 1;
        }
    }
    return 0;
}

} // namespace

// Every option of the runner, in the order --help lists them.
const RunnerOption RunnerOptionTable[] = {
    {"--pack", "FILE", "run the game files of a game pack instead of a game folder", ApplyPack},
    {"--settings", "DIR",
     "settings folder, where the game's saved files go (default: "
     "a per-user folder, created when missing)",
     ApplySettings},
    {"--frames", "N", "stop after N frames (default: run until the game ends)", ApplyFrames},
    {"--realtime", nullptr, "pace the frames to 70.086 a second (default: as fast as possible)",
     ApplyRealtime},
    {"--keys", "FILE",
     "replay a key script: one event a line, \"FRAME press|release SCANCODE "
     "[ext]\", scan code in hex, frames counted from 1",
     ApplyKeys},
    {"--stats", nullptr,
     "print frames, emulated and host seconds, guest instructions per "
     "second (and how many ran in translated blocks and on the interpreter) and the speed "
     "relative to real time at the end",
     ApplyStats},
    {"--record-code", "FILE",
     "run on the interpreter alone and write every code address it executed, and the code "
     "the program wrote to, to FILE: the code record that zubgen --record reads",
     ApplyRecordCode},
    {"--screenshot", "N:FILE.png",
     "write the game's picture at the end of frame N (counted from 1) as a PNG file (with "
     "--run-ahead the frame's own, not the one run ahead of it); may be given more than once",
     ApplyScreenshot},
    {"--wav", "FILE",
     "write the audio output (44,100 Hz stereo 16-bit) to a WAV file: every frame the "
     "machine mixed, or with --realtime what a listener would have heard",
     ApplyWav},
    {"--volume", "PERCENT",
     "the loudness of the audio output, as the Windows program's Volume sets it (default: 100)",
     ApplyVolume},
    {"--amiga-disk", "FILE.adf",
     "load the Amiga version's TFMX music from the game's Amiga disk image", ApplyAmigaDisk},
    {"--tfmx-song", "N",
     "start TFMX song N at the first frame (needs --amiga-disk; from 128 up: "
     "song N & 31 without its sequencer)",
     ApplyTfmxSong},
    {"--amiga", nullptr, "play the Amiga music instead of the DOS sound (needs --amiga-disk)",
     ApplyAmiga},
    {"--restart", "N",
     "at the end of frame N start the game again, as the Windows program's Restart does "
     "(held keys released); frame numbers go on counting across restarts; may be given more "
     "than once",
     ApplyRestart},
    {"--save-state", "N:FILE",
     "at the end of frame N write the machine's whole state to FILE, a save state that "
     "--load-state and the Windows program read; may be given more than once",
     ApplySaveState},
    {"--load-state", "FILE",
     "start from a save state of this game instead of the game's start; frames are counted on "
     "from the frame the state was saved at",
     ApplyLoadState},
    {"--rewind", "N:SECONDS",
     "keep the rewind history (a snapshot every quarter second) and at the end of frame N go "
     "back SECONDS through it, as holding the Windows program's rewind key does; the frame "
     "count goes back with it, so the key script and the screenshots follow the machine; may "
     "be given more than once",
     ApplyRewind},
    {"--run-ahead", "N",
     "show each frame the picture of N frames further on (0, 1 or 2; default: 0), run ahead "
     "with the same keys and taken back, as the Windows program's Run ahead does: the sound, "
     "the states and the game's files are those of the run without it",
     ApplyRunAhead},
    {"--frame-hashes", "FILE",
     "write a line per presented frame to FILE: the frame number and a 64-bit hash of the "
     "picture presented at its end",
     ApplyFrameHashes},
    {"--help", nullptr, "show this text", ApplyHelp, "-h"},
};
const size_t RunnerOptionCount = sizeof RunnerOptionTable / sizeof RunnerOptionTable[0];

// Reads the words left to right and stops at the first one it refuses, with options holding what
// came before it. A word that starts with a dash and goes on is an option; any other is the game
// folder. Where an option stores one value the last one given wins, while --restart, --screenshot,
// --save-state and --rewind add to their lists.
int ParseRunnerOptions(int argc, const char* const* argv, RunnerOptions& options,
                       std::string& error) {
    int folders = 0;
    for (int i = 1; i < argc; i++) {
        std::string word = argv[i];
        if (word.size() > 1 && word[0] == '-') {
            std::string name = word;
            const char* value = nullptr;
            size_t equals = word.find('=');
            // For "--frames=10" equals is 8, so name is "--frames" and value points at "10" inside
            // argv[i]. "--frames=" gives an empty value, not a null one, and the apply function
            // judges it.
            if (word.rfind("--", 0) == 0 && equals != std::string::npos) {
                name = word.substr(0, equals);
                value = argv[i] + equals + 1;
            }
            const RunnerOption* option = FindOption(name);
            if (option == nullptr) {
                error = "unknown option " + name;
                return 0;
            }
            // The table's argument decides. When one is expected and "=" gave none, the next word
            // is the value, whatever it starts with, and i moves past it so that the loop does not
            // read it again.
            if (option->argument != nullptr && value == nullptr) {
                if (i + 1 >= argc) {
                    error = name + " needs " + option->argument;
                    return 0;
                }
                value = argv[++i];
            } else if (option->argument == nullptr && value != nullptr) {
                error = name + " takes no value";
                return 0;
            }
            if (!option->apply(options, value ? value : "", error)) {
                return 0;
            }
            continue;
        }
        // A counter, since an empty word would leave gameDir empty and look like no folder given.
        if (++folders > 1) {
            error = "more than one game folder given";
            return 0;
        }
        options.gameDir = word;
    }
    // Tested after the loop, as the two may come in either order.
    if (!options.packFile.empty() && !options.gameDir.empty()) {
        error = "give either --pack or a game folder, not both (" + options.gameDir + ")";
        return 0;
    }
    return 1;
}

namespace {

constexpr size_t USAGE_LINE_WIDTH = 80;

// One entry of a list in the usage text: its head, and its text in words wrapped at the line
// width, every line of it starting in the given column.
void AppendEntry(std::string& text, const std::string& head, const char* help, size_t column) {
    std::string line = "  " + head;
    // Pads the head to the column. resize would also cut a longer head, so callers must pass a
    // column beyond it.
    line.resize(column, ' ');
    std::istringstream words(help);
    int first = 1;
    for (std::string word; words >> word; first = 0) {
        // The 1 is the space before the word: with 70 characters on the line a word of 9 makes 80
        // and stays, one of 10 starts a new line. The first word stays beside the head however
        // long it is.
        if (!first && line.size() + 1 + word.size() > USAGE_LINE_WIDTH) {
            text += line + "\n";
            line.assign(column, ' ');
        } else if (!first) {
            line += ' ';
        }
        line += word;
    }
    text += line + "\n";
}

// The option as the list shows it, such as "-h, --help" or "--frames N". RunnerUsage both measures
// and prints this text, so the column fits.
std::string OptionHead(const RunnerOption& option) {
    std::string head = option.shortName != nullptr
                           ? std::string(option.shortName) + ", " + option.name
                           : std::string(option.name);
    return option.argument != nullptr ? head + " " + option.argument : head;
}

} // namespace

std::string RunnerUsage() {
    // The texts start in one column, two spaces after the longest option.
    size_t column = 0;
    for (size_t i = 0; i < RunnerOptionCount; i++) {
        // The first 2 is the indent AppendEntry puts before the head, the second the gap after it.
        // The longest head, "--screenshot N:FILE.png", has 23 characters, so the texts start after
        // 27.
        column = std::max(column, 2 + OptionHead(RunnerOptionTable[i]).size() + 2);
    }
    std::string text = "usage: zubrun [options] [GAMEDIR]\n"
                       "       zubrun [options] --pack FILE\n\n"
                       "Runs the DOS game ZUB without a window, from GAMEDIR (the game folder "
                       "or the\nfolder above it; without one, the current folder) or from a "
                       "game pack.\n\noptions:\n";
    for (size_t i = 0; i < RunnerOptionCount; i++) {
        AppendEntry(text, OptionHead(RunnerOptionTable[i]), RunnerOptionTable[i].help, column);
    }
    text += "\nexit codes:\n";
    constexpr size_t EXIT_COLUMN = 6;
    AppendEntry(text, "0", "the game ended or the frames ran out", EXIT_COLUMN);
    AppendEntry(text, "1",
                "the machine could not start: a missing or damaged game, a bad option, a path "
                "that cannot be read or written, a save state that cannot be loaded",
                EXIT_COLUMN);
    AppendEntry(text, "2", "the game stopped with its fatal error text", EXIT_COLUMN);
    AppendEntry(text, "3", "internal error", EXIT_COLUMN);
    AppendEntry(text, "4",
                "an output file (--wav, --screenshot, --save-state, --record-code) is missing "
                "or cut short, or the game's saves could not be kept",
                EXIT_COLUMN);
    return text;
}

// Reads one event a line into events, which is emptied first. Blank lines and lines whose first
// word starts with # are skipped but still counted, so a message names the line an editor shows.
// On a bad line events keeps those read before it, not yet sorted.
int ParseKeyScript(const std::string& text, std::vector<KeyScriptEvent>& events,
                   std::string& error) {
    events.clear();
    std::istringstream lines(text);
    std::string line;
    int lineNumber = 0;
    while (std::getline(lines, line)) {
        lineNumber++;
        // CRLF line ends leave a carriage return here. The word split would drop it as white
        // space, but the error message quotes the line.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::istringstream words(line);
        std::vector<std::string> parts;
        for (std::string word; words >> word;) {
            parts.push_back(word);
        }
        if (parts.empty() || parts[0][0] == '#') {
            continue;
        }
        KeyScriptEvent event;
        std::string what = Lower(parts.size() > 1 ? parts[1] : "");
        // The size is tested first, as parts[2] may not exist. "120 press 1C" gives frame 120 and
        // scan code 28.
        int ok = parts.size() >= 3 && parts.size() <= 4 &&
                 ParseCount(parts[0].c_str(), event.frame) && event.frame > 0 &&
                 (what == "press" || what == "release") && ParseScanCode(parts[2], event.scanCode);
        if (ok && parts.size() == 4) {
            ok = Lower(parts[3]) == "ext";
            event.extended = 1;
        }
        if (!ok) {
            error = "line " + std::to_string(lineNumber) +
                    ": expected \"FRAME press|release SCANCODE [ext]\" with FRAME from 1 and "
                    "a scan code 01-7F in hex, got \"" +
                    QuotedLine(line) + "\"";
            return 0;
        }
        event.pressed = what == "press";
        events.push_back(event);
    }
    // The script may list frames in any order. A stable sort keeps the events of one frame as
    // written, so a press and a release of one key in the same frame do not change places.
    std::stable_sort(
        events.begin(), events.end(),
        [](const KeyScriptEvent& a, const KeyScriptEvent& b) { return a.frame < b.frame; });
    return 1;
}

// Accepts the game folder or the folder above it: the folder itself is tried first, then direct
// subfolders named zub in any case. When none holds the program the name comes back unchanged, so
// a result does not prove that the game was found.
std::string ResolveGameFolder(const std::string& folder) {
    std::filesystem::path path(folder);
    if (HoldsGameProgram(path)) {
        return folder;
    }
    std::error_code error;
    std::filesystem::directory_iterator it(path, error);
    if (!error) {
        for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
            if (error) {
                break;
            }
            std::error_code typeError;
            if (Lower(it->path().filename().string()) == "zub" && it->is_directory(typeError) &&
                HoldsGameProgram(it->path())) {
                return it->path().string();
            }
        }
    }
    return folder;
}

// Builds the name and creates nothing. An empty result means that the environment variables it
// reads are unset or unusable.
std::string DefaultSettingsFolder() {
#ifdef _WIN32
    if (const char* appData = std::getenv("APPDATA"); appData != nullptr && *appData != '\0') {
        return std::string(appData) + "\\ZUB64";
    }
    return "";
#else
    // The XDG base directory rules tell programs to ignore a relative path, hence the leading
    // slash; an empty value fails this test too. The folder under HOME below is the default of
    // those rules.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data == '/') {
        return std::string(data) + "/zub64";
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return std::string(home) + "/.local/share/zub64";
    }
    return "";
#endif
}
