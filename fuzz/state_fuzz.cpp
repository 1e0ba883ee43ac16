// Feeds arbitrary bytes to the save-state reader, for a machine running a guest that keeps every
// device busy and has files open. The first byte chooses what the rest is:
//
//   'R'    edits of a good state's records: (offset, 4 bytes, byte) groups, each putting the byte
//          at that offset among the device records (the processor and memory are left alone: a
//          program of random code stops with an internal error, which says nothing of the
//          reader); the records are checked as a load checks them, and an accepted state is
//          applied, and one in eight of them (by the input's bytes) runs a frame. A load
//          replaces everything, so an input does not depend on the one before.
//   'D'    device records field by field, as a state file holds them uncompressed (the
//          processor and memory records of a good state come first and are the ones read), read
//          into records as a load reads them, checked, applied as 'R' applies them
//   'V'    edits of a good state's records as the first format held them (each record its bytes),
//          as 'R' edits them, read through that format's layout as a load of such a state reads
//          them, checked, applied as 'R' applies them
//   other  a whole state file (header, zlib stream, CRC), read as a load reads one
//
// Whatever the bytes, the reader accepts or refuses them with a message, a refused state leaves
// the machine as it was (its processor, clock and open files are compared: a load that went
// ahead changes all three), and an accepted one runs (AddressSanitizer and UBSan watch). The
// machine has no translated blocks, so that a load does not spend its time refilling tables.
// ZUB_STATE_SEED_DIR=FOLDER writes seeds of both kinds there at start.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dos/dos_services.h"
#include "machine/frame_step.h"
#include "state/machine_state.h"
#include "state/state_file.h"
#include "state/state_format1.h"
#include "tests/support/test_host.h"
#include "translated/block_runtime.h"

namespace {

std::vector<uint8_t> goodRecords;
std::vector<uint8_t> goodFields; // the good state's records field by field
// The records of the busy guest's golden state of the first format, and where its records after
// guest memory begin.
std::vector<uint8_t> format1Records;
size_t format1DevicesAt = 0;
size_t fieldDevicesAt = 0; // where the records after guest memory begin in them
size_t devicesAt = 0;      // where the records after guest memory begin
const BlockTable NO_BLOCKS = {0, nullptr};

// What a load that went ahead would have changed.
struct Witness {
    CpuState cpu;
    MachineClockState clock;
    DosFile files[DOS_FILE_SLOTS];

    bool operator==(const Witness& other) const {
        return std::memcmp(this, &other, sizeof *this) == 0;
    }
};

Witness Witnessed() {
    Witness w;
    std::memset(&w, 0, sizeof w);
    w.cpu = Cpu;
    w.clock = MachineClock;
    for (int i = 0; i < DOS_FILE_SLOTS; i++) {
        w.files[i] = DosFiles.slots[i];
    }
    return w;
}

void WriteSeed(const std::string& path, uint8_t kind, const std::vector<uint8_t>& body) {
    std::string bytes(1, static_cast<char>(kind));
    bytes.append(body.begin(), body.end());
    TestWriteFile(path, bytes);
}

// The records an input edits, kept from one input to the next so that a megabyte and a half
// is not allocated (and its pages faulted in) for every input.
std::vector<uint8_t> edited;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string game = TestTempFolder("state-fuzz-game");
    std::string settings = TestTempFolder("state-fuzz-settings");
    TestHostReset(game, settings);
    std::string input(4096, 'x');
    TestWriteFile(game + "/BUSYIN.DAT", input);
    BlockRuntimeUseData(&NO_BLOCKS, nullptr);
    std::string message = TestStartGuest("BUSY.EXE");
    if (!message.empty()) {
        std::fprintf(stderr, "%s\n", message.c_str());
        std::abort();
    }
    TestRunFrames(40);
    MachineStateSave(goodRecords);
    int count = 0;
    const MachineRecord* records = MachineRecords(&count);
    for (int i = 0; i < count; i++) {
        devicesAt += 12 + records[i].bytes;
        if (std::strcmp(records[i].name, "GuestMemory") == 0) {
            break;
        }
    }
    MachineStateWriteFields(goodRecords, goodFields);
    std::string golden =
        TestReadFile(std::string(ZUB_SOURCE_DIR) + "/tests/state/golden/busy_format1.state");
    format1Records.resize(STATE_FORMAT1_RECORDS_BYTES);
    uLongf produced = static_cast<uLongf>(format1Records.size());
    if (golden.size() < 52 ||
        uncompress(format1Records.data(), &produced,
                   reinterpret_cast<const uint8_t*>(golden.data()) + 48,
                   static_cast<uLong>(golden.size() - 52)) != Z_OK ||
        produced != format1Records.size()) {
        std::fprintf(stderr, "the golden state of the first format cannot be read\n");
        std::abort();
    }
    for (int i = 0; i < 2; i++) {
        uint32_t length = 0;
        std::memcpy(&length, format1Records.data() + format1DevicesAt + 8, 4);
        format1DevicesAt += 12 + length;
    }
    for (int i = 0; i < 2; i++) {
        uint32_t length = 0;
        std::memcpy(&length, goodFields.data() + fieldDevicesAt + 4, 4);
        fieldDevicesAt += 8 + length;
    }
    if (const char* seeds = std::getenv("ZUB_STATE_SEED_DIR")) {
        std::vector<uint8_t> file;
        StateFileEncode(40, 0, file);
        WriteSeed(std::string(seeds) + "/file.zst", 'F', file);
        WriteSeed(std::string(seeds) + "/records.edits", 'R', {});
        WriteSeed(std::string(seeds) + "/keys.edits", 'R', {0x40, 0x10, 0, 0, 0x3F});
        WriteSeed(std::string(seeds) + "/format1.edits", 'V', {0x40, 0x10, 0, 0, 0x3F});
        WriteSeed(std::string(seeds) + "/devices.fields", 'D',
                  std::vector<uint8_t>(goodFields.begin() + static_cast<long>(fieldDevicesAt),
                                       goodFields.end()));
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    Witness before = Witnessed();
    MachineStatePrepared prepared;
    std::string error;
    int accepted = 0;
    if (data[0] == 'R') {
        edited.assign(goodRecords.begin(), goodRecords.end());
        for (size_t at = 1; at + 5 <= size; at += 5) {
            uint32_t offset = 0;
            std::memcpy(&offset, data + at, 4);
            edited[devicesAt + offset % (edited.size() - devicesAt)] = data[at + 4];
        }
        accepted = MachineStatePrepare(std::move(edited), prepared, error);
        if (!accepted) {
            edited = std::move(prepared.image);
        }
    } else if (data[0] == 'V') {
        edited.assign(format1Records.begin(), format1Records.end());
        for (size_t at = 1; at + 5 <= size; at += 5) {
            uint32_t offset = 0;
            std::memcpy(&offset, data + at, 4);
            edited[format1DevicesAt + offset % (edited.size() - format1DevicesAt)] = data[at + 4];
        }
        std::vector<uint8_t> fields;
        std::vector<uint8_t> image;
        accepted = StateFormat1Fields(edited, fields, error) &&
                   MachineStateReadFields(fields.data(), fields.size(), image, error) &&
                   MachineStatePrepare(std::move(image), prepared, error);
    } else if (data[0] == 'D') {
        edited.assign(goodFields.begin(), goodFields.begin() + static_cast<long>(fieldDevicesAt));
        edited.insert(edited.end(), data + 1, data + size);
        std::vector<uint8_t> image;
        accepted = MachineStateReadFields(edited.data(), edited.size(), image, error) &&
                   MachineStatePrepare(std::move(image), prepared, error);
    } else {
        StateFileInfo info;
        accepted = StateFileDecode(data + 1, size - 1, prepared, info, error);
    }
    if (!accepted) {
        if (error.empty() || !(Witnessed() == before)) {
            std::fprintf(stderr, "a refused state touched the machine or said nothing\n");
            std::abort();
        }
        return 0;
    }
    MachineStateApply(prepared);
    uint32_t sum = 0;
    for (size_t i = 0; i < size; i++) {
        sum = sum * 31 + data[i];
    }
    if (sum % 8 == 0) {
        TestRunFrames(1);
    }
    if (data[0] == 'R') {
        edited = std::move(prepared.image);
    }
    return 0;
}
