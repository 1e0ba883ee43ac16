; The PC speaker at 1 kHz: timer channel 2 in square-wave mode with a count of 1,193
; (1,000.15 Hz), the gate and the speaker data bits of port 61h set, for 27 timer ticks.
%include "mz.inc"

MZ_BEGIN
start:  jmp main
%include "tone.inc"

main:   mov ax, cs
        mov ds, ax
        mov al, 0B6h            ; channel 2, low then high byte, mode 3
        out 43h, al
        mov ax, 1193
        out 42h, al
        mov al, ah
        out 42h, al
        in al, 61h
        or al, 03h
        out 61h, al
        mov cx, 27
        call wait_ticks
        in al, 61h
        and al, 0FCh
        out 61h, al
        mov ax, 4C00h
        int 21h
MZ_END 512
