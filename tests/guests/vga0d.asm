; Mode 0Dh, 320x200 in 16 colours with doubled lines; the attribute palette loaded in reverse
; order through int 10h function 10h, subfunction 02h.
MODE equ 000Dh
WIDTH equ 320
HEIGHT equ 200
PITCH equ 40
%macro PALETTE_SETUP 0
        mov ax, 1002h
        push cs
        pop es
        mov dx, %%reversed
        int 10h
        jmp %%after
%%reversed: db 17h, 16h, 15h, 14h, 13h, 12h, 11h, 10h, 07h, 06h, 05h, 04h, 03h, 02h, 01h, 00h, 00h
%%after:
%endmacro
%include "vga16.inc"
