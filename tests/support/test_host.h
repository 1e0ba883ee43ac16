// The tests' host: host primitives whose clock, folders and frames the tests control.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

struct TestHostState {
    uint64_t nowMicros = 0;     // HostNowMicroseconds returns this
    uint64_t waitedMicros = 0;  // sum of all HostWaitMicroseconds requests
    int advanceClockOnWait = 1; // a wait moves nowMicros forward by the request
    int quitRequested = 0;
    int framesPresented = 0;
    int pumps = 0;
    std::string gameFolder = ".";
    std::string settingsFolder = ".";
    int32_t lastFrameWidth = 0;
    int32_t lastFrameHeight = 0;
    std::vector<uint32_t> lastFramePixels;
    int savesNotKept = 0; // HostSavesNotKept calls
    std::string savesNotKeptFolder;
};

extern TestHostState TestHost;

// Back to the state above, with both folders set.
void TestHostReset(const std::string& gameFolder = ".", const std::string& settingsFolder = ".");

// A new empty folder under the system's temporary folder, named after tag; removed with
// everything in it by TestRemoveFolder.
std::string TestTempFolder(const std::string& tag);
void TestRemoveFolder(const std::string& folder);

// The whole content of a host file ("" when it cannot be read) and writing one.
std::string TestReadFile(const std::string& path);
void TestWriteFile(const std::string& path, const std::string& bytes);

// The names of a folder's entries (none when it cannot be read), and every file with its bytes.
std::set<std::string> TestFolderNames(const std::string& folder);
std::map<std::string, std::string> TestFolderBytes(const std::string& folder);

// Non-zero when a new file cannot be made in folder (permissions do not stop root).
int TestRefusesNewFiles(const std::string& folder);

// text without the line the program check writes when the build's translated blocks were made
// for another program (every guest is one).
std::string TestWithoutBlockNotice(const std::string& text);

// Starts the machine on an assembled guest program, copied as ZUB.EXE into the test host's
// game folder. Returns "" when it started, else StartMachine's message.
std::string TestStartGuest(const std::string& name);

// Runs frames until RunFrame returns 0 or maxFrames have run; returns the frames completed.
uint64_t TestRunFrames(uint64_t maxFrames);

// Full path of an assembled guest program, e.g. TestGuestPath("HELLO.EXE").
std::string TestGuestPath(const std::string& name);
