; PEL mask 1Fh in mode 13h: the 256 colours as a 16x16 grid of blocks, each row of blocks 16
; colours on. With the mask only entries 0-31 are reached: the rows alternate between the
; 16 CGA colours and the greys.
%include "mz.inc"
%include "vga.inc"
MZ_BEGIN
start:
        MODE13_DRAW
        xor dx, dx
.row:   mov ax, dx
        mov cl, 12
        div cl                  ; block row: 12 lines each, the last 8 lines join row 15
        cmp al, 15
        jbe .rowok
        mov al, 15
.rowok: mov cl, 4
        shl al, cl
        mov ch, al
        xor bx, bx
.col:   mov ax, bx
        mov cl, 20
        div cl                  ; block column 0-15
        add al, ch
        stosb
        inc bx
        cmp bx, 320
        jb .col
        inc dx
        cmp dx, 200
        jb .row
        mov dx, 3C6h
        mov al, 1Fh
        out dx, al
        IDLE
MZ_END 256
