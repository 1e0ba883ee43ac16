; Its own timer interrupt at 1,000 a second, idling in HLT between ticks. The count of
; interrupts is the dword at offset 2 (linear 1102h).
%include "mz.inc"
MZ_BEGIN
start:
        jmp short main
        align 2
ticks:  dd 0
main:
        cli                     ; the timer starts at PIT time 0: 1,193 ticks a period
        mov al, 36h
        out 43h, al
        mov al, 0A9h
        out 40h, al
        mov al, 04h
        out 40h, al
        xor ax, ax
        mov es, ax
        mov word [es:8 * 4], timer_interrupt
        mov [es:8 * 4 + 2], cs
        sti
idle:
        hlt
        jmp idle
timer_interrupt:
        add word [cs:ticks], 1
        adc word [cs:ticks + 2], 0
        push ax
        mov al, 20h
        out 20h, al
        pop ax
        iret
MZ_END 256
