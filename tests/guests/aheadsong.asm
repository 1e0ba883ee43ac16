; Calls the game's song entry point, laid out at the game's own address, for each key it reads
; (song 3554h at level 70, as the game starts its level songs), one pass of its loop a frame.
%include "mz.inc"
%include "game_layout.inc"

MZ_BEGIN
start:  jmp main                        ; 0110:0000, where the game's entry point is

main:   mov ax, GAME_DATA
        mov ds, ax
        mov word [0x261C], 70
        sti
main_loop:
        call wait_retrace
        mov ah, 01h
        int 16h
        jz main_loop
        mov ah, 00h
        int 16h
        push word 0x000A
        push word 0x0009
        push word 0x3554
        push word 0x0007
        GAME_AT GAME_LOAD_SEGMENT, 0x0100
        GAME_CALL 0x0988, 0x0F88
        add sp, 8
        jmp main_loop

; Waits for the start of the next vertical retrace.
wait_retrace:
        mov dx, 3DAh
.in_retrace:
        in al, dx
        test al, 08h
        jnz .in_retrace
.before:
        in al, dx
        test al, 08h
        jz .before
        ret

        GAME_AT 0x0988, 0x0F88          ; song
        retf
MZ_END 256, GAME_MEMORY_PARAS
