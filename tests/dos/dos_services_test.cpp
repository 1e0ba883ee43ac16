/*
 * Drives the int 21h services as a guest program would and checks what comes back: registers, the
 * carry flag in the pushed interrupt frame, guest memory and the files on the host. The helpers
 * put names and data into guest memory, trap, and hand back AX, so a test reads as a sequence of
 * DOS calls. Two host folders lie behind the file calls: the settings folder is searched first and
 * takes the writes, while the game folder is only read. Written data waits in a staged file until
 * the last handle closes or DosReset runs. CPU, guest memory and DOS state are global and start
 * afresh in SetUp; the debug switch and the game pack are put back by the tests that change them.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dos/dos_common.h"
#include "dos/game_pack.h"
#include "dos/host_files.h"
#include "machine/debug_switches.h"
#include "tests/dos/dos_fixture.h"

namespace {

// The one file of the folder that a file being written waits in, or "" with a failure.
std::string StagedPath(const std::string& folder) {
    // IsStagedFileName tells staged names from ordinary ones, so other files in the folder do not
    // matter. None or several staged files is a failure, but a non-fatal one: the caller goes on
    // with "".
    std::vector<std::string> staged;
    for (const std::string& name : TestFolderNames(folder)) {
        if (IsStagedFileName(name.c_str(), nullptr)) {
            staged.push_back(folder + "/" + name);
        }
    }
    EXPECT_EQ(staged.size(), 1u);
    return staged.size() == 1 ? staged[0] : "";
}

// before, the byte, after. Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict)
// about "text" + a temporary std::string.
std::string Around(const char* before, char byte, const char* after) {
    // The string grows by a char, not a C string, so a zero byte is kept inside the name and the
    // guest memory gets it as written.
    std::string name = before;
    name += byte;
    name += after;
    return name;
}

// The helpers share the data segment: names lie at DS:0100h, bytes to write at DS:1000h and bytes
// read at DS:2000h. A write of more than 1000h bytes therefore runs over the read buffer. Create,
// Open, Read and Close expect success, so a test of a refused call uses DosWithName or Dos
// directly.
class DosServicesTest : public GuestCallTest {
protected:
    // Returns the new handle. If the call fails, the expectation is recorded and AX, then an error
    // code, is returned all the same.
    uint16_t Create(const std::string& name) {
        DosWithName(0x3C00, name);
        EXPECT_EQ(Carry(), 0) << "create " << name;
        return Cpu.AX;
    }
    // The access mode goes into AL beside function 3Dh: 0 reads, 1 writes, 2 does both, so mode 2
    // makes AX = 3D02h.
    uint16_t Open(const std::string& name, uint8_t mode) {
        DosWithName(static_cast<uint16_t>(0x3D00 | mode), name);
        EXPECT_EQ(Carry(), 0) << "open " << name;
        return Cpu.AX;
    }
    // Leaves AX and the carry flag unchecked, because several tests want the write to fail; the
    // caller checks them right after. The count is cast to 16 bits, so FFFFh bytes is the most one
    // call can pass on.
    void Write(uint16_t handle, const std::string& bytes) {
        PutBytes(0x1000, bytes);
        Dos(0x4000, handle, static_cast<uint16_t>(bytes.size()), 0x1000);
    }
    // The result is as long as the AX the call returns, not the count asked for, so a read at the
    // end of the file gives "". On a failure AX would be an error code and the string that many
    // meaningless bytes.
    std::string Read(uint16_t handle, uint16_t count) {
        Dos(0x3F00, handle, count, 0x2000);
        EXPECT_EQ(Carry(), 0);
        return GetBytes(0x2000, Cpu.AX);
    }
    void Close(uint16_t handle) {
        Dos(0x3E00, handle);
        EXPECT_EQ(Carry(), 0);
    }
};

// What the game writes goes to a file beside its target, each write flushed at once, and takes
// the target's place when the game closes it: until then the old file is there whole.
TEST_F(DosServicesTest, FileRoundTripReplacesTheOldFileWholeAtTheClose) {
    TestWriteFile(settings + "/SAVE.DAT", "the old save, whole");
    uint16_t handle = Create("C:\\ZUB\\SAVE.DAT");
    // Handles 0 to 4 are the standard ones, so the first file of a fresh machine gets 5.
    EXPECT_EQ(handle, 5);
    EXPECT_EQ(TestReadFile(settings + "/SAVE.DAT"), "the old save, whole") << "not emptied";
    // The staged file is there, still empty, as soon as the create returns.
    std::string staged = StagedPath(settings);
    EXPECT_EQ(TestReadFile(staged), "");
    Write(handle, "hello ");
    EXPECT_EQ(Cpu.AX, 6);
    EXPECT_EQ(Carry(), 0);
    EXPECT_EQ(TestReadFile(staged), "hello ") << "flushed before the close";
    Write(handle, "world");
    EXPECT_EQ(TestReadFile(staged), "hello world");
    EXPECT_EQ(TestReadFile(settings + "/SAVE.DAT"), "the old save, whole");

    // The offset is the 32-bit number CX:DX, and the new position comes back in DX:AX. Position 6
    // is just after "hello ", so the next read gives "world".
    Dos(0x4200, handle, 0, 6); // from the start
    EXPECT_EQ(Carry(), 0);
    EXPECT_EQ(Cpu.AX, 6);
    EXPECT_EQ(Read(handle, 100), "world");
    EXPECT_EQ(Read(handle, 100), "") << "end of file: AX = 0, CF clear";
    // FFFF:FFFB is -5 as a signed 32-bit offset: from 11, the end of "hello world", it goes back
    // to 6.
    Dos(0x4201, handle, 0xFFFF, 0xFFFB); // back 5 from the current position
    EXPECT_EQ(Cpu.AX, 6);
    Write(handle, "W"); // a write straight after a read, at the read position
    // Seeking 0 from the end gives the length. It is still 11, so the "W" replaced a byte at
    // position 6 and was not appended.
    Dos(0x4202, handle, 0, 0);
    EXPECT_EQ(Cpu.AX, 11);
    EXPECT_EQ(Cpu.DX, 0);
    // FFFF:FFFF is -1, which from the start lies before the file: error 19h, a failed seek.
    Dos(0x4200, handle, 0xFFFF, 0xFFFF); // before the start
    EXPECT_TRUE(Carry());
    EXPECT_EQ(Cpu.AX, 0x19);
    EXPECT_EQ(Read(handle, 3), "") << "the position stayed at the end";
    Close(handle);
    EXPECT_EQ(TestReadFile(settings + "/SAVE.DAT"), "hello World");
    EXPECT_EQ(TestFolderNames(settings), (std::set<std::string>{"SAVE.DAT"}));

    // Opened to be changed: written beside it from the first write on, in place at the close.
    handle = Open("SAVE.DAT", 2);
    // The six bytes read leave the position at 6, so "there" replaces "World" and the staged copy
    // must already hold the "hello " before it.
    EXPECT_EQ(Read(handle, 6), "hello ");
    EXPECT_EQ(TestFolderNames(settings), (std::set<std::string>{"SAVE.DAT"})) << "nothing written";
    Write(handle, "there");
    EXPECT_EQ(TestReadFile(StagedPath(settings)), "hello there");
    EXPECT_EQ(TestReadFile(settings + "/SAVE.DAT"), "hello World");
    Close(handle);
    EXPECT_EQ(TestReadFile(settings + "/SAVE.DAT"), "hello there");
    // Opening for change without writing must leave no staged file behind and must not touch the
    // target.
    Close(Open("SAVE.DAT", 2));
    EXPECT_EQ(TestFolderNames(settings), (std::set<std::string>{"SAVE.DAT"}));

    handle = Open("SAVE.DAT", 0);
    EXPECT_EQ(Read(handle, 11), "hello there");
    Close(handle);
    // The lower-case name finds SAVE.DAT on the host. The second delete then finds nothing and
    // gives error 2, file not found.
    DosWithName(0x4100, "save.dat");
    EXPECT_EQ(Carry(), 0);
    EXPECT_FALSE(std::filesystem::exists(settings + "/SAVE.DAT"));
    DosWithName(0x4100, "SAVE.DAT");
    EXPECT_TRUE(Carry());
    EXPECT_EQ(Cpu.AX, 2);
}

// Both folders hold the first file, each in its own spelling, and the settings folder wins.
// INTRO.DAT exists in the game folder alone, so the search has to go on there.
TEST_F(DosServicesTest, SettingsFolderHidesGameFolderAndCaseIsIgnored) {
    TestWriteFile(game + "/level1.dat", "game");
    TestWriteFile(game + "/INTRO.DAT", "intro");
    TestWriteFile(settings + "/Level1.Dat", "settings");
    // The switch is global, so it has to be cleared again at the end of the test or later tests
    // would log to stderr as well.
    Switches.dosLog = 1;
    testing::internal::CaptureStderr();
    uint16_t handle = Open("C:\\DATA\\LEVEL1.DAT", 0);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("open C:\\DATA\\LEVEL1.DAT -> ok\n"), std::string::npos) << log;
    EXPECT_EQ(Read(handle, 100), "settings");
    EXPECT_EQ(Read(Open("intro.dat", 0), 100), "intro");

    testing::internal::CaptureStderr();
    DosWithName(0x3D00, "NOWHERE.DAT");
    log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(Carry());
    EXPECT_EQ(Cpu.AX, 2);
    EXPECT_NE(log.find("open NOWHERE.DAT -> missing\n"), std::string::npos);
    Switches.dosLog = 0;
}

// With no such file on the host, the name is made as the game spelled it. When hiscore.dat is
// there, HISCORE.DAT replaces that file under its old spelling, so that two files differing only
// in case never stand side by side.
TEST_F(DosServicesTest, CreateKeepsTheGamesNameOrReusesAnExistingCase) {
    Close(Create("NEW.SAV"));
    TestWriteFile(settings + "/hiscore.dat", "old");
    uint16_t handle = Create("HISCORE.DAT");
    Write(handle, "new");
    Close(handle);
    EXPECT_EQ(TestFolderNames(settings), (std::set<std::string>{"NEW.SAV", "hiscore.dat"}));
    EXPECT_EQ(TestReadFile(settings + "/hiscore.dat"), "new");
}

// A settings folder that cannot take the game's files: a create fails as on a write-protected
// disk, the user is told once where, and the game folder is never written instead.
TEST_F(DosServicesTest, SavesThatCannotBeKeptAreRefusedAndNeverGoToTheGameFolder) {
    TestWriteFile(game + "/hiscore.dat", "000100\r\n");
    TestWriteFile(game + "/CONFIG.CFG", "config");
    // Names and bytes together, so a changed file shows up as well as an added or missing one.
    const std::map<std::string, std::string> gameBefore = TestFolderBytes(game);

    // One way in which a settings folder can refuse new files.
    struct Unwritable {
        std::string what;
        std::string folder;
        int holdsHiscore; // the folder has HISCORE.DAT, "000300\r\n", of its own
    };
    std::string scratch = TestTempFolder("unwritable");
    TestWriteFile(scratch + "/file", "a file, not a folder");
    // The second path goes through an ordinary file, so the folder neither exists nor can be
    // created, whoever runs the test.
    std::vector<Unwritable> folders = {
        {"no settings folder", "", 0},
        {"a folder under a file", scratch + "/file/settings", 0},
    };
    // Where the host has one: a folder that nobody may create a file in, root neither.
    if (std::filesystem::is_directory("/proc/self") && TestRefusesNewFiles("/proc/self")) {
        folders.push_back({"a system folder", "/proc/self", 0});
    }
    // Permissions stop everyone but root.
    std::string readOnly = scratch + "/read-only";
    // HISCORE.DAT must be written before the permissions are taken away, since afterwards the
    // folder accepts no new file.
    std::filesystem::create_directory(readOnly);
    TestWriteFile(readOnly + "/HISCORE.DAT", "000300\r\n");
    std::filesystem::permissions(readOnly, std::filesystem::perms::owner_read |
                                               std::filesystem::perms::owner_exec);
    // Trying to make a file is the only sure test, because root is not held back by permission
    // bits; for root this case is left out.
    if (TestRefusesNewFiles(readOnly)) {
        folders.push_back({"a read-only folder", readOnly, 1});
    }

    for (const Unwritable& u : folders) {
        SCOPED_TRACE(u.what);
        TestHost.settingsFolder = u.folder;
        // The count starts at 0 for each folder, so the check for 1 below is about this folder
        // alone.
        TestHost.savesNotKept = 0;
        Switches.dosLog = 1;
        testing::internal::CaptureStderr();
        DosWithName(0x3C00, "HISCORE.DAT");
        std::string log = testing::internal::GetCapturedStderr();
        Switches.dosLog = 0;
        EXPECT_TRUE(Carry());
        EXPECT_EQ(Cpu.AX, 5);
        EXPECT_NE(log.find("create HISCORE.DAT -> failed\n"), std::string::npos) << log;
        DosWithName(0x3C00, "C:\\ZUB\\NEW.SAV");
        EXPECT_TRUE(Carry());
        EXPECT_EQ(Cpu.AX, 5);
        // Mode 2 has to find a place for its changes. What happens depends on where HISCORE.DAT
        // was found: in this folder, or only in the game folder.
        DosWithName(0x3D02, "HISCORE.DAT");
        if (u.holdsHiscore) {
            // Its own file opens, but a change could not be kept whole: refused.
            EXPECT_EQ(Carry(), 0);
            uint16_t handle = Cpu.AX;
            Write(handle, "000900");
            EXPECT_TRUE(Carry());
            EXPECT_EQ(Cpu.AX, 5);
            // Back to the start, so the read shows the whole file and proves that the refused
            // write left nothing behind, not even for this handle.
            Dos(0x4200, handle, 0, 0);
            EXPECT_EQ(Read(handle, 100), "000300\r\n");
        } else {
            EXPECT_TRUE(Carry()) << "the game folder's file cannot be copied to be changed";
            EXPECT_EQ(Cpu.AX, 5);
            EXPECT_EQ(Read(Open("HISCORE.DAT", 0), 100), "000100\r\n");
        }
        // Closes the handles left open above and starts DOS afresh for the next folder. The notice
        // is counted after it: several calls were refused, yet the user was told one time.
        DosReset();
        EXPECT_EQ(TestHost.savesNotKept, 1) << "told once";
        EXPECT_EQ(TestHost.savesNotKeptFolder, u.folder);
        EXPECT_EQ(TestFolderBytes(game), gameBefore);
    }
    EXPECT_EQ(TestReadFile(readOnly + "/HISCORE.DAT"), "000300\r\n");
    EXPECT_EQ(TestFolderNames(readOnly), (std::set<std::string>{"HISCORE.DAT"}));
    // Without write permission on the folder its file could not be removed, and the scratch folder
    // would stay behind.
    std::filesystem::permissions(readOnly, std::filesystem::perms::owner_all);
    TestRemoveFolder(scratch);
}

// Every handle of a file being written sees what was written so far, as DOS shows one file,
// and the old file stays whole on the disk until the last handle of the new one closes.
TEST_F(DosServicesTest, HandlesOfAFileBeingWrittenShareIt) {
    TestWriteFile(settings + "/SAVE.DAT", "old save");
    uint16_t before = Open("SAVE.DAT", 0);
    // Leaves this handle at position 4, which the read after the create relies on: "new save,
    // longer" from position 4 on is "save, longer".
    EXPECT_EQ(Read(before, 4), "old ");
    uint16_t writer = Create("save.dat");
    Write(writer, "new save, longer");
    EXPECT_EQ(Read(before, 100), "save, longer") << "at its position in the new file";
    uint16_t after = Open("SAVE.DAT", 0);
    EXPECT_EQ(Read(after, 100), "new save, longer");
    // Opened while the new file is still staged, so it shares that file. Its own position is 0,
    // and "NEW" goes over the first three bytes.
    uint16_t changer = Open("Save.Dat", 2);
    Write(changer, "NEW");
    EXPECT_EQ(Carry(), 0);
    // The handle that created the file closes first; the other three still hold the staged file,
    // so nothing moves into place yet.
    Close(writer);
    EXPECT_EQ(TestReadFile(settings + "/SAVE.DAT"), "old save") << "three handles still open";
    Dos(0x4200, after, 0, 0);
    EXPECT_EQ(Read(after, 100), "NEW save, longer");

    // A create on a file that is already being written empties the shared staged file and does not
    // start a second one.
    uint16_t again = Create("SAVE.DAT");
    Dos(0x4200, after, 0, 0);
    EXPECT_EQ(Read(after, 100), "") << "emptied for every handle";
    Write(again, "third");
    // With these three closed, only the handle from the second create is left, and it alone keeps
    // the old save on the disk.
    for (uint16_t handle : {before, after, changer}) {
        Close(handle);
    }
    EXPECT_EQ(TestReadFile(settings + "/SAVE.DAT"), "old save");
    Close(again);
    EXPECT_EQ(TestReadFile(settings + "/SAVE.DAT"), "third");
    EXPECT_EQ(TestFolderNames(settings), (std::set<std::string>{"SAVE.DAT"}));
}

// A machine that stops puts what its game wrote in place; the next start clears away what a
// killed run left beside its targets, and the game can never name such a file.
TEST_F(DosServicesTest, MachineStopPutsFilesInPlaceAndStartClearsWhatAKilledRunLeft) {
    TestWriteFile(settings + "/SAVE.DAT", "old");
    // The handle is dropped on purpose: only the DosReset below can close it and put the file in
    // place.
    Write(Create("SAVE.DAT"), "new, never closed");
    uint16_t reader = Open("SAVE.DAT", 0);
    DosReset();
    EXPECT_EQ(TestReadFile(settings + "/SAVE.DAT"), "new, never closed");
    EXPECT_EQ(TestFolderNames(settings), (std::set<std::string>{"SAVE.DAT"}));
    Dos(0x3E00, reader);
    EXPECT_TRUE(Carry()) << "the handle was closed by the reset";

    // A child that exits at once gives the number of a process that is gone. It must be waited
    // for, since until then it stays in the process table and its number would still count as in
    // use.
    pid_t gone = fork();
    if (gone == 0) {
        _exit(0);
    }
    ASSERT_GT(gone, 0);
    waitpid(gone, nullptr, 0);
    // Such a file, named after a process that no longer runs, is the one thing the next start
    // should clear away.
    const std::string leftover = StagedFileName("SAVE.DAT", static_cast<unsigned long>(gone), 1);
    // This process has started files of its own, and the test's parent still runs: both may be
    // writing theirs.
    const std::string live[] = {StagedFileName("SAVE.DAT", HostProcessId(), 999),
                                StagedFileName("HI.DAT", static_cast<unsigned long>(getppid()), 1)};
    // Near misses of the staged pattern: no leading dot, a letter where a number belongs, no
    // numbers at all, or a cut-off ending. They must be kept, as they could be files of the user.
    const std::string others[] = {"SAVE.DAT.zub64-save", ".SAVE.DAT.12-x.zub64-save",
                                  ".SAVE.DAT.zub64-save", ".SAVE.DAT.12-3.zub64-sav"};
    std::set<std::string> kept = {"SAVE.DAT"};
    TestWriteFile(settings + "/" + leftover, "half");
    for (const std::string& name : live) {
        TestWriteFile(settings + "/" + name, "live");
        kept.insert(name);
    }
    for (const std::string& name : others) {
        TestWriteFile(settings + "/" + name, "not ours");
        kept.insert(name);
    }
    DosReset();
    EXPECT_EQ(TestFolderNames(settings), kept);

    // To the game a staged file does not exist: open and delete give error 2, and create gives 5,
    // access denied, so it cannot be emptied either.
    for (const std::string& name : live) {
        DosWithName(0x3D00, name);
        EXPECT_EQ(Cpu.AX, 2) << name;
        DosWithName(0x3C00, name);
        EXPECT_EQ(Cpu.AX, 5) << name;
        DosWithName(0x4100, name);
        EXPECT_EQ(Cpu.AX, 2) << name;
        EXPECT_EQ(TestReadFile(settings + "/" + name), "live");
    }
}

// The file can be opened, but a delete looks only in the settings folder, so the answer is error
// 2, as if there were no such file.
TEST_F(DosServicesTest, GameFolderFilesAreNeverDeleted) {
    TestWriteFile(game + "/DATA.BIN", "x");
    DosWithName(0x4100, "DATA.BIN");
    EXPECT_TRUE(Carry());
    EXPECT_EQ(Cpu.AX, 2);
    EXPECT_TRUE(std::filesystem::exists(game + "/DATA.BIN"));
}

TEST_F(DosServicesTest, NamesThatMeanSomethingElseNeverReachTheHost) {
    // The settings folder lies inside a parent folder that must stay untouched too.
    std::string parent = TestTempFolder("parent");
    std::string inner = parent + "/settings";
    std::filesystem::create_directory(inner);
    std::filesystem::create_directory(inner + "/SUB");
    TestWriteFile(parent + "/VICTIM.DAT", "keep");
    TestHost.settingsFolder = inner;

    // Empty and dot names, names that end in a folder or drive, wildcards, characters DOS does not
    // allow, device names in either case and with an extension, and a control character.
    const char* const names[] = {
        "",    ".",   "..",   "C:\\..", "...",     "C:",   "DIR\\",  "A*B",      "A?B",
        "X|Y", "A<B", "A\"B", "CON",    "nul.txt", "Com1", "LPT9.X", "TAB\tNAME"};
    // Open and delete answer 2, not found, while create answers 5, access denied.
    for (const char* name : names) {
        DosWithName(0x3D02, name);
        EXPECT_TRUE(Carry()) << "open " << name;
        EXPECT_EQ(Cpu.AX, 2) << "open " << name;
        DosWithName(0x3C00, name);
        EXPECT_TRUE(Carry()) << "create " << name;
        EXPECT_EQ(Cpu.AX, 5) << "create " << name;
        DosWithName(0x4100, name);
        EXPECT_TRUE(Carry()) << "delete " << name;
        EXPECT_EQ(Cpu.AX, 2) << "delete " << name;
    }
    // A folder is not a file.
    DosWithName(0x3D00, "SUB");
    EXPECT_TRUE(Carry());
    EXPECT_EQ(Cpu.AX, 2);
    // Directory parts are dropped: these name files inside the settings folder.
    Close(Create("..\\VICTIM.DAT"));
    Close(Create("C:/../../ESCAPE.DAT"));
    // Removes the VICTIM.DAT just created in the settings folder. The file of that name in the
    // parent folder must outlive this, which the checks below show.
    DosWithName(0x4100, "../VICTIM.DAT");
    EXPECT_EQ(Carry(), 0);

    EXPECT_EQ(TestFolderNames(parent), (std::set<std::string>{"VICTIM.DAT", "settings"}));
    EXPECT_EQ(TestReadFile(parent + "/VICTIM.DAT"), "keep");
    EXPECT_EQ(TestFolderNames(inner), (std::set<std::string>{"ESCAPE.DAT", "SUB"}));
    EXPECT_TRUE(TestFolderNames(game).empty());
    TestRemoveFolder(parent);
}

// Every byte value in a name: a DOS error, or a file that lies inside the settings folder and
// nowhere else. Nothing the game names throws on its way to the host.
TEST_F(DosServicesTest, EveryByteOfANameStaysInsideTheSettingsFolder) {
    std::string parent = TestTempFolder("parent");
    std::string inner = parent + "/settings";
    std::filesystem::create_directory(inner);
    TestHost.settingsFolder = inner;
    // Each name starts and ends with an empty folder, which is why the first open can be expected
    // to give 2 for all byte values. Value 0 ends the name early: "A", 0, "B.DAT" reaches DOS as
    // plain "A".
    for (int value = 0; value < 256; value++) {
        const char byte = static_cast<char>(value);
        for (const std::string& name :
             {std::string(1, byte), Around("A", byte, "B.DAT"), Around("C:\\", byte, "X.DAT")}) {
            SCOPED_TRACE(testing::Message() << "byte " << value << " in " << name);
            DosWithName(0x3D02, name);
            EXPECT_TRUE(Carry());
            EXPECT_EQ(Cpu.AX, 2);
            DosWithName(0x3C00, name);
            // A refused name must leave nothing on the host; an accepted one goes through create,
            // reopen and delete below.
            if (Carry()) {
                EXPECT_EQ(Cpu.AX, 5);
                EXPECT_TRUE(TestFolderNames(inner).empty());
                continue;
            }
            uint16_t handle = Cpu.AX;
            // One entry even before the close: the staged file, which lies in the settings folder
            // too.
            EXPECT_EQ(TestFolderNames(inner).size(), 1u);
            Close(handle);
            Open(name, 2);
            Close(Cpu.AX);
            DosWithName(0x4100, name);
            EXPECT_EQ(Carry(), 0);
            EXPECT_TRUE(TestFolderNames(inner).empty());
        }
    }
    // Bytes 80h-FFh name no file on any host; plain ASCII does.
    DosWithName(0x3C00, "\x81"
                        "BER.DAT");
    // The name above is written as two literals because a hex escape takes in all hex digits that
    // follow, and B and E are such digits.
    EXPECT_TRUE(Carry());
    DosWithName(0x3C00, "A~B.DAT");
    EXPECT_EQ(Carry(), 0);
    Close(Cpu.AX);
    EXPECT_EQ(TestFolderNames(parent), (std::set<std::string>{"settings"}));
    EXPECT_EQ(TestFolderNames(inner), (std::set<std::string>{"A~B.DAT"}));
    EXPECT_TRUE(TestFolderNames(game).empty());
    TestRemoveFolder(parent);
}

// The game folder is the user's installed copy: opening one of its files to change it changes
// a copy in the settings folder instead; opening it to read reads it where it is.
TEST_F(DosServicesTest, GameFolderFileOpenedForWritingIsCopiedFirst) {
    TestWriteFile(game + "/hiscore.dat", "0123456789");
    std::filesystem::permissions(game + "/hiscore.dat", std::filesystem::perms::owner_read |
                                                            std::filesystem::perms::group_read |
                                                            std::filesystem::perms::others_read);
    EXPECT_EQ(Read(Open("HISCORE.DAT", 0), 100), "0123456789");
    EXPECT_TRUE(TestFolderNames(settings).empty()) << "reading copies nothing";

    struct Case {
        uint8_t mode;
        const char* write;
        const char* after;
    };
    // Each case writes two bytes at position 0, so eight bytes of the original must survive: "ab"
    // over "0123456789" gives "ab23456789". Mode 3 is treated as a writing mode too.
    const Case cases[] = {
        {1, "ab", "ab23456789"},
        {2, "cd", "cd23456789"},
        {3, "ef", "ef23456789"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        uint16_t handle = Open("C:\\ZUB\\HISCORE.DAT", c.mode);
        // The copy is made by the open itself, before any write. A file already in the settings
        // folder is staged only at its first write.
        EXPECT_EQ(TestReadFile(StagedPath(settings)), "0123456789") << "a copy beside its place";
        Write(handle, c.write);
        EXPECT_EQ(Carry(), 0);
        Close(handle);
        EXPECT_EQ(TestFolderNames(settings), (std::set<std::string>{"HISCORE.DAT"}));
        EXPECT_EQ(TestReadFile(settings + "/HISCORE.DAT"), c.after);
        EXPECT_EQ(TestReadFile(game + "/hiscore.dat"), "0123456789");
        // The source is read-only for everybody, and a plain copy would take that over and stop
        // later changes.
        auto perms = std::filesystem::status(settings + "/HISCORE.DAT").permissions();
        EXPECT_NE(perms & std::filesystem::perms::owner_write, std::filesystem::perms::none)
            << "the copy is the game's to change";
        // From now on the copy hides the game folder's file.
        EXPECT_EQ(Read(Open("hiscore.dat", 0), 2), std::string(c.write));
        // Without the delete, the next mode would find the copy in the settings folder and never
        // reach the game folder's file.
        DosWithName(0x4100, "HISCORE.DAT");
        EXPECT_EQ(Carry(), 0);
    }

    // Nowhere to put a copy: refused as a read-only file is, and nothing is changed.
    const std::string nowhere[] = {"", settings + "/missing/folder"};
    for (const std::string& folder : nowhere) {
        SCOPED_TRACE(folder);
        TestHost.settingsFolder = folder;
        Switches.dosLog = 1;
        testing::internal::CaptureStderr();
        DosWithName(0x3D02, "HISCORE.DAT");
        std::string log = testing::internal::GetCapturedStderr();
        Switches.dosLog = 0;
        EXPECT_TRUE(Carry());
        EXPECT_EQ(Cpu.AX, 5);
        EXPECT_NE(log.find("open HISCORE.DAT -> denied\n"), std::string::npos) << log;
        // Reading needs no copy, so it works even with nowhere to write.
        EXPECT_EQ(Read(Open("HISCORE.DAT", 0), 100), "0123456789");
    }
    EXPECT_TRUE(TestFolderNames(settings).empty());
    EXPECT_EQ(TestFolderNames(game), (std::set<std::string>{"hiscore.dat"}));
}

TEST_F(DosServicesTest, GamePackEntriesReadAndSeekButNeverWrite) {
    // One entry of 100 bytes, "DATA.PAK", after a directory of one.
    std::string pack = std::string("P2PK") + std::string("\x01\0\0\0", 4) + "data.pak";
    // The header is 8 bytes: the mark and a little-endian count of 1. The name is filled up with
    // zeros to 16 bytes, so the string ends at 24.
    pack.resize(8 + 16, '\0');
    // The data offset 20h and the size 64h, both little-endian. 8 + 16 + 8 = 32 = 20h, so the data
    // starts right after the directory.
    pack += std::string("\x20\0\0\0\x64\0\0\0", 8);
    for (int i = 0; i < 100; i++) {
        // Each data byte equals its offset, so a value read back tells the position it came from.
        pack.push_back(static_cast<char>(i));
    }
    // Static storage outlives the test body, so the pointer given to GamePackOpen stays valid even
    // if the ASSERT returns before the pack is closed at the end.
    static std::string bytes;
    bytes = pack;
    ASSERT_EQ(GamePackOpen(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 1);
    TestWriteFile(game + "/DATA.PAK", "game folder");

    Switches.dosLog = 1;
    testing::internal::CaptureStderr();
    // The pack comes before the game folder's file of the same name. Mode 2 is granted although
    // writes are refused later, so an open for change does not make a copy here.
    uint16_t handle = Open("C:\\ZUB\\DATA.PAK", 2);
    std::string log = testing::internal::GetCapturedStderr();
    Switches.dosLog = 0;
    EXPECT_NE(log.find("open C:\\ZUB\\DATA.PAK -> pack\n"), std::string::npos) << log;

    // FFFF:FFF6 is -10, so the position is 100 - 10 = 90. The read asks for 100 bytes and gets the
    // 10 that are left, starting with 5Ah and 5Bh, which are 90 and 91.
    Dos(0x4202, handle, 0xFFFF, 0xFFF6); // 10 before the end
    EXPECT_EQ(Carry(), 0);
    EXPECT_EQ(Cpu.AX, 90);
    EXPECT_EQ(Cpu.DX, 0);
    Dos(0x3F00, handle, 100, 0x2000);
    EXPECT_EQ(Cpu.AX, 10);
    EXPECT_EQ(GetBytes(0x2000, 2), std::string("\x5a\x5b", 2));
    Dos(0x3F00, handle, 100, 0x2000);
    EXPECT_EQ(Carry(), 0);
    EXPECT_EQ(Cpu.AX, 0);
    // From 100, the end, 50 further is 150. A read there returns 0 bytes without an error.
    Dos(0x4201, handle, 0, 50); // past the end is allowed
    EXPECT_EQ(Cpu.AX, 150);
    Dos(0x3F00, handle, 1, 0x2000);
    EXPECT_EQ(Cpu.AX, 0);
    Dos(0x4200, handle, 0xFFFF, 0xFFFF);
    EXPECT_TRUE(Carry());
    EXPECT_EQ(Cpu.AX, 0x19);
    Dos(0x3F00, handle, 1, 0x2000);
    EXPECT_EQ(Cpu.AX, 0) << "a failed seek leaves the position";

    Write(handle, "x");
    EXPECT_TRUE(Carry());
    EXPECT_EQ(Cpu.AX, 5);
    Close(handle);
    // The open pack is global and would hide files of the same name in later tests.
    GamePackOpen(nullptr, 0);
}

TEST_F(DosServicesTest, SeventeenthOpenFindsNoSlot) {
    TestWriteFile(game + "/A.DAT", "a");
    // The table has 16 slots, handles 5 to 20. Opening one file many times takes a slot each time.
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(Open("A.DAT", 0), 5 + i);
    }
    DosWithName(0x3D00, "A.DAT");
    EXPECT_TRUE(Carry());
    EXPECT_EQ(Cpu.AX, 4);
    // A create needs a slot as well, so it also gets error 4, too many open files.
    DosWithName(0x3C00, "B.DAT");
    EXPECT_EQ(Cpu.AX, 4);
    // A new file takes the lowest free handle, and after this close 12 is the only one.
    Close(12);
    EXPECT_EQ(Open("A.DAT", 0), 12);
}

TEST_F(DosServicesTest, RefusedWriteIsAccessDenied) {
    TestWriteFile(settings + "/RO.DAT", "data");
    uint16_t handle = Open("RO.DAT", 0);
    Write(handle, "xx");
    EXPECT_TRUE(Carry());
    EXPECT_EQ(Cpu.AX, 5);
    EXPECT_EQ(Read(handle, 10), "data") << "the stream still reads";
    EXPECT_EQ(TestReadFile(settings + "/RO.DAT"), "data");
    handle = Open("RO.DAT", 2);
    // The handle is at position 0, so a write that cut the file there would leave it empty.
    Write(handle, "");
    EXPECT_EQ(Carry(), 0);
    EXPECT_EQ(Cpu.AX, 0);
    EXPECT_EQ(TestReadFile(settings + "/RO.DAT"), "data") << "CX = 0 does not truncate";
}

TEST_F(DosServicesTest, StandardHandlesAndInvalidHandles) {
    testing::internal::CaptureStderr();
    // Output to handle 1 goes to the host's stderr, which is why the capture sees it. Writing to
    // handle 0 is accepted too and reports its full count.
    Write(1, "to the console");
    std::string console = testing::internal::GetCapturedStderr();
    EXPECT_EQ(console, "to the console");
    EXPECT_EQ(Cpu.AX, 14);
    EXPECT_EQ(Carry(), 0);
    Write(0, "abc");
    EXPECT_EQ(Cpu.AX, 3);
    EXPECT_EQ(Carry(), 0);
    // Both staging buffers full of bytes: a handle taken past the end of the table would find
    // them rather than an empty slot.
    uint16_t full = Create("FULL.DAT");
    Write(full, std::string(0xFFFF, '\xA5'));
    Dos(0x4200, full, 0, 0);
    Dos(0x3F00, full, 0xFFFF, 0);
    // FFFFh is the byte count here, not an error: the largest count a 16-bit register can ask for.
    EXPECT_EQ(Cpu.AX, 0xFFFF);
    // Frees handle 5, which the table below needs as a valid number with no file behind it.
    Close(full);
    struct Case {
        uint16_t ax;
        uint16_t handle;
        uint16_t error;
    };
    // Close, read and seek answer 6, invalid handle, while write answers 5. Handle 5 is an empty
    // slot, 20 the last slot and 21 the first number past the table.
    const Case cases[] = {
        {0x3E00, 0, 6}, {0x3E00, 4, 6},  {0x3E00, 5, 6},      {0x3E00, 21, 6},
        {0x3F00, 2, 6}, {0x3F00, 9, 6},  {0x4200, 1, 6},      {0x4200, 20, 6},
        {0x4000, 5, 5}, {0x4000, 21, 5}, {0x4000, 0xFFFF, 5},
    };
    for (const Case& c : cases) {
        Dos(c.ax, c.handle, 1, 0);
        EXPECT_TRUE(Carry()) << std::hex << c.ax << " " << c.handle;
        EXPECT_EQ(Cpu.AX, c.error) << std::hex << c.ax << " " << c.handle;
    }
}

TEST_F(DosServicesTest, ReadPastTheSegmentEndGoesOnLinearly) {
    std::string bytes;
    for (int i = 0; i < 32; i++) {
        bytes.push_back(static_cast<char>('A' + i));
    }
    TestWriteFile(settings + "/R.DAT", bytes);
    uint16_t handle = Open("R.DAT", 0);
    // Only 16 bytes fit between FFF0h and the end of the segment; the other 16 must land in the
    // memory after it.
    Dos(0x3F00, handle, 32, 0xFFF0);
    EXPECT_EQ(Cpu.AX, 32);
    // 30000h + FFF0h = 3FFF0h, so the bytes run to 4000Fh. A 16-bit offset would have wrapped the
    // second half to 30000h, which is checked to be still zero.
    uint32_t base = DATA_SEGMENT * 16 + 0xFFF0;
    for (uint32_t i = 0; i < 32; i++) {
        EXPECT_EQ(GuestMemory[base + i], 'A' + i) << i;
    }
    EXPECT_EQ(GuestMemory[DATA_SEGMENT * 16], 0) << "not wrapped to DS:0000h";
}

TEST_F(DosServicesTest, ReadIntoRomIsDropped) {
    TestWriteFile(settings + "/R.DAT", "ROM!");
    uint16_t handle = Open("R.DAT", 0);
    // Trap is called directly because Dos would set DS back to the data segment.
    Cpu.DS = 0xF000;
    Trap(0x21, 0x3F00, handle, 4, 0x0000);
    // The guest is told that all 4 bytes were read, though none of them reached memory.
    EXPECT_EQ(Cpu.AX, 4);
    EXPECT_EQ(GuestMemory[0xF0000], 0);
}

TEST_F(DosServicesTest, MemoryArenaFirstFit) {
    struct Step {
        uint16_t ax, bx, es;
        int carry;
        uint16_t resultAx, resultBx;
    };
    // The steps build on one another, so their order matters. The program's block starts at 0100h
    // and shrinks to 1000h paragraphs, ending at 1100h. One paragraph is kept between blocks, so
    // the next starts at 1101h and, with 10h paragraphs, ends at 1111h. The largest block still
    // free is then A000h - 1112h = 8EEEh, the BX of the refused request.
    const Step steps[] = {
        {0x4800, 0x0001, 0, 1, 8, 0x0000},      // the program owns everything
        {0x4900, 0, 0x0100, 1, 9, 0},           // its own block cannot be freed
        {0x4A00, 0xA000, 0x0100, 1, 8, 0x9F00}, // too big: BX = the largest possible
        {0x4A00, 0x1000, 0x0100, 0, 0x4A00, 0x1000},
        {0x4800, 0x0010, 0, 0, 0x1101, 0x0010},
        {0x4800, 0xFFFF, 0, 1, 8, 0x8EEE},
        {0x4800, 0x0100, 0, 0, 0x1112, 0x0100},
        {0x4900, 0, 0x1101, 0, 0x4900, 0},
        {0x4900, 0, 0x1101, 1, 9, 0},           // already freed
        {0x4800, 0x0008, 0, 0, 0x1101, 0x0008}, // first fit: the freed gap
        {0x4A00, 0x0010, 0x1101, 0, 0x4A00, 0x0010},
        {0x4A00, 0x0011, 0x1101, 1, 8, 0x0010}, // the next block is in the way
        {0x4A00, 0x0001, 0x5555, 1, 9, 0x0001},
    };
    for (const Step& s : steps) {
        // ES names the block to free or resize. Dos does not set it, so it has to be in place
        // before the call.
        Cpu.ES = s.es;
        Dos(s.ax, s.bx);
        EXPECT_EQ(!!Carry(), !!s.carry) << std::hex << s.ax << " " << s.bx;
        EXPECT_EQ(Cpu.AX, s.resultAx) << std::hex << s.ax << " " << s.bx;
        EXPECT_EQ(Cpu.BX, s.resultBx) << std::hex << s.ax << " " << s.bx;
    }
}

// No block, however asked for, reaches past the top of conventional memory into the video
// window.
TEST_F(DosServicesTest, MemoryNeverReachesPastTheTop) {
    struct Step {
        uint16_t ax, bx, es;
        int carry;
        uint16_t resultAx, resultBx;
    };
    // Shrunk to 9EFFh paragraphs, the program's block ends at 9FFFh. With the paragraph between
    // blocks, the next one starts at A000h, exactly the top, where only an empty block fits.
    // Before that a new block would have started at A001h, so even 0 paragraphs are refused.
    const Step steps[] = {
        {0x4800, 0x0000, 0, 1, 8, 0x0000},      // no room at all, not even for 0 paragraphs
        {0x4A00, 0xFFFF, 0xA001, 1, 9, 0xFFFF}, // so there is no block above the top
        {0x4A00, 0x9EFF, 0x0100, 0, 0x4A00, 0x9EFF}, {0x4800, 0x0001, 0, 1, 8, 0x0000},
        {0x4800, 0x0000, 0, 0, 0xA000, 0x0000}, // an empty block right at the top
        {0x4A00, 0x0001, 0xA000, 1, 8, 0x0000}, // which cannot grow
        {0x4A00, 0x0000, 0xA000, 0, 0x4A00, 0x0000}, {0x4900, 0, 0xA000, 0, 0x4900, 0},
        {0x4A00, 0xFFFF, 0x0100, 1, 8, 0x9F00},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << std::hex << s.ax << " bx=" << s.bx << " es=" << s.es);
        Cpu.ES = s.es;
        Dos(s.ax, s.bx);
        EXPECT_EQ(!!Carry(), !!s.carry);
        EXPECT_EQ(Cpu.AX, s.resultAx);
        EXPECT_EQ(Cpu.BX, s.resultBx);
    }
    // Looks at the arena itself and not only at the answers. The end is exclusive, so a block may
    // end at A000h but not beyond.
    for (int i = 0; i < DosMemory.count; i++) {
        const DosArenaBlock& block = DosMemory.blocks[i];
        EXPECT_LE(block.segment + block.paragraphs, 0xA000) << i;
    }
}

TEST_F(DosServicesTest, MemoryArenaHoldsAtMost32Blocks) {
    Cpu.ES = 0x0100;
    // The program's block is the first of the 32 and must shrink to leave room; the loop adds the
    // other 31.
    Dos(0x4A00, 0x0010);
    for (int i = 1; i < 32; i++) {
        Dos(0x4800, 0x0010);
        ASSERT_EQ(Carry(), 0) << i;
    }
    Dos(0x4800, 0x0010);
    EXPECT_TRUE(Carry());
    EXPECT_EQ(Cpu.AX, 8);
    // A full list gives the same error 8 as lack of memory; the large BX tells the two apart.
    EXPECT_GT(Cpu.BX, 0x0010) << "the space is there, the list is full";
}

TEST_F(DosServicesTest, VectorsAndSmallFunctions) {
    // The vector's segment is taken from DS, so Trap is used; Dos would overwrite it. Vector 60h
    // lies at 60h * 4 = 180h, offset first and segment after it.
    Cpu.DS = 0xBEEF;
    Trap(0x21, 0x2560, 0, 0, 0x1234);
    EXPECT_EQ(MemRead16(0, 0x180), 0x1234);
    EXPECT_EQ(MemRead16(0, 0x182), 0xBEEF);
    Dos(0x3560);
    EXPECT_EQ(Cpu.BX, 0x1234);
    EXPECT_EQ(Cpu.ES, 0xBEEF);

    struct Case {
        uint16_t ax;
        uint16_t flagsIn;
        uint16_t ax2, bx2, cx2, dx2;
        int carry;
    };
    // The filler values 1111h, 2222h and 7777h show which registers a function leaves alone. Where
    // the caller's carry is set (0203h) and 0 is expected, the function must clear it; function
    // 62h is not handled and must set it.
    const Case cases[] = {
        {0x3000, 0x0203, 0x0005, 0, 0, 0x7777, 1}, // CF not touched
        {0x1900, 0x0202, 0x1902, 0x1111, 0x2222, 0x7777, 0},
        {0x0E00, 0x0202, 0x0E1A, 0x1111, 0x2222, 0x7777, 0},
        {0x0B00, 0x0202, 0x0B00, 0x1111, 0x2222, 0x7777, 0},
        {0x4300, 0x0203, 0x4300, 0x1111, 0x0020, 0x7777, 0},
        {0x4400, 0x0203, 0x4400, 0x1111, 0x2222, 0x0080, 0},
        {0x3B00, 0x0203, 0x3B00, 0x1111, 0x2222, 0x7777, 0},
        {0x6200, 0x0202, 0x6200, 0x1111, 0x2222, 0x7777, 1},
    };
    // The log line for an unhandled function names this address, so it is given a known value.
    Cpu.startCS = 0xF000;
    Cpu.startIP = 0x0084;
    for (const Case& c : cases) {
        Cpu.DS = DATA_SEGMENT;
        testing::internal::CaptureStderr();
        Trap(0x21, c.ax, 0x1111, 0x2222, 0x7777, c.flagsIn);
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(Cpu.AX, c.ax2) << std::hex << c.ax;
        EXPECT_EQ(Cpu.BX, c.bx2) << std::hex << c.ax;
        EXPECT_EQ(Cpu.CX, c.cx2) << std::hex << c.ax;
        EXPECT_EQ(Cpu.DX, c.dx2) << std::hex << c.ax;
        EXPECT_EQ(!!Carry(), !!c.carry) << std::hex << c.ax;
        if (c.ax == 0x6200) {
            EXPECT_EQ(log, "int 21h ah=62 not handled (at f000:0084)\n");
        } else {
            EXPECT_EQ(log, "");
        }
    }
    Cpu.SI = 0x0500;
    // The current directory is the root, returned as an empty string, so the terminating zero must
    // replace the "X" at DS:SI.
    MemWrite8(DATA_SEGMENT, 0x0500, 'X');
    Dos(0x4700);
    EXPECT_EQ(MemRead8(DATA_SEGMENT, 0x0500), 0);
}

TEST_F(DosServicesTest, PrintStringKeepsTheLastTextAndLogsIt) {
    // The "$" ends the text and is not part of it; what follows must show up neither in the log
    // nor in the kept text.
    PutBytes(0x0200, "FATAL: out of memory$ignored");
    testing::internal::CaptureStderr();
    Dos(0x0900, 0, 0, 0x0200);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "DOS: FATAL: out of memory\n");
    EXPECT_STREQ(LastDosText(), "FATAL: out of memory");
    // Longer than the kept text may be: of 300 characters the first 255 remain.
    PutBytes(0x0300, std::string(300, 'x') + "$");
    testing::internal::CaptureStderr();
    Dos(0x0900, 0, 0, 0x0300);
    // The text is not needed, but the call ends the capture started above.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::string(LastDosText()), std::string(255, 'x'));
}

TEST_F(DosServicesTest, TerminateHaltsTheMachine) {
    for (uint16_t ax : {0x4C05, 0x0000}) {
        // Cleared each time, or the second way to terminate would pass on the flag left by the
        // first.
        Cpu.stopRequested = 0;
        Dos(ax);
        EXPECT_EQ(Cpu.stopRequested, 1);
    }
}

// The host's local date and time, in the registers as DOS gives them (months from 1).
TEST_F(DosServicesTest, DateAndTimeAreTheHostsLocalOnes) {
    for (int attempt = 0; attempt < 5; attempt++) {
        std::time_t before = std::time(nullptr);
        Dos(0x2A00);
        const uint16_t dateAx = Cpu.AX;
        const uint16_t dateCx = Cpu.CX;
        const uint16_t dateDx = Cpu.DX;
        Dos(0x2C00);
        // Equal seconds before and after mean that both calls fell within the second in `before`,
        // so its local time is the exact answer. Otherwise the attempt is thrown away, which also
        // covers a date change at midnight.
        if (std::time(nullptr) != before) {
            continue; // the second changed in between
        }
        std::tm local = *std::localtime(&before);
        EXPECT_EQ(dateCx, local.tm_year + 1900);
        // DH holds the month and DL the day. tm_mon counts from 0, hence the 1.
        EXPECT_EQ(dateDx >> 8, local.tm_mon + 1);
        EXPECT_EQ(dateDx & 0xFF, local.tm_mday);
        // AL gets the weekday with Sunday as 0, the same count as tm_wday, and AH still holds the
        // function number 2Ah.
        EXPECT_EQ(dateAx, 0x2A00 | local.tm_wday);
        // CH is the hour and CL the minute: 13:45 gives 0D2Dh.
        EXPECT_EQ(Cpu.CX, local.tm_hour << 8 | local.tm_min);
        // DH is the second; DL, the hundredths, is expected to be 0.
        EXPECT_EQ(Cpu.DX, local.tm_sec << 8);
        return;
    }
    FAIL() << "the clock never stayed within one second";
}

} // namespace
