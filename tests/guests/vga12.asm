; Mode 12h, 640x480 in 16 colours; palette register 14 made light green through int 10h.
MODE equ 0012h
WIDTH equ 640
HEIGHT equ 480
PITCH equ 80
%macro PALETTE_SETUP 0
        mov ax, 1000h
        mov bx, 3A0Eh           ; register 0Eh = 3Ah
        int 10h
%endmacro
%include "vga16.inc"
