// Starting the game.
#pragma once

// Releases held keys and (re)starts the machine; shows the loader's message on failure.
bool StartGame();
