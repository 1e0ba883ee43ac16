; Calls the game's sound-driver entry points and hooked routines, laid out at the game's own
; addresses, with the game's song identifiers on the stack and the game's variables set. Stops
; with HLT (interrupts off) after each step so that a test can look at the machine between
; steps; each driver call is made from a fixed place so that its return address is known:
;
;   step  call (return address)          game variables
;   1     song 3554h      (0110:0105)    level 70
;   2     stop            (0110:0125)
;   3     song2 337Bh     (0110:0145)    level 3
;   4     init            (0110:0165)
;   5     song 3747h      (0110:0185)
;   6     done            (0110:01A5)
;   7     song 1234h      (0110:01C5)    (no such song)
;   8     024B:0A45 with SI = 2586h and table word FFFFh, SI = 2586h and 0, SI = 13F6h,
;         SI = 2587h; BX = 10h
;   9     024B:40BA once with the gate word 1E14h, then 16 times with 1E13h
;   10    024B:44FE with AX = 12AAh (stand-in 39h), then AX = 341Eh (stand-in 2Ch); the routine
;         stores AX at [DI]: 2700h, then 2702h
;   11    0774:1234, then 024B:1234
; and then ends with int 21h function 4Ch.
%include "mz.inc"
%include "game_layout.inc"

; Pushes four argument words, the first given lowest on the stack (at SS:SP+4 in the callee),
; and calls seg:off from the fixed place site.
%macro DRIVER_CALL 7 ; site, seg, off, arg4, arg6, arg8, arg10
        push word %7
        push word %6
        push word %5
        push word %4
        GAME_AT GAME_LOAD_SEGMENT, %1
        GAME_CALL %2, %3
        add sp, 8
%endmacro

MZ_BEGIN
start:  jmp main                        ; 0110:0000, where the game's entry point is

main:   cli
        mov ax, GAME_DATA
        mov ds, ax

        mov word [0x261C], 70
        DRIVER_CALL 0x0100, 0x0988, 0x0F88, 0x0007, 0x3554, 0x0009, 0x000A
        hlt                             ; 1
        DRIVER_CALL 0x0120, 0x0988, 0x1059, 0x0001, 0x0002, 0x0003, 0x0004
        hlt                             ; 2
        mov word [0x261C], 3
        DRIVER_CALL 0x0140, 0x0988, 0x1852, 0x0007, 0x337B, 0x0009, 0x000A
        hlt                             ; 3
        DRIVER_CALL 0x0160, 0x0988, 0x0003, 0x1111, 0x2222, 0x3333, 0x4444
        hlt                             ; 4
        DRIVER_CALL 0x0180, 0x0988, 0x0F88, 0x0000, 0x3747, 0xFFFF, 0x8000
        hlt                             ; 5
        DRIVER_CALL 0x01A0, 0x0988, 0x008A, 0x0005, 0x0006, 0x0007, 0x0008
        hlt                             ; 6
        DRIVER_CALL 0x01C0, 0x0988, 0x0F88, 0x0007, 0x1234, 0x0009, 0x000A
        hlt                             ; 7

        mov bx, 0x0010
        mov word [bx + 0x2A4D], 0xFFFF
        mov si, 0x2586
        GAME_CALL 0x024B, 0x0A45        ; the table word says no
        mov word [bx + 0x2A4D], 0x0000
        GAME_CALL 0x024B, 0x0A45
        mov si, 0x13F6
        GAME_CALL 0x024B, 0x0A45
        mov si, 0x2587
        GAME_CALL 0x024B, 0x0A45        ; not one of the two sources
        hlt                             ; 8

        mov word [0x2622], 0x1E14
        GAME_CALL 0x024B, 0x40BA        ; above the gate: neither plays nor counts
        mov word [0x2622], 0x1E13
        mov cx, 16
counted:
        GAME_CALL 0x024B, 0x40BA
        loop counted
        hlt                             ; 9

        mov byte [0x2643], 0x00
        mov byte [0x2645], 0x39
        mov di, 0x2700
        mov ax, 0x12AA                  ; left Shift released
        GAME_CALL 0x024B, 0x44FE
        mov byte [0x2645], 0x2C
        mov di, 0x2702
        mov ax, 0x341E                  ; the A key
        GAME_CALL 0x024B, 0x44FE
        hlt                             ; 10

        GAME_CALL 0x0774, 0x1234
        GAME_CALL 0x024B, 0x1234
        hlt                             ; 11

        mov ax, 0x4C00
        int 0x21

; The routines, in address order.
        GAME_AT 0x024B, 0x0A45
        retf
        GAME_AT 0x024B, 0x1234
        retf
        GAME_AT 0x024B, 0x40BA
        retf
        GAME_AT 0x024B, 0x44FE
        mov [di], ax
        retf
        GAME_AT 0x0774, 0x1234
        retf
        GAME_AT 0x0988, 0x0003          ; init
        retf
        GAME_AT 0x0988, 0x008A          ; done
        retf
        GAME_AT 0x0988, 0x0F88          ; song
        retf
        GAME_AT 0x0988, 0x1059          ; stop
        retf
        GAME_AT 0x0988, 0x1852          ; song2
        retf
MZ_END 256, GAME_MEMORY_PARAS
