; Draws for ever without waiting for the retrace, so that the end of a frame falls in the middle
; of its drawing: one straight run of stores to the VGA window (a repeated store among them),
; then round again with the next colour a little further on. The picture of every frame thus
; shows exactly how far the drawing had got at the frame's end.
%include "mz.inc"
%include "vga.inc"
MZ_BEGIN
start:
        MODE13_DRAW
        xor bx, bx
        xor al, al
.draw:  inc al
        mov [es:bx], al
        mov [es:bx+1], al
        mov [es:bx+2], al
        mov [es:bx+3], al
        mov [es:bx+4], al
        mov [es:bx+5], al
        mov [es:bx+6], al
        mov [es:bx+7], al
        lea di, [bx+8]
        mov cx, 4
        rep stosb               ; the run goes on after it, in the same block
        mov [es:bx+12], al
        mov [es:bx+13], al
        mov [es:bx+14], al
        mov [es:bx+15], al
        add bx, 17              ; not a multiple of 16, so the rows drift
        cmp bx, 64000 - 16
        jb .draw
        xor bx, bx
        jmp .draw
MZ_END 256
