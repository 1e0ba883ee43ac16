/*
 * Sets environment variables, calls ReadDebugSwitches and compares the result with the global
 * Switches. The tests share that global and the process environment, so each one unsets its
 * variables and reads again before it ends. The block log keeps its first answer, so its test sets
 * that field by hand before and after.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "machine/debug_switches.h"

namespace {

// Every switch is read at each machine start, by presence; the two that name a file keep the
// name. ZUB_SBLOG is looked at once per process.
TEST(DebugSwitches, EachVariableSetsItsOwnFieldAndNoOther) {
    struct Case {
        const char* variable;
        // A pointer to member lets one loop check each field against each variable.
        int DebugSwitches::*flag;
    };
    const Case cases[] = {
        {"ZUB_INTERP", &DebugSwitches::interp},
        {"ZUB_PORTLOG", &DebugSwitches::portLog},
        {"ZUB_DOSLOG", &DebugSwitches::dosLog},
        {"ZUB_SNDLOG", &DebugSwitches::sndLog},
    };
    for (const Case& c : cases) {
        for (const Case& other : cases) {
            unsetenv(other.variable);
        }
        setenv(c.variable, "", 1);
        ReadDebugSwitches();
        for (const Case& other : cases) {
            // Row addresses tell whether this is the variable just set, so both loops must bind by
            // reference; copies would never compare equal.
            EXPECT_EQ(Switches.*(other.flag), &other == &c ? 1 : 0)
                << c.variable << " set, looking at " << other.variable;
        }
        unsetenv(c.variable);
    }
    ReadDebugSwitches();
    for (const Case& c : cases) {
        EXPECT_EQ(Switches.*(c.flag), 0) << c.variable << " is off again at the next start";
    }
}

TEST(DebugSwitches, FileNamesAreKeptAndTheBlockLogIsReadOncePerProcess) {
    setenv("ZUB_DUMPIMG", "image.bin", 1);
    setenv("ZUB_AUDIOLOG", "audio.txt", 1);
    // -1 stands for not yet looked up; without it, a read made by an earlier test would already
    // have settled the field.
    Switches.sbLog = -1;
    setenv("ZUB_SBLOG", "1", 1);
    ReadDebugSwitches();
    ASSERT_NE(Switches.dumpImagePath, nullptr);
    ASSERT_NE(Switches.audioLogPath, nullptr);
    EXPECT_EQ(std::string(Switches.dumpImagePath), "image.bin");
    EXPECT_EQ(std::string(Switches.audioLogPath), "audio.txt");
    EXPECT_EQ(Switches.sbLog, 1);

    unsetenv("ZUB_DUMPIMG");
    unsetenv("ZUB_AUDIOLOG");
    unsetenv("ZUB_SBLOG");
    ReadDebugSwitches();
    EXPECT_EQ(Switches.dumpImagePath, nullptr);
    EXPECT_EQ(Switches.audioLogPath, nullptr);
    EXPECT_EQ(Switches.sbLog, 1) << "the block log stays as the first start found it";
    Switches.sbLog = 0;
}

// The crash step is a whole decimal number; anything else leaves the switch off.
TEST(DebugSwitches, CrashStepIsANumberOrOff) {
    struct Case {
        const char* value;
        uint64_t step;
    };
    // "3x" gives 0, not 3: one trailing character rejects the whole value.
    const Case cases[] = {{"12", 12}, {"1", 1}, {"", 0}, {"x", 0}, {"3x", 0}, {"0", 0}};
    for (const Case& c : cases) {
        setenv("ZUB_CRASHSAVE", c.value, 1);
        ReadDebugSwitches();
        EXPECT_EQ(Switches.crashSaveStep, c.step) << "\"" << c.value << "\"";
    }
    unsetenv("ZUB_CRASHSAVE");
    ReadDebugSwitches();
    EXPECT_EQ(Switches.crashSaveStep, 0u);
}

} // namespace
