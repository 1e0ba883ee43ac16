#include "tests/support/test_host.h"

#include <cstdio>
#include <cstdlib>

#include "devices/frame_image.h"
#include "host/host_primitives.h"

TestHostState TestHost;

void TestHostReset(const std::string& gameFolder, const std::string& settingsFolder) {
    TestHost = TestHostState{};
    TestHost.gameFolder = gameFolder;
    TestHost.settingsFolder = settingsFolder;
}

std::string TestGuestPath(const std::string& name) {
    return std::string(ZUB_GUEST_DIR) + "/" + name;
}

void HostPresentFrame(const FrameImage& frame) {
    TestHost.framesPresented++;
    TestHost.lastFrameWidth = frame.width;
    TestHost.lastFrameHeight = frame.height;
    size_t count = static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height);
    if (frame.pixels == nullptr) {
        count = 0;
    }
    TestHost.lastFramePixels.assign(frame.pixels, frame.pixels + count);
}

uint64_t HostNowMicroseconds() {
    return TestHost.nowMicros;
}

void HostWaitMicroseconds(uint64_t waitMicros) {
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
    return TestHost.gameFolder.c_str();
}

const char* HostSettingsFolder() {
    return TestHost.settingsFolder.c_str();
}

void ShowInternalError(const char* text) {
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
    std::_Exit(3);
}
