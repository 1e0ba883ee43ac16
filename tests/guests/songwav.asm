; The game's music as it starts and stops: a "song" call for song identifier 3389h, about a
; second of music (18 timer ticks), a "stop" call, and about four more seconds (72 ticks) in
; which the music fades out. The driver entry points sit at the game's addresses.
%include "mz.inc"
%include "game_layout.inc"

MZ_BEGIN
start:  mov ax, GAME_DATA
        mov ds, ax
        sti
        push word 0
        push word 0
        push word 0x3389                ; the song identifier, at SS:SP+6 in the driver
        push word 0
        GAME_CALL 0x0988, 0x0F88        ; song
        add sp, 8
        mov cx, 18
music:  hlt                             ; until the next timer tick
        loop music
        GAME_CALL 0x0988, 0x1059        ; stop
        mov cx, 72
fade:   hlt
        loop fade
        mov ax, 0x4C00
        int 0x21

        GAME_AT 0x0988, 0x0F88
        retf
        GAME_AT 0x0988, 0x1059
        retf
MZ_END 256, GAME_MEMORY_PARAS
