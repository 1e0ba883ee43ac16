; A one-shot loaded between two ticks of a 100 Hz timer: channel 0 runs in mode 3 at 11,932
; ticks; right after its second interrupt the program loads mode 0 with a count of 1,000.
; Channel 1, started at the same moment in mode 2 with a count of 65,536, is the stopwatch.
; Interrupts after the one-shot's load: count at offset 2; the stopwatch ticks that had passed
; at the first of them: word at offset 4.
%include "mz.inc"
MZ_BEGIN
start:
        jmp short main
        align 2
after:  dw 0
elapsed: dw 0
armed:  dw 0
main:
        mov ax, cs
        mov ds, ax
        cli
        xor ax, ax
        mov es, ax
        mov word [es:8 * 4], timer_interrupt
        mov [es:8 * 4 + 2], cs
        mov al, 36h             ; channel 0, mode 3, 11,932 ticks: 100 Hz
        out 43h, al
        mov al, 9Ch
        out 40h, al
        mov al, 2Eh
        out 40h, al
        sti
        hlt                     ; the first tick comes at the retrace start; the second one,
        hlt                     ; at 23,864, has no other event near it
        cli
        mov al, 74h             ; channel 1, mode 2, count 0 (65,536)
        out 43h, al
        xor al, al
        out 41h, al
        out 41h, al
        mov al, 30h             ; channel 0, mode 0, 1,000 ticks
        out 43h, al
        mov al, 0E8h
        out 40h, al
        mov word [armed], 1
        mov al, 03h
        out 40h, al
        sti
idle:
        hlt
        jmp idle

timer_interrupt:
        push ax
        cmp word [cs:armed], 0
        je .done
        inc word [cs:after]
        cmp word [cs:after], 1
        jne .done
        mov al, 40h             ; latch channel 1
        out 43h, al
        in al, 41h
        mov ah, al
        in al, 41h
        xchg al, ah
        neg ax                  ; 65,536 - count
        mov [cs:elapsed], ax
.done:
        mov al, 20h
        out 20h, al
        pop ax
        iret
MZ_END 256
