; A program to be restarted at a bad moment: its own timer interrupt at 1,000 a second counts
; ticks and, at the 2,000th, stops inside the handler for good (interrupts off, no end of
; interrupt); its own keyboard interrupt counts bytes and keeps the last one.
;   offset 2  ticks     offset 4  key bytes     offset 6  the last key byte
%include "mz.inc"
MZ_BEGIN
start:
        jmp short main
        align 2
ticks:  dw 0
keys:   dw 0
last:   dw 0
main:
        cli
        xor ax, ax
        mov es, ax
        mov word [es:8 * 4], timer_interrupt
        mov [es:8 * 4 + 2], cs
        mov word [es:9 * 4], keyboard_interrupt
        mov [es:9 * 4 + 2], cs
        mov al, 36h
        out 43h, al
        mov al, 0A9h
        out 40h, al
        mov al, 04h
        out 40h, al
        sti
idle:
        hlt
        jmp idle

timer_interrupt:
        inc word [cs:ticks]
        cmp word [cs:ticks], 2000
        jb .done
.stuck:
        hlt
        jmp .stuck
.done:
        push ax
        mov al, 20h
        out 20h, al
        pop ax
        iret

keyboard_interrupt:
        push ax
        in al, 60h
        mov [cs:last], al
        inc word [cs:keys]
        mov al, 20h
        out 20h, al
        pop ax
        iret
MZ_END 256
