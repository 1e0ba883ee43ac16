; The OPL chip's sine: channel 0's carrier alone at full level (its modulator never attacks),
; 999.84 Hz (F-number 659, block 5) for 27 timer ticks, then 10,001.8 Hz (F-number 824, block 7,
; the carrier's frequency doubled) for 27 more.
%include "mz.inc"

MZ_BEGIN
start:  jmp main
%include "tone.inc"

main:   mov ax, cs
        mov ds, ax
        mov si, voice
        call opl_write_table
        mov cx, 27
        call wait_ticks
        mov si, high_tone
        call opl_write_table
        mov cx, 27
        call wait_ticks
        mov ax, 0B000h          ; key off
        call opl_write
        mov ax, 4C00h
        int 21h

voice:  db 20h, 21h             ; modulator: sustained, multiple 1
        db 60h, 00h             ; modulator: attack rate 0, never heard
        db 23h, 21h             ; carrier: sustained, multiple 1
        db 43h, 00h             ; carrier: full level
        db 63h, 0F0h            ; carrier: fastest attack, no decay
        db 83h, 00h             ; carrier: sustain at full level
        db 0A0h, 659 & 0FFh
        db 0B0h, 20h | (5 << 2) | (659 >> 8)
        db 0FFh, 0
high_tone:
        db 23h, 22h             ; carrier: multiple 2
        db 0A0h, 824 & 0FFh
        db 0B0h, 20h | (7 << 2) | (824 >> 8)
        db 0FFh, 0
MZ_END 512
