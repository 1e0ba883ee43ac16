// Stand-ins for what the machine provides to a device (devices/machine_calls.h and
// devices/machine_links.h), so that a device's tests link that device alone and see every call
// it makes into the rest of the machine. The time base is the processor's cycle counter, which
// the tests set themselves.
#pragma once

#include <cstdint>
#include <vector>

struct DeviceSeams {
    std::vector<int> raised;         // PicRaise, in call order
    std::vector<int> cleared;        // PicClear
    std::vector<uint64_t> scheduled; // ClockEventScheduled's PIT times
    std::vector<int> levelsDone;     // PicLevelDone
    int sourceChanges = 0;           // AudioSourceChanges
};

extern DeviceSeams Seams;

// Empties the records and puts the processor back to its reset state (cycle counter 0).
void SeamsReset();
