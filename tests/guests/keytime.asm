; When two queued key bytes arrive. Channel 1 runs free in mode 2 from 65,536 as a stopwatch.
; With its own keyboard interrupt the program notes the stopwatch at each entry and right after
; each end of interrupt; then, with the BIOS handler back, it polls int 16h and notes when each
; of the next two keys becomes available.
;   offset 2   bytes seen by the own handler
;   offset 4   own handler: entry of byte 1, after its EOI, entry of byte 2 (stopwatch counts)
;   offset 10  BIOS: the first key seen, the second key seen (stopwatch counts)
%include "mz.inc"
MZ_BEGIN
start:
        jmp short main
        align 2
seen:   dw 0
own:    times 3 dw 0
bios:   times 2 dw 0
old_vector: dd 0
main:
        mov ax, cs
        mov ds, ax
        mov al, 74h             ; channel 1, mode 2, count 0 (65,536)
        out 43h, al
        xor al, al
        out 41h, al
        out 41h, al
        mov ax, 3509h
        int 21h
        mov [old_vector], bx
        mov [old_vector + 2], es
        mov ax, 2509h
        mov dx, keyboard_interrupt
        int 21h
wait_own:
        hlt
        cmp word [seen], 2
        jb wait_own
        push ds
        lds dx, [old_vector]
        mov ax, 2509h
        int 21h
        pop ds

        mov di, bios
poll:
        mov ah, 01h
        int 16h
        jz poll
        call stopwatch
        mov [di], ax
        mov ah, 00h
        int 16h
        add di, 2
        cmp di, bios + 4
        jb poll
done:
        hlt
        jmp done

; AX = the stopwatch's count (it counts down).
stopwatch:
        mov al, 40h
        out 43h, al
        in al, 41h
        mov ah, al
        in al, 41h
        xchg al, ah
        ret

keyboard_interrupt:
        push ax
        push bx
        call stopwatch
        mov bx, [cs:seen]
        shl bx, 2               ; byte 1: own + 0, byte 2: own + 4
        mov [cs:own + bx], ax
        in al, 60h
        mov al, 20h
        out 20h, al
        cmp word [cs:seen], 0
        jne .counted
        call stopwatch
        mov [cs:own + 2], ax
.counted:
        inc word [cs:seen]
        pop bx
        pop ax
        iret
MZ_END 256
