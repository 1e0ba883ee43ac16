#include "tests/support/device_seams.h"

#include <gtest/gtest.h>

#include "cpu/cpu.h"
#include "devices/machine_calls.h"

DeviceSeams Seams;

void SeamsReset() {
    Seams = DeviceSeams{};
    ResetCpu(Cpu);
}

void ClockEventScheduled(uint64_t pitTime) {
    Seams.scheduled.push_back(pitTime);
}

void PicLevelDone(int level) {
    Seams.levelsDone.push_back(level);
}

void AudioSourceChanges() {
    Seams.sourceChanges++;
}

// The processor's record (linked for the clock and the interrupt flag) brings in the guest
// memory accesses, which reach the VGA window (an unoptimised build keeps them all); no device
// here calls them.
uint8_t VgaMemoryRead(uint32_t linear) {
    ADD_FAILURE() << "a device alone read the VGA window at " << linear;
    return 0xFF;
}

void VgaMemoryWrite(uint32_t linear, uint8_t) {
    ADD_FAILURE() << "a device alone wrote to the VGA window at " << linear;
}
