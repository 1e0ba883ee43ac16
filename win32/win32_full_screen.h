// Full screen, and where the window is when it is not.
#pragma once

// Enters or leaves full screen.
void SetFullScreen(bool on);
// Writes where the window is in windowed mode ("WindowPlacement"), also while full screen.
void SaveWindowPlacement();
