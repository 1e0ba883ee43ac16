; Mode 13h: colour bars (72 bright colours of the default palette, 5 pixels wide) that move
; three colours on with every key the BIOS gives (int 16h), and hold still in between: a picture
; that shows how many keys the machine has taken, and no other passing of time.
%include "mz.inc"
%include "vga.inc"
BAR_COLOURS equ 72              ; the default palette's entries 32-103, none of them black
FIRST_BAR equ 32
STEP_COLOURS equ 3              ; how far the bars move on with a key
MZ_BEGIN
start:
        MODE13_DRAW
        xor bp, bp              ; the first bar's colour, 0 to 71 above FIRST_BAR
draw:   xor di, di
        xor bx, bx              ; x
.col:   mov ax, bx
        mov cl, 5
        div cl
        xor ah, ah
        add ax, bp
        mov cl, BAR_COLOURS
        div cl
        mov al, ah
        add al, FIRST_BAR
        stosb
        inc bx
        cmp bx, 320
        jb .col
        ; every other row as the first
        push ds
        push es
        pop ds
        xor si, si
        mov cx, 199 * 320 / 2
        rep movsw
        pop ds
.wait:  mov ah, 01h              ; a key yet?
        int 16h
        jnz .key
        sti
        hlt
        jmp .wait
.key:   xor ah, ah
        int 16h
        add bp, STEP_COLOURS
        cmp bp, BAR_COLOURS
        jb draw
        sub bp, BAR_COLOURS
        jmp draw
MZ_END 256
