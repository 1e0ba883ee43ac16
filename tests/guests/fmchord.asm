; A chord at a song's usual level: three OPL voices, each a modulated carrier at a quarter of
; the chip's full level (attenuation 12 dB), sustained for 27 timer ticks.
%include "mz.inc"

MZ_BEGIN
start:  jmp main
%include "tone.inc"

main:   mov ax, cs
        mov ds, ax
        mov si, voices
        call opl_write_table
        mov cx, 27
        call wait_ticks
        mov ax, 4C00h
        int 21h

; The same registers as the chord the sound tests give the chip directly.
voices: db 20h, 21h, 23h, 21h, 40h, 1Ch, 43h, 10h, 60h, 0F0h, 63h, 0F0h, 80h, 00h, 83h, 00h
        db 0C0h, 06h, 0A0h, 87h, 0B0h, 2Dh
        db 21h, 21h, 24h, 21h, 41h, 1Ch, 44h, 10h, 61h, 0F0h, 64h, 0F0h, 81h, 00h, 84h, 00h
        db 0C1h, 06h, 0A1h, 0B4h, 0B1h, 2Dh
        db 22h, 21h, 25h, 21h, 42h, 1Ch, 45h, 10h, 62h, 0F0h, 65h, 0F0h, 82h, 00h, 85h, 00h
        db 0C2h, 06h, 0A2h, 0E3h, 0B2h, 2Dh
        db 0FFh, 0
MZ_END 512
