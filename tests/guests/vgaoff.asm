; Mode 13h with a picture, then the screen switched off through sequencer register 1 bit 5.
%include "mz.inc"
%include "vga.inc"
MZ_BEGIN
start:
        MODE13_DRAW
        mov cx, 32000
        mov ax, 0F0Fh
        rep stosw
        mov dx, 3C4h
        mov al, 1
        out dx, al
        inc dx
        in al, dx
        or al, 20h
        out dx, al
        IDLE
MZ_END 256
