// The numbers of the program's resources, read by the resource scripts (zub64.rc,
// zub64_demo.rc) and by the code that loads the resources. The resource compiler knows only
// the preprocessor, so they are macros.
#pragma once

#define ICON_RESOURCE 1        // the program's icon
#define GAME_PACK_RESOURCE 100 // RT_RCDATA: the game pack the demo program carries
