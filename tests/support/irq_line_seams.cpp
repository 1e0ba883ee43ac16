// The interrupt request lines as stand-ins, apart from the other seams: the interrupt
// controller's own tests link the real ones.
#include "devices/machine_calls.h"
#include "tests/support/device_seams.h"

void PicRaise(int irq) {
    Seams.raised.push_back(irq);
}

void PicClear(int irq) {
    Seams.cleared.push_back(irq);
}
