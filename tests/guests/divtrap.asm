; Divides by zero in the middle of its drawing, for ever, with an interrupt 0 handler of its own
; that steps over the division: as in frameedge.asm, the picture of every frame shows exactly how
; far the drawing had got at the frame's end, after a division error in every round.
%include "mz.inc"
%include "vga.inc"
MZ_BEGIN
start:
        push cs
        pop ds
        mov dx, divide_error
        mov ax, 2500h           ; set vector 0
        int 21h
        MODE13_DRAW
        xor bx, bx
        xor si, si
        xor al, al
.draw:  inc al
        mov [es:bx], al
        mov [es:bx+1], al
        mov [es:bx+2], al
        mov [es:bx+3], al
        div si                  ; SI is 0: interrupt 0, which returns after it
        mov [es:bx+4], al
        mov [es:bx+5], al
        mov [es:bx+6], al
        mov [es:bx+7], al
        add bx, 9
        cmp bx, 64000 - 8
        jb .draw
        xor bx, bx
        jmp .draw

; Returns to the instruction after the division (DIV SI is two bytes).
divide_error:
        push bp
        mov bp, sp
        add word [bp + 2], 2
        pop bp
        iret
MZ_END 256
