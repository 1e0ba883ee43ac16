#include "devices/game_port.h"

uint8_t GamePortRead() {
    // With nothing attached the axis one-shots never fire and the button contacts stay open.
    return 0xF0;
}
