// The one host record of the Windows program.
#include "win32/win32_host_state.h"

HostState Host;

void LeavePause() {
    if (Host.pauseCount > 0) {
        Host.pauseCount--;
    }
}
