// The About box.
#pragma once

// Shows the About box over the main window until it is closed.
void ShowAboutBox();
