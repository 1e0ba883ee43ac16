/*
 * Calls the runner's option parser, usage text, key script parser and folder lookups directly,
 * without starting the runner. The parser tests feed in literal text and treat 1 as accepted and 0
 * as refused, then compare either the filled structures or the error message. The folder tests
 * work on real state: a temporary folder tree, which is removed at the end, and the process's HOME
 * and XDG_DATA_HOME, which later tests in the same process would also see.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "runner/runner_options.h"
#include "tests/support/test_host.h"

namespace {

// Takes the arguments by value, so the program name can go in at index 0, where argv has it,
// without changing the caller's list. An empty list thus reaches the parser as one argument, not
// zero.
int Parse(std::vector<const char*> args, RunnerOptions& options, std::string& error) {
    args.insert(args.begin(), "zubrun");
    return ParseRunnerOptions(static_cast<int>(args.size()), args.data(), options, error);
}

TEST(RunnerOptionsTest, EveryOptionAndTheFolder) {
    RunnerOptions options;
    std::string error;
    // Mixes both ways of giving a value, "--settings=/tmp/s" and "--frames 250", with flags that
    // take none. The bare last word becomes the game folder.
    ASSERT_EQ(
        Parse({"--settings=/tmp/s", "--frames", "250", "--realtime", "--keys", "k.txt", "--stats",
               "--volume", "25", "--run-ahead", "2", "--frame-hashes", "h.txt", "/games/zub"},
              options, error),
        1)
        << error;
    EXPECT_EQ(options.packFile, "");
    EXPECT_EQ(options.settingsDir, "/tmp/s");
    EXPECT_EQ(options.frames, 250u);
    EXPECT_EQ(options.realtime, 1);
    EXPECT_EQ(options.keysFile, "k.txt");
    EXPECT_EQ(options.stats, 1);
    EXPECT_EQ(options.volumePercent, 25);
    EXPECT_EQ(options.runAhead, 2);
    EXPECT_EQ(options.frameHashesFile, "h.txt");
    EXPECT_EQ(options.gameDir, "/games/zub");

    // A new structure, so nothing parsed above can pass for a default. An empty command line is
    // accepted: neither a folder nor a pack is required at this stage.
    RunnerOptions defaults;
    ASSERT_EQ(Parse({}, defaults, error), 1);
    EXPECT_EQ(defaults.frames, 0u);
    EXPECT_EQ(defaults.realtime, 0);
    EXPECT_EQ(defaults.volumePercent, 100);
    EXPECT_EQ(defaults.runAhead, 0);
    EXPECT_EQ(defaults.frameHashesFile, "");
    EXPECT_EQ(defaults.gameDir, "");

    RunnerOptions pack;
    ASSERT_EQ(Parse({"--pack", "game.pak", "-h"}, pack, error), 1) << error;
    EXPECT_EQ(pack.packFile, "game.pak");
    EXPECT_EQ(pack.gameDir, "");
    EXPECT_EQ(pack.help, 1) << "-h is --help";
}

TEST(RunnerOptionsTest, BadCommandLinesSayWhy) {
    struct Case {
        std::vector<const char*> args;
        const char* error;
    };
    // Messages are compared whole, including the quoted argument. "--frame" shows that a shortened
    // name is not matched to "--frames", and the twenty-digit number exceeds 64 bits, so it must
    // be refused rather than wrapped. A pack and a folder clash in either order.
    const std::vector<Case> cases = {
        {{"--frame", "3"}, "unknown option --frame"},
        {{"--frames"}, "--frames needs N"},
        {{"--frames", "0"}, "--frames needs a number of frames above 0, not \"0\""},
        {{"--frames", "12x"}, "--frames needs a number of frames above 0, not \"12x\""},
        {{"--frames", "99999999999999999999"},
         "--frames needs a number of frames above 0, "
         "not \"99999999999999999999\""},
        {{"--stats=1"}, "--stats takes no value"},
        {{"--volume", "101"}, "--volume needs a percentage from 0 to 100, not \"101\""},
        {{"--run-ahead", "3"}, "--run-ahead needs 0, 1 or 2 frames, not \"3\""},
        {{"--run-ahead", "-1"}, "--run-ahead needs 0, 1 or 2 frames, not \"-1\""},
        {{"--run-ahead", "one"}, "--run-ahead needs 0, 1 or 2 frames, not \"one\""},
        {{"--run-ahead"}, "--run-ahead needs N"},
        {{"a", "b"}, "more than one game folder given"},
        {{"-x"}, "unknown option -x"},
        {{"-h=1"}, "unknown option -h=1"},
        {{"--pack", "game.pak", "/games/zub"},
         "give either --pack or a game folder, not both (/games/zub)"},
        {{"/games/zub", "--pack=game.pak"},
         "give either --pack or a game folder, not both (/games/zub)"},
        {{"--save-state", "12"},
         "--save-state needs N:FILE with a frame number above 0, not \"12\""},
        {{"--save-state", "0:a.state"},
         "--save-state needs N:FILE with a frame number above 0, not \"0:a.state\""},
        {{"--rewind", "100:"},
         "--rewind needs N:SECONDS with a frame number above 0 and seconds above 0, not "
         "\"100:\""},
        {{"--rewind", "100:0"},
         "--rewind needs N:SECONDS with a frame number above 0 and seconds above 0, not "
         "\"100:0\""},
        {{"--rewind", "100:1.2345"},
         "--rewind needs N:SECONDS with a frame number above 0 and seconds above 0, not "
         "\"100:1.2345\""},
        {{"--rewind", "100:x"},
         "--rewind needs N:SECONDS with a frame number above 0 and seconds above 0, not "
         "\"100:x\""},
    };
    for (const Case& c : cases) {
        // Made anew for each case, so a message left by the previous one cannot satisfy the
        // comparison.
        RunnerOptions options;
        std::string error;
        EXPECT_EQ(Parse(c.args, options, error), 0) << c.error;
        EXPECT_EQ(error, c.error);
    }
}

TEST(RunnerOptionsTest, StatesAndRewinds) {
    RunnerOptions options;
    std::string error;
    ASSERT_EQ(Parse({"--save-state", "300:a.state", "--load-state", "b.state", "--rewind",
                     "500:2.5", "--save-state=100:c:d.state", "--rewind", "400:.25"},
                    options, error),
              1)
        << error;
    // The sizes are asserted, not merely expected, because indexing a shorter vector below would
    // be undefined. Saves stay in command line order, 300 before 100.
    ASSERT_EQ(options.stateSaves.size(), 2u);
    EXPECT_EQ(options.stateSaves[0].frame, 300u);
    EXPECT_EQ(options.stateSaves[0].path, "a.state");
    EXPECT_EQ(options.stateSaves[1].frame, 100u);
    // Only the first colon separates, so "100:c:d.state" gives frame 100 and the path "c:d.state".
    EXPECT_EQ(options.stateSaves[1].path, "c:d.state") << "a colon in a file name stays";
    EXPECT_EQ(options.loadStateFile, "b.state");
    ASSERT_EQ(options.rewinds.size(), 2u);
    // Unlike the saves, rewinds are sorted: 500 was given first but comes second. Seconds become
    // whole milliseconds, so ".25" is 250 and "2.5" is 2500.
    EXPECT_EQ(options.rewinds[0].frame, 400u) << "rewinds in frame order";
    EXPECT_EQ(options.rewinds[0].milliseconds, 250u);
    EXPECT_EQ(options.rewinds[1].frame, 500u);
    EXPECT_EQ(options.rewinds[1].milliseconds, 2500u);
}

// Every option is listed, its text starting in the same column as all the others', and no line
// is wider than a terminal of 80 columns.
TEST(RunnerOptionsTest, UsageListsEveryOptionOfTheTableInColumns) {
    std::string usage = RunnerUsage();
    std::istringstream lines(usage);
    std::vector<std::string> optionLines;
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), 80u) << line;
        // With position 0, rfind can match only at the start, which makes this a prefix test.
        // Wrapped help text and headings don't begin with two spaces and a dash, so they are left
        // out.
        if (line.rfind("  -", 0) == 0) {
            optionLines.push_back(line);
        }
    }
    // The loop below pairs line i with table entry i, so the counts must agree and the usage must
    // keep the table's order.
    ASSERT_EQ(optionLines.size(), RunnerOptionCount);
    size_t column = 0;
    for (size_t i = 0; i < RunnerOptionCount; i++) {
        const RunnerOption& option = RunnerOptionTable[i];
        const std::string& line = optionLines[i];
        SCOPED_TRACE(line);
        EXPECT_NE(line.find(option.name), std::string::npos);
        // The search starts at 2 to pass the indent, then finds the gap after the option. In "
        // --abc   Text" the gap is at 7 and the text at 10. Without a gap both searches give npos,
        // which the next line catches.
        size_t text = line.find_first_not_of(' ', line.find("  ", 2));
        ASSERT_NE(text, std::string::npos);
        // Zero means not set yet, which is unambiguous because these lines start with spaces. The
        // first option sets the column for the rest.
        column = column == 0 ? text : column;
        EXPECT_EQ(text, column);
        std::string help = option.help;
        // Help may wrap, so only as many characters as this line holds are compared with the start
        // of the table's text.
        EXPECT_EQ(line.substr(text), help.substr(0, line.size() - text));
    }
    EXPECT_NE(usage.find("  -h, --help "), std::string::npos);
}

TEST(KeyScriptTest, LinesBecomeEventsInFrameOrder) {
    std::vector<KeyScriptEvent> events;
    std::string error;
    // Frames come as 5, 2, 5, 3 and must leave as 2, 3, 5, 5, with the press of 1C still ahead of
    // its release in frame 5. Codes are hexadecimal with or without "0x" or "h", and case, extra
    // spaces, a carriage return, blank lines and # lines do no harm.
    ASSERT_EQ(ParseKeyScript("# title screen\n"
                             "5 press 1c\n"
                             "\n"
                             "2 press 48 ext\r\n"
                             "5 release 0x1C\n"
                             "  3   RELEASE  48h  EXT  \n",
                             events, error),
              1)
        << error;
    ASSERT_EQ(events.size(), 4u);
    const KeyScriptEvent expected[] = {
        {2, 0x48, 1, 1}, {3, 0x48, 0, 1}, {5, 0x1C, 1, 0}, {5, 0x1C, 0, 0}};
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(events[i].frame, expected[i].frame) << i;
        EXPECT_EQ(events[i].scanCode, expected[i].scanCode) << i;
        EXPECT_EQ(events[i].pressed, expected[i].pressed) << i;
        EXPECT_EQ(events[i].extended, expected[i].extended) << i;
    }
}

TEST(KeyScriptTest, BadLinesAreRefusedWithTheirNumber) {
    // Frame 0 and the scan codes 00 and 80 are refused, as are a missing code and anything after
    // "ext".
    const char* const lines[] = {
        "0 press 1c",       "x press 1c", "4 hold 1c",   "4 press",
        "4 press 1g",       "4 press 80", "4 press 00",  "4 press 1c extended",
        "4 press 1c ext 1", "4 press 0x", "-4 press 1c", "4 press 123",
    };
    for (const char* line : lines) {
        std::vector<KeyScriptEvent> events;
        std::string error;
        // A valid line goes first, so the reported number must be 2, counted from 1.
        EXPECT_EQ(ParseKeyScript(std::string("1 press 1c\n") + line + "\n", events, error), 0)
            << line;
        EXPECT_EQ(error.rfind("line 2: ", 0), 0u) << error;
    }
}

TEST(GameFolderTest, TheFolderOrItsZubSubfolder) {
    std::string root = TestTempFolder("gamedir");
    std::filesystem::create_directories(root + "/direct");
    TestWriteFile(root + "/direct/zub1.exe", "MZ");
    std::filesystem::create_directories(root + "/above/Zub");
    TestWriteFile(root + "/above/Zub/ZUB.EXE", "MZ");
    std::filesystem::create_directories(root + "/empty/ZUB");
    EXPECT_EQ(ResolveGameFolder(root + "/direct"), root + "/direct");
    // The result carries the subfolder's spelling on disk, "Zub".
    EXPECT_EQ(ResolveGameFolder(root + "/above"), root + "/above/Zub");
    // A subfolder with no program in it is not chosen, and a path that doesn't exist comes back
    // unchanged.
    EXPECT_EQ(ResolveGameFolder(root + "/empty"), root + "/empty");
    EXPECT_EQ(ResolveGameFolder(root + "/missing"), root + "/missing");
    TestRemoveFolder(root);
}

TEST(GameFolderTest, SettingsFolderIsPerUser) {
    // Both values are copied into strings before the first setenv, which may invalidate what
    // getenv returned.
    std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    const char* savedXdg = std::getenv("XDG_DATA_HOME");
    std::string xdg = savedXdg ? savedXdg : "";
    setenv("HOME", "/home/player", 1);
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(DefaultSettingsFolder(), "/home/player/.local/share/zub64");
    setenv("XDG_DATA_HOME", "/data", 1);
    EXPECT_EQ(DefaultSettingsFolder(), "/data/zub64");
    // A relative XDG_DATA_HOME is ignored and the folder under HOME is used again.
    setenv("XDG_DATA_HOME", "relative", 1);
    EXPECT_EQ(DefaultSettingsFolder(), "/home/player/.local/share/zub64");
    setenv("HOME", savedHome.c_str(), 1);
    // The old pointer serves only to tell unset from set, so a variable that was absent is removed
    // again rather than left empty.
    if (savedXdg) {
        setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    } else {
        unsetenv("XDG_DATA_HOME");
    }
}

} // namespace
