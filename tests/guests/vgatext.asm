; Text mode: int 10h mode 03h and a line of text in B800h, which the renderer shows as a black
; 320x200 picture.
%include "mz.inc"
%include "vga.inc"
MZ_BEGIN
start:
        mov ax, 0013h           ; a graphics mode first, so that the switch back counts
        int 10h
        mov ax, 0003h
        int 10h
        mov ax, cs
        mov ds, ax
        mov ax, 0B800h
        mov es, ax
        cld
        mov si, text
        xor di, di
        mov ah, 1Fh
.next:  lodsb
        test al, al
        jz .done
        stosw
        jmp .next
.done:  IDLE
text:   db 'Text mode shows no picture', 0
MZ_END 256
