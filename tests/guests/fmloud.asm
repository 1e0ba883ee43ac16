; All nine OPL voices at the chip's full level: both operators of every channel heard
; (additive connection), neither attenuated, sustained, on nine notes of a chord, for 27 timer
; ticks.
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

%macro VOICE 3 ; channel, F-number, block
        db 20h + OP1_%1, 21h
        db 23h + OP1_%1, 21h
        db 40h + OP1_%1, 00h
        db 43h + OP1_%1, 00h
        db 60h + OP1_%1, 0F0h
        db 63h + OP1_%1, 0F0h
        db 80h + OP1_%1, 00h
        db 83h + OP1_%1, 00h
        db 0C0h + %1, 01h
        db 0A0h + %1, (%2) & 0FFh
        db 0B0h + %1, 20h | ((%3) << 2) | ((%2) >> 8)
%endmacro
; The first operator of each channel.
OP1_0 equ 00h
OP1_1 equ 01h
OP1_2 equ 02h
OP1_3 equ 08h
OP1_4 equ 09h
OP1_5 equ 0Ah
OP1_6 equ 10h
OP1_7 equ 11h
OP1_8 equ 12h

voices: VOICE 0, 345, 3
        VOICE 1, 435, 3
        VOICE 2, 517, 3
        VOICE 3, 345, 4
        VOICE 4, 435, 4
        VOICE 5, 517, 4
        VOICE 6, 345, 5
        VOICE 7, 435, 5
        VOICE 8, 517, 5
        db 0FFh, 0
MZ_END 512
