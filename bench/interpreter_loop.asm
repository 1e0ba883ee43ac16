; A CPU-bound loop shaped like a game's inner loops, for the interpreter benchmark: a masked
; sprite blit (string load, test, branch, byte store), a per-row update through a table with
; memory operands, a call and the stack, and a block copy with REP MOVSW.
; A flat binary: loaded at 1000:0000 with DS = 2000h, ES = 3000h and a stack set up.
bits 16
org 0

frame:
        cld
        xor si, si              ; sprite: 16 x 24 bytes at DS:0000, zero = transparent
        mov di, 100             ; destination at ES:0064
        mov dx, 24              ; rows
row:
        mov cx, 16
pixel:
        lodsb
        test al, al
        jz transparent
        add al, bl
        mov [es:di], al
transparent:
        inc di
        dec cx
        jnz pixel
        add di, 320 - 16
        call update
        dec dx
        jnz row
        mov si, 1000h           ; a 16-word strip copied as the frame ends
        mov di, 8000h
        mov cx, 16
        rep movsw
        jmp frame

; Moves one of eight counters by a value from the table, with carry into a total.
update:
        push bx
        mov bx, dx
        and bx, 7
        shl bx, 1
        mov ax, [bx + 2000h]
        add [bx + 2100h], ax
        adc word [2200h], 0
        cmp ax, 4000h
        jb .small
        sub ax, 1000h
        mov [bx + 2000h], ax
.small:
        xor ax, dx
        pop bx
        inc bl
        ret
