/*
 * Stands in for the host beneath the machine: the Host calls work on one global record, where a
 * test sets the time, the folders and the quit flag and reads back frames, waits and pumps. The
 * folder and file helpers give each test real files on disk. TestHostReset has to name the game
 * folder before TestStartGuest copies a guest program into it, and TestRunFrames then steps the
 * machine that was started.
 */
#include "tests/support/test_host.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/host_calls.h"
#include "cpu/cpu.h"
#include "cpu/run_loop.h"
#include "devices/frame_image.h"
#include "devices/keyboard.h"
#include "devices/pic.h"
#include "devices/pit.h"
#include "dos/loader.h"
#include "machine/frame_step.h"
#include "machine/machine_start.h"
#include "machine/ports.h"

TestHostState TestHost;

void TestHostReset(const std::string& gameFolder, const std::string& settingsFolder) {
    TestHost = TestHostState{};
    TestHost.gameFolder = gameFolder;
    TestHost.settingsFolder = settingsFolder;
}

std::string TestTempFolder(const std::string& tag) {
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) {
        base = "/tmp";
    }
    std::string pattern = (base / ("zub-" + tag + "-XXXXXX")).string();
    // mkdtemp replaces the six X characters in place, so pattern holds the real folder name
    // afterwards. A test cannot go on without its folder, hence the abort.
    if (mkdtemp(pattern.data()) == nullptr) {
        std::fprintf(stderr, "cannot make a temporary folder %s\n", pattern.c_str());
        std::abort();
    }
    return pattern;
}

void TestRemoveFolder(const std::string& folder) {
    std::error_code error;
    // With an error code given, a folder that is already gone or cannot be removed does not throw
    // out of a test's TearDown.
    std::filesystem::remove_all(folder, error);
}

std::string TestReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void TestWriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::set<std::string> TestFolderNames(const std::string& folder) {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

std::map<std::string, std::string> TestFolderBytes(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const std::string& name : TestFolderNames(folder)) {
        files[name] = TestReadFile(folder + "/" + name);
    }
    return files;
}

int TestRefusesNewFiles(const std::string& folder) {
    std::string probe = folder + "/PROBE.TMP";
    // Making a file is the real test, since permission bits alone do not tell what this user may
    // do. The probe is removed again, so the folder's listing stays as it was.
    std::FILE* file = std::fopen(probe.c_str(), "wb");
    if (file == nullptr) {
        return 1;
    }
    std::fclose(file);
    std::remove(probe.c_str());
    return 0;
}

std::string TestStartGuest(const std::string& name) {
    TestWriteFile(TestHost.gameFolder + "/ZUB.EXE", TestReadFile(TestGuestPath(name)));
    // As in a new process: what a machine start keeps is back at its power-on state.
    SliceRunner = RunUntil;
    MachineClock = MachineClockState{};
    MachinePowerOn();
    char message[512];
    if (!StartMachine(message, sizeof message)) {
        return message;
    }
    return "";
}

uint64_t TestRunFrames(uint64_t maxFrames) {
    // The limit applies to frames from here on, so a test can call this repeatedly on one running
    // machine. It is checked before RunFrame, so a limit of 0 runs nothing.
    uint64_t start = MachineClock.frameCount;
    while (MachineClock.frameCount - start < maxFrames && RunFrame()) {
    }
    return MachineClock.frameCount - start;
}

std::string TestGuestPath(const std::string& name) {
    return std::string(ZUB_GUEST_DIR) + "/" + name;
}

void HostPresentFrame(const FrameImage& frame) {
    TestHost.framesPresented++;
    TestHost.lastFrameWidth = frame.width;
    TestHost.lastFrameHeight = frame.height;
    size_t count = static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height);
    // A frame without pixels still records its size but leaves lastFramePixels empty, and nothing
    // is read through the null pointer.
    if (frame.pixels == nullptr) {
        count = 0;
    }
    TestHost.lastFramePixels.assign(frame.pixels, frame.pixels + count);
}

uint64_t HostNowMicroseconds() {
    return TestHost.nowMicros;
}

void HostWaitMicroseconds(uint64_t waitMicros) {
    // The request is summed even when the clock stands still, so a test can check waits without
    // letting time pass.
    TestHost.waitedMicros += waitMicros;
    if (TestHost.advanceClockOnWait) {
        TestHost.nowMicros += waitMicros;
    }
}

void HostPumpMessages() {
    TestHost.pumps++;
}

int HostQuitRequested() {
    return TestHost.quitRequested;
}

const char* HostGameFolder() {
    // The pointer refers to TestHost's own string and holds only until that string changes, for
    // example in TestHostReset.
    return TestHost.gameFolder.c_str();
}

const char* HostSettingsFolder() {
    return TestHost.settingsFolder.c_str();
}

void HostSavesNotKept(const char* folder) {
    TestHost.savesNotKept++;
    TestHost.savesNotKeptFolder = folder;
}

void ShowInternalError(const char* text) {
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
    // _Exit ends the process without destructors or exit handlers, so the message is flushed
    // first. A parent process sees status 3.
    std::_Exit(3);
}

std::string TestWithoutBlockNotice(const std::string& text) {
    // Only the start of the line is compared, because the address of the differing range follows
    // it.
    static const std::string NOTICE = "gen: the program differs from the one the blocks were made";
    std::string kept;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // The line's newline belongs to it, so a dropped notice leaves no blank line. In "a\nb"
        // the first line ends at 2 and the last, which has no newline, at 3.
        end = end == std::string::npos ? text.size() : end + 1;
        if (text.compare(at, NOTICE.size(), NOTICE) != 0) {
            kept += text.substr(at, end - at);
        }
        at = end;
    }
    return kept;
}
