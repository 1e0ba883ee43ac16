// A test whose machine runs from a game folder and a settings folder of its own: both empty
// temporary folders, removed afterwards with what the game wrote, and no game pack in use.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "dos/dos_services.h"
#include "dos/game_pack.h"
#include "tests/support/test_host.h"

class GameFoldersTest : public ::testing::Test {
protected:
    std::string settings;
    std::string game;

    void SetUp() override {
        settings = TestTempFolder("settings");
        game = TestTempFolder("game");
        TestHostReset(game, settings);
        GamePackOpen(nullptr, 0);
    }

    void TearDown() override {
        DosReset();
        GamePackOpen(nullptr, 0);
        TestRemoveFolder(settings);
        TestRemoveFolder(game);
    }

    // Starts a guest program from the game folder, as a new process would.
    void Start(const std::string& guest) { ASSERT_EQ(TestStartGuest(guest), ""); }
};
